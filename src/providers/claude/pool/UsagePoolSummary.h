#pragma once

#include "base/Instant.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::claude {

// One limit window of a subscription, as the usage pool reads it.
struct UsagePoolWindowInput {
    QString id;
    QString label;
    double usedPercent = 0.0;
    double elapsedPercent = 0.0;
    std::optional<double> timeUntilReset; // seconds

    bool operator==(const UsagePoolWindowInput&) const = default;
};

// One subscription offered to the pool; `id` is the key of pool membership.
struct UsagePoolAccountInput {
    QString id;
    QString title;
    QString providerName;
    bool isConnected = false;
    std::optional<base::Instant> lastUpdated;
    QList<UsagePoolWindowInput> windows; // in the producer's order

    bool operator==(const UsagePoolAccountInput&) const = default;
};

// What the pool makes of one subscription. Percents are limited to 0...100.
struct UsagePoolMemberSummary {
    QString id;
    QString title;
    QString providerName;
    double usedPercent = 0.0;    // of the most-used window
    double elapsedPercent = 0.0; // of the same window
    double remainingPercent = 100.0;
    double rateDelta = 0.0;          // used minus elapsed of the window furthest ahead, in points
    std::optional<double> nextReset; // seconds until the soonest reset
    double score = 0.0;              // higher is better, at most 100
    bool isStale = true;

    bool operator==(const UsagePoolMemberSummary&) const = default;

    // nullopt for a subscription that is not connected or has no windows.
    static std::optional<UsagePoolMemberSummary> from(const UsagePoolAccountInput& input,
                                                      base::Instant now);
};

// How far ahead of its time the pool runs, as the card and the status item grade it.
enum class UsagePoolLevel { Low, Middle, High };

// Several subscriptions seen as one pool: averaged use and the subscription to use now. A plain
// value computed from its inputs and `now`; callable from any thread.
struct UsagePoolSummary {
    qsizetype configuredCount = 0;
    QList<UsagePoolMemberSummary> members;        // in input order
    std::optional<double> combinedUsedPercent;    // absent without members
    std::optional<double> combinedElapsedPercent; // absent without members
    std::optional<UsagePoolMemberSummary> recommended;

    bool operator==(const UsagePoolSummary&) const = default;

    static UsagePoolSummary from(const QList<UsagePoolAccountInput>& accounts, base::Instant now);

    // High at 100 % used or 15 points ahead of time, Middle from 2 points ahead, else Low;
    // nullopt without combined figures.
    std::optional<UsagePoolLevel> level() const;
};

// The pool's accent colour, #8B5CF6.
QColor usagePoolAccentColor();

} // namespace quillmere::providers::claude
