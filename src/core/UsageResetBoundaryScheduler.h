#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::widgets {

// Wakes its owner at each window reset: sleeps until the earliest given instant still ahead,
// runs the owner's action and arms itself again for the next one. Lives on the main thread; the
// owning view model keeps one for its whole life. Delays of any length work (a reset years
// ahead is cut to the longest sleep, about 584 years).
class UsageResetBoundaryScheduler : public QObject {
    Q_OBJECT

public:
    // The longest sleep: the largest unsigned 64-bit count of nanoseconds, in seconds.
    static constexpr double kLongestSleep = 18446744073.709553;

    // `clock` must outlive this object (the system clock, or a test's ManualClock).
    explicit UsageResetBoundaryScheduler(base::Clock& clock, QObject* parent = nullptr);

    // The earliest instant strictly later than `after`; nullopt when there is none.
    static std::optional<base::Instant> nextBoundary(const QList<base::Instant>& instants,
                                                     base::Instant after);

    // Arms a sleep until the next boundary after now and stores its handle in `task`, replacing
    // the previous handle without cancelling it; does nothing (and leaves `task` alone) when no
    // instant lies ahead. `action` must hold only a weak reference to its owner. Call on the
    // main thread; returns at once.
    void schedule(QList<base::Instant> resetDates, std::function<void()> action);

    // Cancels and clears the pending sleep; then, when `active`, schedules `resetDates`. What an
    // owner does after each new set of limits, and with `active` false when it stops.
    void reschedule(bool active, QList<base::Instant> resetDates, std::function<void()> action);

    // The pending sleep. Owners cancel it and reset it before scheduling again, and when they
    // stop; a cancelled sleep runs no action and arms nothing.
    std::optional<base::CancellationToken> task;

private:
    static QCoro::Task<> sleepUntil(QPointer<UsageResetBoundaryScheduler> self, double delay,
                                    base::Instant next, QList<base::Instant> resetDates,
                                    std::function<void()> action, base::CancellationToken token);

    base::Clock& m_clock;
};

} // namespace quillmere::widgets
