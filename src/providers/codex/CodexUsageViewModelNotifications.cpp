// Codex's own usage notices: crossed levels, the pace warning, room to spare and the weekly
// allowance reading.
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ThresholdNotifier.h"
#include "core/UnderUseNotifier.h"
#include "core/UsagePace.h"
#include "insights/AllowanceChangeNotifier.h"
#include "insights/ResetPhrase.h"
#include "providers/codex/CodexUsageViewModel.h"

#include <QTimeZone>

namespace quillmere::providers::codex {
namespace {

const QList<int> kCodexDefaultLevels{70, 90};
// In minutes, unlike the freshness limit below, which is in seconds.
constexpr double kCodexPaceWarningMinutes = 30.0;
constexpr double kCodexAllowanceFreshness = 600.0;
const QString kCodexSessionName = QStringLiteral("5-Hour Session");

} // namespace

// Without a deliver hook the notice is dropped and `delivered` is never called, so a caller must
// not count on its callback running.
void CodexUsageViewModel::deliver(const core::ProviderNotice& notice,
                                  std::function<void(bool)> delivered)
{
    if (m_environment.deliver) {
        m_environment.deliver(notice, std::move(delivered));
    }
}

// The date form starts with a space because callers append the result directly to a finished
// sentence, as in " Resets on Mar 4."
QString CodexUsageViewModel::noticeResetText(base::Instant reset, bool monthly) const
{
    const base::Instant at = now();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // A monthly window is named by its date, never by a weekday that could be a week off.
    if (monthly && reset - at >= 86400.0) {
        return QStringLiteral(" Resets ") +
               insights::ThresholdNotifier::formatPOSIXDate(reset, QStringLiteral("'on' MMM d"),
                                                            zone) +
               QLatin1Char('.');
    }
    return insights::claudeResetPhrase(reset, at, zone);
}

// Loads the stored notice state, evaluates the current percent against the levels and sends one
// notice for each level returned. With notifications off it returns before touching that state,
// and the pace check at the end is skipped too.
void CodexUsageViewModel::checkUsageThresholds()
{
    if (!notificationsEnabled()) {
        return;
    }
    const double percent = m_rateLimits.displayUsedPercent(now());
    insights::ThresholdNotifier notifier;
    notifier.keyPrefix = QStringLiteral("QM.codex");
    notifier.thresholds =
        insights::ThresholdNotifier::effectiveLevels(kCodexDefaultLevels, *m_preferences);
    notifier.defaults = m_preferences;
    const insights::ThresholdNotifier::State loaded = notifier.loadState();
    const insights::ThresholdNotifier::Evaluation evaluation =
        insights::ThresholdNotifier::evaluate(now(), notifier.thresholds, loaded, percent,
                                              notifier.hysteresis, notifier.cooldown,
                                              notifier.reArmDwell);
    // Saved before any notice goes out, and only when the evaluation changed something.
    if (!(evaluation.state == loaded)) {
        notifier.saveState(evaluation.state);
    }
    for (const int level : evaluation.toNotify) {
        thresholdNotice(level);
    }
    checkPace();
}

// Names the window behind the crossed level. The credit limit is chosen only when the rate windows
// peak at exactly 0 % and a spend limit exists; otherwise the fuller of session and week is named.
void CodexUsageViewModel::thresholdNotice(int threshold)
{
    const base::Instant at = now();
    QString window;
    std::optional<base::Instant> reset;
    bool monthly = false;
    if (m_rateLimits.peakUsedPercent(at) == 0.0 && m_rateLimits.spendLimit) {
        window = QStringLiteral("Monthly Credit Limit");
        reset = m_rateLimits.spendLimit->resetsAt;
    } else {
        const double weekly = m_rateLimits.secondary.currentUsedPercent(at);
        const double session = m_rateLimits.primary.currentUsedPercent(at);
        // A tie goes to the longer window: 70 % in both reads as the weekly or monthly limit.
        if (session > weekly) {
            window = kCodexSessionName;
            reset = m_rateLimits.primary.resetsAt;
        } else {
            monthly =
                m_rateLimits.secondary.windowMinutes >= CodexUsageDisplayable::kLongWindowMinutes;
            window = monthly ? QStringLiteral("Monthly Limit") : QStringLiteral("Weekly Limit");
            reset = m_rateLimits.secondary.resetsAt;
        }
    }
    core::ProviderNotice notice;
    notice.identifier = QStringLiteral("qm.codex.usage.%1").arg(threshold);
    notice.title = accountTitle() + QStringLiteral(" Usage at %1%").arg(threshold);
    notice.body = window + QStringLiteral(" has reached %1%.").arg(threshold);
    // A missing or past reset leaves the notice without a reset sentence.
    if (reset && *reset > at) {
        notice.body += noticeResetText(*reset, monthly);
    }
    deliver(notice);
}

// Warns once while the session is heading for its limit before its reset. The flag is cleared when
// the session has no reset ahead or the pace no longer reaches the limit in time, so a later
// relapse warns again.
void CodexUsageViewModel::checkPace()
{
    const base::Instant at = now();
    const CodexRateLimitWindow& session = m_rateLimits.primary;
    if (!session.resetsAt || !(*session.resetsAt > at)) {
        m_notifiedBurnRateWarning = false;
        return;
    }
    const std::optional<double> toLimit = session.secondsToLimit(at);
    // With 20 minutes to the limit and two hours to the reset the check goes on; with three hours
    // to the limit it stops here and re-arms the warning.
    if (!toLimit || !(*toLimit < *session.resetsAt - at)) {
        m_notifiedBurnRateWarning = false;
        return;
    }
    // The cast drops the fraction, so 30.9 minutes counts as 30 and still warns, while 31 does
    // not. Returning here leaves the flag as it is, so drifting above 30 minutes does not re-arm
    // the warning.
    if (qint64(*toLimit / 60.0) > kCodexPaceWarningMinutes || m_notifiedBurnRateWarning) {
        return;
    }
    m_notifiedBurnRateWarning = true;
    core::ProviderNotice notice;
    notice.identifier = QStringLiteral("qm.codex.burnrate");
    notice.title = accountTitle() + QStringLiteral(" is on pace to hit its limit");
    notice.body = kCodexSessionName + QStringLiteral(" reaches 100% around ") +
                  insights::ThresholdNotifier::formatPOSIXDate(
                      at + *toLimit, QStringLiteral("h:mm AP"), QTimeZone::systemTimeZone()) +
                  QLatin1Char('.') + noticeResetText(*session.resetsAt, false);
    deliver(notice);
}

void CodexUsageViewModel::checkUnderUse()
{
    if (!notificationsEnabled() || !m_rateLimits.secondary.resetsAt) {
        return;
    }
    const base::Instant resetAt = *m_rateLimits.secondary.resetsAt;
    const core::UsagePace pace = m_rateLimits.secondary.pace(now());
    // An unset preference counts as off. The notifier is still called then and is told so through
    // `enabled`.
    const bool enabled =
        m_preferences->boolValue(QStringLiteral("QM.notifications.underUseEnabled"))
            .value_or(false);
    const std::optional<insights::UnderUseNotice> content =
        m_underUseNotifier->evaluate(pace, resetAt, QStringLiteral("Codex"), enabled);
    if (!content) {
        return;
    }
    core::ProviderNotice notice;
    notice.identifier = QStringLiteral("qm.codex.underuse");
    notice.title = content->title;
    notice.body = content->body;
    notice.playsSound = false;
    // The delivery result may arrive after the model is gone. The reset time is captured by value,
    // so the mark belongs to the window the notice was about even if newer limits have been stored
    // since.
    QPointer<CodexUsageViewModel> self(this);
    deliver(notice, [self, resetAt](bool delivered) {
        if (self) {
            self->m_underUseNotifier->markNotified(delivered, resetAt);
        }
    });
}

// Pairs the weekly percent with today's cost, so limits last updated more than 600 seconds ago are
// not recorded, nor is a week without a reset time.
void CodexUsageViewModel::recordWeeklyAllowance()
{
    const base::Instant at = now();
    if (!m_lastUpdated || at - *m_lastUpdated > kCodexAllowanceFreshness ||
        !m_rateLimits.secondary.resetsAt) {
        return;
    }
    m_allowanceNotifier->record(m_rateLimits.secondary.resetsAt, QStringLiteral("2026-12-04"),
                                QStringLiteral("qm.codex.allowance"), notificationsEnabled(),
                                m_rateLimits.secondary.currentUsedPercent(at),
                                m_sessionData.todayCost);
}

} // namespace quillmere::providers::codex
