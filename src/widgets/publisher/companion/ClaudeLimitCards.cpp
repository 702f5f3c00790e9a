// The limit cards of a Claude account on the phone.
#include "core/MenuBarDangerLevel.h"
#include "core/UsagePace.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/ClaudeUsageDisplayable.h"
#include "providers/claude/limits/ClaudeSpendLimit.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/claude/limits/UsageWindow.h"
#include "widgets/publisher/BoolPreference.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QColor>

#include <algorithm>

namespace quillmere::widgets::publisher::CompanionCards {

namespace {

using providers::claude::UsageLimits;
using providers::claude::UsageWindow;

// Builds the ordered list of limit cards for one Claude account: session, weekly, spend, Sonnet,
// Fable and Opus, each only if its data calls for it. claudeLimitCards is the entry point;
// windowCard fills the fields common to the window cards and the caller then adds pace texts,
// colours and forecasts, sometimes replacing a shared value. The spend card is built separately,
// as it rests on a monthly amount rather than a usage window. Lengths are in seconds: 18000 is 5
// hours and 604800 is 7 days.
constexpr double kSessionLength = 18000.0;
constexpr double kWeekLength = 604800.0;
const QString kShowSonnetKey = QStringLiteral("QM.claude.showSonnetWeekly");

// Turns an empty text into an unset field, so a card carries either a real text or none.
std::optional<QString> claudeNonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The share of a window of `length` seconds gone by; 0 without a reset ahead, and never
// outside 0...100 when the reset lies further off than one window.
double claudeElapsedShare(const UsageWindow& window, double length, base::Instant now)
{
    const std::optional<base::Instant> reset = window.parsedResetsAtDate();
    if (!reset) {
        return 0.0;
    }
    const double left = *reset - now;
    // A reset exactly at `now` counts as passed and gives 0.
    if (!(left > 0.0)) {
        return 0.0;
    }
    // With 4500 of 18000 seconds left the share is 13500 / 18000 = 75 percent. A weekly reset ten
    // days off would give a negative share and is raised to 0. As the time left is above zero
    // here, the result stays below 100 by itself.
    return std::clamp((length - left) / length * 100.0, 0.0, 100.0);
}

// The fields every window card shares; the used percent is 0 once the window has reset.
WidgetLimitCard windowCard(const UsageWindow& window, const QString& id, const QString& title,
                           const QString& icon, double length, base::Instant now)
{
    WidgetLimitCard card;
    card.id = id;
    card.title = title;
    card.icon = icon;
    const std::optional<base::Instant> reset = window.parsedResetsAtDate();
    // The raw value is kept while the reset lies ahead and also when no reset time is known. A
    // reset at or before `now` makes it 0, so figures fetched before the reset do not linger.
    card.usedPercent = reset && !(*reset > now) ? 0.0 : window.rawUtilization();
    card.resetText = window.resetCountdownText(now);
    // The reset instant is passed on even when it is already past.
    card.resetAt = reset;
    card.burnRateETA = window.onTrackText(length, now);
    card.elapsedPercent = claudeElapsedShare(window, length, now);
    card.precisePercent = window.precisePercent(now);
    return card;
}

// The bounds are inclusive and tested from the top: 89.9 is Normal, 90 is Caution, 99.9 is still
// Caution and 100 is Alert. Reversing the tests would let the lower bound catch everything above
// it.
qint64 spendDangerLevel(double usedPercent)
{
    const core::MenuBarDangerLevel level = usedPercent >= 100.0  ? core::MenuBarDangerLevel::Alert
                                           : usedPercent >= 90.0 ? core::MenuBarDangerLevel::Caution
                                                                 : core::MenuBarDangerLevel::Normal;
    return static_cast<qint64>(level);
}

// Sets no reset instant, only the reset text, and takes the elapsed share from the month instead
// of from claudeElapsedShare.
WidgetLimitCard spendCard(const providers::claude::ClaudeSpendLimit& spend, base::Instant now)
{
    using providers::claude::formatCurrency;
    WidgetLimitCard card;
    card.id = QStringLiteral("spendLimit");
    card.title = QStringLiteral("Spend Limit");
    card.icon = QStringLiteral("dollarsign.circle");
    card.usedPercent = spend.usedPercent;
    card.resetText = spend.resetText(now);
    card.dangerLevel = spendDangerLevel(spend.usedPercent);
    card.detailText = formatCurrency(spend.used, spend.currency) + QStringLiteral(" of ") +
                      formatCurrency(spend.limit, spend.currency);
    card.elapsedPercent = spend.monthElapsedPercent(now);
    return card;
}

} // namespace

QList<WidgetLimitCard> claudeLimitCards(const providers::claude::ClaudeUsageDisplayable& account,
                                        bool forecastsOn, const CardContext& context)
{
    const std::optional<UsageLimits>& limits = account.usageLimits();
    // The limits are dereferenced for the readings below, so this return has to stay ahead of
    // them.
    if (!limits) {
        return {};
    }
    const base::Instant now = context.now;
    // The primary and the extra accounts derive their pace texts from their limits alike.
    const providers::claude::ClaudeReadings readings{&*limits, now};
    QList<WidgetLimitCard> cards;

    if (const std::optional<UsageWindow> session = limits->sessionWindow()) {
        WidgetLimitCard card = windowCard(*session, QStringLiteral("fiveHourSession"),
                                          QStringLiteral("5-Hour Session"), QStringLiteral("clock"),
                                          kSessionLength, now);
        card.rateDeltaText = claudeNonEmpty(readings.sessionRateDeltaText());
        // Here the colour depends on the limits' own pace test, while the weekly and model cards
        // take theirs from the account.
        card.rateColor =
            limits->isWithinPace(now) ? QStringLiteral("green") : QStringLiteral("red");
        card.dangerLevel = static_cast<qint64>(account.dangerLevel());
        if (forecastsOn) {
            // The forecast field stays unset when forecasts are off.
            card.forecast = cardForecast(context.preferences, session->sessionPace(now));
        }
        cards.append(card);
    }
    if (const std::optional<UsageWindow> weekly = limits->weeklyWindow()) {
        WidgetLimitCard card =
            windowCard(*weekly, QStringLiteral("weeklyLimit"), QStringLiteral("Weekly Limit"),
                       QStringLiteral("calendar"), kWeekLength, now);
        card.rateDeltaText = claudeNonEmpty(readings.weeklyRateDeltaText());
        card.rateColor = colorName(account.weeklyRateColor());
        // Work-hours pacing shapes the weekly share, so it comes from the window's own pace.
        const core::UsagePace pace = weekly->weeklyPace(now);
        // Overwrites the plain elapsed share that windowCard has already set, so it must come
        // after that call.
        card.elapsedPercent = pace.elapsedPercent;
        if (forecastsOn) {
            // The account's forecast pace is preferred, and the window's own pace stands in when
            // there is none.
            card.forecast =
                cardForecast(context.preferences, account.weekForecastPace(now).value_or(pace));
        }
        cards.append(card);
    }
    if (limits->spend) {
        // Spend data may exist without yielding a limit, and then no card is added.
        if (const auto spend =
                providers::claude::ClaudeSpendLimit::fromSpend(*limits->spend, now)) {
            cards.append(spendCard(*spend, now));
        }
    }
    const std::optional<UsageWindow>& sonnet = limits->seven_day_sonnet;
    // Shown unless the preference turns it off. The window is tested for presence before hasData
    // is called on it.
    if (boolPreference(context.preferences, kShowSonnetKey, true) && sonnet && sonnet->hasData()) {
        WidgetLimitCard card =
            windowCard(*sonnet, QStringLiteral("weeklySonnet"), QStringLiteral("Weekly Sonnet"),
                       QStringLiteral("text.alignleft"), kWeekLength, now);
        card.rateDeltaText = claudeNonEmpty(readings.sonnetRateDeltaText());
        card.rateColor = colorName(account.sonnetRateColor());
        cards.append(card);
    }
    const std::optional<UsageWindow> fable = limits->fableWindow();
    if (fable && fable->hasData()) {
        WidgetLimitCard card =
            windowCard(*fable, QStringLiteral("weeklyFable"), QStringLiteral("Weekly Fable"),
                       QStringLiteral("book.closed"), kWeekLength, now);
        card.rateDeltaText = claudeNonEmpty(readings.fableRateDeltaText());
        card.rateColor = colorName(account.fableRateColor());
        // Of all the cards here, this is the one that carries a note.
        card.noteText = limits->weeklyShareText(now);
        cards.append(card);
    }
    const std::optional<UsageWindow>& opus = limits->seven_day_opus;
    // Needs some use and a reset that has not passed; a window with no reset time qualifies. At 0
    // percent, or once the reset is behind `now`, there is no card. It also gets no rate text or
    // colour.
    if (opus && opus->rawUtilization() > 0.0 &&
        (!opus->parsedResetsAtDate() || *opus->parsedResetsAtDate() > now)) {
        cards.append(windowCard(*opus, QStringLiteral("weeklyOpus"), QStringLiteral("Weekly Opus"),
                                QStringLiteral("sparkles"), kWeekLength, now));
    }
    return cards;
}

} // namespace quillmere::widgets::publisher::CompanionCards
