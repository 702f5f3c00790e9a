#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace quillmere::widgets {

class ContractWriter;

// The automation summary of a Claude Code account over one period: automated against
// hand-started use, in US dollars at API prices. Plain values; strict decoding.

// One calendar day of the period.
struct WidgetAutomationDay {
    base::Instant date; // start of the day
    double automated = 0.0;
    double human = 0.0;
    bool isFuture = false;

    bool operator==(const WidgetAutomationDay&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetAutomationDay> fromJson(const QJsonObject& json);
};

// One automation; `costByDay` pairs with the summary's `days` by position.
struct WidgetAutomationRow {
    QString key;
    QString label;
    double cost = 0.0;
    qint64 runs = 0;
    std::vector<double> costByDay;

    bool operator==(const WidgetAutomationRow&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetAutomationRow> fromJson(const QJsonObject& json);
};

struct WidgetAutomation {
    double automatedCost = 0.0;
    double humanCost = 0.0;
    qint64 automatedSessions = 0;
    qint64 humanSessions = 0;
    double elapsedDays = 0.0;
    QList<WidgetAutomationDay> days;
    QList<WidgetAutomationRow> top; // costliest first
    double otherCost = 0.0;
    qint64 otherCount = 0;
    std::optional<double> weeklyUsedPercent;
    QString periodLabel; // "This week" or "Last 7 days"

    bool operator==(const WidgetAutomation&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetAutomation> fromJson(const QJsonObject& json);
};
size_t qHash(const WidgetAutomationDay& day, size_t seed = 0);
size_t qHash(const WidgetAutomationRow& row, size_t seed = 0);
size_t qHash(const WidgetAutomation& automation, size_t seed = 0);

} // namespace quillmere::widgets
