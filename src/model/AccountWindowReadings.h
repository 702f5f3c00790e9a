#pragma once

#include "base/Instant.h"
#include "core/ToolID.h"
#include "insights/BestToolNow.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/claude/pool/UsagePoolSummary.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::codex {
struct CodexRateLimits;
}
namespace quillmere::accounts {
class AccountPreferences;
struct AppAccount;
} // namespace quillmere::accounts

namespace quillmere::app {

// How one Claude account's limits read for the usage pool and the best-tool-now ranking, at
// `now`. Windows without data are left out; the session window comes before the weekly one.
QList<providers::claude::UsagePoolWindowInput>
claudePoolWindows(const std::optional<providers::claude::UsageLimits>& limits, base::Instant now);
QList<insights::BestToolNowWindow>
claudeBestToolWindows(const std::optional<providers::claude::UsageLimits>& limits,
                      base::Instant now);

// The same for one Codex account. A window counts while its reset lies ahead, or without a
// reset while it shows use; the pool adds the credit limit when one is set.
QList<providers::claude::UsagePoolWindowInput>
codexPoolWindows(const providers::codex::CodexRateLimits& limits, base::Instant now);
QList<insights::BestToolNowWindow>
codexBestToolWindows(const providers::codex::CodexRateLimits& limits, base::Instant now);

// "Claude (Work)" with a display name; the bare tool name for a tool's only account; else the
// tool name with the account's short label.
QString bestToolAccountTitle(core::ToolID tool, const accounts::AppAccount& account, bool multiple,
                             const accounts::AccountPreferences& preferences);

} // namespace quillmere::app
