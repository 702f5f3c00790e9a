#pragma once

#include "base/Instant.h"

#include <optional>

namespace quillmere::providers::opencode {

// One spend window of an OpenCode Go subscription.
struct OpenCodeGoWindow {
    enum class Kind { FiveHour, Weekly, Monthly };

    Kind kind = Kind::FiveHour;
    double spend = 0.0; // dollars spent in the window
    std::optional<base::Instant> resetAt;

    bool operator==(const OpenCodeGoWindow&) const = default;
};

} // namespace quillmere::providers::opencode
