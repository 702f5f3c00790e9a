#pragma once

#include "core/MenuBarSegment.h"
#include "providers/claude/ClaudeMenuBarSlots.h"

#include <optional>

namespace quillmere::providers::claude {

struct UsageLimits;

// The texts of one Claude slot as the menu bar shows them, by the slot's rules alone (after the
// weekly-only remap); none for Off. `limits` may be null.
SlotReading slotReading(ClaudeMenuBarSlot slot, const UsageLimits* limits,
                        const SlotTextOptions& options);

// The menu-bar segment of one Claude slot: texts, pace flag, usage percent, danger level and
// whether it has anything to show. nullopt for Off and while there are no limits.
// `needsReconnect` is the view model's reconnect flag, copied onto the segment. Pure.
std::optional<core::MenuBarSegment> claudeSlotSegment(ClaudeMenuBarSlot slot,
                                                      const UsageLimits* limits,
                                                      const SlotTextOptions& options,
                                                      bool needsReconnect);

} // namespace quillmere::providers::claude
