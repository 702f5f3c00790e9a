#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace quillmere::widgets {

class ContractWriter;

// This week's curve of the weekly window against the usual week, with the end-of-week forecast,
// rounded and thinned for transport. Hours count from 0 at `windowStart` to 168. Plain values;
// strict decoding; no length checks (readers check lengths before rebuilding).

// The end-of-week forecast with its low-to-high range and path.
struct WidgetWeekForecast {
    double end = 0.0;
    double low = 0.0;
    double high = 0.0;
    std::optional<base::Instant> limitAt;
    qint64 weeksReplayed = 0;
    qint64 weeksHitting = 0;
    std::optional<base::Instant> typicalLimitAt;
    double intensity = 0.0;
    bool rangeIsMeasured = false;
    std::vector<double> pathHours;
    std::vector<double> pathMid;
    std::vector<double> pathLow;
    std::vector<double> pathHigh;

    bool operator==(const WidgetWeekForecast&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetWeekForecast> fromJson(const QJsonObject& json);
};

struct WidgetWeekVsUsual {
    base::Instant windowStart;
    double nowHours = 0.0;
    double currentPercent = 0.0;
    double usualNow = 0.0;
    double projectedEnd = 0.0;
    std::optional<base::Instant> projectedLimitAt;
    qint64 weeksAveraged = 0;
    std::vector<double> thisWeekHours;
    std::vector<double> thisWeekPercents;
    std::vector<double> usual; // 169 hourly values as published
    std::optional<base::Instant> busiestDay;
    std::optional<double> busiestRatio;
    std::optional<WidgetWeekForecast> forecast;

    bool operator==(const WidgetWeekVsUsual&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetWeekVsUsual> fromJson(const QJsonObject& json);
};
size_t qHash(const WidgetWeekForecast& forecast, size_t seed = 0);
size_t qHash(const WidgetWeekVsUsual& week, size_t seed = 0);

} // namespace quillmere::widgets
