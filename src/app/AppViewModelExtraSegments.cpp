// The menu-bar segments of the extra Claude accounts.
#include "accounts/AccountPreferences.h"
#include "agents/ClaudeAgentActivityMonitor.h"
#include "app/AppViewModel.h"
#include "core/MenuBarColumnState.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeActiveAccountResolver.h"
#include "providers/secondary/SecondaryAccountViewModel.h"

namespace quillmere::app {

using core::MenuBarSegment;
using providers::claude::ClaudeMenuBarSlot;

// Walks the extra accounts in their stored order and gives each visible one a left segment,
// followed directly by a right one when the right column applies. Hidden accounts give none.
QList<MenuBarSegment> AppViewModel::extraClaudeSegments(bool countdownSwitch) const
{
    const providers::claude::ClaudeUsageViewModel* claude = claudeViewModel();
    const ClaudeMenuBarSlot left =
        (claude ? providers::claude::claudeMenuBarSlotFromRaw(claude->menuBarLeftRaw())
                : std::nullopt)
            .value_or(ClaudeMenuBarSlot::SessionPercentWithRate);
    std::optional<ClaudeMenuBarSlot> right =
        claude ? providers::claude::claudeMenuBarSlotFromRaw(claude->columnState().rightRaw())
               : std::nullopt;
    // Off becomes an empty value, so the single test of right below covers a column that is
    // switched off, a raw value that maps to no slot, and a missing Claude view model.
    if (right == ClaudeMenuBarSlot::Off) {
        right.reset();
    }
    const std::optional<QString>& inUse =
        providers::claude::ClaudeActiveAccountResolver::shared().inUseAccountID();
    QList<MenuBarSegment> segments;
    for (const providers::secondary::SecondaryClaudeAccountVM* extra : m_secondaryClaudeVMs) {
        if (m_accountPreferences.hidden().contains(extra->id())) {
            continue;
        }
        MenuBarSegment segment = extra->menuBarSegment(left);
        const std::optional<QString> countdown = extra->exhaustedCountdownText();
        // A countdown takes the place of the normal left text and also suppresses the right
        // segment further down.
        const bool counting = countdownSwitch && countdown;
        if (counting) {
            segment = segment.resetCountdownSegment(*countdown, extra->exhaustedWindowTag());
        }
        // The account fields are set after the countdown step, because that step assigns a new
        // segment over the old one.
        segment.accountSelectionID = extra->id();
        segment.accountTint = m_accountPreferences.tagColor(extra->id());
        segment.activeAgentCount = m_agentActivity.workingSessions(extra->account().configDir);
        segment.isInUse = inUse && *inUse == extra->id();
        segments.append(segment);
        const std::optional<providers::claude::UsageLimits>& limits = extra->usageLimits();
        if (!right || counting || !limits) {
            continue;
        }
        const std::optional<ClaudeMenuBarSlot> shown =
            providers::claude::resolvedRightColumn(*right, left, &*limits);
        if (!shown) {
            continue;
        }
        // The second segment repeats the id, tint and in-use mark of the first so both read as one
        // account. The agent count is set on the first segment alone.
        MenuBarSegment second = extra->menuBarSegment(*shown);
        second.accountSelectionID = extra->id();
        second.accountTint = segment.accountTint;
        second.isInUse = segment.isInUse;
        segments.append(second);
    }
    return segments;
}

} // namespace quillmere::app
