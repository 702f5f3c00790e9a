#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::widgets {

class ContractWriter;

// How full the weekly limit ended in each recently finished week. Plain values; strict
// decoding.

// One finished week.
struct WidgetPastWeek {
    base::Instant endedAt;
    double percent = 0.0; // rounded to one decimal
    std::optional<base::Instant> lastSeen;
    bool isLowerBound = false;
    bool isRebuilt = false;

    bool operator==(const WidgetPastWeek&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetPastWeek> fromJson(const QJsonObject& json);
};

struct WidgetPastWeeks {
    QList<WidgetPastWeek> weeks; // oldest first; may be empty

    bool operator==(const WidgetPastWeeks&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetPastWeeks> fromJson(const QJsonObject& json);
};
size_t qHash(const WidgetPastWeek& week, size_t seed = 0);
size_t qHash(const WidgetPastWeeks& weeks, size_t seed = 0);

} // namespace quillmere::widgets
