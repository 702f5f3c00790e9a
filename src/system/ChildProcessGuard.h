#pragma once

#include "base/Instant.h"
#include "base/SerialExecutor.h"
#include "platform/PowerAssertions.h"
#include "platform/ProcessTree.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::system {

// Makes sure no child of the program outlives its purpose: at most once every 300 s it sweeps
// the process table and stops children older than 600 s, SIGTERM first and SIGKILL one sweep
// later, with their descendants. Children that detached from us (a tool program that
// daemonizes) count as children: they carry our responsibility mark in their environment. Only
// the program's own descendants and such detached programs are ever signalled, each
// re-checked by pid and start time just before its signal, so a reused pid is never hit. The
// sweep runs on its own worker thread and hands back an outcome that the main thread applies.
// The same sweep kills a child that has held a sleep or idle inhibitor lock for more than 180 s
// (logind does not say when a lock was taken, so its age counts from the sweep that first saw
// it), and raises a keep-awake alarm when the program's running total of keep-awake time, where
// the system keeps one, grows too fast. Lives on the main thread; call it there.
class ChildProcessGuard : public QObject {
    Q_OBJECT

public:
    using Signaller = std::function<bool(const platform::ProcessTree::Child& process, int signal)>;
    using AssertionSource = std::function<QList<platform::PowerAssertions::Held>(
        pid_t ownPID, const QList<pid_t>& related)>;
    // Seconds of keep-awake time the system has charged to `ownPID`; std::nullopt when it
    // keeps no such total.
    using CumulativeSource = std::function<std::optional<double>(pid_t ownPID)>;

    // What the guard reads and how it signals. Copied to the worker for every sweep, so both
    // functions must be callable from another thread.
    struct Environment {
        platform::ProcessTree tree; // its ownPID() is the program's
        QStringList ownPrograms;    // the program's own executables, never stopped
        Signaller signaller;        // empty: platform::ProcessTree::sendSignal
        AssertionSource assertions; // empty: logind's inhibitor list
        QByteArray responsibleMark; // the children's "NAME=value" entry; empty: none looked for
        CumulativeSource cumulativeSeconds; // empty: none (logind keeps no running total)
    };

    // The keep-awake alarms' bookkeeping.
    struct KeepAwakeState {
        struct Alarm {
            double seconds = 0;
            bool runningTotal = false; // false: a burst since the last sweep

            bool operator==(const Alarm&) const = default;
        };

        std::optional<double> lastTotal;
        std::optional<base::Instant> lastBurstAlarmAt;
        double nextRunThreshold = 60;

        bool operator==(const KeepAwakeState&) const = default;

        // Checks the running total `total` (seconds) seen at `now`: a burst of more than 10 s
        // since the last sweep (at most one such alarm an hour), else each new multiple of 60 s.
        std::optional<Alarm> evaluate(double total, base::Instant now);
    };

    // A child sent SIGTERM, with the `now` of that sweep and the start tick that names it.
    struct Terminated {
        base::Instant at;
        quint64 startTicks = 0;

        bool operator==(const Terminated&) const = default;
    };
    using TerminatedTable = QHash<pid_t, Terminated>;

    // When each inhibitor lock ("pid:startTicks:what:why") was first seen.
    using FirstSeenTable = QHash<QString, base::Instant>;

    // What a sweep carries from one to the next.
    struct SweepState {
        TerminatedTable terminated;
        KeepAwakeState keepAwake;
        FirstSeenTable inhibitorsSeen;
    };

    struct SweepOutcome {
        SweepState state;
        qint64 childrenStopped = 0;   // in this sweep
        qint64 assertionsCleared = 0; // inhibitor holders killed in this sweep
        qint64 keepAwakeAlarms = 0;   // 0 or 1
    };

    // `clock` must outlive the guard.
    ChildProcessGuard(base::Clock& clock, Environment environment, QObject* parent = nullptr);
    static ChildProcessGuard& shared(); // the program's guard, on the system clock and /proc
    static Environment systemEnvironment();

    // Sweeps when none is in flight and 300 s (by `now`) have passed since the last sweep
    // started, or there was none; callers may call it as often as they like. Reports a sweep
    // that has not returned after 30 s once. co_returns true when it swept.
    QCoro::Task<bool> startSweepIfDue(base::Instant now);

    // The guard's lines of the diagnostics report: three, or one while a sweep is stuck.
    QString diagnosticsText(base::Instant now) const;

    std::optional<base::Instant> sweepStartedAt() const { return m_sweepStartedAt; }
    qint64 childrenStopped() const { return m_childrenStopped; }
    qint64 assertionsCleared() const { return m_assertionsCleared; }
    qint64 keepAwakeAlarms() const { return m_keepAwakeAlarms; }
    const TerminatedTable& terminated() const { return m_state.terminated; }

    // One pass over the process table; touches nothing but `environment`'s functions and the
    // processes it signals. Runs on any thread.
    static SweepOutcome sweep(const Environment& environment, base::Instant now, SweepState state);

private:
    // One reading of the process table, and the detached programs among it that a sweep may
    // stop.
    struct Table {
        QList<platform::ProcessTree::Child> all;
        QList<platform::ProcessTree::Child> detached;
    };

    static void checkKeepAwake(const Environment& environment, base::Instant now,
                               SweepOutcome& outcome);
    static void clearSleepInhibitors(const Environment& environment, const Table& table,
                                     base::Instant now, SweepOutcome& outcome);
    void reportStuckSweep();
    QString childrenLine(base::Instant now) const;
    QString assertionsLine(base::Instant now) const;

    base::Clock& m_clock;
    const Environment m_environment;
    std::optional<base::Instant> m_lastSweepAt;
    std::optional<base::Instant> m_sweepStartedAt; // by m_clock; set while a sweep runs
    bool m_reportedStuckSweep = false;
    SweepState m_state;
    qint64 m_childrenStopped = 0;
    qint64 m_assertionsCleared = 0;
    qint64 m_keepAwakeAlarms = 0;
    // Declared last so it is destroyed first: a sweep in flight finishes before the rest goes.
    base::SerialExecutor m_worker;
};

} // namespace quillmere::system
