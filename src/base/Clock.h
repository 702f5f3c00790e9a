#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"

#include <QCoroTask>
#include <QObject>

#include <cstdint>
#include <vector>

namespace quillmere::base {

// "Now" and waiting, injected so tests can move time by hand.
class Clock {
public:
    virtual ~Clock();

    virtual Instant now() const = 0;
    // Resumes after `seconds` (≤ 0: at the next turn of the event loop). co_returns true when
    // the full time passed, false when `cancel` fired first (promptly: at the next turn of the
    // event loop). Any length works, days or years. Call from the main thread.
    virtual QCoro::Task<bool> sleep(double seconds, CancellationToken cancel = {}) = 0;

    static Clock& system(); // the process-wide SystemClock
};

// The wall clock. Sleeps follow the wall clock too: a sleep across a suspend of the computer
// ends soon after it wakes if its deadline passed meanwhile.
class SystemClock final : public Clock {
public:
    Instant now() const override;
    QCoro::Task<bool> sleep(double seconds, CancellationToken cancel = {}) override;
};

// For tests: time moves only when told. advance() and setNow() resume due sleepers before they
// return, in deadline order (ties in the order they slept), each seeing now() at its deadline;
// a resumed coroutine runs up to its next suspension, and sleeps it starts that fall due
// within the same step are resumed too. Main thread only. Sleepers still waiting when the
// clock is destroyed resume with false, as if cancelled: declare the clock after what they
// touch.
class ManualClock final : public QObject, public Clock {
    Q_OBJECT

public:
    explicit ManualClock(Instant start = Instant::fromSecondsSince1970(1'800'000'000),
                         QObject* parent = nullptr);
    ~ManualClock() override;

    Instant now() const override { return m_now; }
    QCoro::Task<bool> sleep(double seconds, CancellationToken cancel = {}) override;

    void advance(double seconds);
    // Moving backwards resumes nobody; deadlines stay where they were.
    void setNow(Instant instant);
    int sleeperCount() const; // sleepers neither resumed nor cancelled

private:
    struct Sleeper;

    void addSleeper(Sleeper sleeper);
    void resumeDue(Instant until);
    void resumeCancelled(std::uint64_t id);

    Instant m_now;
    std::uint64_t m_nextId = 0;
    std::vector<Sleeper> m_sleepers; // in the order they slept
};

} // namespace quillmere::base
