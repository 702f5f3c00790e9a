#pragma once

#include "base/Instant.h"
#include "core/ProviderDailyUsagePoint.h"
#include "core/ProviderMeter.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::core {

// The provider-neutral reading of one tool account: meters in the provider's display order,
// the plan, when it was taken, the provider's preferred menu-bar meter and a daily series.
struct ProviderUsageSnapshot {
    std::optional<QString> plan;
    QList<ProviderMeter> meters;
    std::optional<base::Instant> refreshedAt;
    std::optional<QString> menuBarMeterID;
    std::optional<QList<ProviderDailyUsagePoint>> dailyUsage;

    bool operator==(const ProviderUsageSnapshot&) const = default;

    // Instants as seconds since 2001-01-01 (the cache files' coding); absent optionals omitted.
    // nullopt when some number is not finite.
    std::optional<QJsonObject> toJson() const;
    // No partial result: any malformed meter or daily point fails the whole snapshot.
    static std::optional<ProviderUsageSnapshot> fromJson(const QJsonObject& json);
    // The same from document bytes; nullopt for text that is not one JSON object.
    static std::optional<ProviderUsageSnapshot> fromJsonBytes(const QByteArray& bytes);

    // The meter the snapshot offers for the menu bar: the one named by `menuBarMeterID`, else
    // the first percent meter, else the first meter.
    std::optional<ProviderMeter> menuBarMeter() const;
    // The menu-bar meter's used percent when it is a percent meter, else the first percent
    // meter's; clamped to 0...100; 0 without percent meters.
    double primaryPercent() const;
    // Whether a meter or a day holds a figure no server can mean (ProviderMeter::isAbsurdFigure).
    bool hasAbsurdFigures() const;
    // The reading without the figures no server can mean (ProviderMeter::isAbsurdFigure): each
    // meter as ProviderMeter::withoutAbsurdFigures() leaves it, the meters it leaves nothing of
    // and the days whose spend is absurd left out.
    ProviderUsageSnapshot withoutAbsurdFigures() const;
};

} // namespace quillmere::core
