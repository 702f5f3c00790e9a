#pragma once

#include "base/Instant.h"
#include "forecast/WeekForecast.h"

#include <QList>

#include <optional>
#include <vector>

namespace quillmere::base {
class Calendar;
}
namespace quillmere::history {
struct DailyUsageEntry;
}

namespace quillmere::forecast {

struct WeeklyCurveHistory;

// This week of one account's weekly window against its usual week, with the forecast. A
// snapshot value built on demand and never stored.
struct WeeklyUsualComparison {
    struct Point {
        double hours = 0.0; // since windowStart
        double percent = 0.0;

        bool operator==(const Point&) const = default;
    };

    struct BusiestDay {
        base::Instant sample; // inside the weekday: the middle of its last hour in the window
        double ratio = 0.0;   // its usual gain over the average day's, at least 1.3

        bool operator==(const BusiestDay&) const = default;
    };

    base::Instant windowStart;
    double nowHours = 0.0;
    double currentPercent = 0.0;
    QList<Point> thisWeek;     // from {0, 0} to {nowHours, currentPercent}
    std::vector<double> usual; // 169 cumulative percents, by hour 0 ... 168
    int weeksAveraged = 0;     // 1 to 4
    std::optional<BusiestDay> busiestDay;
    std::optional<WeekForecast> forecast;
    bool projects = true; // whether the forecast may be drawn

    bool operator==(const WeeklyUsualComparison&) const = default;

    double usualAt(double hours) const;
    std::optional<double> thisWeekAt(double hours) const;
    // When the rest of the week, run as usual from now, reaches 100 %; on a whole hour.
    std::optional<base::Instant> usualLimitAt() const;

    // See WeeklyCurveHistory::usualComparison.
    static std::optional<WeeklyUsualComparison>
    build(const WeeklyCurveHistory& history, const QList<history::DailyUsageEntry>& daily,
          std::optional<base::Instant> resetAt, base::Instant now, const base::Calendar& calendar,
          double currentPercent);
};

} // namespace quillmere::forecast
