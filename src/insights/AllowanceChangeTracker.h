#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere::base {
class Calendar;
}

namespace quillmere::insights {

// How much API-equivalent cost (dollars) one point of the weekly window covered, measured week
// by week from this computer's logs. A plain value kept as JSON in the preferences.
struct AllowanceChangeTracker {
    // The week being measured.
    struct Week {
        base::Instant resetAt;     // the latest reported for this week
        double startPercent = 0.0; // 0…100
        double startCost = 0.0;
        double percent = 0.0; // 0…100
        double cost = 0.0;

        bool operator==(const Week&) const = default;
    };

    // The current week's cost per point is at least a quarter below the last good week's.
    struct Notice {
        double drop = 0.0; // 1 − current ÷ previous cost per point
        base::Instant resetAt;

        bool operator==(const Notice&) const = default;
    };

    std::optional<Week> week;
    std::optional<double> previousCostPerPoint;
    std::optional<base::Instant> notifiedResetAt;
    std::optional<QString> prices;     // price-table stamp; a change discards the measurements
    double costCounter = 0.0;          // running total on this computer; only grows
    std::optional<QString> counterDay; // "2026-3-7"
    double counterToday = 0.0;

    bool operator==(const AllowanceChangeTracker&) const = default;

    // Feeds the day's cost figure, which restarts every day, into the running total. Negative
    // and non-finite figures are ignored.
    void recordDailyCost(double value, base::Instant date, const base::Calendar& calendar);
    // One weekly reading: the week bookkeeping and the judgement. The notice is returned
    // whether or not the caller posts it; nothing here marks it delivered.
    std::optional<Notice> recordWeek(std::optional<base::Instant> resetAt, double percent,
                                     base::Instant now);

    // Times as seconds since 2001. nullopt when a value cannot be written (not finite).
    std::optional<QJsonObject> toJson() const;
    // nullopt when "costCounter" or "counterToday" is missing or any key has the wrong type.
    static std::optional<AllowanceChangeTracker> fromJson(const QJsonObject& json);
};

} // namespace quillmere::insights
