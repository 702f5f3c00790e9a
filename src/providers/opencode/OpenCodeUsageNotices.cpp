// OpenCode's notices: Go levels of the own window and of each extra account, room to spare on
// the weekly window, and the pace history that follows every published reading.
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/FixedDecimals.h"
#include "base/Preferences.h"
#include "core/PacingWorkHours.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ThresholdNotifier.h"
#include "providers/common/ProviderWindowPace.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"

#include <QPointer>

namespace quillmere::providers::opencode {

namespace {

QString openCodeWholeDollars(double dollars)
{
    return base::fixedDecimals(dollars, 0);
}

} // namespace

void OpenCodeUsageViewModel::postThresholdNotice(
    const QString& keyPrefix, double percent,
    const std::function<core::ProviderNotice(int level)>& notice)
{
    insights::ThresholdNotifier notifier;
    notifier.keyPrefix = keyPrefix;
    notifier.thresholds = insights::ThresholdNotifier::effectiveLevels({70, 90}, *m_preferences);
    notifier.defaults = m_preferences;
    const insights::ThresholdNotifier::State loaded = notifier.loadState();
    const insights::ThresholdNotifier::Evaluation evaluation =
        insights::ThresholdNotifier::evaluate(m_clock->now(), notifier.thresholds, loaded, percent,
                                              notifier.hysteresis, notifier.cooldown,
                                              notifier.reArmDwell);
    // Saved before posting: a notice that fails to arrive is not tried again for this crossing.
    if (!(evaluation.state == loaded)) {
        notifier.saveState(evaluation.state);
    }
    if (!m_environment.deliver) {
        return;
    }
    for (const int level : evaluation.toNotify) {
        m_environment.deliver(notice(level), {});
    }
}

void OpenCodeUsageViewModel::notifyThresholds()
{
    if (!m_preferences->boolValue(QStringLiteral("opencode.notificationsEnabled")).value_or(true) ||
        !isGo(effectivePlan()) || (m_summary.goWindows.isEmpty() && !hasExtraGoUsage())) {
        return;
    }
    // The extra accounts' windows have notices of their own.
    const std::optional<OpenCodeGoWindow> window = m_summary.mostUsedGoWindow();
    if (!window) {
        return;
    }
    const bool plus = effectivePlan() == OpenCodePlan::GoPlus;
    postThresholdNotice(QStringLiteral("QM.opencode"), window->usedPercent(), [&](int level) {
        core::ProviderNotice notice;
        notice.identifier = QStringLiteral("qm.opencode.usage.%1").arg(level);
        notice.title = (plus ? QStringLiteral("OpenCode Go Plus") : QStringLiteral("OpenCode Go")) +
                       QStringLiteral(" at %1%").arg(level);
        notice.body =
            OpenCodeGoWindow::name(window->kind) + QStringLiteral(" limit is at %1%").arg(level);
        notice.body += plus
                           ? QStringLiteral(".")
                           : QStringLiteral(" ($") + openCodeWholeDollars(window->spend) +
                                 QStringLiteral(" of $") +
                                 openCodeWholeDollars(OpenCodeGoWindow::dollarLimit(window->kind)) +
                                 QStringLiteral(").");
        return notice;
    });
}

void OpenCodeUsageViewModel::notifyUnderUse()
{
    if (!m_preferences->boolValue(QStringLiteral("opencode.notificationsEnabled")).value_or(true) ||
        !isGo(effectivePlan()) || (m_summary.goWindows.isEmpty() && !hasExtraGoUsage())) {
        return;
    }
    const auto weekly = std::find_if(
        m_summary.goWindows.cbegin(), m_summary.goWindows.cend(),
        [](const auto& window) { return window.kind == OpenCodeGoWindow::Kind::Weekly; });
    if (weekly == m_summary.goWindows.cend() || !weekly->resetAt) {
        return;
    }
    const providers::PaceContext context{m_clock->now(), core::loadPacingWorkHours(*m_preferences),
                                         base::Calendar()};
    const std::optional<core::UsagePace> pace = providers::pace(*weekly, context);
    if (!pace) {
        return;
    }
    const bool enabled =
        m_preferences->boolValue(QStringLiteral("QM.notifications.underUseEnabled"))
            .value_or(false);
    const base::Instant resetAt = *weekly->resetAt;
    const std::optional<insights::UnderUseNotice> content =
        m_underUseNotifier.evaluate(*pace, resetAt, QStringLiteral("OpenCode"), enabled);
    if (!content || !m_environment.deliver) {
        return;
    }
    core::ProviderNotice notice;
    notice.identifier = QStringLiteral("qm.opencode.underuse");
    notice.title = content->title;
    notice.body = content->body;
    notice.playsSound = false;
    // Only a delivered notice claims the reset; a failed one may come after a later reading.
    m_environment.deliver(notice,
                          [self = QPointer<OpenCodeUsageViewModel>(this), resetAt](bool delivered) {
                              if (self) {
                                  self->m_underUseNotifier.markNotified(delivered, resetAt);
                              }
                          });
}

void OpenCodeUsageViewModel::notifyExtraAccountThresholds()
{
    // Extra accounts are watched whatever the plan.
    if (!m_preferences->boolValue(QStringLiteral("opencode.notificationsEnabled")).value_or(true)) {
        return;
    }
    const QString plan = effectivePlan() == OpenCodePlan::GoPlus
                             ? QStringLiteral("OpenCode Go Plus")
                             : QStringLiteral("OpenCode Go");
    for (const OpenCodeGoAccountUsage& account : m_extraGoAccounts) {
        const std::optional<OpenCodeGoWindow> window = account.mostUsedWindow();
        if (!window) {
            continue;
        }
        postThresholdNotice(QStringLiteral("QM.opencode.account.") + account.id,
                            window->usedPercent(), [&](int level) {
                                core::ProviderNotice notice;
                                // One arg() call: a "%1" inside the id is not taken for the level's
                                // place.
                                notice.identifier = QStringLiteral("qm.opencode.account.%1.%2")
                                                        .arg(account.id, QString::number(level));
                                notice.title = plan + QStringLiteral(" (") + account.label +
                                               QStringLiteral(") at %1%").arg(level);
                                notice.body = OpenCodeGoWindow::name(window->kind) +
                                              QStringLiteral(" limit is at %1% for ").arg(level) +
                                              account.label + QLatin1Char('.');
                                return notice;
                            });
    }
}

void OpenCodeUsageViewModel::recordPaceHistory()
{
    const std::optional<OpenCodeGoWindow> primary = primaryGoWindow();
    if (!goConditionHolds() || !primary) {
        return;
    }
    const base::Instant now = m_clock->now();
    const providers::PaceContext context{now, core::loadPacingWorkHours(*m_preferences),
                                         base::Calendar()};
    const std::optional<core::UsagePace> pace = providers::pace(*primary, context);
    if (!pace) {
        return;
    }
    const double delta = pace->usedPercent - pace->elapsedPercent;
    if (primary->kind == OpenCodeGoWindow::Kind::FiveHour) {
        m_sessionHistory.record(delta, now);
    } else {
        m_weeklyRateHistory.record(delta, now);
    }
    Q_EMIT historiesChanged();
}

} // namespace quillmere::providers::opencode
