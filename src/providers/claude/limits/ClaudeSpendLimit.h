#pragma once

#include "base/Instant.h"

#include <QString>

#include <optional>

namespace quillmere::providers::claude {

struct ClaudeSpend;

// A spend limit in major currency units, built from the reply's spend record. A plain value.
struct ClaudeSpendLimit {
    double used = 0.0;        // never negative
    double limit = 0.0;       // always above 0
    QString currency;         // "USD" when the reply names none
    double usedPercent = 0.0; // 0 to 100
    std::optional<base::Instant> resetsAt;

    bool operator==(const ClaudeSpendLimit&) const = default;

    // nullopt when neither the limit nor the cap holds a positive amount.
    static std::optional<ClaudeSpendLimit> fromSpend(const ClaudeSpend& spend, base::Instant now);

    // "5d 3h on Jan 1" six days or more ahead, else the window countdown form.
    QString resetText(base::Instant now) const;
    // The share of the calendar month ending at `resetsAt` that has gone by, 0 to 100.
    std::optional<double> monthElapsedPercent(base::Instant now) const;
    // "$: 42%", or what is left when `showRemaining` ("QM.showRemainingPercentage").
    QString displayPercent(bool showRemaining) const;
};

// "$1,234.00": two decimals in the en_US form whatever the user's locale.
QString formatCurrency(double amount, const QString& currency);
// The first instant of the month after `now`'s, in UTC.
std::optional<base::Instant> startOfNextMonth(base::Instant now);

} // namespace quillmere::providers::claude
