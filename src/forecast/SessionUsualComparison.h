#pragma once

#include "base/Instant.h"

#include <QList>

#include <optional>
#include <vector>

namespace quillmere::base {
class Calendar;
}

namespace quillmere::forecast {

struct SessionCurveReading;

// Today's five-hour session window beside the usual day, by time of day. A snapshot value
// built on demand and never stored.
struct SessionUsualComparison {
    struct Point {
        double hours = 0.0; // time of day, 0 to just under 24
        double percent = 0.0;

        bool operator==(const Point&) const = default;
    };

    base::Instant dayStart;
    double nowHours = 0.0;
    double currentPercent = 0.0;              // 0 when no window is running
    QList<Point> today;                       // today's readings, then now
    std::vector<std::optional<double>> usual; // 25 entries: the usual fill at 0 ... 24 o'clock
    int daysAveraged = 0;
    std::optional<double> averageWindowPercent; // absent when fewer than 3 windows ended
    int windowsAveraged = 0;

    bool operator==(const SessionUsualComparison&) const = default;

    // REQUIRES: `usual` has 25 entries.
    std::optional<double> usualPercent(double hours) const;
    std::optional<double> todayPercent(double hours) const;

    // See SessionCurveHistory::usualComparison.
    static std::optional<SessionUsualComparison> build(const QList<SessionCurveReading>& readings,
                                                       std::optional<base::Instant> currentResetAt,
                                                       double currentPercent, base::Instant now,
                                                       const base::Calendar& calendar);
};

} // namespace quillmere::forecast
