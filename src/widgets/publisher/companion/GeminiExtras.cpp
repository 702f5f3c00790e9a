// Everything the phone shows for Gemini CLI: the most used model's quota, the daily columns and,
// with token details on, the token table.
#include "core/ToolID.h"
#include "core/UsageHistory.h"
#include "providers/common/ProviderWindowPace.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "services/ModelVisibilityPreferences.h"
#include "widgets/publisher/companion/CompanionCards.h"

namespace quillmere::widgets::publisher::CompanionCards {

namespace {

// Tokens and cost travel apart because the cost sits beside the token counts in the session data,
// not inside them.
WidgetTokenPeriod geminiTokenPeriod(const providers::gemini::GeminiTokenUsage& tokens, double cost)
{
    // The fields are filled by position, so this order has to follow WidgetTokenPeriod's own.
    return {tokens.input, tokens.output, tokens.cached, cost};
}

} // namespace

// Builds the limit card first, then the order, the token table and the daily columns.
// dropUsageRate() comes last because it edits the card order set before it.
WidgetCardExtras geminiExtras(const providers::gemini::GeminiUsageViewModel& vm,
                              const CardContext& context)
{
    // One instant serves the reset text, the pace and the rate chart test, so they can't disagree
    // about a window that ends meanwhile.
    const base::Instant now = context.now;
    QList<WidgetLimitCard> limits;
    // Without any quota the limits list stays empty, and the rest of the extras is still built.
    if (const std::optional<providers::GeminiModelQuota> top =
            providers::mostConstrainedQuota(vm.quotaState().modelQuotas)) {
        WidgetLimitCard card;
        card.id = QStringLiteral("modelQuota");
        card.title = QStringLiteral("Model Quota (") + providers::shortModelName(*top) + u')';
        card.icon = QStringLiteral("chart.bar");
        card.usedPercent = top->usedPercent;
        card.resetText = top->resetText(now);
        const QString delta = vm.paceDeltaText();
        // Text and colour are set together or not at all. The colour can still be unset beside a
        // text, when colorName() doesn't know it.
        if (!delta.isEmpty()) {
            card.rateDeltaText = delta;
            card.rateColor = colorName(vm.paceDeltaColor());
        }
        card.burnRateETA = top->paceText(now);
        // The forecast needs both a pace and the user's preference; the elapsed share needs the
        // pace alone.
        if (const std::optional<core::UsagePace> pace = providers::pace(*top, now)) {
            card.elapsedPercent = pace->elapsedPercent;
            // No card kinds are hidden by the caller here, so the stored preference alone decides.
            if (forecastEnabled(context.preferences, {})) {
                card.forecast = cardForecast(context.preferences, *pace);
            }
        }
        limits.append(card);
    }

    WidgetCardExtras extras;
    // "modelQuota" has to equal the id given to the limit card above, since the order refers to
    // cards by id.
    extras.cardOrder = cardOrder(context.preferences, core::toRaw(core::ToolID::Gemini),
                                 {QStringLiteral("modelQuota"), QStringLiteral("usageRate"),
                                  QStringLiteral("dailyUsage"), QStringLiteral("tokenUsage")},
                                 {});
    extras.resetDisplayMode = resetDisplayMode(context.preferences);
    extras.limits = limits;
    if (vm.showTokenDetails()) {
        // Repricing takes the models the user excluded into account, so the table has to read its
        // costs, main model and breakdown from this copy and not from vm.sessionData().
        const providers::gemini::GeminiSessionData data =
            vm.sessionData().repriced(services::ModelVisibilityPreferences(context.preferences)
                                          .excludedModels(core::ToolID::Gemini));
        WidgetTokenTable tokens;
        tokens.today = geminiTokenPeriod(data.todayTokens, data.todayCost);
        tokens.month = geminiTokenPeriod(data.monthTokens, data.monthCost);
        tokens.model = data.primaryModel;
        tokens.modelBreakdown = data.modelBreakdown;
        extras.tokens = tokens;
    }
    extras.daily = dailyColumns(vm.dailyUsageHistory(), true, context);
    return dropUsageRate(std::move(extras), core::isRateChartDue(vm.sessionHistory(), now));
}

} // namespace quillmere::widgets::publisher::CompanionCards
