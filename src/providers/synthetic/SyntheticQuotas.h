#pragma once

#include "base/Instant.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quillmere::providers::synthetic {

// Reads the Synthetic quota reply into a plan and up to four lanes: the rolling five-hour
// request allowance, the weekly credit allowance, the hourly search allowance and, only when
// none of those is there, the subscription request allowance. Each lane object may sit at the
// top level or inside "data". Pure; never fails: what cannot be read is absent.
struct SyntheticQuotas {
    struct Lane {
        double usedPercent = 0.0;    // 0...100
        std::optional<double> used;  // request lanes
        std::optional<double> limit; // request lanes
        std::optional<base::Instant> resetAt;
        bool resetIsRegen = false;          // resetAt is the next regeneration tick
        std::optional<double> regenPercent; // 0...100
        std::optional<double> regenAmount;  // requests, or dollars on credit lanes
        std::optional<double> usedCredits;  // credit lanes
        std::optional<double> creditLimit;  // credit lanes
        bool isLimited = false;

        bool operator==(const Lane&) const = default;
    };

    struct Result {
        std::optional<QString> plan;
        std::optional<Lane> fiveHour;
        std::optional<Lane> weekly;
        std::optional<Lane> search;
        std::optional<Lane> subscription;

        bool operator==(const Result&) const = default;
        // No lane at all; the plan does not count.
        bool isEmpty() const { return !fiveHour && !weekly && !search && !subscription; }
    };

    static Result parse(const QJsonObject& reply);

    // A JSON number or boolean, or a text holding one decimal number with only blanks and tabs
    // around it.
    static std::optional<double> number(const QJsonValue& value);
    // Like number(), but a text keeps only its digits, "." and "-" first ("$1,234.50").
    static std::optional<double> creditNumber(const QJsonValue& value);
    // ISO 8601 text, or a number of seconds (above 10^9) or milliseconds (above 10^12).
    static std::optional<base::Instant> date(const QJsonValue& value);
    static std::optional<Lane> requestLane(const QJsonObject& lane);
    static std::optional<Lane> creditLane(const QJsonObject& lane);
};

} // namespace quillmere::providers::synthetic
