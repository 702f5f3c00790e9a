#include "base/Clock.h"

#include "base/Wakeup.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace quillmere::base {

namespace {

// Timers count monotonic time, which stops while the computer is suspended. Waking at least
// this often to re-read the wall clock ends a long sleep soon after a resume, and keeps every
// interval far inside what QTimer accepts.
constexpr double kLongestTimerWait = 300.0;

// One timer interval; true when it passed, false when `cancel` fired first.
QCoro::Task<bool> waitInterval(std::chrono::milliseconds interval, CancellationToken cancel)
{
    // Released with deleteLater: the coroutine resumes, and may finish, inside timeout().
    const std::unique_ptr<QTimer, detail::DeleteLater> timer(new QTimer);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    co_return co_await detail::WakeupAwaiter([&](const std::shared_ptr<detail::Wakeup>& wakeup) {
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(),
                         [wakeup] { wakeup->resume(true); });
        // The timer is the context, so the registration ends with this interval.
        cancel.onCancelled(timer.get(), [wakeup] { wakeup->resume(false); });
        timer->start(interval);
    });
}

} // namespace

Clock::~Clock() = default;

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

Instant SystemClock::now() const
{
    return Instant::fromMilliseconds(static_cast<double>(QDateTime::currentMSecsSinceEpoch()));
}

QCoro::Task<bool> SystemClock::sleep(double seconds, CancellationToken cancel)
{
    const Instant deadline = now() + (seconds > 0 ? seconds : 0.0);
    do {
        if (cancel.isCancelled()) {
            co_return false;
        }
        const double remaining = std::clamp(deadline - now(), 0.0, kLongestTimerWait);
        const std::chrono::milliseconds interval(std::llround(std::ceil(remaining * 1000.0)));
        if (!co_await waitInterval(interval, cancel)) {
            co_return false;
        }
    } while (now() < deadline);
    co_return true;
}

} // namespace quillmere::base
