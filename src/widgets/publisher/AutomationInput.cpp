/*
 * Chooses the period for the automation figures, has them summarised, and carries the result to
 * and from the widget payload. On the way out each top row's costs by date become a plain list in
 * column order; on the way back that list is read against the payload's days, so both sides depend
 * on the same day order. The pinned state is not part of the payload and is lost on a round trip.
 */
#include "widgets/publisher/AutomationInput.h"

#include "base/Calendar.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/limits/UsageWindow.h"
#include "widgets/contract/WidgetAutomation.h"

#include <algorithm>

namespace quillmere::automation {

std::optional<AutomationInput>
AutomationInput::make(const std::optional<providers::claude::ParseResult>& tokenData,
                      const std::optional<providers::claude::UsageWindow>& weekly,
                      base::Instant now)
{
    if (!tokenData) {
        return std::nullopt;
    }
    const base::Calendar calendar;
    const std::optional<base::Instant> reset = weekly ? weekly->parsedResetsAtDate() : std::nullopt;
    std::optional<base::Instant> weekStart;
    if (reset) {
        // The week starts seven days before its reset: with a reset this coming Friday it began
        // last Friday. A start after `now`, from a reset more than a week ahead, is rejected and
        // the last seven days are used instead.
        const base::Instant start = calendar.addDays(*reset, -7);
        if (start.isFinite() && start <= now) {
            weekStart = start;
        }
    }
    // Stays at `now` if neither a week start nor a finite day six days back can be had.
    base::Instant from = now;
    if (weekStart) {
        from = *weekStart;
    } else if (const base::Instant sixDaysBack = calendar.addDays(calendar.startOfDay(now), -6);
               sixDaysBack.isFinite()) {
        // Taken again after the day shift, so the period begins at a day's start even if the shift
        // lands on another hour.
        from = calendar.startOfDay(sixDaysBack);
    }
    // Only a known week has an end; the last seven days pass none.
    const std::optional<base::Instant> to = weekStart ? reset : std::nullopt;
    std::optional<ClaudeAutomation::Summary> summary = ClaudeAutomation::Summary::make(
        tokenData->automation, tokenData->automationTemplates, from, to, now, calendar);
    if (!summary) {
        return std::nullopt;
    }
    AutomationInput input;
    input.summary = std::move(*summary);
    // A set `weekStart` implies that `weekly` and `reset` hold values, which the dereferences
    // below rely on.
    if (weekStart) {
        // A week whose reset has passed already used nothing of the next one yet.
        input.weeklyUsedPercent = *reset > now ? weekly->rawUtilization() : 0.0;
        input.periodLabel = QStringLiteral("This week");
    } else {
        input.periodLabel = QStringLiteral("Last 7 days");
    }
    return input;
}

widgets::WidgetAutomation AutomationInput::widgetPayload() const
{
    widgets::WidgetAutomation payload;
    payload.automatedCost = summary.automatedCost;
    payload.humanCost = summary.humanCost;
    payload.automatedSessions = summary.automatedSessions;
    payload.humanSessions = summary.humanSessions;
    payload.elapsedDays = summary.elapsedDays;
    for (const ClaudeAutomation::DayColumn& column : summary.columns) {
        payload.days.append({column.date, column.automatedCost, column.humanCost, column.isFuture});
    }
    for (const ClaudeAutomation::TopAutomation& top : summary.top) {
        widgets::WidgetAutomationRow row{top.key, top.label, top.cost, top.runs, {}};
        row.costByDay.reserve(summary.columns.size());
        for (const ClaudeAutomation::DayColumn& column : summary.columns) {
            // A day without cost still writes 0.0 to hold its position. With columns Monday to
            // Wednesday and costs of 2 on Monday and 3 on Wednesday, the list is 2, 0, 3.
            const auto found = top.costByDay.find(column.date);
            row.costByDay.push_back(found == top.costByDay.end() ? 0.0 : found->second);
        }
        payload.top.append(std::move(row));
    }
    payload.otherCost = summary.otherCost;
    payload.otherCount = summary.otherCount;
    payload.weeklyUsedPercent = weeklyUsedPercent;
    payload.periodLabel = periodLabel;
    return payload;
}

AutomationInput AutomationInput::fromRemote(const widgets::WidgetAutomation& payload)
{
    AutomationInput input;
    ClaudeAutomation::Summary& summary = input.summary;
    QList<base::Instant> dates;
    for (const widgets::WidgetAutomationDay& day : payload.days) {
        summary.columns.append({day.date, day.automated, day.human, day.isFuture});
        dates.append(day.date);
    }
    for (const widgets::WidgetAutomationRow& row : payload.top) {
        summary.top.append(topAutomationFromWidgetRow(row, dates));
    }
    // Phrased so that a value that is not a number also becomes 1, just as 0.25 does.
    summary.elapsedDays = payload.elapsedDays >= 1.0 ? payload.elapsedDays : 1.0;
    summary.automatedCost = payload.automatedCost;
    summary.humanCost = payload.humanCost;
    summary.automatedSessions = payload.automatedSessions;
    summary.humanSessions = payload.humanSessions;
    summary.otherCost = payload.otherCost;
    summary.otherCount = payload.otherCount;
    input.weeklyUsedPercent = payload.weeklyUsedPercent;
    input.periodLabel = payload.periodLabel;
    return input;
}

ClaudeAutomation::TopAutomation topAutomationFromWidgetRow(const widgets::WidgetAutomationRow& row,
                                                           const QList<base::Instant>& dates)
{
    ClaudeAutomation::TopAutomation top{row.key, row.label, row.cost, row.runs, {}};
    // The shorter list sets the limit: seven costs against five dates read five.
    const std::size_t shared = std::min(row.costByDay.size(), std::size_t(dates.size()));
    for (std::size_t at = 0; at < shared; ++at) {
        // Drops the zeros that widgetPayload() writes as place holders, so the map again holds
        // only days with cost.
        if (row.costByDay[at] > 0.0) {
            top.costByDay[dates[qsizetype(at)]] = row.costByDay[at];
        }
    }
    return top;
}

} // namespace quillmere::automation
