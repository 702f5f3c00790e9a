#pragma once

#include "base/Instant.h"

#include <QString>

#include <optional>

namespace quillmere::providers {

// Seconds from `now` that a "Retry-After" header asks for: a decimal number taken as it is
// (zero, negative and fractions included), or an HTTP date minus `now`. Absent for an absent,
// blank or unreadable value.
std::optional<double> parseRetryAfter(const std::optional<QString>& value, base::Instant now);

// The wait after the `attempt`-th 429 in a row: a usable Retry-After clamped to 60...3600 s
// (below 60 s it counts only on the first attempt), else 300 s doubling up to 1800 s.
double rateLimitBackoffDelay(const std::optional<QString>& value, int attempt, base::Instant now);

} // namespace quillmere::providers
