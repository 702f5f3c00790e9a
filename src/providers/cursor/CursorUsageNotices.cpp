// The notices of a good Cursor reading: the cycle's usage levels and room to spare, per account.
#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "base/DollarText.h"
#include "base/Preferences.h"
#include "core/PacingWorkHours.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ThresholdNotifier.h"
#include "providers/common/ProviderWindowPace.h"
#include "providers/cursor/CursorUsageViewModel.h"

#include <QPointer>

namespace quillmere::providers::cursor {
namespace {

// A cycle of at most eight days is a week's allowance.
constexpr double kCursorWeekSeconds = 691200.0;

} // namespace

QString CursorUsageViewModel::notificationTitle() const
{
    accounts::AccountPreferences& names = m_environment.accountPreferences
                                              ? *m_environment.accountPreferences
                                              : accounts::AccountPreferences::shared();
    if (m_account) {
        return names.accountTitle(*m_account);
    }
    const QString mainID(kMainAccountID);
    const std::optional<QString> name =
        names.displayName(mainID) ? names.displayName(mainID) : names.customLabel(mainID);
    return name ? QStringLiteral("Cursor \u00B7 ") + *name : QStringLiteral("Cursor");
}

QString CursorUsageViewModel::thresholdBody(const CursorUsageSummary& summary, int level)
{
    const CursorPlanUsage& plan = summary.planUsage;
    if (plan.limit >= 1) {
        const QString remaining = base::dollarText(static_cast<double>(plan.remaining) / 100.0, 2);
        switch (level) {
        case 50:
            return QStringLiteral("You've used half your monthly Cursor budget.");
        case 75:
            return QStringLiteral("75% spent. ") + remaining + QStringLiteral(" remaining.");
        case 90:
            return QStringLiteral("Almost at the limit! ") + remaining + QStringLiteral(" left.");
        default:
            return QStringLiteral("Usage has reached %1%.").arg(level);
        }
    }
    const double length = summary.billingCycleEnd - summary.billingCycleStart;
    const QString period = length > 0 && length <= kCursorWeekSeconds
                               ? QStringLiteral("this week's")
                               : QStringLiteral("your");
    if (level == 50) {
        return QStringLiteral("You've used half of ") + period +
               QStringLiteral(" included Cursor usage.");
    }
    return QStringLiteral("%1% of ").arg(level) + period +
           QStringLiteral(" included Cursor usage is used.");
}

void CursorUsageViewModel::checkThresholdNotifications()
{
    if (!m_preferences->boolValue(QStringLiteral("cursor.notificationsEnabled")).value_or(true)) {
        return;
    }
    const double percent = m_usageSummary.usedPercent();
    insights::ThresholdNotifier notifier;
    notifier.keyPrefix = QStringLiteral("QM.") + m_storageKey;
    notifier.thresholds =
        insights::ThresholdNotifier::effectiveLevels({50, 75, 90}, *m_preferences);
    notifier.hysteresis = 5;
    notifier.cooldown = 10800;
    notifier.reArmDwell = 360;
    notifier.defaults = m_preferences;
    const insights::ThresholdNotifier::State loaded = notifier.loadState();
    const insights::ThresholdNotifier::Evaluation evaluation =
        insights::ThresholdNotifier::evaluate(now(), notifier.thresholds, loaded, percent,
                                              notifier.hysteresis, notifier.cooldown,
                                              notifier.reArmDwell);
    // Saved before posting: a notice the system refuses is not tried again for this crossing.
    if (!(evaluation.state == loaded)) {
        notifier.saveState(evaluation.state);
    }
    if (!m_environment.deliver) {
        return;
    }
    const QString title = notificationTitle();
    for (const int level : evaluation.toNotify) {
        core::ProviderNotice notice;
        notice.identifier = QStringLiteral("qm.%1.usage.%2").arg(m_storageKey).arg(level);
        notice.title = title + QStringLiteral(": %1% Usage Spent").arg(level);
        notice.body = thresholdBody(m_usageSummary, level);
        m_environment.deliver(notice, {});
    }
}

void CursorUsageViewModel::checkUnderUseNotification()
{
    const providers::PaceContext context{now(), core::loadPacingWorkHours(*m_preferences),
                                         base::Calendar()};
    const core::UsagePace pace = providers::pace(m_usageSummary, context);
    const bool enabled =
        m_preferences->boolValue(QStringLiteral("QM.notifications.underUseEnabled"))
            .value_or(false);
    const base::Instant resetAt = m_usageSummary.billingCycleEnd;
    const std::optional<insights::UnderUseNotice> content =
        m_underUseNotifier.evaluate(pace, resetAt, notificationTitle(), enabled);
    if (!content || !m_environment.deliver) {
        return;
    }
    core::ProviderNotice notice;
    notice.identifier = QStringLiteral("qm.") + m_storageKey + QStringLiteral(".underuse");
    notice.title = content->title;
    notice.body = content->body;
    notice.playsSound = false;
    // Only a delivered notice claims the cycle; a refused one may come after a later reading.
    m_environment.deliver(notice,
                          [self = QPointer<CursorUsageViewModel>(this), resetAt](bool delivered) {
                              if (self) {
                                  self->m_underUseNotifier.markNotified(delivered, resetAt);
                              }
                          });
}

} // namespace quillmere::providers::cursor
