#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quillmere::providers::claude {

// An amount of money in minor units: the major amount times ten to the power `exponent`.
struct ClaudeMoney {
    std::optional<double> amount_minor;
    std::optional<QString> currency;
    std::optional<qint64> exponent;

    bool operator==(const ClaudeMoney&) const = default;

    QJsonObject toJson() const;
    // Never fails: a value that is not an object has every field absent, a field of the wrong
    // type is absent.
    static ClaudeMoney fromJson(const QJsonValue& json);
};

// Spending against a spend limit, as the usage reply reports it.
struct ClaudeSpend {
    std::optional<ClaudeMoney> used;
    std::optional<ClaudeMoney> limit;
    std::optional<ClaudeMoney> cap; // stands in for a missing limit
    std::optional<double> percent;
    std::optional<QString> severity; // carried and compared, not interpreted
    std::optional<bool> enabled;     // carried and compared, not interpreted
    std::optional<QString> resets_at;

    bool operator==(const ClaudeSpend&) const = default;

    QJsonObject toJson() const;
    // Never fails, like ClaudeMoney::fromJson.
    static ClaudeSpend fromJson(const QJsonValue& json);
};

} // namespace quillmere::providers::claude
