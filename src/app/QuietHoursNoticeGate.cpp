/*
 * Passes a notice straight to the post function outside quiet hours and otherwise keeps it in a
 * list with at most one entry per identifier. The timer runs only while something is held and
 * polls for the end of quiet hours.
 */
#include "app/QuietHoursNoticeGate.h"

#include "core/PacingWorkHours.h"

namespace quillmere::app {

namespace {
constexpr int kReleaseCheckMs = 60'000;
} // namespace

QuietHoursNoticeGate::QuietHoursNoticeGate(base::Preferences& preferences, Post post,
                                           std::function<QDateTime()> localNow)
    : m_preferences(preferences)
    , m_post(std::move(post))
    , m_localNow(std::move(localNow))
{
    m_releaseTimer.setInterval(kReleaseCheckMs);
    QObject::connect(&m_releaseTimer, &QTimer::timeout, &m_releaseTimer, [this] { release(); });
}

void QuietHoursNoticeGate::deliver(const core::ProviderNotice& notice, Delivered delivered)
{
    if (!isQuiet()) {
        m_post(notice, std::move(delivered));
        return;
    }
    for (qsizetype index = 0; index < m_held.size(); ++index) {
        if (m_held[index].notice.identifier == notice.identifier) {
            // The callback is taken out first so that it can be told false after its entry is
            // gone. The newer notice then joins the end: held A, B and a new A become B, A.
            const Delivered replaced = std::exchange(m_held[index].delivered, {});
            m_held.removeAt(index);
            if (replaced) {
                replaced(false);
            }
            break;
        }
    }
    m_held.append({notice, std::move(delivered)});
    if (!m_releaseTimer.isActive()) {
        m_releaseTimer.start();
    }
}

void QuietHoursNoticeGate::release()
{
    if (m_held.isEmpty() || isQuiet()) {
        return;
    }
    m_releaseTimer.stop();
    // The list is emptied before posting, so a notice that arrives during a post cannot disturb
    // this loop.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& entry : held) {
        m_post(entry.notice, entry.delivered);
    }
}

bool QuietHoursNoticeGate::isQuiet() const
{
    return core::isQuietHour(m_preferences, m_localNow());
}

} // namespace quillmere::app
