#pragma once

#include "base/Instant.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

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

// The payloads of the three forms of a best-tool-now line.
struct BestToolNowBest {
    double left = 0.0; // percent left, unrounded

    bool operator==(const BestToolNowBest&) const = default;
};
struct BestToolNowWarning {
    BestToolNowAccount atRisk;
    QString capIn; // "12m", as in the text
    double atRiskLeft = 0.0;
    std::optional<double> targetLeft; // absent without an account to suggest

    bool operator==(const BestToolNowWarning&) const = default;
};
struct BestToolNowAllCapped {
    std::optional<QString> backIn; // absent when no reset time is known

    bool operator==(const BestToolNowAllCapped&) const = default;
};

// The best-tool-now recommendation: the account with the most room, a warning about one about
// to cap, or which blocked account comes back first.
struct BestToolNowLine {
    using Best = BestToolNowBest;
    using Warning = BestToolNowWarning;
    using AllCapped = BestToolNowAllCapped;

    QString text;
    bool isWarning = false;
    std::optional<BestToolNowAccount> target; // what clicking the line opens
    std::variant<Best, Warning, AllCapped> kind;

    bool operator==(const BestToolNowLine&) const = default;
};

// Ranks the accounts by their live windows. Pure and stateless; any thread.
namespace BestToolNowEngine {

// nullopt unless at least two accounts are connected, read within the last 1800 s and have a
// live window. The list order breaks every tie.
std::optional<BestToolNowLine> line(const QList<BestToolNowAccount>& accounts, base::Instant now);

} // namespace BestToolNowEngine

} // namespace quillmere::insights
