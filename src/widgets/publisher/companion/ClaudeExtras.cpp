// Everything the phone shows for one Claude account below its limit cards.
#include "accounts/AccountPreferences.h"
#include "accounts/FlyoutCard.h"
#include "base/Preferences.h"
#include "core/ToolID.h"
#include "core/UsageHistory.h"
#include "core/UsagePace.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeekForecast.h"
#include "providers/claude/ClaudeUsageDisplayable.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/claude/limits/ClaudeWeeklyBreakdown.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/hermes/HermesUsageStore.h"
#include "services/ModelVisibilityPreferences.h"
#include "widgets/publisher/AutomationInput.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <algorithm>

namespace quillmere::widgets::publisher::CompanionCards {

namespace {

using providers::claude::ClaudeUsageDisplayable;
using providers::claude::ParseResult;
using providers::claude::UsageLimits;
using providers::claude::UsageWindow;
namespace TokenSync = providers::claude::ClaudeTokenSync;

// Gathers everything below the limit cards of one Claude account into a WidgetCardExtras, with
// claudeExtras as the entry point. It works out the hidden cards and the rate chart first, then
// has tokenSections merge this computer's token data with the other devices' and derive three
// sections from it. Limit, breakdown, reset and daily sections follow, and the comparison with
// usual use is laid over them at the end. Sections without data stay unset. The ids below go to
// cardOrder and must be spelled exactly as the card builders spell them.
const QList<QString> kClaudeCardIDs{
    QStringLiteral("fiveHourSession"), QStringLiteral("weeklyLimit"),
    QStringLiteral("spendLimit"),      QStringLiteral("limitReset"),
    QStringLiteral("weeklySonnet"),    QStringLiteral("weeklyFable"),
    QStringLiteral("weeklyBreakdown"), QStringLiteral("automation"),
    QStringLiteral("usageRate"),       QStringLiteral("weekVsUsual"),
    QStringLiteral("dailyUsage"),      QStringLiteral("tokenUsage"),
    QStringLiteral("hermesAgent"),     QStringLiteral("topSessions"),
    QStringLiteral("weeklyOpus"),
};

// The fields are filled by position: input, output, cache, cost. Tokens written to the cache and
// read from it become one figure, so 300 written and 700 read show as 1000.
WidgetTokenPeriod claudePeriod(const providers::claude::ClaudeTokenUsage& tokens, double cost)
{
    return {tokens.inputTokens, tokens.outputTokens,
            tokens.cacheCreationTokens + tokens.cacheReadTokens, cost};
}

// 0 for a missing or negative share, else the share up to 100 to one decimal.
double breakdownShare(const std::optional<double>& percent)
{
    // 33.37 becomes 33.4 and 140 becomes 100. The presence test must come before the value is
    // read.
    return percent && *percent >= 0.0 ? rounded(std::min(*percent, 100.0), 1) : 0.0;
}

// Missing limits or missing rows give no section, whereas a row list that exists but is empty
// gives an empty section.
std::optional<QList<WidgetBreakdownRow>> breakdown(const std::optional<UsageLimits>& limits,
                                                   base::Instant now)
{
    if (!limits) {
        return std::nullopt;
    }
    const auto rows = limits->weeklyBreakdownRows(now);
    if (!rows) {
        return std::nullopt;
    }
    QList<WidgetBreakdownRow> converted;
    for (const providers::claude::ClaudeWeeklyBreakdown::Row& row : *rows) {
        WidgetBreakdownRow widgetRow;
        widgetRow.name = row.display_name.value_or(QString());
        widgetRow.share = breakdownShare(row.percent);
        // The limit share is left unset when absent. Calling breakdownShare regardless would turn
        // a missing value into 0, which reads as a measured share.
        if (row.percent_of_limit) {
            widgetRow.limitShare = breakdownShare(row.percent_of_limit);
        }
        converted.append(widgetRow);
    }
    return converted;
}

// Totals of less than one token count as no use and give no section.
std::optional<WidgetHermes> claudeHermes(const CardContext& context)
{
    if (!context.hermes || context.hermes->claude.tokens < 1) {
        return std::nullopt;
    }
    const providers::hermes::HermesUsage::Totals& totals = context.hermes->claude;
    return WidgetHermes{totals.input, totals.output, totals.cache, totals.cost, totals.tokens};
}

// Collects the inputs for limitResetCard, which decides whether there is a card at all. The advice
// is only an extra row on it, so its absence does not suppress the card.
std::optional<WidgetInfoCard> savedResetCard(const ClaudeUsageDisplayable& account,
                                             const CardContext& context)
{
    const std::optional<UsageLimits>& limits = account.usageLimits();
    if (!limits) {
        return std::nullopt;
    }
    const std::optional<UsageWindow> weekly = limits->weeklyWindow();
    // Without a weekly window the advice is asked for with 0 percent used and no reset time.
    const double used = weekly ? weekly->usedPercent(context.now) : 0.0;
    const std::optional<base::Instant> reset = weekly ? weekly->parsedResetsAtDate() : std::nullopt;
    const std::optional<QString> advice = core::savedResetAdviceText(
        account.usualWeekForecast(context.now), reset, context.now, used);
    return limitResetCard(limits->cedar_ember, limits->limits, advice, context.now);
}

// The token sections: this computer's data merged with the other computers' the user chose.
struct ClaudeTokenSections {
    // Filled together with topSessions, and only when the account shows token details.
    std::optional<WidgetTokenTable> tokens;
    std::optional<WidgetTopSessions> topSessions;
    // Does not depend on the token details setting, so it can be set while the two sections above
    // are empty.
    std::optional<WidgetAutomation> automation;
};

ClaudeTokenSections tokenSections(const ClaudeUsageDisplayable& account, const QString& key,
                                  const CardContext& context)
{
    // Without this computer's own token data all three sections stay empty, even if other devices
    // have some.
    const std::optional<ParseResult>& data = account.tokenData();
    if (!data) {
        return {};
    }
    // The account's own folder: the primary one follows the Claude view model's setting.
    const RemoteDevices remotes =
        context.remotes ? context.remotes(account.configDir()) : RemoteDevices();
    // A stored computer that no longer publishes falls back to all computers, for the table
    // and the automation figures alike, so both count the same sessions.
    const TokenSync::Scope scope =
        TokenSync::Scope::fromStoredValue(
            context.preferences.string(TokenSync::Scope::kPreferenceKey).value_or(QString()))
            .validated(remotes);
    // Both the token sections and the automation figures start from this one merged result, so the
    // chosen scope applies to them equally.
    const ParseResult merged =
        TokenSync::combinedTokenData(*data, remotes, scope, context.now, context.calendar);

    ClaudeTokenSections sections;
    if (account.showTokenDetails()) {
        // Hidden models are taken out of the table and the top sessions only. The automation input
        // further down gets the merged data with all models in it.
        const QSet<QString> excluded = services::ModelVisibilityPreferences(context.preferences)
                                           .excludedModels(core::ToolID::Claude);
        sections.tokens = claudeTokenTable(merged.excludingModels(excluded));
        // The label is written into the table created just above, so this has to come after it.
        // With no other devices there is no scope to name and the label stays unset.
        if (!remotes.isEmpty()) {
            sections.tokens->scopeLabel = deviceScopeLabel(scope, remotes);
        }
        const providers::claude::ClaudeTopSessions sessions =
            providers::claude::claudeTopSessions(merged, excluded);
        sections.topSessions = topSessions(key, sessions.sessions, sessions.allTimeSessions,
                                           context.now, context.calendar);
    }
    const std::optional<UsageLimits>& limits = account.usageLimits();
    // The weekly window is optional here: without limits an empty one is passed, and make decides
    // whether the input is enough.
    const std::optional<automation::AutomationInput> input = automation::AutomationInput::make(
        merged, limits ? limits->weeklyWindow() : std::nullopt, context.now);
    if (input) {
        sections.automation = input->widgetPayload();
    }
    return sections;
}

} // namespace

// Returns a table even when all figures are zero; whether to show one is decided by the caller.
WidgetTokenTable claudeTokenTable(const ParseResult& data)
{
    WidgetTokenTable table;
    table.today = claudePeriod(data.todayTokens, data.todayCost);
    table.last7 = claudePeriod(data.last7Tokens, data.last7Cost);
    table.month = claudePeriod(data.monthTokens, data.monthCost);
    table.last30 = claudePeriod(data.last30Tokens, data.last30Cost);
    table.model = data.primaryModel;
    for (auto it = data.modelBreakdown.cbegin(); it != data.modelBreakdown.cend(); ++it) {
        table.modelBreakdown.insert(it.key(), it.value());
    }
    return table;
}

// Supplies the history from which claudeExtras decides whether the rate chart is due.
core::UsageHistory rateHistory(const ClaudeUsageDisplayable& account)
{
    return account.paceHistory();
}

std::optional<forecast::UsageVsUsual> usageVsUsual(const ClaudeUsageDisplayable& account,
                                                   base::Instant now)
{
    return account.usageVsUsual(now);
}

// Each section is built from the same context, so they agree on the moment, the calendar and the
// preferences.
WidgetCardExtras claudeExtras(const ClaudeUsageDisplayable& account, const QString& key,
                              const CardContext& context)
{
    const std::optional<UsageLimits>& limits = account.usageLimits();
    // Primary and extra accounts have separate sets of hidden cards. The set is used twice below,
    // for the card order and for whether forecasts are on.
    const QSet<accounts::FlyoutCard> hidden = context.accountPreferences.hiddenCards(
        account.isPrimary() ? accounts::AccountCardProfile::Primary
                            : accounts::AccountCardProfile::Secondary);
    // Decided once and used twice, for the chart's label and for the final dropUsageRate, so the
    // two cannot disagree.
    const bool rateDrawn = core::isRateChartDue(rateHistory(account), context.now);
    ClaudeTokenSections sections = tokenSections(account, key, context);

    WidgetCardExtras extras;
    extras.cardOrder =
        cardOrder(context.preferences, core::toRaw(core::ToolID::Claude), kClaudeCardIDs, hidden);
    extras.resetDisplayMode = resetDisplayMode(context.preferences);
    extras.limits =
        claudeLimitCards(account, forecastEnabled(context.preferences, hidden), context);
    extras.breakdown = breakdown(limits, context.now);
    // The label is set only for a chart that is drawn, and the limits are tested before they are
    // asked anything.
    if (rateDrawn && limits && limits->sessionMatchesWeekly()) {
        extras.usageRateLabel = QStringLiteral("Weekly");
    }
    // `true` asks for the additional resets along with the columns.
    extras.daily = dailyColumns(account.dailyUsageHistory(), true, context);
    extras.tokens = std::move(sections.tokens);
    extras.topSessions = std::move(sections.topSessions);
    if (std::optional<WidgetInfoCard> card = savedResetCard(account, context)) {
        extras.infoCards = QList<WidgetInfoCard>{*card};
    }
    extras.automation = std::move(sections.automation);
    extras.hermes = claudeHermes(context);
    // usualExtras runs inside dropUsageRate, so the latter receives the finished extras. They are
    // moved in, so nothing may read `extras` after this.
    return dropUsageRate(usualExtras(std::move(extras), usageVsUsual(account, context.now)),
                         rateDrawn);
}

} // namespace quillmere::widgets::publisher::CompanionCards
