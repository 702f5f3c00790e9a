// Everything the phone shows for GitHub Copilot: the month's premium requests.
#include "base/Calendar.h"
#include "base/DollarText.h"
#include "core/ModelNames.h"
#include "core/PacingWorkHours.h"
#include "core/ToolID.h"
#include "core/UsageHistory.h"
#include "providers/common/ProviderWindowPace.h"
#include "providers/copilot/CopilotPlanType.h"
#include "providers/copilot/CopilotUsageSummary.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <algorithm>

namespace quillmere::widgets::publisher::CompanionCards {

namespace {

using providers::copilot::CopilotUsageSummary;

// Upper bound on the rows of the models card. Nothing here sorts the models, so which five are
// shown depends on the order modelBreakdown() returns.
constexpr qsizetype kCopilotShownModels = 5;

QString copilotDollars(double value)
{
    // Shared by the overage row and the per-model details, so both kinds of amount carry two
    // decimals.
    return base::dollarText(value, 2);
}

// The rows are appended in display order, and the overage and plan rows are conditional, so a
// row's position is not fixed. The id "stats" has to match the one in the standard order that
// copilotExtras passes to cardOrder.
WidgetInfoCard copilotDetailsCard(const CopilotUsageSummary& usage, base::Instant now)
{
    const qint64 used = usage.premiumRequestsUsed;
    const qint64 limit = usage.premiumRequestsLimit;
    WidgetInfoCard card;
    card.id = QStringLiteral("stats");
    card.title = QStringLiteral("Request Details");
    card.icon = QStringLiteral("list.bullet");
    card.rows.append({QStringLiteral("Premium used"), QString::number(used),
                      QStringLiteral("/ ") + QString::number(limit), false});
    card.rows.append({QStringLiteral("Remaining"),
                      QString::number(std::max<qint64>(limit - used, 0)), std::nullopt, false});
    if (usage.totalCost > 0.0) {
        card.rows.append(
            {QStringLiteral("Overage cost"), copilotDollars(usage.totalCost), std::nullopt, false});
    }
    card.rows.append(cycleRow(usage.billingCycleStart, usage.billingCycleEnd, now));
    if (const QString plan = providers::copilot::copilotPlanLabel(usage.planType);
        !plan.isEmpty()) {
        card.rows.append({QStringLiteral("Plan"), plan, std::nullopt, false});
    }
    return card;
}

// Returns nothing for an empty breakdown, so the caller adds no card that would be a title without
// rows.
std::optional<WidgetInfoCard> copilotModelsCard(const CopilotUsageSummary& usage)
{
    const QList<providers::copilot::CopilotModelUsage> models = usage.modelBreakdown();
    if (models.isEmpty()) {
        return std::nullopt;
    }
    WidgetInfoCard card;
    card.id = QStringLiteral("modelBreakdown");
    card.title = QStringLiteral("Models Used");
    card.icon = QStringLiteral("cpu");
    card.showsTitle = true;
    // QList::first(n) requires n to be no larger than the list, hence the min: 3 models give 3
    // rows, 8 give 5.
    for (const providers::copilot::CopilotModelUsage& model :
         models.first(std::min(models.size(), kCopilotShownModels))) {
        WidgetInfoRow row;
        // A model without a pretty name is listed under its raw identifier, so no row loses its
        // label.
        row.label = core::prettyModelName(model.model).value_or(model.model);
        row.value = QString::number(model.requests) + QStringLiteral(" reqs");
        if (model.cost > 0.0) {
            row.detail = copilotDollars(model.cost);
        }
        card.rows.append(row);
    }
    return card;
}

} // namespace

// Turns one reading into a limit card, one or two info cards and the daily columns. All
// time-dependent texts use context.now, so they agree with each other within one call.
WidgetCardExtras copilotExtras(const providers::copilot::CopilotUsageViewModel& vm,
                               const CardContext& context)
{
    const CopilotUsageSummary& usage = vm.usage();
    const base::Instant now = context.now;
    // extrasByAccount already asks this before calling, but the forecast and the elapsed share are
    // guarded here as well. For another caller without a usable reading those two stay unset while
    // the remaining fields are still filled.
    const bool usable = vm.hasUsableReading();

    WidgetLimitCard card;
    card.id = QStringLiteral("premiumRequests");
    card.title = QStringLiteral("Monthly Premium Requests");
    card.icon = QStringLiteral("sparkles");
    card.usedPercent = usage.usedPercent();
    card.resetText = usage.resetCountdownText(now);
    card.rateDeltaText = vm.paceDeltaText();
    card.rateColor = usage.isWithinPace(now) ? QStringLiteral("green") : QStringLiteral("orange");
    card.burnRateETA = usage.paceText(now);
    // The empty set means that no card kinds are hidden per account for Copilot, so the stored
    // forecast setting alone decides.
    if (usable && forecastEnabled(context.preferences, {})) {
        const providers::PaceContext pacing{now, core::loadPacingWorkHours(context.preferences),
                                            context.calendar};
        card.forecast = cardForecast(context.preferences, providers::pace(usage, pacing));
    }
    if (usable) {
        card.elapsedPercent = usage.elapsedPercent(now);
    }

    WidgetCardExtras extras;
    // These ids must equal the ids set on the cards. The list is the full standard set:
    // "modelBreakdown" is passed even when no such card is built below.
    extras.cardOrder = cardOrder(context.preferences, core::toRaw(core::ToolID::Copilot),
                                 {QStringLiteral("premiumRequests"), QStringLiteral("usageRate"),
                                  QStringLiteral("dailyUsage"), QStringLiteral("stats"),
                                  QStringLiteral("modelBreakdown")},
                                 {});
    extras.resetDisplayMode = resetDisplayMode(context.preferences);
    extras.limits = QList<WidgetLimitCard>{card};
    QList<WidgetInfoCard> infoCards{copilotDetailsCard(usage, now)};
    // The models card needs both the view model's setting and a non-empty breakdown; the details
    // card is added regardless.
    if (vm.showModelDetails()) {
        if (std::optional<WidgetInfoCard> models = copilotModelsCard(usage)) {
            infoCards.append(*models);
        }
    }
    extras.infoCards = infoCards;
    extras.daily = dailyColumns(vm.dailyUsageHistory(), true, context);
    // Runs last because it may take "usageRate" out of the order set above. The extras are moved
    // in and must not be used afterwards.
    return dropUsageRate(std::move(extras), core::isRateChartDue(vm.sessionHistory(), now));
}

} // namespace quillmere::widgets::publisher::CompanionCards
