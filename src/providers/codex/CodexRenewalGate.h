#pragma once

#include "base/Instant.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace quillmere::providers::codex {

// Lets one expired token through a renewal attempt at most once in six hours. Kept in memory
// by its owner, who may clear or change `last`; only a hash of the token is held.
struct CodexRenewalGate {
    struct Entry {
        std::size_t token = 0;
        base::Instant at;
    };
    std::optional<Entry> last;

    // True, remembering `token` and `now`, unless the same token went through less than
    // 21,600 s before (an earlier `now` counts as within).
    bool allows(const QString& token, base::Instant now);
};

} // namespace quillmere::providers::codex
