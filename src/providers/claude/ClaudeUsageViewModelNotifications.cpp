// Claude's own usage notices: crossed levels, the burn-rate warning and the weekly-allowance
// reading. The limit-reset announcement is the widget publish pass's.
#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Clock.h"
#include "insights/AllowanceChangeNotifier.h"
#include "providers/claude/ClaudeUsageNotices.h"
#include "providers/claude/ClaudeUsageViewModel.h"

#include <QTimeZone>

namespace quillmere::providers::claude {

namespace {

QString titlePrefix()
{
    const accounts::AccountPreferences& names = accounts::AccountPreferences::shared();
    const QString id = accounts::primaryID(accounts::AccountKind::Claude);
    return claudeNoticeTitlePrefix(names.displayName(id), names.customLabel(id));
}

} // namespace

void ClaudeUsageViewModel::postUsageNotifications(int level, double percent)
{
    Q_UNUSED(percent); // the body names the window, not the figure that crossed
    if (!m_environment.deliver) {
        return;
    }
    m_environment.deliver(claudeUsageNotice(level, m_usageLimits ? &*m_usageLimits : nullptr,
                                            titlePrefix(), m_clock->now(),
                                            QTimeZone::systemTimeZone()),
                          {});
}

void ClaudeUsageViewModel::postBurnRateNotification(bool suppressed)
{
    const BurnRateCheck check =
        checkBurnRate(m_usageLimits ? &*m_usageLimits : nullptr, m_notifiedBurnRateWarning,
                      titlePrefix(), m_clock->now(), QTimeZone::systemTimeZone());
    m_notifiedBurnRateWarning = check.notified;
    // A suppressed check keeps the warning's state but shows nothing.
    if (check.notice && !suppressed && m_environment.deliver) {
        m_environment.deliver(*check.notice, {});
    }
}

void ClaudeUsageViewModel::recordAllowanceReading()
{
    const std::optional<AllowanceReading> reading =
        claudeAllowanceReading(m_usageLimits ? &*m_usageLimits : nullptr, m_lastUpdated,
                               m_tokenData.has_value(), m_clock->now());
    if (!reading) {
        return;
    }
    m_allowanceNotifier->record(reading->resetsAt, std::nullopt, QString(kClaudeAllowanceNoticeID),
                                notificationsEnabled(), reading->weeklyPercent,
                                m_tokenData->todayCost);
}

} // namespace quillmere::providers::claude
