#pragma once

#include "base/Instant.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::insights {

// One limit window of one account for the best-tool-now ranking.
struct BestToolNowWindow {
    double usedPercent = 0.0;
    std::optional<base::Instant> resetsAt;
    bool isUnderRate = false;          // used no faster than the window's elapsed share
    std::optional<double> burnRateETA; // seconds until 100 % at the current rate

    bool operator==(const BestToolNowWindow&) const = default;
};

// One account for the best-tool-now ranking.
struct BestToolNowAccount {
    QString toolKey;                  // "claude" or "codex"
    std::optional<QString> accountID; // absent for the primary account
    QString name;
    bool isConnected = false;
    std::optional<base::Instant> lastUpdated;
    QList<BestToolNowWindow> windows;

    bool operator==(const BestToolNowAccount&) const = default;
};

} // namespace quillmere::insights
