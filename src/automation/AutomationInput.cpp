/*
 * Sums a parse result's daily automated and human costs over the current period and copies the
 * outcome into the widgets' payload. The period is the weekly limit's week while its reset lies
 * ahead, else the seven days up to now.
 */
#include "automation/AutomationInput.h"

#include "base/Calendar.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/limits/UsageWindow.h"
#include "widgets/contract/WidgetAutomation.h"

#include <algorithm>

namespace quillmere::automation {

namespace {

constexpr double kDay = 86400.0;
constexpr double kWeek = 7 * kDay;

} // namespace

std::optional<AutomationInput>
AutomationInput::make(const std::optional<providers::claude::ParseResult>& tokenData,
                      const std::optional<providers::claude::UsageWindow>& weekly,
                      base::Instant now)
{
    if (!tokenData) {
        return std::nullopt;
    }
    AutomationInput input;
    base::Instant start = now - kWeek;
    input.periodLabel = QStringLiteral("Last 7 days");
    // A reset that has passed or cannot be parsed keeps the seven-day period and leaves
    // weeklyUsedPercent empty. With a reset two days ahead, start falls five days back and
    // elapsedDays becomes 5.
    if (weekly && weekly->parsedResetsAtDate() && *weekly->parsedResetsAtDate() > now) {
        start = *weekly->parsedResetsAtDate() - kWeek;
        input.periodLabel = QStringLiteral("This week");
        input.weeklyUsedPercent = weekly->usedPercent(now);
    }
    // Days are keyed by their local start: a day counts from the one the period starts in.
    const base::Instant firstDay = base::Calendar().startOfDay(start);
    for (const auto& [day, costs] : tokenData->automation) {
        if (day >= firstDay && day <= now) {
            input.summary.automatedCost += costs.automatedCost;
            input.summary.humanCost += costs.humanCost;
        }
    }
    // Written as a negation so that a NaN total is refused too.
    if (!(input.summary.automatedCost + input.summary.humanCost > 0.0)) {
        return std::nullopt;
    }
    // Six hours into a week would be 0.25 days; the floor of 1 keeps a per-day cost from being
    // inflated fourfold.
    input.summary.elapsedDays = std::max(1.0, (now - start) / kDay);
    return input;
}

widgets::WidgetAutomation AutomationInput::widgetPayload() const
{
    widgets::WidgetAutomation payload;
    payload.automatedCost = summary.automatedCost;
    payload.humanCost = summary.humanCost;
    payload.elapsedDays = summary.elapsedDays;
    payload.weeklyUsedPercent = weeklyUsedPercent;
    payload.periodLabel = periodLabel;
    return payload;
}

} // namespace quillmere::automation
