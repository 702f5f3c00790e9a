// The phone cards of a tool described only by its provider snapshot.
#include "core/MenuBarDangerLevel.h"
#include "core/MeterPace.h"
#include "core/ProviderMeter.h"
#include "core/ProviderUsageSnapshot.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ToolID.h"
#include "core/UsageHistory.h"
#include "forecast/UsageVsUsual.h"
#include "widgets/publisher/companion/CompanionCards.h"

namespace quillmere::widgets::publisher::CompanionCards {

namespace {

using core::ProviderMeter;

QString meterResetText(const ProviderMeter& meter, core::ToolID tool, base::Instant now)
{
    if (std::optional<QString> countdown = meter.resetCountdownText(now)) {
        return *countdown;
    }
    // Muse Code opens its session window with the first request.
    if (tool == core::ToolID::MuseCode && meter.id == QStringLiteral("session") &&
        meter.used == 0.0) {
        return QStringLiteral("Not started");
    }
    return QStringLiteral("Unknown");
}

WidgetLimitCard meterCard(const core::ProviderUsageViewModel& vm, const ProviderMeter& meter,
                          core::ToolID tool, bool forecastsOn, const CardContext& context)
{
    namespace pace = core::pace;
    const base::Instant now = context.now;
    const core::WorkSecondsCounter workSeconds = vm.workSeconds();
    const std::optional<core::MeterPace> plain = pace::meterPace(meter, now, workSeconds);
    // The weekly meter's pace carries the usual week's forecast as its outlook.
    const std::optional<core::MeterPace> paced = vm.pace(meter, now);

    WidgetLimitCard card;
    card.id = QStringLiteral("meter.") + meter.id;
    card.title = meter.label;
    card.icon = symbolName(meter.label);
    card.usedPercent = pace::clampPercent(meter.used);
    card.resetText = meterResetText(meter, tool, now);
    card.resetAt = meter.resetAt;
    if (plain) {
        card.rateDeltaText = pace::percentDeltaText(*plain);
    }
    if (paced) {
        card.rateColor = paced->elapsedPercent < paced->usedPercent ? QStringLiteral("orange")
                                                                    : QStringLiteral("green");
        card.elapsedPercent = paced->elapsedPercent;
        if (forecastsOn) {
            card.forecast = cardForecast(context.preferences, *paced);
        }
    }
    card.burnRateETA = pace::paceNote(meter, now, workSeconds);
    card.dangerLevel = static_cast<qint64>(
        pace::paceLevel(meter, now, workSeconds).value_or(pace::gradePercent(meter.used)));
    card.detailText = meter.text;
    card.regenerates = meter.regenerates.value_or(false);
    return card;
}

} // namespace

WidgetCardExtras providerExtras(const core::ProviderUsageViewModel& vm, core::ToolID tool,
                                const CardContext& context)
{
    const bool forecastsOn = forecastEnabled(context.preferences, {});
    QList<WidgetLimitCard> cards;
    QList<QString> standardIDs;
    for (const ProviderMeter& meter : vm.snapshot().meters) {
        if (meter.kind == ProviderMeter::Kind::Percent) {
            cards.append(meterCard(vm, meter, tool, forecastsOn, context));
            standardIDs.append(cards.last().id);
        }
    }
    // Each meter card's id stands in the order, so a meter card the user moved or hid in the
    // popover is moved or hidden here too. "details" keeps its place though no card is made
    // for it yet.
    standardIDs << QStringLiteral("details") << QStringLiteral("usageRate")
                << QStringLiteral("weekVsUsual") << QStringLiteral("dailyUsage");
    const bool rateDrawn = core::isRateChartDue(vm.rateHistory(), context.now);

    WidgetCardExtras extras;
    extras.cardOrder = cardOrder(context.preferences, core::toRaw(tool), standardIDs, {});
    extras.resetDisplayMode = resetDisplayMode(context.preferences);
    extras.limits = cards;
    if (rateDrawn) {
        extras.usageRateLabel = vm.rateHistoryLabel();
    }
    extras.daily = dailyColumns(vm.dailyUsageHistory(), true, context);
    return dropUsageRate(usualExtras(std::move(extras), vm.usageVsUsual(context.now)), rateDrawn);
}

} // namespace quillmere::widgets::publisher::CompanionCards
