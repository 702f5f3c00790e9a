#pragma once

#include "base/Instant.h"
#include "forecast/UsageVsUsual.h"

#include <QString>

#include <optional>

namespace quillmere::forecast {
struct SessionCurveHistory;
struct WeeklyCurveHistory;
struct WeeklyEndsHistory;
} // namespace quillmere::forecast
namespace quillmere::history {
struct DailyUsageHistory;
}

namespace quillmere::providers::codex {

struct CodexRateLimits;

// The readings every Codex account display offers the Codex cards: the primary account's view
// model and each secondary Codex account's. The plan name and the comparisons with the usual
// week and session are worked out here, once, from those readings, afresh at every call.
// Main thread.
class CodexUsageDisplayable {
public:
    // A window this long or longer (two weeks, a month) is not compared with a usual week.
    static constexpr qint64 kLongWindowMinutes = 20160;

    virtual ~CodexUsageDisplayable();

    virtual const CodexRateLimits& rateLimits() const = 0;
    // The plan as the service names it.
    virtual std::optional<QString> accountPlan() const = 0;
    virtual const history::DailyUsageHistory& dailyUsageHistory() const = 0;
    virtual const forecast::WeeklyCurveHistory& weeklyCurveHistory() const = 0;
    virtual const forecast::WeeklyEndsHistory& weeklyEndsHistory() const = 0;
    virtual const forecast::SessionCurveHistory& sessionCurveHistory() const = 0;
    // The display's clock.
    virtual base::Instant now() const = 0;

    // The plan as the user sees it; none without a plan.
    std::optional<QString> planDisplayName() const;
    // This week against the usual week; none for a window of two weeks or longer.
    std::optional<forecast::WeeklyUsualComparison> weeklyUsualComparison() const;
    // The week, past weeks and session comparisons; none when all three are absent.
    std::optional<forecast::UsageVsUsual> usageVsUsual() const;
};

} // namespace quillmere::providers::codex
