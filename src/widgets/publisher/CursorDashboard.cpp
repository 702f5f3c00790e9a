/*
 * Builds the Cursor dashboard: one card whose title and icon depend on whether the plan has a
 * spending limit, then plan name, daily history and reading times. Percent, reset and pace come
 * from the usage summary, the pace difference from the view model.
 */
#include "widgets/publisher/CursorDashboard.h"

#include "providers/cursor/CursorUsageSummary.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "widgets/publisher/MeterRecords.h"

namespace quillmere::widgets::publisher {

WidgetDashboard cursorDashboard(const providers::cursor::CursorUsageViewModel& vm,
                                base::Instant now)
{
    const providers::cursor::CursorUsageSummary& summary = vm.usageSummary();
    const providers::cursor::CursorPlanUsage& plan = summary.planUsage;
    WidgetUsageCard card;
    // A limit below 1 counts as no budget; the pace condition further down uses the same boundary.
    if (plan.limit >= 1) {
        card.title = QStringLiteral("Monthly Budget");
        card.icon = QStringLiteral("creditcard");
    } else {
        card.title = providers::cursor::planCardTitle(vm);
        card.icon = QStringLiteral("gauge.with.dots.needle.33percent");
    }
    card.usedPercent = summary.usedPercent();
    card.resetText = summary.resetCountdownText(now);
    // A pace means something once money is spent, or on a percent-only plan once it is used.
    if (plan.totalSpend > 0 ||
        (plan.limit < 1 && plan.isPercentOnly.value_or(false) && plan.totalPercentUsed > 0)) {
        // With limit 0, nothing spent, percent-only set and 12 percent used, the text is shown;
        // with the percent-only flag unset it is not.
        card.rateDeltaText = vm.paceDeltaText();
    }
    card.overRate = !summary.isWithinPace(now);
    card.burnRateETA = summary.paceText(now);

    WidgetDashboard board;
    board.subscriptionType = summary.planDisplayName();
    board.cards = {card};
    board.daily = lastMonthEntries(vm.dailyUsageHistory(), now);
    board.lastUpdated = vm.lastUpdated();
    board.nextRefreshAt = vm.nextRefreshAt();
    return board;
}

} // namespace quillmere::widgets::publisher
