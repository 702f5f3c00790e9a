#include "providers/claude/ClaudeUsageDisplayable.h"

#include "forecast/UsageVsUsual.h"
#include "forecast/WeekForecast.h"

namespace quillmere::providers::claude {
namespace {

const QColor kUnderRate(52, 199, 89);
const QColor kOverRate(255, 149, 0);

} // namespace

ClaudeUsageDisplayable::~ClaudeUsageDisplayable() = default;

// The share is formed only while the reset lies ahead.
QColor ClaudeUsageDisplayable::windowRateColor(const std::optional<UsageWindow>& window,
                                               base::Instant now)
{
    if (!window) {
        return kUnderRate;
    }
    const std::optional<double> seconds = window->secondsToReset(now);
    if (!seconds || !(*seconds > 0.0)) {
        return kUnderRate;
    }
    return window->weeklyPaceDelta(now) <= 0.0 ? kUnderRate : kOverRate;
}

std::optional<base::Instant> ClaudeUsageDisplayable::effectiveLastUpdated() const
{
    return lastUpdated();
}

std::optional<core::ConnectionDoctorOutcome> ClaudeUsageDisplayable::lastDoctorOutcome() const
{
    return std::nullopt;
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

core::UsageHistory ClaudeUsageDisplayable::paceHistory() const
{
    const std::optional<UsageLimits>& limits = usageLimits();
    if (limits && limits->sessionMatchesWeekly()) {
        return weeklyRateHistory();
    }
    return sessionHistory();
}

std::optional<core::UsagePace> ClaudeUsageDisplayable::weekForecastPace(base::Instant now) const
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
