#include "providers/claude/ClaudeUsualComparisons.h"

#include "base/Calendar.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "history/DailyUsageEntry.h"
#include "providers/claude/limits/UsageWindow.h"

namespace quillmere::providers::claude {

std::optional<forecast::WeeklyUsualComparison>
claudeWeekVsUsual(const ClaudeUsualHistories& histories, const std::optional<UsageWindow>& weekly,
                  base::Instant now)
{
    if (!weekly) {
        return std::nullopt;
    }
    return histories.weeklyCurve.usualComparison(histories.daily, weekly->parsedResetsAtDate(), now,
                                                 base::Calendar(), weekly->usedPercent(now));
}

std::optional<forecast::UsageVsUsual> claudeUsageVsUsual(const ClaudeUsualHistories& histories,
                                                         const std::optional<UsageWindow>& weekly,
                                                         const std::optional<UsageWindow>& session,
                                                         base::Instant now)
{
    const base::Calendar calendar;
    const std::optional<base::Instant> weeklyReset =
        weekly ? weekly->parsedResetsAtDate() : std::nullopt;
    std::optional<forecast::SessionUsualComparison> sessionComparison;
    if (session) {
        sessionComparison = histories.sessionCurve.usualComparison(
            session->parsedResetsAtDate(), session->usedPercent(now), now, calendar);
    }
    return forecast::UsageVsUsual::make(
        claudeWeekVsUsual(histories, weekly, now),
        histories.weeklyEnds.pastWeeks(weeklyReset, histories.daily, now, calendar),
        std::move(sessionComparison));
}

} // namespace quillmere::providers::claude
