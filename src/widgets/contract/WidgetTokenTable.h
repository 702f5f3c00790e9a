#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillmere::widgets {

class ContractWriter;

// Token counts and cost by period for one tool account. Plain values; strict decoding.

// Token counts of one period.
struct WidgetTokenPeriod {
    qint64 input = 0;
    qint64 output = 0;
    qint64 cache = 0;
    double cost = 0.0; // US dollars

    bool operator==(const WidgetTokenPeriod&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetTokenPeriod> fromJson(const QJsonObject& json);
};

struct WidgetTokenTable {
    WidgetTokenPeriod today;
    std::optional<WidgetTokenPeriod> last7;
    WidgetTokenPeriod month;
    std::optional<WidgetTokenPeriod> last30;
    std::optional<QString> model;
    QMap<QString, qint64> modelBreakdown; // compared as a map; may be empty
    std::optional<QString>
        scopeLabel; // "All computers", "This computer" or a computer's short name

    bool operator==(const WidgetTokenTable&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetTokenTable> fromJson(const QJsonObject& json);
};
size_t qHash(const WidgetTokenPeriod& period, size_t seed = 0);
size_t qHash(const WidgetTokenTable& table, size_t seed = 0);

} // namespace quillmere::widgets
