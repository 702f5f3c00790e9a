#pragma once

#include "base/Instant.h"
#include "core/ToolID.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::core {
struct ProviderUsageSnapshot;
class ToolProvider;
} // namespace quillmere::core
namespace quillmere::providers::claude {
struct UsageLimits;
}
namespace quillmere::providers::codex {
struct CodexRateLimitWindow;
struct CodexRateLimits;
struct CodexSpendLimit;
} // namespace quillmere::providers::codex
namespace quillmere::providers::opencode {
struct OpenCodeGoWindow;
}

namespace quillmere::widgets::publisher {

struct PublishContext;

// The limit windows of a tool account as the widget records carry them. Every builder gives
// std::nullopt, never an empty list, when it could build no window. Main thread.
using UsageWindowList = std::optional<QList<WidgetUsageWindow>>;

// The session ("5h", `sessionPercent` as given) and weekly ("Week", 0 once reset) windows.
UsageWindowList claudeWindows(const std::optional<providers::claude::UsageLimits>& limits,
                              double sessionPercent, base::Instant now);
// The session and weekly windows of a Codex account (the session left out on a weekly-only
// plan), with its credit limit first while the windows show no use and last otherwise.
UsageWindowList codexWindows(const providers::codex::CodexRateLimits& limits, base::Instant now);
// Appends `window` to `windows`, named by its length ("5h", "Week", "Month"), the length
// guessed from the time to reset when the source gave none. A window without length, reset
// or use adds nothing.
void appendCodexWindow(const providers::codex::CodexRateLimitWindow& window,
                       QList<WidgetUsageWindow>& windows, base::Instant now);
// The Go spend windows, `headline` first and the others from the shortest to the longest.
UsageWindowList
openCodeGoWindows(const QList<providers::opencode::OpenCodeGoWindow>& windows,
                  const std::optional<providers::opencode::OpenCodeGoWindow>& headline);
// Whether `a` goes before `b`: the headline window first, then the shorter kind.
bool goWindowPrecedes(const providers::opencode::OpenCodeGoWindow& a,
                      const providers::opencode::OpenCodeGoWindow& b,
                      const std::optional<providers::opencode::OpenCodeGoWindow>& headline);
// Up to three percent meters, the menu-bar meter first; none unless that meter is a percent
// one. With `sameAccountOnly`, only meters of the head's account ("a." in "a.weekly").
UsageWindowList snapshotWindows(const core::ProviderUsageSnapshot& snapshot, bool sameAccountOnly);
// The first window takes the headline percent when it is within 2.5 points of it.
UsageWindowList alignFirstWindow(UsageWindowList windows, double headlinePercent);
// The primary account's windows of one tool; none for the tools without a window source.
UsageWindowList usageWindows(const core::ToolProvider& provider, const PublishContext& context);
// The aligned windows of a tool's primary account, or, with `accountID`, of that extra Claude
// or Codex account (whatever `tool` says); none for an unknown account or tool.
UsageWindowList usageWindows(core::ToolID tool, const std::optional<QString>& accountID,
                             const PublishContext& context);

// The percent a record of `provider` leads with: Claude's headline percent, Codex's summary
// reading, else the provider's own.
double headlinePercent(const core::ToolProvider& provider);

// A Codex spend limit counts only while its limit text is a plain number above 0.
bool hasCodexSpendLimit(const std::optional<providers::codex::CodexSpendLimit>& spend);

} // namespace quillmere::widgets::publisher
