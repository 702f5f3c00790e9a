// Everything the phone shows for one Cursor account: the cycle's spending or included usage and
// its details.
#include "base/DollarText.h"
#include "core/PacingWorkHours.h"
#include "core/ToolID.h"
#include "core/UsageHistory.h"
#include "providers/common/ProviderWindowPace.h"
#include "providers/cursor/CursorUsageSummary.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <algorithm>

namespace quillmere::widgets::publisher::CompanionCards {

namespace {

using providers::cursor::CursorPlanUsage;
using providers::cursor::CursorUsageSummary;

// Whole US cents as dollars with `digits` decimals.
QString cursorExtrasDollars(qint64 cents, int digits)
{
    // The cast comes before the division to keep the cents: 1999 becomes 19.99, where integer
    // division would give 19.
    return base::dollarText(static_cast<double>(cents) / 100.0, digits);
}

// Builds the rows in one of two forms, percent or dollars, depending on whether the plan has a
// limit of at least one cent. The breakdown, cycle and plan rows that follow are common to both
// forms.
WidgetInfoCard cursorDetailsCard(const CursorUsageSummary& summary, base::Instant now)
{
    const CursorPlanUsage& plan = summary.planUsage;
    WidgetInfoCard card;
    card.id = QStringLiteral("spending");
    card.title = QStringLiteral("Spending Details");
    card.icon = QStringLiteral("list.bullet");
    // Without a limit there is no amount to set the spending against, so only the used share is
    // shown, and a negative share is raised to 0.
    if (plan.limit < 1) {
        card.rows.append({QStringLiteral("Used"), percentText(std::max(plan.totalPercentUsed, 0.0)),
                          QStringLiteral("of included usage"), false});
    } else {
        // With 1250 cents spent of 2000, the value is 12.50 dollars and the detail gives 20 as
        // included; the limit is printed without decimals.
        card.rows.append({QStringLiteral("Spent"), cursorExtrasDollars(plan.totalSpend, 2),
                          QStringLiteral("/ ") + cursorExtrasDollars(plan.limit, 0) +
                              QStringLiteral(" included"),
                          false});
        // The remainder is taken from the plan as reported, not computed from limit and spending,
        // so the two rows need not add up to the limit.
        card.rows.append({QStringLiteral("Remaining"), cursorExtrasDollars(plan.remaining, 2),
                          std::nullopt, false});
    }
    // One share above zero is enough to show both rows, so either can appear with a zero next to
    // the other. When both are zero the pair is left out.
    if (plan.autoPercentUsed > 0 || plan.apiPercentUsed > 0) {
        card.rows.append({QStringLiteral("Auto & Composer"), percentText(plan.autoPercentUsed),
                          std::nullopt, true});
        card.rows.append(
            {QStringLiteral("API"), percentText(plan.apiPercentUsed), std::nullopt, false});
    }
    // The row is held in a variable because cycleRow is shared with the Copilot details, and the
    // group start is wanted only here.
    WidgetInfoRow cycle = cycleRow(summary.billingCycleStart, summary.billingCycleEnd, now);
    cycle.startsGroup = true;
    card.rows.append(cycle);
    if (const QString name = summary.planDisplayName(); !name.isEmpty()) {
        card.rows.append({QStringLiteral("Plan"), name, std::nullopt, false});
    }
    return card;
}

} // namespace

// extrasByAccount calls this for the main account and for each added one, so nothing in here may
// depend on which of them it was given.
WidgetCardExtras spendingExtras(const providers::cursor::CursorUsageViewModel& vm,
                                const CardContext& context)
{
    const CursorUsageSummary& summary = vm.usageSummary();
    const CursorPlanUsage& plan = summary.planUsage;
    const base::Instant now = context.now;
    // Pace means something once money is spent, or on a percent-only plan once it is used.
    const bool paceApplies =
        plan.totalSpend >= 1 ||
        (plan.limit < 1 && plan.isPercentOnly.value_or(false) && plan.totalPercentUsed > 0);

    WidgetLimitCard card;
    card.id = QStringLiteral("monthlySpending");
    card.title = providers::cursor::planCardTitle(vm);
    // Uses the same one-cent threshold as cursorDetailsCard, so the credit card icon goes with
    // dollar rows and the gauge with the percent row.
    card.icon = plan.limit >= 1 ? QStringLiteral("creditcard")
                                : QStringLiteral("gauge.with.dots.needle.33percent");
    card.usedPercent = summary.usedPercent();
    card.resetText = summary.resetCountdownText(now);
    card.burnRateETA = summary.paceText(now);
    // A plan with a limit of 2000 cents and nothing spent fails the test: delta, colour, elapsed
    // share and forecast stay unset, while used percent, reset text and the pace text above are
    // still filled. An unset isPercentOnly counts as false.
    if (paceApplies) {
        card.rateDeltaText = vm.paceDeltaText();
        card.rateColor =
            summary.isWithinPace(now) ? QStringLiteral("green") : QStringLiteral("orange");
        card.elapsedPercent = summary.elapsedPercent(now);
        // No card kinds are hidden per account for Cursor, so the empty set leaves the decision to
        // the stored forecast setting.
        if (forecastEnabled(context.preferences, {})) {
            const providers::PaceContext pacing{now, core::loadPacingWorkHours(context.preferences),
                                                context.calendar};
            card.forecast = cardForecast(context.preferences, providers::pace(summary, pacing));
        }
    }

    WidgetCardExtras extras;
    // "monthlySpending" and "spending" repeat the ids given to the limit card and the details
    // card; changing one side alone would break the match between order and cards.
    extras.cardOrder = cardOrder(context.preferences, core::toRaw(core::ToolID::Cursor),
                                 {QStringLiteral("monthlySpending"), QStringLiteral("usageRate"),
                                  QStringLiteral("dailyUsage"), QStringLiteral("spending")},
                                 {});
    extras.resetDisplayMode = resetDisplayMode(context.preferences);
    extras.limits = QList<WidgetLimitCard>{card};
    extras.infoCards = QList<WidgetInfoCard>{cursorDetailsCard(summary, now)};
    extras.daily = dailyColumns(vm.dailyUsageHistory(), true, context);
    // Has to follow the cardOrder assignment, since it may remove "usageRate" from that order.
    return dropUsageRate(std::move(extras), core::isRateChartDue(vm.sessionHistory(), now));
}

} // namespace quillmere::widgets::publisher::CompanionCards
