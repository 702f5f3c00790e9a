#pragma once

#include "base/Instant.h"

#include <QList>

#include <optional>

namespace quillmere::forecast {

// Where a weekly window will stand at its reset, with a low-to-high range and the path there.
// A plain value.
struct WeekForecast {
    // One step of the forecast path: hours since the window's start and percents at that hour.
    struct Point {
        double hours = 0.0;
        double mid = 0.0;
        double low = 0.0;
        double high = 0.0;

        bool operator==(const Point&) const = default;
    };

    base::Instant windowStart; // the reset time minus one week
    double nowHours = 0.0;     // 0 <= nowHours < 168
    double currentPercent = 0.0;
    double end = 0.0; // at least currentPercent; above 100 when the limit would be hit
    double low = 0.0;
    double high = 0.0;
    QList<Point> path;                    // from nowHours to 168
    std::optional<base::Instant> limitAt; // when the central path reaches 100 %
    int weeksReplayed = 0;
    int weeksHitting = 0;
    std::optional<base::Instant> typicalLimitAt;
    double intensity = 1.0;
    bool rangeIsMeasured = false; // the range comes from back-tests, not the replay spread

    bool operator==(const WeekForecast&) const = default;
};

} // namespace quillmere::forecast
