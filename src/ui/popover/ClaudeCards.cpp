/*
 * Decides which cards a Claude account offers and fills in the content of its limit cards.
 * claudeCards goes through the account's limits, pace and token data in a fixed order and appends
 * a descriptor for each card that has something to show, noting how it can be hidden or switched.
 * claudeLimitCardContent takes one card id and returns its percent, texts, colours and pace, or
 * nothing if the id is not a limit card or its data is absent. Both use the same ids and helpers
 * and take `now` from the caller, so a single instant governs a call.
 */
#include "ui/popover/ClaudeCards.h"

#include "base/NumberTexts.h"
#include "core/MenuBarDangerLevel.h"
#include "core/UsagePace.h"
#include "forecast/UsageVsUsual.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/ClaudeUsageDisplayable.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/limits/ClaudeSpendLimit.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/kit/CardStyle.h"

#include <algorithm>

namespace quillmere::ui {
namespace {

using accounts::FlyoutCard;
using providers::claude::ClaudeSpendLimit;
using providers::claude::ClaudeUsageDisplayable;
using providers::claude::UsageLimits;
using providers::claude::UsageWindow;

// claudeCards hands these ids out and claudeLimitCardContent compares against them, so both must
// go on using the same constants.
const QString kFiveHourSession = QStringLiteral("fiveHourSession");
const QString kWeeklyLimit = QStringLiteral("weeklyLimit");
const QString kSpendLimit = QStringLiteral("spendLimit");
const QString kWeeklySonnet = QStringLiteral("weeklySonnet");
const QString kWeeklyFable = QStringLiteral("weeklyFable");
const QString kLimitReset = QStringLiteral("limitReset");
const QString kWeeklyBreakdown = QStringLiteral("weeklyBreakdown");
const QString kAutomation = QStringLiteral("automation");
const QString kUsageRate = QStringLiteral("usageRate");
const QString kWeekVsUsual = QStringLiteral("weekVsUsual");
const QString kDailyUsage = QStringLiteral("dailyUsage");
const QString kTokenUsage = QStringLiteral("tokenUsage");
const QString kHermesAgent = QStringLiteral("hermesAgent");
const QString kTopSessions = QStringLiteral("topSessions");
const QString kWeeklyOpus = QStringLiteral("weeklyOpus");

bool hasFutureReset(const UsageWindow& window, base::Instant now)
{
    // A missing reset time, one that has passed and one that falls exactly on `now` all give
    // false.
    const std::optional<double> seconds = window.secondsToReset(now);
    return seconds && *seconds > 0.0;
}

bool hasWindowWithData(const std::optional<UsageWindow>& window)
{
    return window && window->hasData();
}

std::optional<ClaudeSpendLimit> spendLimit(const std::optional<UsageLimits>& limits,
                                           base::Instant now)
{
    // Both the card list and the card content come through here, so they agree on when there is a
    // spend limit to show.
    if (!limits || !limits->spend) {
        return std::nullopt;
    }
    return ClaudeSpendLimit::fromSpend(*limits->spend, now);
}

double sessionElapsedShare(const UsageWindow& window, base::Instant now)
{
    // Time elapsed is the session length less the time left, so a quarter of the session left
    // gives 75. Without a reset to come the share is 0, and a reset further off than one session
    // is clamped to 0 as well.
    const std::optional<double> seconds = window.secondsToReset(now);
    if (!seconds || !(*seconds > 0.0)) {
        return 0.0;
    }
    return std::clamp(
        (UsageWindow::kSessionLength - *seconds) / UsageWindow::kSessionLength * 100.0, 0.0, 100.0);
}

// The fields every limit window's card shares.
kit::UsageCardContent windowContent(const QString& title, const QString& icon,
                                    const UsageWindow& window, double windowLength,
                                    const ClaudeCardSettings& settings, base::Instant now)
{
    // The used percent falls to 0 once a known reset has passed, as the figure belongs to the old
    // window. A raw 80 with a reset one minute ago gives 0; with no readable reset time it stays
    // 80.
    kit::UsageCardContent content;
    content.title = title;
    content.icon = icon;
    // The raw figure, not the precise one: the card shows the precise one as its text.
    content.usedPercent =
        hasFutureReset(window, now) || !window.parsedResetsAtDate() ? window.rawUtilization() : 0.0;
    // Left unset when decimals are off.
    if (settings.showsDecimals) {
        content.precisePercent = window.precisePercent(now);
    }
    content.resetText = window.resetCountdownText(now);
    // The window length is passed in because sessions and weeks share this function but not their
    // length.
    content.burnRateETA = window.onTrackText(windowLength, now);
    content.accentColor = claudeAccent();
    return content;
}

QString rateDelta(double delta, const std::optional<double>& precise)
{
    // Only the presence of a precise figure is passed on, not its value; the number formatted is
    // the delta.
    return widgets::formatTrendPercent(precise.has_value(), delta);
}

} // namespace

// The global forecast preference and the profile's hidden set must both allow it. FlyoutCard::Pace
// governs the forecast on the limit cards; the chart card titled "Pace" goes by
// FlyoutCard::UsageRate.
bool ClaudeCardSettings::showsPace() const
{
    return showForecast && !hidden.contains(FlyoutCard::Pace);
}

QColor claudeAccent()
{
    // The accent is the colour used for being within pace, so a healthy rate mark matches the rest
    // of the card.
    return kit::paceColor(true);
}

double weeklyElapsedShare(const UsageWindow& window, base::Instant now)
{
    // Works like the session share but over a week: with half the week left it gives 50. No reset
    // to come gives 0, and so does one more than a week away.
    const std::optional<double> seconds = window.secondsToReset(now);
    if (!seconds || !(*seconds > 0.0)) {
        return 0.0;
    }
    return std::clamp((UsageWindow::kWeekLength - *seconds) / UsageWindow::kWeekLength * 100.0, 0.0,
                      100.0);
}

std::optional<QString> claudePaceWindowLabel(const ClaudeUsageDisplayable& account)
{
    const std::optional<UsageLimits>& limits = account.usageLimits();
    // The label is overridden only when the limits say the session window matches the weekly one;
    // an empty result leaves the choice to the caller.
    return limits && limits->sessionMatchesWeekly()
               ? std::optional<QString>(QStringLiteral("Weekly"))
               : std::nullopt;
}

// A card hidden for the profile is still listed, with hiddenBy saying why, so the caller can tell
// a hidden card from one without data. `scopedTokens` may be null; the account's own token data
// then feeds the session list.
QList<ClaudeCard> claudeCards(const ClaudeUsageDisplayable& account,
                              const ClaudeCardSettings& settings, base::Instant now,
                              const std::optional<automation::AutomationInput>& automation,
                              const providers::claude::ParseResult* scopedTokens)
{
    const std::optional<UsageLimits>& limits = account.usageLimits();
    const auto hiddenMark = [&](FlyoutCard card) {
        return settings.hidden.contains(card) ? std::optional<QString>(kHiddenOnThisAccount)
                                              : std::nullopt;
    };
    QList<ClaudeCard> cards;
    // Returns a pointer into the list so the caller can set the extra fields. The next append may
    // move the elements, so the pointer must be used before then.
    const auto append = [&](const QString& id, const QString& title, const QString& icon) {
        ClaudeCard card;
        card.id = id;
        card.title = title;
        card.icon = icon;
        cards.append(card);
        return &cards.last();
    };
    if (account.sessionWindow()) {
        append(kFiveHourSession, QStringLiteral("5-Hour Session"), QStringLiteral("clock"))
            ->hiddenBy = hiddenMark(FlyoutCard::FiveHourSession);
    }
    if (account.weeklyWindow()) {
        append(kWeeklyLimit, QStringLiteral("Weekly Limit"), QStringLiteral("calendar"))->hiddenBy =
            hiddenMark(FlyoutCard::WeeklyLimit);
    }
    // Cards from here on without a hiddenBy mark are not subject to the profile's hidden set.
    if (spendLimit(limits, now)) {
        append(kSpendLimit, QStringLiteral("Spend Limit"), QStringLiteral("dollarsign.circle"));
    }
    // The Sonnet and Fable windows must hold data, not just exist, whereas the session and weekly
    // cards above need no more than the window. Sonnet also has its own preference as a switch.
    if (limits && hasWindowWithData(limits->seven_day_sonnet)) {
        append(kWeeklySonnet, QStringLiteral("Weekly Sonnet"), QStringLiteral("text.alignleft"))
            ->ownSwitchKey = QStringLiteral("QM.claude.showSonnetWeekly");
    }
    if (limits && hasWindowWithData(limits->fableWindow())) {
        append(kWeeklyFable, QStringLiteral("Weekly Fable"), QStringLiteral("book.closed"));
    }
    // Offered only while at least one reset can still be used at this instant.
    if (limits && limits->cedar_ember && limits->cedar_ember->availableResetCount(now) >= 1) {
        append(kLimitReset, QStringLiteral("Limit Reset"),
               QStringLiteral("arrow.counterclockwise.circle"))
            ->ownSwitchKey = QStringLiteral("QM.claude.showLimitResets");
    }
    // Usage by Product shows the automation figures itself; the Automation card stands in only
    // without breakdown rows.
    const std::optional<QList<providers::claude::ClaudeWeeklyBreakdown::Row>> breakdownRows =
        limits ? limits->weeklyBreakdownRows(now) : std::nullopt;
    // An empty list of rows counts the same as none, so the automation figures still get a card.
    if (breakdownRows && !breakdownRows->isEmpty()) {
        append(kWeeklyBreakdown, QStringLiteral("Usage by Product"),
               QStringLiteral("square.stack.3d.up"));
    } else if (automation) {
        append(kAutomation, QStringLiteral("Automation"), QStringLiteral("gearshape.2"));
    }
    // Kept in a variable because the Week vs Usual card below must know whether there is a Pace
    // card to merge with.
    const bool paceDue = core::isRateChartDue(account.paceHistory(), now);
    if (paceDue) {
        append(kUsageRate, QStringLiteral("Pace"), QStringLiteral("waveform.path.ecg"))->hiddenBy =
            hiddenMark(FlyoutCard::UsageRate);
    }
    if (account.usageVsUsual(now)) {
        ClaudeCard* card = append(kWeekVsUsual, QStringLiteral("Week vs Usual"),
                                  QStringLiteral("arrow.left.arrow.right"));
        card->hiddenBy = hiddenMark(FlyoutCard::WeekVsUsual);
        // Offered even when the Pace card is hidden for the profile: the stack decides.
        if (paceDue) {
            card->mergeCardID = kUsageRate;
        }
    }
    const history::DailyUsageHistory& daily = account.dailyUsageHistory();
    // The test uses the measurement on display, so usage recorded only in another one does not
    // bring up the card.
    if (history::DailyUsageHistory::hasUsage(daily.entries, daily.displayedMeasurement)) {
        append(kDailyUsage, QStringLiteral("Daily Usage"), QStringLiteral("chart.bar.fill"))
            ->hiddenBy = hiddenMark(FlyoutCard::DailyUsage);
    }
    if (account.tokenData()) {
        ClaudeCard* card =
            append(kTokenUsage, QStringLiteral("Token Usage"), QStringLiteral("number"));
        card->hasDetailsSwitch = true;
        card->hiddenBy = hiddenMark(FlyoutCard::TokenUsage);
    }
    // Hermes Agent runs on this computer's own Claude login only.
    if (account.isPrimary() && settings.hermesClaudeTokens > 0) {
        append(kHermesAgent, QStringLiteral("Hermes Agent"), QStringLiteral("terminal"))
            ->hasDetailsSwitch = true;
    }
    // Scoped tokens take precedence; otherwise the account's own data is used, if there is any.
    const providers::claude::ParseResult* sessions =
        scopedTokens ? scopedTokens : (account.tokenData() ? &*account.tokenData() : nullptr);
    // The account must have token data even when scoped tokens are given. The list is worked out
    // here with the excluded models removed, so an account whose sessions used only those models
    // gets no empty card.
    if (account.tokenData() && sessions &&
        !claudeTopSessions(*sessions, settings.excludedModels).isEmpty()) {
        ClaudeCard* card =
            append(kTopSessions, QStringLiteral("Top Sessions"), QStringLiteral("list.number"));
        card->hasDetailsSwitch = true;
        card->hiddenBy = hiddenMark(FlyoutCard::TopSessions);
    }
    // Opus needs real use and a window that has not run out. 12% with a reset an hour ago gives no
    // card, while 12% without a readable reset time does.
    if (limits && limits->seven_day_opus && limits->seven_day_opus->rawUtilization() > 0.0 &&
        (!limits->seven_day_opus->parsedResetsAtDate() ||
         hasFutureReset(*limits->seven_day_opus, now))) {
        append(kWeeklyOpus, QStringLiteral("Weekly Opus"), QStringLiteral("sparkles"));
    }
    return cards;
}

std::optional<kit::UsageCardContent> claudeLimitCardContent(const ClaudeUsageDisplayable& account,
                                                            const QString& cardID,
                                                            const ClaudeCardSettings& settings,
                                                            base::Instant now)
{
    const std::optional<UsageLimits>& limits = account.usageLimits();
    if (!limits) {
        return std::nullopt;
    }
    // Spend is handled apart from the rest because it has amounts and a calendar month in place of
    // a usage window.
    if (cardID == kSpendLimit) {
        const std::optional<ClaudeSpendLimit> spend = spendLimit(limits, now);
        if (!spend) {
            return std::nullopt;
        }
        kit::UsageCardContent content;
        content.title = QStringLiteral("Spend Limit");
        content.icon = QStringLiteral("dollarsign.circle");
        content.usedPercent = spend->usedPercent;
        content.resetText = spend->resetText(now);
        content.detailText = providers::claude::formatCurrency(spend->used, spend->currency) +
                             QStringLiteral(" of ") +
                             providers::claude::formatCurrency(spend->limit, spend->currency);
        // The higher bound has to be tested first, or 100% would stop at Caution. 89.9 is Normal,
        // 90 is Caution and 100 is Alert.
        content.dangerLevel = spend->usedPercent >= 100.0  ? core::MenuBarDangerLevel::Alert
                              : spend->usedPercent >= 90.0 ? core::MenuBarDangerLevel::Caution
                                                           : core::MenuBarDangerLevel::Normal;
        content.elapsedPercent = spend->monthElapsedPercent(now);
        content.accentColor = claudeAccent();
        return content;
    }
    const std::optional<double> noPrecise;
    if (cardID == kFiveHourSession) {
        const std::optional<UsageWindow> window = limits->sessionWindow();
        if (!window) {
            return std::nullopt;
        }
        kit::UsageCardContent content =
            windowContent(QStringLiteral("5-Hour Session"), QStringLiteral("clock"), *window,
                          UsageWindow::kSessionLength, settings, now);
        // With decimals off this is empty, and the rate text is then formatted without a precise
        // figure.
        const std::optional<double> precise =
            settings.showsDecimals ? window->precisePercent(now) : noPrecise;
        content.rateDeltaText = rateDelta(window->sessionPaceDelta(now), precise);
        // Ahead of pace the session arrow warns in red, like an alert.
        content.rateIndicatorColor =
            account.isWithinPace()
                ? claudeAccent()
                : kit::dangerColor(core::MenuBarDangerLevel::Alert, claudeAccent());
        // The level is the account's, not one worked out from this window's percent.
        content.dangerLevel = account.dangerLevel();
        content.elapsedPercent = sessionElapsedShare(*window, now);
        // The forecast is filled in only here and for the weekly limit; the other limit cards go
        // without.
        if (settings.showsPace()) {
            content.pace = window->sessionPace(now);
        }
        return content;
    }
    if (cardID == kWeeklyLimit || cardID == kWeeklySonnet || cardID == kWeeklyFable ||
        cardID == kWeeklyOpus) {
        // The four weekly cards differ in window, title, icon and rate colour. The branches below
        // pick these, and the shared code after them builds the card.
        std::optional<UsageWindow> window;
        QString title;
        QString icon;
        std::optional<QColor> rateColor;
        if (cardID == kWeeklyLimit) {
            window = limits->weeklyWindow();
            title = QStringLiteral("Weekly Limit");
            icon = QStringLiteral("calendar");
            rateColor = account.weeklyRateColor();
        } else if (cardID == kWeeklySonnet) {
            window = limits->seven_day_sonnet;
            title = QStringLiteral("Weekly Sonnet");
            icon = QStringLiteral("text.alignleft");
            rateColor = account.sonnetRateColor();
        } else if (cardID == kWeeklyFable) {
            window = limits->fableWindow();
            title = QStringLiteral("Weekly Fable");
            icon = QStringLiteral("book.closed");
            rateColor = account.fableRateColor();
        } else {
            // The last branch is Opus, the only id left after the outer test. It sets no rate
            // colour because the card shows no rate.
            window = limits->seven_day_opus;
            title = QStringLiteral("Weekly Opus");
            icon = QStringLiteral("sparkles");
        }
        // Any of the windows can be absent, whatever the card list said earlier, so this test
        // guards every dereference below.
        if (!window) {
            return std::nullopt;
        }
        kit::UsageCardContent content =
            windowContent(title, icon, *window, UsageWindow::kWeekLength, settings, now);
        content.elapsedPercent = weeklyElapsedShare(*window, now);
        // Opus gets neither a rate text nor a rate colour, just the shared fields and the elapsed
        // mark.
        if (cardID != kWeeklyOpus) {
            const std::optional<double> precise =
                settings.showsDecimals ? window->precisePercent(now) : noPrecise;
            content.rateDeltaText = rateDelta(window->weeklyPaceDelta(now), precise);
            content.rateIndicatorColor = rateColor;
        }
        if (cardID == kWeeklyLimit) {
            // Replaces the share set above with the one from the window's own weekly pace, so it
            // must come after that assignment.
            content.elapsedPercent = window->weeklyPace(now).elapsedPercent;
            if (settings.showsPace()) {
                // The forecast is taken from the account rather than from the window, unlike the
                // one on the session card.
                content.pace = account.weekForecastPace(now);
            }
        }
        if (cardID == kWeeklyFable) {
            content.noteText = limits->weeklyShareText(now);
        }
        return content;
    }
    // Ids of cards that are not limits, such as "usageRate" or "tokenUsage", end up here.
    return std::nullopt;
}

} // namespace quillmere::ui
