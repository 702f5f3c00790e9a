#include "base/Clock.h"
#include "base/Wakeup.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace quillmere::base {

struct ManualClock::Sleeper {
    Instant deadline;
    std::uint64_t id = 0;
    std::shared_ptr<detail::Wakeup> wakeup;
    CancellationToken cancel;
    // Carries the cancellation callback, so the registration ends with the sleep.
    std::unique_ptr<QObject, detail::DeleteLater> cancelContext;
};

ManualClock::ManualClock(Instant start, QObject* parent)
    : QObject(parent)
    , m_now(start)
{
}

ManualClock::~ManualClock()
{
    std::vector<Sleeper> sleepers = std::exchange(m_sleepers, {});
    for (Sleeper& sleeper : sleepers) {
        sleeper.wakeup->resume(false);
    }
}

QCoro::Task<bool> ManualClock::sleep(double seconds, CancellationToken cancel)
{
    if (cancel.isCancelled()) {
        co_return false;
    }
    const bool immediate = !(seconds > 0);
    // An immediate sleeper is due whatever the clock says, even after setNow() moved it back.
    const Instant deadline =
        immediate ? Instant{-std::numeric_limits<double>::infinity()} : m_now + seconds;
    if (immediate) {
        QTimer::singleShot(0, this, [this] { resumeDue(m_now); });
    }
    co_return co_await detail::WakeupAwaiter([&](const std::shared_ptr<detail::Wakeup>& wakeup) {
        const std::uint64_t id = m_nextId++;
        std::unique_ptr<QObject, detail::DeleteLater> context(new QObject(this));
        cancel.onCancelled(context.get(), [this, id] { resumeCancelled(id); });
        m_sleepers.push_back(Sleeper{deadline, id, wakeup, cancel, std::move(context)});
    });
}

void ManualClock::advance(double seconds)
{
    setNow(m_now + seconds);
}

void ManualClock::setNow(Instant instant)
{
    if (instant < m_now) {
        m_now = instant;
        return;
    }
    resumeDue(instant);
    // A resumed sleeper may itself have advanced the clock further.
    m_now = std::max(m_now, instant);
}

int ManualClock::sleeperCount() const
{
    return static_cast<int>(
        std::count_if(m_sleepers.begin(), m_sleepers.end(),
                      [](const Sleeper& s) { return !s.cancel.isCancelled(); }));
}

void ManualClock::resumeDue(Instant until)
{
    for (;;) {
        // m_sleepers is in sleeping order, so the first of equal deadlines wins the tie.
        auto due = m_sleepers.end();
        for (auto it = m_sleepers.begin(); it != m_sleepers.end(); ++it) {
            if (it->deadline <= until &&
                (due == m_sleepers.end() || it->deadline < due->deadline)) {
                due = it;
            }
        }
        if (due == m_sleepers.end()) {
            return;
        }
        // Taken out first: the resumed coroutine may sleep again or advance the clock.
        Sleeper sleeper = std::move(*due);
        m_sleepers.erase(due);
        m_now = std::max(m_now, sleeper.deadline);
        sleeper.wakeup->resume(!sleeper.cancel.isCancelled());
    }
}

void ManualClock::resumeCancelled(std::uint64_t id)
{
    const auto it = std::find_if(m_sleepers.begin(), m_sleepers.end(),
                                 [id](const Sleeper& s) { return s.id == id; });
    if (it == m_sleepers.end()) {
        return;
    }
    Sleeper sleeper = std::move(*it);
    m_sleepers.erase(it);
    sleeper.wakeup->resume(false);
}

} // namespace quillmere::base
