#pragma once

#include "base/Instant.h"

#include <QString>

#include <optional>

namespace quillmere::providers::claude {

// Reads an RFC 3339 date-time as the Claude usage reply writes it: date, "T", time with
// seconds, an optional fraction of the seconds, and "Z" or an offset with a colon
// (2026-01-05T14:00:00.250+01:00). nullopt for an absent text and for any other form, such as
// a blank instead of "T", a bare date or an offset without a colon. Thread-safe.
std::optional<base::Instant> parseISO8601Date(const std::optional<QString>& text);

} // namespace quillmere::providers::claude
