/*
 * Turns a tool's usage view model into plain card descriptions, without building a widget. One
 * function decides which cards the current reading offers and in which order; another fills in the
 * bar, texts and colours of a single percent meter's card. Both take their symbol from the same
 * label lookup, so a card's list entry and its body match. The caller passes in the time, and
 * nothing is kept between calls.
 */
#include "ui/popover/GenericProviderCards.h"

#include "base/NumberTexts.h"
#include "core/MeterPace.h"
#include "core/ProviderUsageViewModel.h"
#include "forecast/UsageVsUsual.h"
#include "history/DailyUsageHistory.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/kit/CardStyle.h"

#include <cmath>

namespace quillmere::ui {

QString meterSymbolName(const QString& label)
{
    // The first match wins, so the order ranks the words: "Weekly session" gets the clock, not the
    // calendar.
    const QString lower = label.toLower();
    if (lower.contains(QStringLiteral("session"))) {
        return QStringLiteral("clock");
    }
    if (lower.contains(QStringLiteral("week"))) {
        return QStringLiteral("calendar");
    }
    // "daily" does not contain "day", so both are tested; "day" also catches labels such as
    // "7-day".
    if (lower.contains(QStringLiteral("daily")) || lower.contains(QStringLiteral("day"))) {
        return QStringLiteral("sun.max");
    }
    return QStringLiteral("gauge.with.dots.needle.bottom.50percent");
}

QList<GenericProviderCard> genericProviderCards(const core::ProviderUsageViewModel& model,
                                                base::Instant now)
{
    const core::ProviderUsageSnapshot& snapshot = model.snapshot();
    QList<GenericProviderCard> cards;
    bool hasOtherMeters = false;
    for (const core::ProviderMeter& meter : snapshot.meters) {
        if (meter.kind == core::ProviderMeter::Kind::Percent) {
            cards.append({QStringLiteral("meter.") + meter.id, meter.label,
                          meterSymbolName(meter.label), meter});
        } else {
            // Meters of other kinds get no card of their own; one flag is enough because they
            // share the "details" card.
            hasOtherMeters = true;
        }
    }
    // A plan without any meter gives no card. Two percent meters and a plan give two meter cards
    // and then "details".
    if (!snapshot.meters.isEmpty() && (hasOtherMeters || snapshot.plan)) {
        cards.append({QStringLiteral("details"), QStringLiteral("Details"),
                      QStringLiteral("list.bullet"), std::nullopt});
    }
    const core::UsageHistory& history = model.rateHistory();
    if (core::isRateChartDue(history, now)) {
        cards.append({QStringLiteral("usageRate"), QStringLiteral("Pace"),
                      QStringLiteral("waveform.path.ecg"), std::nullopt});
    }
    if (model.usageVsUsual(now)) {
        cards.append({QStringLiteral("weekVsUsage"), QStringLiteral("Week vs Usual"),
                      QStringLiteral("arrow.left.arrow.right"), std::nullopt});
    }
    const history::DailyUsageHistory& daily = model.dailyUsageHistory();
    if (history::DailyUsageHistory::hasUsage(daily.entries, daily.displayedMeasurement)) {
        cards.append({QStringLiteral("dailyUsage"), QStringLiteral("Daily Usage"),
                      QStringLiteral("chart.bar.fill"), std::nullopt});
    }
    return cards;
}

kit::UsageCardContent meterCardContent(const core::ProviderUsageViewModel& model,
                                       const core::ProviderMeter& meter, base::Instant now,
                                       bool showsForecast, const QColor& accent)
{
    const std::optional<core::MeterPace> pace = model.pace(meter, now);
    kit::UsageCardContent content;
    content.title = meter.label;
    content.icon = meterSymbolName(meter.label);
    // Only the bar takes the clamped percentage; the danger level below grades the raw
    // `meter.used`.
    content.usedPercent = core::pace::clampPercent(meter.used);
    // The card splits its reset text at " at " and " on ": a countdown alone stays whole.
    if (const std::optional<QString> countdown = meter.resetCountdownText(now)) {
        content.resetText = *countdown;
    } else if (model.toolID() == core::ToolID::MuseCode && meter.id == QStringLiteral("session") &&
               meter.used == 0) {
        content.resetText = QStringLiteral("Not started");
    } else {
        content.resetText = QStringLiteral("Unknown");
    }
    if (pace) {
        content.rateDeltaText = core::pace::percentDeltaText(*pace);
        // Usage level with the elapsed time counts as on pace: 50 % used at 50 % elapsed passes
        // true, 51 % used passes false.
        content.rateIndicatorColor = kit::paceColor(pace->elapsedPercent >= pace->usedPercent);
        content.elapsedPercent = pace->elapsedPercent;
        // The elapsed share is set with or without the forecast; the switch holds back only the
        // pace itself.
        if (showsForecast) {
            content.pace = pace;
        }
    }
    // The time-to-limit text and level follow the same work-hours schedule as the pace itself.
    const core::WorkSecondsCounter workSeconds = model.workSeconds();
    content.burnRateETA = core::pace::paceNote(meter, now, workSeconds);
    const std::optional<core::MenuBarDangerLevel> level =
        core::pace::paceLevel(meter, now, workSeconds);
    // Without a pace level the bare percentage is graded. NaN and negative readings are caught
    // first and count as Normal, so they never reach the grading.
    content.dangerLevel =
        level ? *level
              : (std::isnan(meter.used) || meter.used < 0 ? core::MenuBarDangerLevel::Normal
                                                          : core::pace::gradePercent(meter.used));
    content.detailText = meter.text;
    content.accentColor = accent;
    content.regenerates = meter.regenerates.value_or(false);
    return content;
}

} // namespace quillmere::ui
