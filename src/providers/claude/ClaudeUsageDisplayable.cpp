#include "providers/claude/ClaudeUsageDisplayable.h"

#include "forecast/UsageVsUsual.h"
#include "forecast/WeekForecast.h"

namespace quillmere::providers::claude {

ClaudeUsageDisplayable::~ClaudeUsageDisplayable() = default;

std::optional<base::Instant> ClaudeUsageDisplayable::effectiveLastUpdated() const
{
    return lastUpdated();
}

std::optional<base::Instant> ClaudeUsageDisplayable::signInEndsAt() const
{
    return std::nullopt;
}

std::optional<UsageWindow> ClaudeUsageDisplayable::weeklyWindow() const
{
    const std::optional<UsageLimits>& limits = usageLimits();
    return limits ? limits->weeklyWindow() : std::nullopt;
}

std::optional<UsageWindow> ClaudeUsageDisplayable::sessionWindow() const
{
    const std::optional<UsageLimits>& limits = usageLimits();
    return limits ? limits->sessionWindow() : std::nullopt;
}

UsageHistory ClaudeUsageDisplayable::paceHistory() const
{
    const std::optional<UsageLimits>& limits = usageLimits();
    if (limits && limits->sessionMatchesWeekly()) {
        return weeklyRateHistory();
    }
    return sessionHistory();
}

std::optional<UsagePace> ClaudeUsageDisplayable::weekForecastPace(base::Instant now) const
{
    const std::optional<UsageWindow> weekly = weeklyWindow();
    if (!weekly) {
        return std::nullopt;
    }
    return weekly->weeklyPace(now).paceOutlookInput(usualWeekForecast(now));
}

std::optional<forecast::WeekForecast> ClaudeUsageDisplayable::usualWeekForecast(base::Instant) const
{
    return std::nullopt;
}

std::optional<forecast::UsageVsUsual> ClaudeUsageDisplayable::usageVsUsual(base::Instant) const
{
    return std::nullopt;
}

} // namespace quillmere::providers::claude
