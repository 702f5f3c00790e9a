#pragma once

#include "core/MenuBarDangerLevel.h"
#include "core/UsagePace.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::core {

// One limit row of a home overview card. A row without a level is coloured by the percent ladder.
struct OverviewWindowRow {
    QString id;
    QString label;
    double percent = 0.0; // used, as read
    std::optional<QString> amount;
    std::optional<MenuBarDangerLevel> level;

    bool operator==(const OverviewWindowRow&) const = default;
};

// A single label and value shown on a home overview card instead of rows.
struct OverviewValueRow {
    QString label;
    QString value;
    std::optional<QString> note; // what the value leaves out ("Leaves out items in EUR")

    bool operator==(const OverviewValueRow&) const = default;
};

// What a tool with limit windows of its own puts on its home overview card: its rows, the
// countdown shown under them and the pace its forecast is drawn from, or the value line shown
// instead of rows. A plain value.
struct OverviewLimits {
    QList<OverviewWindowRow> windows;
    std::optional<QString> resetText;
    std::optional<UsagePace> forecast;
    std::optional<OverviewValueRow> value;

    bool operator==(const OverviewLimits&) const = default;
};

} // namespace quillmere::core
