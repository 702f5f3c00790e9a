#pragma once

#include "base/Instant.h"
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/codex/CodexDisplayMode.h"
#include "sync/OtherMacAccounts.h"

#include <optional>

namespace quillmere::app {

// How an account seen on another computer is read here: its limits rebuilt from the rows that
// computer published, and its compact pill. Pure; callable from any thread.

// The rows' "session", "weekly", "sonnet", "opus" and "fable" windows (the first row of each
// id), reset times kept to the whole second; every other field absent.
providers::claude::UsageLimits
usageLimitsFromRows(const sync::OtherMacAccounts::Account& account,
                    const std::optional<widgets::WidgetCardExtras>& extras, base::Instant now);

// Whether a session window (five_hour, else the scoped "session") or a weekly one (seven_day,
// else the scoped "weekly_all") exists, with data or not.
bool hasSessionOrWeeklyWindow(const providers::claude::UsageLimits& limits);

// The raw utilisation of the window the account's reading follows: the weekly one when the
// session mirrors the week, else the session one; 0 when it is missing or its reset has passed.
double followedWindowPercent(const providers::claude::UsageLimits& limits, base::Instant now);

// The Claude slot that reads like a Codex display mode; the dollar modes read the session.
providers::claude::ClaudeMenuBarSlot
slotForCodexDisplayMode(providers::codex::CodexDisplayMode mode);

// The pill of `account`: through its session or weekly window as `slot` chooses for Claude,
// Codex and Cursor accounts, else through its first row. `showRemaining` shows what is left.
sync::OtherMacAccounts::Pill otherMacPill(const sync::OtherMacAccounts::Account& account,
                                          providers::claude::ClaudeMenuBarSlot slot,
                                          bool showRemaining, base::Instant now);

} // namespace quillmere::app
