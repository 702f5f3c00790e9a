// The small decisions every card builder shares.
#include "accounts/FlyoutCard.h"
#include "base/Preferences.h"
#include "ui/popover/PopoverCard.h"
#include "widgets/publisher/companion/CompanionCards.h"

namespace quillmere::widgets::publisher::CompanionCards {

namespace {

const QString kShowForecastKey = QStringLiteral("QM.showForecast");
const QString kResetDisplayModeKey = QStringLiteral("QM.resetDisplayMode");
const QString kCardLayoutPrefix = QStringLiteral("QM.popoverCards.");
const QString kUsageRate = QStringLiteral("usageRate");

} // namespace

bool boolPreference(const base::Preferences& preferences, const QString& key, bool fallback)
{
    return preferences.boolValue(key).value_or(fallback);
}

bool forecastEnabled(const base::Preferences& preferences,
                     const QSet<accounts::FlyoutCard>& hiddenKinds)
{
    return boolPreference(preferences, kShowForecastKey, true) &&
           !hiddenKinds.contains(accounts::FlyoutCard::Pace);
}

QList<QString> cardOrder(const base::Preferences& preferences, const QString& toolID,
                         const QList<QString>& standardIDs,
                         const QSet<accounts::FlyoutCard>& hiddenKinds)
{
    using ui::popover::PopoverCard;
    const ui::popover::PopoverCardLayout layout = PopoverCard::parseLayout(
        preferences.string(kCardLayoutPrefix + toolID).value_or(QString()));
    QSet<QString> hidden = layout.hidden;
    for (const accounts::FlyoutCard kind : hiddenKinds) {
        hidden.insert(accounts::toRaw(kind));
    }
    QList<QString> order;
    for (const QString& id : PopoverCard::reconcileLayout(standardIDs, layout.order)) {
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

QString percentText(double value)
{
    const int decimals = value > 0.0 && value < 1.0 ? 2 : 1;
    return QString::number(value, 'f', decimals) + QLatin1Char('%');
}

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
