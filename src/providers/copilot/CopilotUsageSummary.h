#pragma once

#include "base/Instant.h"
#include "providers/copilot/CopilotPlanType.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace quillmere::providers::copilot {

// One line of the month's premium-request billing report.
struct CopilotUsageItem {
    QString product;
    QString sku;
    QString model;
    QString unitType;
    double pricePerUnit = 0.0;
    qint64 grossQuantity = 0;
    double grossAmount = 0.0;
    qint64 netQuantity = 0;
    double netAmount = 0.0;

    bool operator==(const CopilotUsageItem&) const = default;

    // nullopt when a number is not finite.
    std::optional<QJsonObject> toJson() const;
    // nullopt when any of the nine keys is missing or of the wrong type.
    static std::optional<CopilotUsageItem> fromJson(const QJsonObject& json);
};

// One model's share of the month, from the billing lines.
struct CopilotModelUsage {
    QString model;
    qint64 requests = 0;
    double cost = 0.0;

    bool operator==(const CopilotModelUsage&) const = default;
};

// The premium requests of one Copilot billing month. A plain value; the derived texts and tests
// read the current time from the caller.
struct CopilotUsageSummary {
    qint64 premiumRequestsUsed = 0;  // never clamped: negative when more remains than allowed
    qint64 premiumRequestsLimit = 0; // 0: unlimited
    double totalCost = 0.0;          // dollars; 0 for a quota reading
    QList<CopilotUsageItem> usageItems;
    base::Instant billingCycleStart;
    base::Instant billingCycleEnd;
    CopilotPlanType planType = CopilotPlanType::unknown;

    bool operator==(const CopilotUsageSummary&) const = default;

    // 0 used of 300, this UTC month, plan unknown.
    static CopilotUsageSummary empty(base::Instant now);
    // The calendar month holding `now`, in UTC: (first instant, first instant of the next).
    static std::pair<base::Instant, base::Instant> currentMonthWindow(base::Instant now);

    // used / limit × 100, at most 100; 0 when the limit is below 1.
    double usedPercent() const;
    // The share of the cycle that has passed, 0…100; 0 for a cycle without length.
    double elapsedPercent(base::Instant now) const;
    // "Reset" once the end has passed, else "45m", "3h 12m" or "2d 5h".
    QString resetCountdownText(base::Instant now) const;
    bool isWithinPace(base::Instant now) const;
    double paceDelta(base::Instant now) const;
    // When the allowance runs out at the month's average rate, if before the cycle ends.
    std::optional<base::Instant> projectedLimitDate(base::Instant now) const;
    std::optional<QString> paceText(base::Instant now) const;
    // Billing lines with requests, most requests first; ties keep their order.
    QList<CopilotModelUsage> modelBreakdown() const;

    // nullopt when a number is not finite.
    std::optional<QJsonObject> toJson() const;
    // nullopt unless all seven keys are present and readable.
    static std::optional<CopilotUsageSummary> fromJson(const QJsonObject& json);
};

} // namespace quillmere::providers::copilot
