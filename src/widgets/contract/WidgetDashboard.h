#pragma once

#include "base/Instant.h"
#include "widgets/contract/WidgetCardExtras.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillmere::widgets {

class ContractWriter;

// The Full Dashboard picture of one tool account, with its usage cards, a month of daily peaks
// and token totals. Plain values, compared and hashed field by field; strict decoding.

// One limit card of a dashboard.
struct WidgetUsageCard {
    QString title;
    QString icon; // a symbol name such as "clock"
    double usedPercent = 0.0;
    QString resetText;
    std::optional<QString> rateDeltaText;
    bool overRate = false;
    std::optional<QString> burnRateETA;
    qint64 dangerLevel = -1; // 0 to 3; -1 when the card carries no level of its own
    bool isIdle = false;
    std::optional<base::Instant> resetAt;

    bool operator==(const WidgetUsageCard&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetUsageCard> fromJson(const QJsonObject& json);
};

// One day of a tool account's limit usage.
struct WidgetDailyEntry {
    QString date; // yyyy-MM-dd
    double peakPercent = 0.0;
    qint64 sessionCount = 0;
    double totalUsage = 0.0;

    bool operator==(const WidgetDailyEntry&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetDailyEntry> fromJson(const QJsonObject& json);
};

// Token and cost totals for today and this month.
struct WidgetTokenSummary {
    qint64 todayInput = 0;
    qint64 todayOutput = 0;
    qint64 todayCache = 0;
    double todayCost = 0.0;
    qint64 monthInput = 0;
    qint64 monthOutput = 0;
    qint64 monthCache = 0;
    double monthCost = 0.0;
    std::optional<QString> model;
    QMap<QString, qint64> modelBreakdown; // tokens per model; may be empty

    bool operator==(const WidgetTokenSummary&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetTokenSummary> fromJson(const QJsonObject& json);
};

struct WidgetDashboard {
    QString subscriptionType;
    QList<WidgetUsageCard> cards;
    QList<WidgetDailyEntry> daily; // required even when empty
    std::optional<WidgetTokenSummary> tokens;
    std::optional<base::Instant> lastUpdated;
    std::optional<base::Instant> nextRefreshAt;
    std::optional<base::Instant> lastActivityAt;
    bool isRateLimited = false;
    std::optional<QString> relayedFrom;
    std::optional<WidgetCardExtras> extras; // only in the mirror's copy
    std::optional<QString> planID;
    std::optional<QString> planTier;

    bool operator==(const WidgetDashboard&) const = default;
    void write(ContractWriter& writer) const;
    static std::optional<WidgetDashboard> fromJson(const QJsonObject& json);
};

size_t qHash(const WidgetUsageCard& card, size_t seed = 0);
size_t qHash(const WidgetDailyEntry& entry, size_t seed = 0);
size_t qHash(const WidgetTokenSummary& summary, size_t seed = 0);
size_t qHash(const WidgetDashboard& dashboard, size_t seed = 0);

} // namespace quillmere::widgets
