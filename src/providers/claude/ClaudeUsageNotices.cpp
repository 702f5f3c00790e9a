#include "providers/claude/ClaudeUsageNotices.h"

#include "core/ThresholdNotifier.h"
#include "insights/ResetPhrase.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/limits/ClaudeSpendLimit.h"
#include "providers/claude/limits/UsageLimits.h"

#include <cmath>

namespace quillmere::providers::claude {

namespace {

// The warning comes when the run-out is less than 31 minutes away.
constexpr double kBurnRateWarningMinutes = 30.0;
// An allowance reading from older limits would compare a stale percent with fresh costs.
constexpr double kAllowanceMaxAge = 600.0;

const QString kSessionName = QStringLiteral("5-Hour Session");
const QString kWeeklyName = QStringLiteral("Weekly Limit");

std::optional<base::Instant> resetOf(const std::optional<UsageWindow>& window)
{
    return window ? window->parsedResetsAtDate() : std::nullopt;
}

} // namespace

QString claudeNoticeTitlePrefix(const std::optional<QString>& displayName,
                                const std::optional<QString>& customLabel)
{
    const std::optional<QString> name = displayName ? displayName : customLabel;
    if (!name || name->isEmpty()) {
        return QStringLiteral("Claude");
    }
    return QStringLiteral("Claude \u00b7 ") + *name;
}

core::ProviderNotice claudeUsageNotice(int level, const UsageLimits* limits,
                                       const QString& titlePrefix, base::Instant now,
                                       const QTimeZone& zone)
{
    const QString levelText = QString::number(level);
    core::ProviderNotice request;
    request.identifier = kClaudeUsageNoticePrefix + levelText;
    request.title = titlePrefix + QStringLiteral(" Usage at ") + levelText + QLatin1Char('%');
    if (limits) {
        if (const std::optional<ClaudeSpendLimit> spend = limits->activeSpendLimit(now)) {
            request.body = formatCurrency(spend->used, spend->currency) + QStringLiteral(" of ") +
                           formatCurrency(spend->limit, spend->currency) +
                           QStringLiteral(" spent this month.");
            return request;
        }
    }
    const ClaudeReadings readings{limits, now};
    const bool weekly = readings.weeklyPercent() >= readings.sessionPercent();
    const std::optional<UsageWindow> window =
        weekly ? readings.weeklyWindow() : readings.sessionWindow();
    request.body = (weekly ? kWeeklyName : kSessionName) + QStringLiteral(" has reached ") +
                   levelText + QStringLiteral("%.") +
                   insights::claudeResetPhrase(resetOf(window), now, zone);
    return request;
}

BurnRateCheck checkBurnRate(const UsageLimits* limits, bool alreadyNotified,
                            const QString& titlePrefix, base::Instant now, const QTimeZone& zone)
{
    const BurnRateCheck cleared;
    if (!limits) {
        return cleared;
    }
    const std::optional<double> projection = limits->secondsToLimit(now);
    if (!projection) {
        return cleared;
    }
    const bool weekly = limits->sessionMatchesWeekly();
    const std::optional<base::Instant> reset =
        resetOf(weekly ? limits->weeklyWindow() : limits->sessionWindow());
    if (!reset) {
        return cleared;
    }
    const double untilReset = *reset - now;
    if (!(untilReset > 0.0) || !(untilReset > *projection)) {
        return cleared;
    }
    BurnRateCheck kept;
    kept.notified = alreadyNotified;
    if (std::trunc(*projection / 60.0) > kBurnRateWarningMinutes || alreadyNotified) {
        return kept;
    }
    core::ProviderNotice request;
    request.identifier = kClaudeBurnRateNoticeID;
    request.title = titlePrefix + QStringLiteral(" is on pace to hit its limit");
    request.body = (weekly ? kWeeklyName : kSessionName) + QStringLiteral(" reaches 100% around ") +
                   insights::ThresholdNotifier::formatPOSIXDate(now + *projection,
                                                                QStringLiteral("h:mm AP"), zone) +
                   QLatin1Char('.') + insights::claudeResetPhrase(reset, now, zone);
    BurnRateCheck warned;
    warned.notice = request;
    warned.notified = true;
    return warned;
}

std::optional<AllowanceReading>
claudeAllowanceReading(const UsageLimits* limits, const std::optional<base::Instant>& lastUpdated,
                       bool hasTokenData, base::Instant now)
{
    if (!lastUpdated || now - *lastUpdated > kAllowanceMaxAge || !limits || !hasTokenData) {
        return std::nullopt;
    }
    const std::optional<UsageWindow> weekly = limits->weeklyWindow();
    if (!weekly) {
        return std::nullopt;
    }
    AllowanceReading reading;
    reading.resetsAt = weekly->parsedResetsAtDate();
    reading.weeklyPercent = ClaudeReadings::utilisation(weekly, now);
    return reading;
}

} // namespace quillmere::providers::claude
