#pragma once

#include "forecast/SessionUsualComparison.h"
#include "forecast/WeeklyEndsHistory.h"
#include "forecast/WeeklyUsualComparison.h"

#include <optional>

namespace quillmere::forecast {

// The week, past-weeks and session comparisons of one account, built on demand. At least one
// is present in every bundle.
struct UsageVsUsual {
    std::optional<WeeklyUsualComparison> week;
    std::optional<PastWeeksSummary> pastWeeks;
    std::optional<SessionUsualComparison> session;

    bool operator==(const UsageVsUsual&) const = default;

    // Absent when all three are absent.
    static std::optional<UsageVsUsual> make(std::optional<WeeklyUsualComparison> week,
                                            std::optional<PastWeeksSummary> pastWeeks,
                                            std::optional<SessionUsualComparison> session)
    {
        if (!week && !pastWeeks && !session) {
            return std::nullopt;
        }
        return UsageVsUsual{std::move(week), std::move(pastWeeks), std::move(session)};
    }
};

} // namespace quillmere::forecast
