#pragma once

#include "base/Instant.h"

#include <QtGlobal>

#include <optional>

namespace quillmere::insights {

// The end-of-week forecast of a seven-day window: the percent used at the window's end with the
// low and high edges of its band, and when it reaches 100 %.
struct WeekForecast {
    base::Instant windowStart;
    double end = 0.0;
    double low = 0.0;
    double high = 0.0;
    std::optional<base::Instant> limitAt; // absent when the forecast stays below the limit
    qint64 weeksReplayed = 0;
    qint64 weeksHitting = 0;

    bool operator==(const WeekForecast&) const = default;
};

} // namespace quillmere::insights
