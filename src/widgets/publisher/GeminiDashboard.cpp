/*
 * Builds the Gemini dashboard by ranking the model quotas by use and making cards for the top
 * ones. Daily history and reading times are added in any case, token totals only while the view
 * model shows token details. Without quotas the board has no cards but keeps the rest.
 */
#include "widgets/publisher/GeminiDashboard.h"

#include "core/ToolID.h"
#include "history/DailyUsageHistory.h"
#include "providers/gemini/GeminiUsageViewModel.h"
#include "services/ModelVisibilityPreferences.h"
#include "widgets/publisher/MeterRecords.h"

#include <algorithm>

namespace quillmere::widgets::publisher {

namespace {

using providers::GeminiModelQuota;

constexpr qsizetype kGeminiDashboardCards = 4;
// Below this a model's card is drawn as idle.
constexpr double kGeminiIdlePercent = 2.0;

} // namespace

WidgetDashboard geminiDashboard(const providers::gemini::GeminiUsageViewModel& vm,
                                base::Instant now)
{
    WidgetDashboard board;
    board.subscriptionType = QStringLiteral("Gemini");
    // Sorting works on this copy, so the view model's own order stays as it was.
    QList<GeminiModelQuota> rows = vm.quotaState().modelQuotas;
    // Stable, so models with equal use keep their given order and don't swap places between
    // passes. Use of 40, 75, 75, 10 and 5 gives cards 75, 75, 40 and 10; the 5 is dropped.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const GeminiModelQuota& a, const GeminiModelQuota& b) {
                         return a.usedPercent > b.usedPercent;
                     });
    for (qsizetype i = 0; i < std::min(rows.size(), kGeminiDashboardCards); ++i) {
        const GeminiModelQuota& row = rows[i];
        WidgetUsageCard card;
        card.title = providers::shortModelName(row);
        card.icon = QStringLiteral("cube");
        card.usedPercent = row.usedPercent;
        card.resetText = row.resetText(now);
        // The view model has one pace difference, not one per model, so only the first card, the
        // most used model, carries it. An empty text leaves the field unset.
        if (const QString delta = vm.paceDeltaText(); i == 0 && !delta.isEmpty()) {
            card.rateDeltaText = delta;
        }
        card.overRate = !row.isWithinPace(now);
        card.burnRateETA = row.paceText(now);
        // The bound is exclusive: 1.9 is idle, 2.0 is not.
        card.isIdle = row.usedPercent < kGeminiIdlePercent;
        board.cards.append(card);
    }
    board.daily = lastMonthEntries(vm.dailyUsageHistory(), now);
    if (vm.showTokenDetails()) {
        // Totals are worked out again with the models excluded in the preferences, so tokens and
        // costs below all come from the same repriced data.
        const providers::gemini::GeminiSessionData data =
            vm.sessionData().repriced(services::ModelVisibilityPreferences(vm.preferences())
                                          .excludedModels(core::ToolID::Gemini));
        WidgetTokenSummary tokens;
        tokens.todayInput = data.todayTokens.input;
        tokens.todayOutput = data.todayTokens.output;
        tokens.todayCache = data.todayTokens.cached;
        tokens.todayCost = data.todayCost;
        tokens.monthInput = data.monthTokens.input;
        tokens.monthOutput = data.monthTokens.output;
        tokens.monthCache = data.monthTokens.cached;
        tokens.monthCost = data.monthCost;
        tokens.model = data.primaryModel;
        tokens.modelBreakdown = data.modelBreakdown;
        board.tokens = tokens;
    }
    board.lastUpdated = vm.lastUpdated();
    board.nextRefreshAt = vm.nextRefreshAt();
    return board;
}

} // namespace quillmere::widgets::publisher
