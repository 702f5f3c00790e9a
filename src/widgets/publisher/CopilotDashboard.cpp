/*
 * Builds the Copilot dashboard from its view model: one card for premium requests, then plan,
 * daily history and reading times. The card is added whatever the reading holds.
 */
#include "widgets/publisher/CopilotDashboard.h"

#include "providers/copilot/CopilotUsageViewModel.h"
#include "widgets/publisher/MeterRecords.h"

namespace quillmere::widgets::publisher {

WidgetDashboard copilotDashboard(const providers::copilot::CopilotUsageViewModel& vm,
                                 base::Instant now)
{
    const providers::copilot::CopilotUsageSummary& usage = vm.usage();
    WidgetUsageCard card;
    card.title = QStringLiteral("Premium Requests");
    card.icon = QStringLiteral("calendar");
    card.usedPercent = usage.usedPercent();
    card.resetText = usage.resetCountdownText(now);
    // Without a usable reading the pace difference stays unset, though the pace flag and pace text
    // below are still taken from the summary.
    if (vm.hasUsableReading()) {
        card.rateDeltaText = vm.paceDeltaText();
    }
    card.overRate = !usage.isWithinPace(now);
    card.burnRateETA = usage.paceText(now);

    WidgetDashboard board;
    const QString plan = providers::copilot::copilotPlanLabel(usage.planType);
    // An empty plan label falls back to the product name, so the heading is not blank.
    board.subscriptionType = plan.isEmpty() ? QStringLiteral("Copilot") : plan;
    board.cards = {card};
    board.daily = lastMonthEntries(vm.dailyUsageHistory(), now);
    board.lastUpdated = vm.lastUpdated();
    board.nextRefreshAt = vm.nextRefreshAt();
    return board;
}

} // namespace quillmere::widgets::publisher
