#pragma once

#include "core/MenuBarSegment.h"
#include "providers/claude/ClaudeMenuBarSlots.h"

#include <optional>

namespace quillmere::providers::claude {

struct UsageLimits;

// The texts of one Claude slot as the menu bar shows them, by the slot's rules alone (after the
// weekly-only remap); none for Off. `limits` may be null. Whole percents are truncated for the
// primary account and rounded halves away from zero for the other accounts (`rounding`).
SlotReading slotReading(ClaudeMenuBarSlot slot, const UsageLimits* limits,
                        const SlotTextOptions& options,
                        PercentRounding rounding = PercentRounding::Truncate);

// The menu-bar segment of one Claude slot: texts, pace flag, usage percent, danger level and
// whether it has anything to show. nullopt for Off and while there are no limits.
// `needsReconnect` is the view model's reconnect flag, copied onto the segment; `rounding` as
// for slotReading. Pure.
std::optional<core::MenuBarSegment>
claudeSlotSegment(ClaudeMenuBarSlot slot, const UsageLimits* limits, const SlotTextOptions& options,
                  bool needsReconnect, PercentRounding rounding = PercentRounding::Truncate);

} // namespace quillmere::providers::claude
