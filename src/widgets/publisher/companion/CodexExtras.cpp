// Everything the phone shows for a Codex account, the primary one or an extra one.
#include "accounts/AccountPreferences.h"
#include "accounts/FlyoutCard.h"
#include "base/Calendar.h"
#include "base/DateFormats.h"
#include "base/Preferences.h"
#include "core/MenuBarDangerLevel.h"
#include "core/ToolID.h"
#include "core/UsageHistory.h"
#include "core/UsagePace.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeekForecast.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/hermes/HermesUsage.h"
#include "providers/hermes/HermesUsageStore.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "services/ModelVisibilityPreferences.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QLocale>

#include <type_traits>

namespace quillmere::widgets::publisher::CompanionCards {

namespace {

using providers::codex::CodexRateLimitWindow;
using providers::codex::CodexUsageViewModel;
using providers::secondary::SecondaryCodexAccountVM;

// Builds the phone extras of a Codex account, with one template serving both the primary view
// model and that of an extra account. codexExtras and secondaryCodexExtras only pick the type and
// pass on the key. codexAccountExtras then collects limit cards, daily columns, token tables and
// info cards, and finishes with the comparison to usual use. codexLimitCards also adds the ids of
// the per-model cards to the caller's list, so it has to run before the card order is worked out.
// This first threshold is 6 days in seconds.
constexpr double kCodexCardLongWindow = 518400.0;
// 6 hours in seconds, used when a window does not state its length.
constexpr double kCodexCardLongGuess = 21600.0;
// Tells whether a window is long enough for the weekly outlook. A stated length decides alone:
// 10080 minutes are 604800 seconds and count as long, 300 minutes are 18000 and do not. Otherwise
// the time left to the reset is used, since a window with more than 6 hours to go must be longer
// than that. With neither value known the answer is false.
bool codexCardLong(const CodexRateLimitWindow& window, base::Instant now)
{
    if (window.windowMinutes >= 1) {
        return double(window.windowMinutes) * 60.0 >= kCodexCardLongWindow;
    }
    return window.resetsAt && *window.resetsAt - now > kCodexCardLongGuess;
}

// Fills what the session, weekly and per-model cards have in common. Rate, danger level, elapsed
// share and forecast stay unset for the caller to add where they apply.
WidgetLimitCard codexWindowCard(const QString& id, const QString& title, const QString& icon,
                                const CodexRateLimitWindow& window, const CardContext& context)
{
    WidgetLimitCard card;
    card.id = id;
    card.title = title;
    card.icon = icon;
    card.usedPercent = window.currentUsedPercent(context.now);
    card.resetText = window.resetDescription(context.now, context.calendar);
    card.resetAt = window.resetsAt;
    return card;
}

// Both account kinds answer under the same names; an extra account's rate indicator is
// always on and its session history always empty.
template <typename ViewModel>
QList<WidgetLimitCard> codexLimitCards(const ViewModel& vm, bool forecastsOn,
                                       const CardContext& context, QList<QString>& ids)
{
    const base::Instant now = context.now;
    const providers::codex::CodexRateLimits& limits = vm.rateLimits();
    QList<WidgetLimitCard> cards;
    // A window that is not live gives no card, so the list can start with the weekly one or be
    // empty.
    if (limits.primary.isLive(now)) {
        WidgetLimitCard card =
            codexWindowCard(QStringLiteral("fiveHourSession"), QStringLiteral("5-Hour Session"),
                            QStringLiteral("clock"), limits.primary, context);
        if (vm.showRateIndicator()) {
            const bool idle = vm.isIdle();
            // An idle session gets a fixed zero and gray, because the idle test comes before the
            // rate test; otherwise the colour would be green or red.
            card.rateDeltaText = idle ? QStringLiteral("▼0%") : vm.sessionRateText();
            card.rateColor = idle               ? QStringLiteral("gray")
                             : vm.isUnderRate() ? QStringLiteral("green")
                                                : QStringLiteral("red");
        }
        // While idle the limit estimate is left unset, whether or not the rate indicator is shown.
        if (!vm.isIdle()) {
            card.burnRateETA = limits.primary.limitETAText(now);
        }
        card.dangerLevel = qint64(vm.displayDangerLevel());
        card.isIdle = vm.isIdle();
        if (forecastsOn) {
            card.forecast = cardForecast(context.preferences, limits.primary.pace(now));
        }
        card.elapsedPercent = limits.primary.elapsedPercent(now);
        cards.append(card);
    }
    if (limits.secondary.isLive(now)) {
        // The window's length changes only the title. The id stays weeklyLimit, so the card keeps
        // its place in the order whichever title it has.
        const bool monthly = limits.secondary.windowMinutes >=
                             providers::codex::CodexUsageDisplayable::kLongWindowMinutes;
        WidgetLimitCard card = codexWindowCard(
            QStringLiteral("weeklyLimit"),
            monthly ? QStringLiteral("Monthly Limit") : QStringLiteral("Weekly Limit"),
            QStringLiteral("calendar"), limits.secondary, context);
        if (vm.showRateIndicator()) {
            // The colour test below reads card.usedPercent, which codexWindowCard has already set.
            // Equal shares are green: 50 elapsed against 50 used is green, against 51 it is
            // orange.
            card.rateDeltaText = vm.weeklyRateText();
            // Green while the week's use keeps within its elapsed share.
            card.rateColor = limits.secondary.elapsedPercent(now) >= card.usedPercent
                                 ? QStringLiteral("green")
                                 : QStringLiteral("orange");
        }
        card.burnRateETA = limits.secondary.limitETAText(now);
        if (forecastsOn) {
            const core::UsagePace pace = limits.secondary.pace(now);
            // Stays empty when there is no weekly comparison, or when the comparison has no
            // forecast.
            std::optional<forecast::WeekForecast> outlook;
            if (const std::optional<forecast::WeeklyUsualComparison> usual =
                    vm.weeklyUsualComparison()) {
                outlook = usual->forecast;
            }
            // Only a long window takes the week's forecast into account. A shorter one is judged
            // on its pace alone, even if a forecast exists.
            card.forecast = cardForecast(context.preferences, codexCardLong(limits.secondary, now)
                                                                  ? pace.paceOutlookInput(outlook)
                                                                  : pace);
        }
        cards.append(card);
    }
    if (const std::optional<providers::codex::CodexSpendLimit> spend = vm.activeSpendLimit()) {
        // The credit limit is turned into a month window so that its percent and reset text are
        // worked out in the same way as for the other cards.
        const CodexRateLimitWindow month = spend->monthWindow();
        WidgetLimitCard card;
        card.id = QStringLiteral("creditLimit");
        card.title = QStringLiteral("Monthly Credit Limit");
        card.icon = QStringLiteral("creditcard");
        card.usedPercent = month.currentUsedPercent(now);
        card.resetText = month.resetDescription(now, context.calendar);
        card.dangerLevel = qint64(spend->dangerLevel(now));
        card.detailText = spend->groupedUsageText();
        if (forecastsOn) {
            // Unlike the window paces above, this one also needs the calendar.
            card.forecast = cardForecast(context.preferences, spend->pace(now, context.calendar));
        }
        cards.append(card);
    }
    // Each named limit gives one card, though it has two windows: the secondary one if it is live,
    // else the primary.
    for (const providers::codex::CodexNamedLimit& named : limits.activeNamedLimits(now)) {
        const CodexRateLimitWindow& window =
            named.secondary.isLive(now) ? named.secondary : named.primary;
        WidgetLimitCard card =
            codexWindowCard(QStringLiteral("modelLimit.") + named.name, named.name,
                            QStringLiteral("gauge.with.dots.needle.33percent"), window, context);
        // The note depends on this exact name, including case and spacing.
        if (named.name == QLatin1StringView("GPT Reserve")) {
            card.noteText = QStringLiteral("Extra model allowance, separate from banked resets.");
        }
        // These ids are known only at run time, so they are reported back for the card order. A
        // limit named "GPT Reserve" becomes "modelLimit.GPT Reserve".
        ids.append(card.id);
        cards.append(card);
    }
    return cards;
}

// Returns nothing rather than an empty list when neither card applies.
template <typename ViewModel>
std::optional<QList<WidgetInfoCard>> codexInfoCards(const ViewModel& vm,
                                                    const base::Calendar& calendar)
{
    QList<WidgetInfoCard> cards;
    const std::optional<providers::codex::CodexCredits>& credits = vm.rateLimits().credits;
    // An unlimited plan gets the card even if hasCredits is false.
    if (credits && (credits->hasCredits || credits->unlimited)) {
        WidgetInfoCard card;
        card.id = QStringLiteral("credits");
        card.title = QStringLiteral("Credits");
        card.icon = QStringLiteral("creditcard.circle");
        card.rows.append({QStringLiteral("Credits"), credits->summaryText(), std::nullopt, false});
        cards.append(card);
    }
    const providers::codex::CodexBankedResetInventory& inventory = vm.bankedResetInventory();
    // The setting and a positive count are both required.
    if (vm.showBankedResets() && inventory.availableCount > 0) {
        WidgetInfoCard card;
        card.id = QStringLiteral("bankedResets");
        card.title = QStringLiteral("Banked Resets");
        card.icon = QStringLiteral("arrow.counterclockwise.circle");
        card.showsTitle = true;
        // The count comes from the inventory itself, not from counting the rows added below.
        card.rows.append({QStringLiteral("Available"), QString::number(inventory.availableCount),
                          std::nullopt, false});
        for (const providers::codex::CodexBankedReset& reset : inventory.resets) {
            // Resets in another state are skipped and get no row.
            if (reset.status != QLatin1StringView("available")) {
                continue;
            }
            // Two spellings of the type are accepted as a full reset; any other value is labelled
            // a usage reset.
            const bool full = reset.resetType == QLatin1StringView("codex_rate_limits") ||
                              reset.resetType == QLatin1StringView("codexRateLimits");
            // The locale's abbreviated date ("Jan 20, 2027") on the user's calendar, no time.
            const QLocale locale;
            // Without an expiry the text is empty, and the row is still added.
            const QString expires = reset.expiresAt
                                        ? QStringLiteral("Expires ") +
                                              locale.toString(calendar.date(*reset.expiresAt),
                                                              base::abbreviatedDateFormat(locale))
                                        : QString();
            card.rows.append({full ? QStringLiteral("Full reset") : QStringLiteral("Usage reset"),
                              expires, std::nullopt, false});
        }
        cards.append(card);
    }
    return cards.isEmpty() ? std::nullopt : std::optional(cards);
}

// Unlike the Claude table, this one can be absent.
std::optional<WidgetTokenTable> codexTokenTable(const providers::codex::CodexSessionData& data)
{
    // Cached input takes the place that the Claude table gives to cache tokens written and read
    // together.
    const auto period = [](const providers::codex::CodexTokenUsage& tokens, double cost) {
        return WidgetTokenPeriod{tokens.input, tokens.output, tokens.cachedInput, cost};
    };
    // The table is dropped only if today and the month show neither tokens nor cost and no primary
    // model is known. A known model is enough to keep a table of zeros.
    if (data.todayTokens.input + data.todayTokens.output < 1 && !(data.todayCost > 0.0) &&
        !(data.monthTokens.input + data.monthTokens.output > 0) && !(data.monthCost > 0.0) &&
        !data.primaryModel) {
        return std::nullopt;
    }
    WidgetTokenTable table;
    table.today = period(data.todayTokens, data.todayCost);
    table.last7 = period(data.last7Tokens, data.last7Cost);
    table.month = period(data.monthTokens, data.monthCost);
    table.last30 = period(data.last30Tokens, data.last30Cost);
    table.model = data.primaryModel;
    for (auto it = data.modelBreakdown.cbegin(); it != data.modelBreakdown.cend(); ++it) {
        table.modelBreakdown.insert(it.key(), it.value());
    }
    return table;
}

// The order of steps matters for the ids: the fixed ones come first, codexLimitCards appends the
// per-model ones, the rest follow, and only then is cardOrder called with the full list.
template <typename ViewModel>
WidgetCardExtras codexAccountExtras(const ViewModel& vm, [[maybe_unused]] const QString& key,
                                    const CardContext& context)
{
    // Known at compile time from the type, so the token branch below is not instantiated for an
    // extra account and its view model need not offer those methods. The key is used only in that
    // branch, hence the attribute on the parameter.
    constexpr bool primary = std::is_same_v<ViewModel, CodexUsageViewModel>;
    const QSet<accounts::FlyoutCard> hidden = context.accountPreferences.hiddenCards(
        vm.isPrimary() ? accounts::AccountCardProfile::Primary
                       : accounts::AccountCardProfile::Secondary);
    QList<QString> ids{QStringLiteral("fiveHourSession"), QStringLiteral("weeklyLimit"),
                       QStringLiteral("creditLimit"), QStringLiteral("credits")};

    WidgetCardExtras extras;
    extras.limits = codexLimitCards(vm, forecastEnabled(context.preferences, hidden), context, ids);
    ids << QStringLiteral("bankedResets") << QStringLiteral("usageRate")
        << QStringLiteral("weekVsUsual") << QStringLiteral("dailyUsage")
        << QStringLiteral("tokenUsage") << QStringLiteral("hermesAgent")
        << QStringLiteral("topSessions");
    extras.cardOrder =
        cardOrder(context.preferences, core::toRaw(core::ToolID::Codex), ids, hidden);
    extras.resetDisplayMode = resetDisplayMode(context.preferences);
    // `false` leaves the additional resets out of the columns.
    extras.daily = dailyColumns(vm.dailyUsageHistory(), false, context);
    // An extra account reads no logs for its cards.
    if constexpr (primary) {
        if (vm.showTokenDetails()) {
            const QSet<QString> excluded = services::ModelVisibilityPreferences(context.preferences)
                                               .excludedModels(core::ToolID::Codex);
            // The table and the top sessions both read this filtered copy, so a hidden model is
            // missing from both.
            const providers::codex::CodexSessionData data =
                vm.sessionData().excludingModels(excluded);
            extras.tokens = codexTokenTable(data);
            // Excluding the models has already dropped the sessions left empty.
            extras.topSessions = topSessions(key, data.sessions, data.allTimeSessions, context.now,
                                             context.calendar);
        }
    }
    extras.infoCards = codexInfoCards(vm, context.calendar);
    // The totals come from the shared context, not from the account, so they are attached to the
    // primary account only and are not repeated on each extra one.
    if (context.hermes && context.hermes->codex.tokens > 0 && vm.isPrimary()) {
        const providers::hermes::HermesUsage::Totals& totals = context.hermes->codex;
        extras.hermes =
            WidgetHermes{totals.input, totals.output, totals.cache, totals.cost, totals.tokens};
    }
    // Worked out from the session history, which for an extra account has no points.
    const bool rateDrawn = core::isRateChartDue(vm.sessionHistory(), context.now);
    // The comparison sections are filled first and the rate decision is applied to the finished
    // result. The extras are moved in and must not be read afterwards.
    return dropUsageRate(usualExtras(std::move(extras), vm.usageVsUsual()), rateDrawn);
}

} // namespace

WidgetCardExtras codexExtras(const CodexUsageViewModel& vm, const QString& key,
                             const CardContext& context)
{
    return codexAccountExtras(vm, key, context);
}

// An empty key is enough here, as the branch that would use it is not compiled for this type.
WidgetCardExtras secondaryCodexExtras(const SecondaryCodexAccountVM& vm, const CardContext& context)
{
    return codexAccountExtras(vm, QString(), context);
}

} // namespace quillmere::widgets::publisher::CompanionCards
