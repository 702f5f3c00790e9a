#pragma once

#include "base/Instant.h"

#include <QString>

#include <optional>

class QTimeZone;

namespace quillmere::insights {

// " Resets at 3:40 PM.", " Resets on Tue at 3:40 PM.", " Resets on Mar 5."; empty without a
// reset ahead. English names whatever the locale. The notices of every tool end with it.
QString claudeResetPhrase(const std::optional<base::Instant>& reset, base::Instant now,
                          const QTimeZone& zone);

} // namespace quillmere::insights
