/*
 * Builds the dashboards of the main Claude account and of the extra ones. Both pass their limits
 * to cards(), which decides which windows become cards and in what order, and calls back for the
 * rate fields, because the two kinds of account get these from different sources. The main account
 * mostly asks its view model; an extra account works from its windows and ClaudeReadings. The
 * token summary is built the same way for both, but whether it is shown is decided by each.
 */
#include "widgets/publisher/ClaudeDashboards.h"

#include "base/Preferences.h"
#include "core/PlanNames.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "services/ModelVisibilityPreferences.h"
#include "widgets/publisher/BoolPreference.h"
#include "widgets/publisher/MeterRecords.h"
#include "widgets/publisher/PublishContext.h"

#include <algorithm>

namespace quillmere::widgets::publisher {

namespace {

using providers::claude::ClaudeReadings;
using providers::claude::ParseResult;
using providers::claude::UsageLimits;
using providers::claude::UsageWindow;

// Window lengths in seconds: 5 × 3600 = 18000 for the session and 7 × 86400 = 604800 for the week.
constexpr double kDashboardsSessionSeconds = 18000.0;
constexpr double kWeekSeconds = 604800.0;

// Tells the rates callback which card is being built. Both dashboard functions switch over it, so
// a new value needs a case in each.
enum class Card { Session, Weekly, Sonnet, Opus, Fable };

// What differs between the main account's cards and an extra account's.
struct CardRates {
    std::optional<QString> delta;
    bool overRate = false;
    // Only the session cards set a level; the others keep -1.
    qint64 dangerLevel = -1;
};

// Turns an empty text into no value, so that a card without a rate text carries none.
std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

WidgetUsageCard windowCard(const UsageWindow& window, const QString& title, const QString& icon,
                           double length, const CardRates& rates, base::Instant now)
{
    WidgetUsageCard card;
    card.title = title;
    card.icon = icon;
    const std::optional<base::Instant> reset = window.parsedResetsAtDate();
    // Once the reset is reached, the stored utilization belongs to the window before it, so the
    // card shows 0. A window at 80 percent whose reset was a minute ago, or is exactly now, gives
    // 0; without a known reset it stays at 80.
    card.usedPercent = reset && !(*reset > now) ? 0.0 : window.rawUtilization();
    card.resetText = window.resetCountdownText(now);
    card.rateDeltaText = rates.delta;
    card.overRate = rates.overRate;
    card.burnRateETA = window.onTrackText(length, now);
    card.dangerLevel = rates.dangerLevel;
    card.resetAt = reset;
    return card;
}

// The cards in their order; `rates` answers the rate fields of each.
template <typename Rates>
QList<WidgetUsageCard> cards(const std::optional<UsageLimits>& limits,
                             const PublishContext& context, Rates rates)
{
    // This return also protects the main account's callback, which dereferences the same limits.
    if (!limits) {
        return {};
    }
    const base::Instant now = context.now;
    QList<WidgetUsageCard> cards;
    const auto add = [&](const std::optional<UsageWindow>& window, Card card, const QString& title,
                         const QString& icon, double length) {
        // The callback runs only for a window that exists, so it can rely on the one it is given.
        if (window) {
            cards.append(windowCard(*window, title, icon, length, rates(card, *window), now));
        }
    };
    add(limits->sessionWindow(), Card::Session, QStringLiteral("5-Hour Session"),
        QStringLiteral("clock"), kDashboardsSessionSeconds);
    add(limits->weeklyWindow(), Card::Weekly, QStringLiteral("Weekly Limit"),
        QStringLiteral("calendar"), kWeekSeconds);
    if (boolPreference(context.preferences(), QStringLiteral("QM.claude.showSonnetWeekly"), true)) {
        add(limits->seven_day_sonnet, Card::Sonnet, QStringLiteral("Weekly Sonnet"),
            QStringLiteral("text.alignleft"), kWeekSeconds);
    }
    if (const std::optional<UsageWindow>& opus = limits->seven_day_opus) {
        const std::optional<base::Instant> reset = opus->parsedResetsAtDate();
        // Unlike the other windows, which get a card even at 0 percent, Opus needs some use and a
        // reset that has not passed. Without the reset check, an ended window would still add a
        // card, showing 0.
        if ((!reset || *reset > now) && opus->rawUtilization() > 0.0) {
            add(opus, Card::Opus, QStringLiteral("Weekly Opus"), QStringLiteral("sparkles"),
                kWeekSeconds);
        }
    }
    add(limits->fableWindow(), Card::Fable, QStringLiteral("Weekly Fable"),
        QStringLiteral("book.closed"), kWeekSeconds);
    return cards;
}

std::optional<WidgetTokenSummary> tokenSummary(const std::optional<ParseResult>& data, bool shown,
                                               const PublishContext& context)
{
    if (!shown || !data) {
        return std::nullopt;
    }
    const services::ModelVisibilityPreferences visibility(context.preferences());
    // Hidden models are taken out first, so that the totals, costs, main model and breakdown below
    // all come from the same filtered result.
    const ParseResult result =
        data->excludingModels(visibility.excludedModels(core::ToolID::Claude));
    WidgetTokenSummary summary;
    summary.todayInput = result.todayTokens.inputTokens;
    summary.todayOutput = result.todayTokens.outputTokens;
    // Cache writes and reads are one figure here: 300 created and 1200 read give 1500.
    summary.todayCache =
        result.todayTokens.cacheCreationTokens + result.todayTokens.cacheReadTokens;
    summary.todayCost = result.todayCost;
    summary.monthInput = result.monthTokens.inputTokens;
    summary.monthOutput = result.monthTokens.outputTokens;
    summary.monthCache =
        result.monthTokens.cacheCreationTokens + result.monthTokens.cacheReadTokens;
    summary.monthCost = result.monthCost;
    summary.model = result.primaryModel;
    for (auto it = result.modelBreakdown.cbegin(); it != result.modelBreakdown.cend(); ++it) {
        summary.modelBreakdown.insert(it.key(), it.value());
    }
    return summary;
}

// The extra accounts' weekly cards are over rate when use passes the elapsed share of the week.
bool isOverWeeklyRate(const UsageWindow& window, double cardPercent, base::Instant now)
{
    const std::optional<base::Instant> reset = window.parsedResetsAtDate();
    // Without a reset still ahead there is no elapsed share to compare with, so the window does
    // not count as over rate.
    if (!reset || !(*reset - now > 0.0)) {
        return false;
    }
    // With the reset two days (172800 s) away, (604800 - 172800) / 604800 gives about 71.4 percent
    // elapsed: use of 75 is over rate, 70 is not. A reset more than a week ahead would give a
    // negative share, which the clamp raises to 0.
    const double elapsed =
        std::clamp((kWeekSeconds - (*reset - now)) / kWeekSeconds * 100.0, 0.0, 100.0);
    // The card's percentage serves only when the window has no precise one. Use equal to the
    // elapsed share is not over rate.
    return window.precisePercent(now).value_or(cardPercent) > elapsed;
}

} // namespace

WidgetDashboard claudeDashboard(const providers::claude::ClaudeUsageViewModel& vm,
                                const PublishContext& context)
{
    const std::optional<UsageLimits>& limits = vm.usageLimits();
    WidgetDashboard dashboard;
    // The limits are captured by reference and read during the call, with no copy made. Session
    // pace is judged from them at the context's time, while the other rate answers come from the
    // view model.
    dashboard.cards = cards(limits, context, [&](Card card, const UsageWindow&) -> CardRates {
        switch (card) {
        case Card::Session:
            return {nonEmpty(vm.sessionRateDeltaText()), !limits->isWithinPace(context.now),
                    static_cast<qint64>(vm.dangerLevel())};
        case Card::Weekly:
            return {nonEmpty(vm.weeklyRateDeltaText()), !vm.isWeeklyUnderRate(), -1};
        case Card::Sonnet:
            return {nonEmpty(vm.sonnetRateDeltaText()), !vm.isSonnetUnderRate(), -1};
        // Opus cards carry no rate text, are not marked over rate and have no danger level.
        case Card::Opus:
            return {};
        case Card::Fable:
            return {nonEmpty(vm.fableRateDeltaText()), !vm.isFableUnderRate(), -1};
        }
        return {};
    });
    dashboard.daily = lastMonthEntries(vm.dailyUsageHistory(), context.now);
    dashboard.tokens = tokenSummary(vm.tokenData(), vm.showTokenDetails(), context);
    // A plan without a display name gives an empty text here; the raw identifier is still passed
    // on in `planID`.
    dashboard.subscriptionType =
        core::planDisplayName(QStringLiteral("claude"), vm.subscriptionType()).value_or(QString());
    dashboard.lastUpdated = vm.effectiveLastUpdated();
    dashboard.nextRefreshAt = vm.nextRefreshAt();
    dashboard.lastActivityAt = vm.lastActivityAt();
    dashboard.isRateLimited = vm.isRateLimited();
    // Set only for figures that came from another machine, so an unset value means they are this
    // computer's own.
    if (vm.dataOrigin().isRemote()) {
        dashboard.relayedFrom = vm.dataOrigin().machineLabel;
    }
    dashboard.planID = vm.subscriptionType();
    dashboard.planTier = vm.rateLimitTier();
    return dashboard;
}

WidgetDashboard secondaryClaudeDashboard(const providers::secondary::SecondaryClaudeAccountVM& vm,
                                         const PublishContext& context)
{
    const std::optional<UsageLimits>& limits = vm.usageLimits();
    // Receives a pointer to the view model's limits, or null when there are none. The null case
    // never reaches the callback below, since cards() returns before calling it.
    const ClaudeReadings readings{limits ? &*limits : nullptr, context.now};
    const base::Instant now = context.now;
    WidgetDashboard dashboard;
    dashboard.cards =
        cards(limits, context, [&](Card card, const UsageWindow& window) -> CardRates {
            // Only a fallback for isOverWeeklyRate(), which prefers the window's precise
            // percentage.
            const double used = window.usedPercent(now);
            switch (card) {
            case Card::Session:
                // Pace is asked of the session window itself here, where the main account asks its
                // limits as a whole.
                return {nonEmpty(readings.sessionRateDeltaText()), !window.isWithinSessionPace(now),
                        static_cast<qint64>(vm.dangerLevel())};
            case Card::Weekly:
                return {nonEmpty(readings.weeklyRateDeltaText()),
                        isOverWeeklyRate(window, used, now), -1};
            case Card::Sonnet:
                return {nonEmpty(readings.sonnetRateDeltaText()),
                        isOverWeeklyRate(window, used, now), -1};
            case Card::Opus:
                return {};
            case Card::Fable:
                return {nonEmpty(readings.fableRateDeltaText()),
                        isOverWeeklyRate(window, used, now), -1};
            }
            return {};
        });
    dashboard.daily = lastMonthEntries(vm.dailyUsageHistory(), now);
    // Read straight from the preferences, shown unless turned off; the main account takes this
    // choice from its view model.
    const bool showTokens = context.preferences()
                                .boolValue(QStringLiteral("QM.claude.showTokenDetails"))
                                .value_or(true);
    dashboard.tokens = tokenSummary(vm.tokenData(), showTokens, context);
    dashboard.subscriptionType =
        core::planDisplayName(QStringLiteral("claude"), vm.subscriptionType()).value_or(QString());
    dashboard.lastUpdated = vm.lastUpdated();
    // The next refresh is reckoned as 120 seconds after the last update. An account that was never
    // updated gets no time at all.
    if (vm.lastUpdated()) {
        dashboard.nextRefreshAt = *vm.lastUpdated() + 120.0;
    }
    dashboard.lastActivityAt = vm.lastActivityAt();
    dashboard.isRateLimited = vm.isRateLimited();
    dashboard.planID = vm.subscriptionType();
    dashboard.planTier = vm.rateLimitTier();
    return dashboard;
}

} // namespace quillmere::widgets::publisher
