#pragma once

#include "base/Instant.h"
#include "providers/claude/limits/UsageLimits.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace quillmere::providers::claude::samples {

// The moment every sample is read at: a whole second, so reset texts stay exact.
inline const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// A window used `utilization` percent, resetting `secondsToReset` after kNow (none: no reset).
inline QJsonObject window(double utilization, std::optional<double> secondsToReset,
                          std::optional<double> precise = std::nullopt)
{
    QJsonObject json{{QStringLiteral("utilization"), utilization}};
    if (secondsToReset) {
        json.insert(QStringLiteral("resets_at"), (kNow + *secondsToReset).toIso8601());
    }
    if (precise) {
        json.insert(QStringLiteral("utilization_precise"), *precise);
    }
    return json;
}

// A monthly spend record of `usedPercent` of a $100 limit.
inline QJsonObject spend(double usedPercent)
{
    const QJsonObject limit{{QStringLiteral("amount_minor"), 10000},
                            {QStringLiteral("currency"), QStringLiteral("USD")},
                            {QStringLiteral("exponent"), 2}};
    const QJsonObject used{{QStringLiteral("amount_minor"), usedPercent * 100.0},
                           {QStringLiteral("currency"), QStringLiteral("USD")},
                           {QStringLiteral("exponent"), 2}};
    return QJsonObject{{QStringLiteral("used"), used}, {QStringLiteral("limit"), limit}};
}

inline UsageLimits limits(const QJsonObject& json)
{
    QString error;
    const std::optional<UsageLimits> decoded =
        UsageLimits::decode(QJsonDocument(json).toJson(QJsonDocument::Compact), &error);
    Q_ASSERT_X(decoded, "samples::limits", qPrintable(error));
    return decoded.value_or(UsageLimits{});
}

} // namespace quillmere::providers::claude::samples
