#pragma once

#include "base/CancellationToken.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quillmere::base {

class Clock;

// Calls an action once after a wait on a Clock. Starting again drops the waiting call, so a
// burst of starts calls the action once. Main thread. The action is called only while this
// object lives; `clock` must outlive it (the owner guarantees both).
class DebouncedTask {
public:
    DebouncedTask(Clock& clock, std::function<void()> action);
    ~DebouncedTask(); // drops a waiting call
    DebouncedTask(const DebouncedTask&) = delete;
    DebouncedTask& operator=(const DebouncedTask&) = delete;

    // Drops a waiting call, then calls the action after `seconds` (≤ 0: at the next turn of the
    // event loop).
    void start(double seconds);
    // Drops a waiting call.
    void cancel();
    // From start() until the action is called (it no longer waits when called) or dropped.
    bool isWaiting() const { return m_waiting.has_value(); }

private:
    QCoro::Task<> callAfter(double seconds, CancellationToken cancel);

    Clock& m_clock;
    std::function<void()> m_action;
    std::optional<CancellationToken> m_waiting;
};

} // namespace quillmere::base
