#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "core/OverviewLimits.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::claude {

struct UsageLimits;

// The home overview rows of a Claude account: the session window with `level`, the weekly
// window with a level of its own. No limits give no rows.
QList<core::OverviewWindowRow> claudeWindowRows(const std::optional<UsageLimits>& limits,
                                                core::MenuBarDangerLevel level, base::Instant now);
// The weekly window's countdown, while its reset lies ahead.
std::optional<QString> claudeResetText(const std::optional<UsageLimits>& limits, base::Instant now);

} // namespace quillmere::providers::claude
