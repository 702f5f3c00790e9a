#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::widgets {

class ContractWriter;

// The largest coding sessions of today, the last seven days and all time, at most 5 per list,
// largest first. Plain values; strict decoding.

// One session.
struct WidgetSessionRow {
    std::optional<QString> title; // first 80 characters
    std::optional<QString> project;
    std::optional<QString> device;
    base::Instant start;
    base::Instant end;
    double cost = 0.0; // US dollars
    qint64 tokens = 0;

    bool operator==(const WidgetSessionRow&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetSessionRow> fromJson(const QJsonObject& json);
};

struct WidgetTopSessions {
    QList<WidgetSessionRow> today;
    QList<WidgetSessionRow> todayWhole;
    QList<WidgetSessionRow> week;
    QList<WidgetSessionRow> weekWhole;
    QList<WidgetSessionRow> all;
    std::optional<double> usual; // median session cost

    bool operator==(const WidgetTopSessions&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetTopSessions> fromJson(const QJsonObject& json);
};
size_t qHash(const WidgetSessionRow& row, size_t seed = 0);
size_t qHash(const WidgetTopSessions& sessions, size_t seed = 0);

} // namespace quillmere::widgets
