#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "core/OverviewLimits.h"
#include "core/UsagePace.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::forecast {
struct WeekForecast;
}

namespace quillmere::providers::codex {

struct CodexRateLimits;

// The home overview rows of a Codex account: the session window with `sessionLevel`, the weekly
// (or monthly) window with `weeklyLevel`, the credit limit with its own level. A window past its
// reset shows no row.
QList<core::OverviewWindowRow> codexWindowRows(const CodexRateLimits& limits,
                                               core::MenuBarDangerLevel sessionLevel,
                                               std::optional<core::MenuBarDangerLevel> weeklyLevel,
                                               base::Instant now);
// The countdown of the Codex account's governing limit, while its reset lies ahead.
std::optional<QString> codexResetText(const CodexRateLimits& limits, base::Instant now);
// The pace of that limit; a week-long window takes its outlook from `weekForecast`.
core::UsagePace codexForecast(const CodexRateLimits& limits,
                              const std::optional<forecast::WeekForecast>& weekForecast,
                              base::Instant now);

} // namespace quillmere::providers::codex
