#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::claude {

// The model a scoped limit applies to, such as "Fable".
struct LimitModel {
    std::optional<QString> display_name;

    bool operator==(const LimitModel&) const = default;
};

// What a scoped limit is restricted to.
struct LimitScope {
    std::optional<LimitModel> model;

    bool operator==(const LimitScope&) const = default;
};

// One entry of the reply's "limits": a limit described by kind ("session", "weekly_all",
// "weekly_scoped") and scope. A plain value.
struct ScopedLimit {
    std::optional<QString> group;
    std::optional<QString> kind;
    std::optional<double> percent;
    std::optional<QString> resets_at;
    std::optional<LimitScope> scope;
    std::optional<double> percent_precise;

    bool operator==(const ScopedLimit&) const = default;

    QJsonObject toJson() const;
    // nullopt when a field holds the wrong type; a "percent_precise" of the wrong type reads as
    // absent instead.
    static std::optional<ScopedLimit> fromJson(const QJsonObject& json);
};

// How much of the weekly allowance each scoped limit takes. Written as a bare array.
struct ClaudeScopedShares {
    struct Share {
        std::optional<qint64> limit_index; // position in the reply's "limits"
        std::optional<double> used_percent_of_weekly;
        std::optional<double> allowance_percent_of_weekly;

        bool operator==(const Share&) const = default;
    };

    QList<Share> shares;

    bool operator==(const ClaudeScopedShares&) const = default;

    QJsonArray toJson() const;
    // Never fails: anything but an array reads as no shares, and wrong parts as absent.
    static ClaudeScopedShares fromJson(const QJsonValue& json);
};

} // namespace quillmere::providers::claude
