#pragma once

#include "base/Instant.h"
#include "forecast/MovementGrid.h"
#include "forecast/WeekForecastLog.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace quillmere::base {
class Calendar;
}
namespace quillmere::history {
struct DailyUsageEntry;
}

namespace quillmere::forecast {

struct WeeklyUsualComparison;

// One reading of a weekly window.
struct WeeklyCurveReading {
    base::Instant timestamp;
    double percent = 0.0; // 0 to 100 when recorded
    base::Instant resetAt;

    bool operator==(const WeeklyCurveReading&) const = default;
};

// One account's weekly-window readings over the last 63 days (at most one an hour per window)
// and its forecast log. A value held and changed by its owner on the main thread; its files
// ("weekly-curve-<key>.json" and the log's) are read and written synchronously.
struct WeeklyCurveHistory {
    QList<WeeklyCurveReading> readings; // ascending by timestamp, at most 1800
    WeekForecastLog forecastLog;
    QString persistenceKey;

    // Loads the log and the readings of `key`, dropping readings older than 63 days at `now`.
    WeeklyCurveHistory(const QString& key, base::Instant now);

    bool operator==(const WeeklyCurveHistory&) const = default;

    // Takes a reading; bad or too-frequent readings are dropped silently.
    void record(double percent, std::optional<base::Instant> resetAt, base::Instant now);
    void save() const;
    // The readings of `key`; an undecodable file is deleted and gives an empty list.
    static QList<WeeklyCurveReading> load(const QString& key, base::Instant now);
    static QString filePath(const QString& key);

    // Hourly gains of the 16 weeks before the window starting at `windowStart` and of that
    // window up to `now`. REQUIRES: windowStart <= now.
    MovementGrid movementGrid(const QList<history::DailyUsageEntry>& daily,
                              base::Instant windowStart, base::Instant now,
                              const base::Calendar& calendar) const;
    // The most each of `count` weeks from `origin` can plausibly have gained.
    static std::vector<double> weekCaps(const QList<history::DailyUsageEntry>& daily,
                                        base::Instant origin, int count);

    // This week against the usual week, with its forecast; absent when there is too little
    // history or the inputs make no sense.
    std::optional<WeeklyUsualComparison>
    usualComparison(const QList<history::DailyUsageEntry>& daily,
                    std::optional<base::Instant> resetAt, base::Instant now,
                    const base::Calendar& calendar, double currentPercent) const;
};

} // namespace quillmere::forecast
