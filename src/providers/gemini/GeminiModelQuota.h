#pragma once

#include "base/Instant.h"

#include <algorithm>
#include <optional>

namespace quillmere::providers::gemini {

// One model's quota as the Gemini service reports it.
struct GeminiModelQuota {
    double usedPercent = 0.0;
    std::optional<base::Instant> resetTime;
    std::optional<double> windowSeconds; // absent: a day

    bool operator==(const GeminiModelQuota&) const = default;

    // Share of the window gone by at `now`, 0…100; 0 without a future reset time.
    double elapsedPercent(base::Instant now) const
    {
        if (!resetTime || !(*resetTime > now)) {
            return 0.0;
        }
        const double left = *resetTime - now;
        const double window = windowSeconds && *windowSeconds > 0 ? *windowSeconds : 86400.0;
        const double elapsed = std::min((window - left) / window * 100.0, 100.0);
        return elapsed >= 0 ? elapsed : 0.0;
    }
};

} // namespace quillmere::providers::gemini
