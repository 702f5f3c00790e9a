#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace quillmere::widgets {

class ContractWriter;

// The daily usage chart: one column per calendar day from `firstDay` through today, with the
// window's early resets. Plain values; strict decoding.

// One early reset of the window; the figures are copied unrounded.
struct WidgetDailyReset {
    base::Instant detectedAt;
    double previousPercent = 0.0;
    double newPercent = 0.0;
    double bankedPercent = 0.0;

    bool operator==(const WidgetDailyReset&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetDailyReset> fromJson(const QJsonObject& json);
};

struct WidgetDailyColumns {
    QString firstDay; // yyyy-MM-dd
    std::vector<double> totals;
    QList<qint64> sessions;
    std::optional<QList<qint64>> recovered; // column indices, ascending
    std::optional<bool> extended;           // the publisher writes true; readers accept it absent
    std::optional<bool> weekStartsOnMonday;
    std::optional<QList<QString>> mergedFrom;
    std::optional<QList<WidgetDailyReset>> resets; // latest detection first, at most 5

    bool operator==(const WidgetDailyColumns&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetDailyColumns> fromJson(const QJsonObject& json);
};
size_t qHash(const WidgetDailyReset& reset, size_t seed = 0);
size_t qHash(const WidgetDailyColumns& columns, size_t seed = 0);

} // namespace quillmere::widgets
