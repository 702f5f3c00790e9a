#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere::core {

// One day of a provider's own usage series. `day` is the provider's name for the day and the
// point's identity.
struct ProviderDailyUsagePoint {
    QString day;
    qint64 requests = 0;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    double estimatedSpendUSD = 0.0;

    bool operator==(const ProviderDailyUsagePoint&) const = default;

    // nullopt when the spend is not finite.
    std::optional<QJsonObject> toJson() const;
    // All five keys are required.
    static std::optional<ProviderDailyUsagePoint> fromJson(const QJsonObject& json);
};

} // namespace quillmere::core
