#include "providers/common/ProviderWindowPace.h"

#include "core/PacingWorkSeconds.h"
#include "providers/common/GeminiModelQuota.h"
#include "providers/copilot/CopilotUsageSummary.h"
#include "providers/cursor/CursorUsageSummary.h"
#include "providers/opencode/OpenCodeGoWindow.h"

#include <cmath>

namespace quillmere::providers {
namespace {

using core::UsagePace;

// A bound that a value fails (NaN included) replaces it.
double atLeast(double value, double bound)
{
    return value >= bound ? value : bound;
}

double atMost(double value, double bound)
{
    return value <= bound ? value : bound;
}

// Rounded to six decimals, halves away from zero.
double sixDecimals(double value)
{
    return std::round(value * 1'000'000.0) / 1'000'000.0;
}

// Share of a window of `length` seconds with `left` to go, counting only scheduled seconds when
// work-hours pacing is on and the schedule has some inside the window.
double elapsedBySchedule(double length, double left, const PaceContext& context)
{
    const core::PacingWorkHours& hours = context.workHours;
    if (hours.enabled) {
        const base::Instant start = context.now - (length - left);
        const base::Instant end = context.now + left;
        const double worked =
            widgets::pacingWorkSeconds(start, context.now, context.calendar, true, hours.weekdays,
                                       hours.startMinutes, hours.endMinutes);
        const double total =
            widgets::pacingWorkSeconds(start, end, context.calendar, true, hours.weekdays,
                                       hours.startMinutes, hours.endMinutes);
        if (total > 0 && worked > 0) {
            return atLeast(atMost(worked / total * 100.0, 100.0), 0.0);
        }
    }
    return atLeast((length - left) / length * 100.0, 0.0);
}

UsagePace cyclePace(double used, base::Instant start, base::Instant end, const PaceContext& context)
{
    const double length = end - start;
    const double left = end - context.now;
    UsagePace result;
    result.usedPercent = atLeast(used, 0.0);
    result.timeUntilReset = left;
    if (left > 0 && length > 0 && length >= left) {
        result.elapsedPercent = atMost(elapsedBySchedule(length, left, context), 100.0);
    }
    return result;
}

} // namespace

PaceContext paceContext(const base::Preferences& preferences, base::Instant now)
{
    return {now, core::loadPacingWorkHours(preferences), base::Calendar()};
}

std::optional<UsagePace> pace(const providers::GeminiModelQuota& quota, base::Instant now)
{
    if (!quota.resetTime || !(*quota.resetTime - now > 0)) {
        return std::nullopt;
    }
    UsagePace result;
    result.usedPercent = atLeast(quota.usedPercent, 0.0);
    result.elapsedPercent = atMost(atLeast(quota.elapsedPercent(now), 0.0), 100.0);
    result.timeUntilReset = *quota.resetTime - now;
    return result;
}

UsagePace pace(const providers::cursor::CursorUsageSummary& summary, const PaceContext& context)
{
    const providers::cursor::CursorPlanUsage& plan = summary.planUsage;
    double used = 0.0;
    if (plan.totalPercentUsed > 0) {
        used = plan.totalPercentUsed;
    } else if (plan.limit >= 1) {
        used = static_cast<double>(plan.totalSpend) / static_cast<double>(plan.limit) * 100.0;
    }
    return cyclePace(used, summary.billingCycleStart, summary.billingCycleEnd, context);
}

UsagePace pace(const providers::copilot::CopilotUsageSummary& summary, const PaceContext& context)
{
    double used = 0.0;
    if (summary.premiumRequestsLimit >= 1) {
        used = atMost(static_cast<double>(summary.premiumRequestsUsed) /
                          static_cast<double>(summary.premiumRequestsLimit) * 100.0,
                      100.0);
    }
    return cyclePace(used, summary.billingCycleStart, summary.billingCycleEnd, context);
}

std::optional<UsagePace> pace(const providers::opencode::OpenCodeGoWindow& window,
                              const PaceContext& context)
{
    using Kind = providers::opencode::OpenCodeGoWindow::Kind;
    if (!window.resetAt || !(*window.resetAt - context.now > 0)) {
        return std::nullopt;
    }
    const double left = *window.resetAt - context.now;
    double length = 18000.0;
    double allowance = 12.0;
    if (window.kind == Kind::Weekly) {
        length = 604800.0;
        allowance = 30.0;
    } else if (window.kind == Kind::Monthly) {
        length = 2592000.0;
        allowance = 60.0;
    }
    if (left > length) {
        return std::nullopt;
    }
    UsagePace result;
    result.usedPercent = atLeast(atMost(sixDecimals(window.spend / allowance * 100.0), 100.0), 0.0);
    // The five-hour window is too short for a work schedule to mean anything.
    const double elapsed = window.kind == Kind::FiveHour
                               ? atLeast(atMost((length - left) / length * 100.0, 100.0), 0.0)
                               : elapsedBySchedule(length, left, context);
    result.elapsedPercent = atMost(elapsed, 100.0);
    result.timeUntilReset = left;
    return result;
}

} // namespace quillmere::providers
