#pragma once

#include "base/Instant.h"

#include <QString>

#include <optional>

namespace quillmere::providers::codex {

// One rate-limit window of a Codex account as the service reports it.
struct CodexRateLimitWindow {
    double rawUsedPercent = 0.0; // as reported, not clamped
    std::optional<base::Instant> resetsAt;

    bool operator==(const CodexRateLimitWindow&) const = default;
};

// The optional spend limit of a Codex account.
struct CodexSpendLimit {
    QString limitText; // the limit as the service writes it
    double rawUsedPercent = 0.0;
    std::optional<base::Instant> resetsAt;

    bool operator==(const CodexSpendLimit&) const = default;
};

// The limits of one Codex account: the five-hour session window, the weekly window and the
// spend limit when one is set.
struct CodexRateLimits {
    CodexRateLimitWindow primary;
    CodexRateLimitWindow secondary;
    std::optional<CodexSpendLimit> spendLimit;

    bool operator==(const CodexRateLimits&) const = default;
};

} // namespace quillmere::providers::codex
