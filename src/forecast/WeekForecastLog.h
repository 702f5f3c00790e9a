#pragma once

#include "base/Instant.h"
#include "forecast/WeekForecast.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::forecast {

// The end-of-week forecasts made for one account, one at each checkpoint of a window (a
// quarter, half and three quarters of the week gone). A value mutated on the main thread; file
// work is synchronous. File: "week-forecasts-<persistenceKey>.json" in the support folder.
struct WeekForecastLog {
    struct Entry {
        base::Instant resetAt;
        int checkpoint = 0; // 25, 50 or 75
        base::Instant at;
        double currentPercent = 0.0;
        double end = 0.0;
        double low = 0.0;
        double high = 0.0;
        double linear = 0.0; // currentPercent over the elapsed share of the week; not capped
        int weeksHitting = 0;
        int weeksReplayed = 0;

        bool operator==(const Entry&) const = default;
        // std::nullopt when a number is not finite (JSON cannot hold it).
        std::optional<QJsonObject> toJson() const;
        static std::optional<Entry> fromJson(const QJsonObject& json);
    };

    QList<Entry> entries; // oldest first, at most 36
    QString persistenceKey;

    bool operator==(const WeekForecastLog&) const = default;

    // The checkpoint of the week reached at `now` that is not logged yet for this window.
    std::optional<int> dueCheckpoint(std::optional<base::Instant> resetAt, base::Instant now) const;
    // Logs `forecast` when a checkpoint is due and writes the file.
    void record(const std::optional<WeekForecast>& forecast, base::Instant now);
    void save() const;
    // Missing, unreadable or undecodable files give an empty log; the file stays in place.
    static WeekForecastLog load(const QString& persistenceKey);
    static QString filePath(const QString& persistenceKey);
};

} // namespace quillmere::forecast
