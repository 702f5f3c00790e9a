#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace quillmere::widgets {

class ContractWriter;

// Today's five-hour session window against the usual day. Plain values; strict decoding; no
// length checks (readers accept it only with 25 `usual` entries and equally long today lists).

struct WidgetFiveHourUsual {
    base::Instant dayStart;
    double nowHours = 0.0;
    double currentPercent = 0.0;
    std::vector<double> todayHours;
    std::vector<double> todayPercents;
    QList<std::optional<double>> usual; // index h for h:00; absent entries are written as null
    qint64 daysAveraged = 0;
    std::optional<double> averageWindowPercent;
    qint64 windowsAveraged = 0;

    bool operator==(const WidgetFiveHourUsual&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetFiveHourUsual> fromJson(const QJsonObject& json);
};
size_t qHash(const WidgetFiveHourUsual& usual, size_t seed = 0);

} // namespace quillmere::widgets
