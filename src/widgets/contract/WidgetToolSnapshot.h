#pragma once

#include "base/CompactJsonCheck.h"
#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace simdjson::dom {
class object;
}

namespace quillmere::widgets {

class ContractWriter;

// The per-tool records of the widget payload. Plain values, compared and hashed field by field
// (IEEE equality for numbers: NaN never equal, +0 equal to -0). Each decodes strictly with
// fromJson (std::nullopt on any missing required key or wrong type) and encodes through a
// ContractWriter. The simdjson overloads apply the same rules (ContractFastReader) for readers
// that skip the rest of a large payload, as do the overloads over checked text
// (ContractTextReader).

// One limit window of a tool account ("session", "weekly", ...).
struct WidgetUsageWindow {
    QString id;
    QString label;                         // "5h", "Week", "Month", "Day"
    double usedPercent = 0.0;              // may pass 100
    std::optional<base::Instant> resetAt;  // absent when unknown or already passed
    std::optional<double> durationSeconds; // 18000 for five hours

    bool operator==(const WidgetUsageWindow&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetUsageWindow> fromJson(const QJsonObject& json);
    static std::optional<WidgetUsageWindow> fromJson(const simdjson::dom::object& json);
    static std::optional<WidgetUsageWindow> fromJson(const base::json::CheckedObject& json);
};

// One gauge of a tool described by gauges, reduced for display.
struct WidgetMeter {
    QString id;
    QString label;
    QString kind; // "percent", "count", "dollars", "dollarValue" or "text"
    QString valueText;
    std::optional<double> percent;
    std::optional<base::Instant> resetAt;
    bool isHeadline = false;
    std::optional<bool> regenerates;
    std::optional<QString> note;

    // The note where it qualifies a count or an amount ("Leaves out items in EUR"), which is
    // shown wherever the figure is; nullopt for percent and text gauges and an empty note.
    std::optional<QString> figureNote() const;

    bool operator==(const WidgetMeter&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetMeter> fromJson(const QJsonObject& json);
    static std::optional<WidgetMeter> fromJson(const simdjson::dom::object& json);
};

// One day of a tool's spend, requests and tokens.
struct WidgetDailyValue {
    QString day;
    double spendUSD = 0.0;
    qint64 requests = 0;
    qint64 tokens = 0;

    bool operator==(const WidgetDailyValue&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetDailyValue> fromJson(const QJsonObject& json);
    static std::optional<WidgetDailyValue> fromJson(const simdjson::dom::object& json);
};

// One sample of a usage curve.
struct SparklinePoint {
    base::Instant t;
    double v = 0.0; // percent

    bool operator==(const SparklinePoint&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<SparklinePoint> fromJson(const QJsonObject& json);
};

// One tool account as the widgets, the agent tool server and the configuration lists see it.
struct WidgetToolSnapshot {
    QString toolID;                     // a tool identifier such as "claude"
    std::optional<QString> accountSlug; // absent for the tool's main record
    QString displayName;
    QString compactLabel;
    bool isConnected = false;
    double usagePercent = 0.0;
    bool isUnderRate = false;
    std::optional<base::Instant> resetAt;
    qint64 dangerLevel = 0; // 0 idle, 1 normal, 2 caution, 3 alert
    QString menuBarText;
    QString menuBarDelta;
    QString brandHex; // RRGGBB without "#"
    std::optional<QString> forecastLabel;
    std::optional<bool> hasQuotaHeadline; // absent reads as true
    std::optional<double> rankPercent;
    std::optional<QList<WidgetUsageWindow>> windows;
    std::optional<QList<WidgetMeter>> meters;
    std::optional<QList<WidgetDailyValue>> dailyValues;
    // While the figures are an old reading kept after its source failed: when they were read.
    std::optional<base::Instant> cachedReadingAt;

    // The record's identity: toolID, or toolID ":" accountSlug.
    QString id() const;
    // The figure note of the headline gauge, whose value `menuBarText` shows; nullopt without
    // one.
    std::optional<QString> menuBarNote() const;

    bool operator==(const WidgetToolSnapshot&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetToolSnapshot> fromJson(const QJsonObject& json);
    static std::optional<WidgetToolSnapshot> fromJson(const simdjson::dom::object& json);
};

size_t qHash(const WidgetUsageWindow& window, size_t seed = 0);
size_t qHash(const WidgetMeter& meter, size_t seed = 0);
size_t qHash(const WidgetDailyValue& value, size_t seed = 0);
size_t qHash(const SparklinePoint& point, size_t seed = 0);
size_t qHash(const WidgetToolSnapshot& snapshot, size_t seed = 0);

} // namespace quillmere::widgets
