// The notices of a good Copilot reading: premium-request levels and room to spare.
#include "base/Calendar.h"
#include "base/Preferences.h"
#include "core/ThresholdNotifier.h"
#include "providers/common/ProviderWindowPace.h"
#include "providers/copilot/CopilotUsageViewModel.h"

#include <QPointer>

namespace quillmere::providers::copilot {
namespace {

// The body of the notice for `level`; it depends on the level alone.
QString copilotThresholdBody(int level, qint64 remaining)
{
    switch (level) {
    case 90:
        return QStringLiteral("Almost at the limit! Only %1 requests left.").arg(remaining);
    case 75:
        return QStringLiteral("75% used. %1 premium requests remaining.").arg(remaining);
    case 50:
        return QStringLiteral("You've used half your monthly premium requests.");
    default:
        return QStringLiteral("Usage has reached %1%.").arg(level);
    }
}

} // namespace

void CopilotUsageViewModel::postThresholdNotices()
{
    if (!m_preferences->boolValue(QStringLiteral("copilot.notificationsEnabled")).value_or(true)) {
        return;
    }
    insights::ThresholdNotifier notifier;
    notifier.keyPrefix = QStringLiteral("QM.copilot");
    notifier.thresholds =
        insights::ThresholdNotifier::effectiveLevels({50, 75, 90}, *m_preferences);
    notifier.defaults = m_preferences;
    const insights::ThresholdNotifier::State loaded = notifier.loadState();
    const insights::ThresholdNotifier::Evaluation evaluation =
        insights::ThresholdNotifier::evaluate(now(), notifier.thresholds, loaded,
                                              m_usage.usedPercent(), notifier.hysteresis,
                                              notifier.cooldown, notifier.reArmDwell);
    // Saved before posting: a notice that fails to arrive is not tried again for this crossing.
    if (!(evaluation.state == loaded)) {
        notifier.saveState(evaluation.state);
    }
    if (!m_environment.deliver) {
        return;
    }
    const qint64 remaining =
        std::max<qint64>(m_usage.premiumRequestsLimit - m_usage.premiumRequestsUsed, 0);
    for (const int level : evaluation.toNotify) {
        core::ProviderNotice notice;
        notice.identifier = QStringLiteral("qm.copilot.usage.%1").arg(level);
        notice.title = QStringLiteral("Copilot: %1% Premium Requests Used").arg(level);
        notice.body = copilotThresholdBody(level, remaining);
        m_environment.deliver(notice, {});
    }
}

void CopilotUsageViewModel::postUnderUseNotice()
{
    const providers::PaceContext context{now(), core::loadPacingWorkHours(*m_preferences),
                                         base::Calendar()};
    const core::UsagePace pace = providers::pace(m_usage, context);
    const bool enabled =
        m_preferences->boolValue(QStringLiteral("QM.notifications.underUseEnabled"))
            .value_or(false);
    const base::Instant resetAt = m_usage.billingCycleEnd;
    const std::optional<insights::UnderUseNotice> content =
        m_underUseNotifier.evaluate(pace, resetAt, QStringLiteral("Copilot"), enabled);
    if (!content || !m_environment.deliver) {
        return;
    }
    core::ProviderNotice notice;
    notice.identifier = QStringLiteral("qm.copilot.underuse");
    notice.title = content->title;
    notice.body = content->body;
    notice.playsSound = false;
    // Only a delivered notice claims the month; a failed one may come after a later reading.
    m_environment.deliver(notice,
                          [self = QPointer<CopilotUsageViewModel>(this), resetAt](bool delivered) {
                              if (self) {
                                  self->m_underUseNotifier.markNotified(delivered, resetAt);
                              }
                          });
}

} // namespace quillmere::providers::copilot
