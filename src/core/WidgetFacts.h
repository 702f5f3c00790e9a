#pragma once

#include "base/Instant.h"
#include "core/MenuBarSegment.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::widgets {
struct WidgetUsageWindow;
}

namespace quillmere::core {

// What a tool with limit windows of its own tells the widget record of its main account, where
// its rules differ from the provider's generic answers (its usage percent, no reset, no
// forecast, its menu-bar text). Handed out by ToolProvider::widgetFacts(); main thread.
class WidgetFacts {
public:
    virtual ~WidgetFacts() = default;

    // The percent the record leads with.
    virtual double headlinePercent() const = 0;
    // When the window behind the headline resets; nullopt when unknown or already passed.
    virtual std::optional<base::Instant> headlineResetAt(base::Instant now) const = 0;
    // The projected end of the headline period ("→80%", or what is left with
    // `showRemaining`); nullopt without a forecast.
    virtual std::optional<QString> forecastLabel(base::Instant now, bool showRemaining) const = 0;
    // The limit windows, the headline's first; nullopt, never an empty list, when none is known.
    virtual std::optional<QList<widgets::WidgetUsageWindow>>
    usageWindows(base::Instant now) const = 0;
    // Whether the headline figure is a quota percentage.
    virtual bool hasQuotaHeadline() const { return true; }
    // Whether the record may count as connected while the provider has a usable reading: not
    // while nothing was read and the fetches fail, which no surface may show as a live reading
    // of nothing.
    virtual bool hasReading() const { return true; }
    // The menu-bar text and delta the record carries instead of the provider's; nullopt keeps
    // the provider's.
    virtual std::optional<MenuBarSegment> menuBarSegment(const base::Preferences&) const
    {
        return std::nullopt;
    }
};

} // namespace quillmere::core
