#pragma once

#include "base/CancellationToken.h"

#include <QObject>

#include <functional>
#include <vector>

namespace quillmere::base {
class Clock;
}

namespace quillmere::platform {

// The connections a local server still waits on for a whole request, oldest first, each with a
// deadline on the clock. A peer that has not sent its request in time is dropped, and a full
// server drops the one waiting longest to make room for a newcomer, so idle or slow peers can
// never shut a real request out. The server says when a connection stops waiting. Main
// thread; the clock outlives this object.
class RequestDeadlines : public QObject {
    Q_OBJECT

public:
    // Seconds a peer has to send its whole request.
    static constexpr double kRequestSeconds = 5;

    using Drop = std::function<void(QObject* connection)>;

    // `drop` closes a connection whose time is up; it is never called once this object goes.
    RequestDeadlines(base::Clock& clock, Drop drop, QObject* parent = nullptr);
    ~RequestDeadlines() override;

    // Starts `connection`'s wait.
    void start(QObject* connection);
    // `connection` waits no more: its request is whole, or it is gone. False, and nothing
    // done, for one that was not waiting.
    bool settle(QObject* connection);
    // Drops the connection that has waited longest; false when none waits.
    bool dropOldest();
    qsizetype waitingCount() const { return static_cast<qsizetype>(m_waiting.size()); }

private:
    struct Waiting {
        QObject* connection;
        base::CancellationToken deadline;
    };

    void expire(QObject* connection);

    base::Clock& m_clock;
    const Drop m_drop;
    std::vector<Waiting> m_waiting; // oldest first
};

} // namespace quillmere::platform
