#pragma once

#include "base/Instant.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeeklyUsualComparison.h"

#include <QList>

#include <optional>

namespace quillmere::forecast {
struct SessionCurveHistory;
struct WeeklyCurveHistory;
struct WeeklyEndsHistory;
} // namespace quillmere::forecast
namespace quillmere::history {
struct DailyUsageEntry;
}

namespace quillmere::providers::claude {

class UsageWindow;

// One Claude account's histories as the comparisons with its usual week and session read them.
// The primary account's view model and each extra account's fill it from their own state.
struct ClaudeUsualHistories {
    const forecast::WeeklyCurveHistory& weeklyCurve;
    const forecast::WeeklyEndsHistory& weeklyEnds;
    const forecast::SessionCurveHistory& sessionCurve;
    const QList<history::DailyUsageEntry>& daily;
};

// This week against the usual week; none without a weekly window.
std::optional<forecast::WeeklyUsualComparison>
claudeWeekVsUsual(const ClaudeUsualHistories& histories, const std::optional<UsageWindow>& weekly,
                  base::Instant now);

// The week, past weeks and session comparisons; none when all three are absent.
std::optional<forecast::UsageVsUsual> claudeUsageVsUsual(const ClaudeUsualHistories& histories,
                                                         const std::optional<UsageWindow>& weekly,
                                                         const std::optional<UsageWindow>& session,
                                                         base::Instant now);

} // namespace quillmere::providers::claude
