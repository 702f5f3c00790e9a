/*
 * Sleeps until the nearest reset instant ahead, runs the owner's action and then moves on to the
 * next instant, so a single call covers a whole list. schedule() picks the boundary through
 * nextBoundary() and starts sleepUntil(), which hands the same list and action back to schedule()
 * after waking. The chain ends when no instant lies ahead, when its token is cancelled or when the
 * scheduler is destroyed.
 */
#include "core/UsageResetBoundaryScheduler.h"

#include "base/Clock.h"

#include <algorithm>
#include <utility>

namespace quillmere::widgets {

UsageResetBoundaryScheduler::UsageResetBoundaryScheduler(base::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
}

std::optional<base::Instant>
UsageResetBoundaryScheduler::nextBoundary(const QList<base::Instant>& instants, base::Instant after)
{
    std::optional<base::Instant> next;
    for (const base::Instant instant : instants) {
        // Strictly later, so a boundary that has just fired is not picked again: of 900, 100 and
        // 400 with `after` 400, the result is 900. The list needs no order.
        if (instant > after && (!next || instant < *next)) {
            next = instant;
        }
    }
    return next;
}

void UsageResetBoundaryScheduler::schedule(QList<base::Instant> resetDates,
                                           std::function<void()> action)
{
    const base::Instant now = m_clock.now();
    const std::optional<base::Instant> next = nextBoundary(resetDates, now);
    if (!next) {
        return;
    }
    const double delay = std::clamp(*next - now, 0.0, kLongestSleep);
    const base::CancellationToken token;
    task = token;
    // Detached: QCoro keeps the coroutine alive; the token is its handle.
    sleepUntil(QPointer<UsageResetBoundaryScheduler>(this), delay, *next, std::move(resetDates),
               std::move(action), token);
}

void UsageResetBoundaryScheduler::reschedule(bool active, QList<base::Instant> resetDates,
                                             std::function<void()> action)
{
    // Without the cancel, the old coroutine would go on beside the new one and both would run
    // their actions.
    if (task) {
        task->cancel();
        task.reset();
    }
    if (active) {
        schedule(std::move(resetDates), std::move(action));
    }
}

QCoro::Task<> UsageResetBoundaryScheduler::sleepUntil(QPointer<UsageResetBoundaryScheduler> self,
                                                      double delay, base::Instant next,
                                                      QList<base::Instant> resetDates,
                                                      std::function<void()> action,
                                                      base::CancellationToken token)
{
    base::Clock& clock = self->m_clock;
    co_await clock.sleep(delay, token);
    if (token.isCancelled() || !self) {
        co_return;
    }
    // A wake before the boundary (a clock set back, an early timer) only re-arms.
    if (next <= self->m_clock.now()) {
        action();
        // The action may have ended the owner and this scheduler with it.
        if (!self || token.isCancelled()) {
            // A cancelled token here can mean that the action itself called reschedule(); going on
            // would start a second chain beside the one it armed.
            co_return;
        }
    }
    self->schedule(std::move(resetDates), std::move(action));
}

} // namespace quillmere::widgets
