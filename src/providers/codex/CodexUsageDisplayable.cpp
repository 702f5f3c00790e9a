/*
 * Works out an account's plan name and its usage comparisons from readings that subclasses supply
 * through virtual getters. usageVsUsual builds on weeklyUsualComparison and adds the past weeks
 * and the session, any of which may be absent. The weekly parts read the secondary window and the
 * session part the primary one.
 */
#include "providers/codex/CodexUsageDisplayable.h"

#include "base/Calendar.h"
#include "core/PlanNames.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "history/DailyUsageHistory.h"
#include "providers/codex/CodexRateLimits.h"

namespace quillmere::providers::codex {

CodexUsageDisplayable::~CodexUsageDisplayable() = default;

std::optional<QString> CodexUsageDisplayable::planDisplayName() const
{
    const std::optional<QString> plan = accountPlan();
    if (!plan) {
        return std::nullopt;
    }
    return core::codexPlanDisplayName(*plan);
}

std::optional<forecast::WeeklyUsualComparison> CodexUsageDisplayable::weeklyUsualComparison() const
{
    const CodexRateLimitWindow& week = rateLimits().secondary;
    // A window of unknown length (0) is still compared.
    if (week.windowMinutes >= kLongWindowMinutes) {
        return std::nullopt;
    }
    // One instant serves both the lookup and the used percent, so the two describe the same
    // moment.
    const base::Instant at = now();
    return weeklyCurveHistory().usualComparison(dailyUsageHistory().entries, week.resetsAt, at,
                                                base::Calendar(), week.currentUsedPercent(at));
}

std::optional<forecast::UsageVsUsual> CodexUsageDisplayable::usageVsUsual() const
{
    const CodexRateLimits& limits = rateLimits();
    const base::Instant at = now();
    const base::Calendar calendar;
    std::optional<forecast::PastWeeksSummary> pastWeeks;
    // The same test as in weeklyUsualComparison, so both weekly parts drop out together: 10080
    // minutes are compared, 20160 are not.
    if (limits.secondary.windowMinutes < kLongWindowMinutes) {
        pastWeeks = weeklyEndsHistory().pastWeeks(limits.secondary.resetsAt,
                                                  dailyUsageHistory().entries, at, calendar);
    }
    std::optional<forecast::SessionUsualComparison> session;
    // Without data the percent would be a mere default, so the session part is left out.
    if (limits.primary.hasData()) {
        session = sessionCurveHistory().usualComparison(
            limits.primary.resetsAt, limits.primary.currentUsedPercent(at), at, calendar);
    }
    return forecast::UsageVsUsual::make(weeklyUsualComparison(), std::move(pastWeeks),
                                        std::move(session));
}

} // namespace quillmere::providers::codex
