// The small decisions every card builder shares.
#include "accounts/FlyoutCard.h"
#include "base/Preferences.h"
#include "core/PopoverCard.h"
#include "core/UsagePace.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "widgets/publisher/BoolPreference.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace quillmere::widgets::publisher::CompanionCards {

namespace {

const QString kShowForecastKey = QStringLiteral("QM.showForecast");
const QString kResetDisplayModeKey = QStringLiteral("QM.resetDisplayMode");
// The tool's raw id is appended, so each tool has its own stored layout.
const QString kCardLayoutPrefix = QStringLiteral("QM.popoverCards.");
// Has to equal the id the builders put in their standard lists, or dropUsageRate() would leave the
// card in the order.
const QString kUsageRate = QStringLiteral("usageRate");
const QString kShowRemainingKey = QStringLiteral("QM.showRemainingPercentage");
// Below this share of the window a plain pace projects nothing yet.
constexpr double kForecastStartsAt = 10.0;
// The generic tools' popover stores the usual card as "weekVsUsage"; their extras call it
// "weekVsUsual".
const QString kPopoverWeekVsUsual = QStringLiteral("weekVsUsage");
const QString kWeekVsUsual = QStringLiteral("weekVsUsual");

// A stored layout read in the extras' names: the place and the hiding the user gave the usual
// card in the popover hold for it here too.
void readInExtrasNames(core::PopoverCardLayout& layout)
{
    // With both names stored, the old one is dropped and the new one keeps its place, since a
    // rename would list the card twice: weekVsUsage, details, weekVsUsual becomes details,
    // weekVsUsual. With the old name alone, the new one takes over its place.
    const qsizetype stored = layout.order.indexOf(kPopoverWeekVsUsual);
    if (stored >= 0) {
        if (layout.order.contains(kWeekVsUsual)) {
            layout.order.removeAt(stored);
        } else {
            layout.order[stored] = kWeekVsUsual;
        }
    }
    // remove() tells whether the old name was in the set, so a card that was not hidden does not
    // become so.
    if (layout.hidden.remove(kPopoverWeekVsUsual)) {
        layout.hidden.insert(kWeekVsUsual);
    }
}

} // namespace

// The preference counts as on until the user sets it. A hidden Pace card turns forecasts off
// whatever the preference says.
bool forecastEnabled(const base::Preferences& preferences,
                     const QSet<accounts::FlyoutCard>& hiddenKinds)
{
    return boolPreference(preferences, kShowForecastKey, true) &&
           !hiddenKinds.contains(accounts::FlyoutCard::Pace);
}

// Returns the ids of the cards to draw, in the user's order. A card is hidden if either the stored
// layout or the caller's hiddenKinds says so.
QList<QString> cardOrder(const base::Preferences& preferences, const QString& toolID,
                         const QList<QString>& standardIDs,
                         const QSet<accounts::FlyoutCard>& hiddenKinds)
{
    using core::PopoverCard;
    // A tool without a stored layout is parsed from an empty string, so this one path serves both
    // cases.
    core::PopoverCardLayout layout = PopoverCard::parseLayout(
        preferences.string(kCardLayoutPrefix + toolID).value_or(QString()));
    readInExtrasNames(layout);
    QSet<QString> hidden = layout.hidden;
    for (const accounts::FlyoutCard kind : hiddenKinds) {
        hidden.insert(accounts::toRaw(kind));
    }
    QList<QString> order;
    for (const QString& id : PopoverCard::reconcileLayout(standardIDs, layout.order)) {
        // Drops ids that this tool's extras don't offer as well as the hidden ones. The list can
        // end up empty when the user hid everything.
        if (standardIDs.contains(id) && !hidden.contains(id)) {
            order.append(id);
        }
    }
    return order;
}

QString resetDisplayMode(const base::Preferences& preferences)
{
    return preferences.string(kResetDisplayModeKey).value_or(QStringLiteral("both"));
}

// Call it after cardOrder is set: it takes the rate card out of the order and clears its label, so
// that no empty place is left for a chart that isn't drawn. With rateDrawn the extras pass through
// unchanged.
WidgetCardExtras dropUsageRate(WidgetCardExtras extras, bool rateDrawn)
{
    if (rateDrawn) {
        return extras;
    }
    extras.usageRateLabel.reset();
    if (extras.cardOrder) {
        extras.cardOrder->removeAll(kUsageRate);
    }
    return extras;
}

// An outlook on the pace takes precedence over the plain projection, which extends the use so far
// evenly to the end of the window.
WidgetCardForecast cardForecast(const base::Preferences& preferences, const core::UsagePace& pace)
{
    using core::UsagePaceStatus;
    const bool showRemaining = boolPreference(preferences, kShowRemainingKey, false);
    const UsagePaceStatus status = pace.status();
    WidgetCardForecast forecast;
    forecast.line = pace.forecastText(showRemaining);
    if (pace.outlook) {
        // Use already counted can't be undone, so the projection is kept from falling below it: an
        // outlook of 35 with 40 used gives 40.
        forecast.projectedPercent = std::max(pace.outlook->end, pace.usedPercent);
    } else {
        const double elapsed = pace.elapsedPercent;
        // The waiting line is left out at exactly 0 elapsed, and when the limit is already
        // reached, where there is nothing left to wait for.
        if (elapsed > 0.0 && elapsed < kForecastStartsAt &&
            status != UsagePaceStatus::LimitReached) {
            forecast.pendingLine = QStringLiteral("Forecast starts once %1% through the window")
                                       .arg(static_cast<int>(kForecastStartsAt));
        }
        if (elapsed >= kForecastStartsAt) {
            // 30 percent used at 40 percent elapsed projects to 30 / 40 * 100 = 75. The result is
            // not capped, so 60 used at 40 elapsed gives 150.
            forecast.projectedPercent =
                pace.usedPercent > 0.0 ? pace.usedPercent / elapsed * 100.0 : 0.0;
        }
    }
    forecast.willExceed = status == UsagePaceStatus::ProjectedToHit;
    forecast.isUnder = status == UsagePaceStatus::Moderate || status == UsagePaceStatus::Low;
    forecast.elapsedPercent = pace.elapsedPercent;
    return forecast;
}

// QColor compares its colour model and alpha too, so a similar shade or a translucent one yields
// no name.
std::optional<QString> colorName(const QColor& color)
{
    // The standard colours the view models hand out, tested in this order.
    static const std::array<std::pair<QColor, const char*>, 4> kNames{{
        {QColor(52, 199, 89), "green"},
        {QColor(255, 149, 0), "orange"},
        {QColor(255, 59, 48), "red"},
        {QColor(142, 142, 147), "gray"},
    }};
    for (const auto& [standard, name] : kNames) {
        if (color == standard) {
            return QString::fromLatin1(name);
        }
    }
    return std::nullopt;
}

QString deviceScopeLabel(const providers::claude::ClaudeTokenSync::Scope& scope,
                         const RemoteDevices& devices)
{
    return providers::claude::ClaudeTokenSync::scopeTitle(scope, devices);
}

QString percentText(double value)
{
    // Small shares get a second decimal so they don't shrink to nothing: 0.04 reads "0.04%" and
    // not "0.0%". Zero itself reads "0.0%", and 12.34 reads "12.3%".
    const int decimals = value > 0.0 && value < 1.0 ? 2 : 1;
    return QString::number(value, 'f', decimals) + QLatin1Char('%');
}

// Counts whole days of 86400 seconds. 3.9 days into a 30-day cycle reads "3d elapsed" and "/ 30d".
// A start in the future counts as 0 elapsed, and a cycle shorter than a day has length 1.
WidgetInfoRow cycleRow(base::Instant start, base::Instant end, base::Instant now)
{
    constexpr double kDay = 86400.0;
    const double elapsed = std::max(std::floor((now - start) / kDay), 0.0);
    const double length = std::max(std::floor((end - start) / kDay), 1.0);
    return {QStringLiteral("Cycle"), QString::number(qint64(elapsed)) + QStringLiteral("d elapsed"),
            QStringLiteral("/ ") + QString::number(qint64(length)) + QStringLiteral("d"), false};
}

// The first match wins, so the order of the tests matters: "Weekday" gets the calendar because
// "week" is tested before "day". A label without any of these words gets the gauge.
QString symbolName(const QString& meterLabel)
{
    const QString label = meterLabel.toLower();
    if (label.contains(u"session")) {
        return QStringLiteral("clock");
    }
    if (label.contains(u"week")) {
        return QStringLiteral("calendar");
    }
    if (label.contains(u"daily") || label.contains(u"day")) {
        return QStringLiteral("sun.max");
    }
    return QStringLiteral("gauge.with.dots.needle.bottom.50percent");
}

} // namespace quillmere::widgets::publisher::CompanionCards
