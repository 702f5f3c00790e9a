/*
 * Runs refresh passes one at a time: run() awaits the owner's pass and repeats it while calls that
 * came in meanwhile have set m_queued. The timed loop sleeps, then awaits run(), so its next wait
 * begins only when that call returns; the tick has no link to runs. Starting either again cancels
 * its token first, which ends the earlier coroutine. The coroutines hold a QPointer to the
 * schedule, as it may be deleted while they wait.
 */
#include "core/RefreshSchedule.h"

#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/NextSignal.h"
#include "history/DailyUsageHistory.h"

#include <QPointer>

namespace quillmere::core {

RefreshSchedule::RefreshSchedule(base::Clock& clock, std::function<QCoro::Task<>()> pass, Join join,
                                 QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_pass(std::move(pass))
    , m_join(join)
{
}

RefreshSchedule::~RefreshSchedule()
{
    m_loop.cancel();
    m_ticks.cancel();
}

QCoro::Task<> RefreshSchedule::run()
{
    QPointer<RefreshSchedule> self(this);
    if (m_running) {
        m_queued = true;
        if (m_join == Join::atRunEnd) {
            co_await base::nextSignal(this, &RefreshSchedule::runEnded);
        }
        co_return;
    }
    m_running = true;
    do {
        // Cleared before the pass, so a request made during it is still seen by the loop test.
        // Three calls during one pass lead to one further pass, not three.
        m_queued = false;
        co_await m_pass();
    } while (self && m_queued);
    if (self) {
        // Cleared before the signal, so a slot that calls run() starts a new run instead of
        // queueing on one that has ended.
        m_running = false;
        Q_EMIT runEnded();
    }
}

void RefreshSchedule::startLoop(std::function<double()> interval,
                                std::function<void(base::Instant)> scheduled)
{
    m_loop.cancel();
    m_interval = std::move(interval);
    m_scheduled = std::move(scheduled);
    // A cancelled token would stop the new loop at once, so it needs a fresh one.
    m_loop = base::CancellationToken();
    loop(m_loop); // runs on by itself
}

void RefreshSchedule::startTicks(double seconds, std::function<void()> tick)
{
    m_ticks.cancel();
    m_tick = std::move(tick);
    m_ticks = base::CancellationToken();
    ticks(seconds, m_ticks); // runs on by itself
}

void RefreshSchedule::stop()
{
    m_loop.cancel();
    m_ticks.cancel();
}

bool RefreshSchedule::isHeldOffline(
    const std::function<std::optional<base::Instant>()>& offlineSince, base::Instant now)
{
    const std::optional<base::Instant> since = offlineSince ? offlineSince() : std::nullopt;
    // Down for 179 s still holds requests back; from 180 s on they go out even if the network has
    // not returned.
    return since && now - *since < kOfflineGrace;
}

QCoro::Task<> RefreshSchedule::loop(base::CancellationToken cancel)
{
    QPointer<RefreshSchedule> self(this);
    base::Clock& clock = m_clock;
    while (self && !cancel.isCancelled()) {
        // Read once per round, so the announced time and the actual sleep agree.
        const double interval = m_interval();
        m_scheduled(clock.now() + interval);
        const bool slept = co_await clock.sleep(interval, cancel);
        if (!self || !slept || cancel.isCancelled()) {
            co_return;
        }
        co_await run();
    }
}

QCoro::Task<> RefreshSchedule::ticks(double seconds, base::CancellationToken cancel)
{
    QPointer<RefreshSchedule> self(this);
    base::Clock& clock = m_clock;
    while (true) {
        const bool slept = co_await clock.sleep(seconds, cancel);
        if (!self || !slept || cancel.isCancelled()) {
            co_return;
        }
        m_tick();
    }
}

void followRefreshBroadcasts(QObject* context, std::function<void()> refresh,
                             std::function<void(const QSet<QString>&)> settingsSynced,
                             std::function<void(const QSet<QString>&)> historiesSynced)
{
    base::Broadcasts& broadcasts = base::Broadcasts::instance();
    // This connection takes a copy of `refresh`; the next one moves it away, so the order matters.
    QObject::connect(&broadcasts, &base::Broadcasts::systemDidWake, context, refresh,
                     Qt::QueuedConnection);
    QObject::connect(&broadcasts, &base::Broadcasts::networkDidBecomeAvailable, context,
                     std::move(refresh), Qt::QueuedConnection);
    QObject::connect(&broadcasts, &base::Broadcasts::settingsDidChange, context,
                     std::move(settingsSynced));
    QObject::connect(&history::DailyUsageHistoryEvents::instance(),
                     &history::DailyUsageHistoryEvents::syncedHistoriesDidChange, context,
                     std::move(historiesSynced));
}

} // namespace quillmere::core
