#pragma once

#include "base/Instant.h"
#include "core/ProviderMeter.h"
#include "ui/kit/UsageCard.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::core {
class ProviderUsageViewModel;
}

namespace quillmere::ui {

// One card of a generic tool's stack. `id` is stored in the user's card layout, so the ids
// ("meter." + meter id, "details", "usageRate", "weekVsUsage", "dailyUsage") never change.
struct GenericProviderCard {
    QString id;
    QString title;
    QString icon;                             // symbol name
    std::optional<core::ProviderMeter> meter; // meter cards only

    bool operator==(const GenericProviderCard&) const = default;
};

// The cards of the view model's current reading, in order: one per percent meter, then
// "details" (non-percent meters and the plan), "usageRate" when the pace history has something
// to show, "weekVsUsage" when there is a usual-week comparison, and "dailyUsage".
QList<GenericProviderCard> genericProviderCards(const core::ProviderUsageViewModel& model,
                                                base::Instant now);

// What a meter card's bar shows.
kit::UsageCardContent meterCardContent(const core::ProviderUsageViewModel& model,
                                       const core::ProviderMeter& meter, base::Instant now,
                                       bool showsForecast, const QColor& accent);

// The symbol of a meter card from its label: session, week, day or a gauge.
QString meterSymbolName(const QString& label);

} // namespace quillmere::ui
