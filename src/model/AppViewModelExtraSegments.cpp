// The menu-bar segments of the extra Claude and Codex accounts.
#include "accounts/AccountPreferences.h"
#include "agents/ClaudeAgentActivityMonitor.h"
#include "core/MenuBarColumnState.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeActiveAccountResolver.h"
#include "providers/codex/CodexAgentActivityMonitor.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"

namespace quillmere::app {

using core::MenuBarSegment;
using providers::claude::ClaudeMenuBarSlot;

// Builds one or two segments for each visible extra Claude account, using the columns chosen for
// the main Claude view model. The list keeps the order of the view models, with an account's
// second segment right after its first.
QList<MenuBarSegment> AppViewModel::extraClaudeSegments(bool countdownSwitch) const
{
    const providers::claude::ClaudeUsageViewModel* claude = claudeVM();
    const ClaudeMenuBarSlot left =
        (claude ? providers::claude::claudeMenuBarSlotFromRaw(claude->menuBarLeftRaw())
                : std::nullopt)
            .value_or(ClaudeMenuBarSlot::SessionPercentWithRate);
    // The right column the Claude view model shows, a settings preview included.
    const std::optional<QString> rightRaw = claude ? claude->rightColumn() : std::nullopt;
    // Stays empty both when no right column is set and when its raw value names no known slot;
    // each account then gets a single segment.
    const std::optional<ClaudeMenuBarSlot> right =
        rightRaw ? providers::claude::claudeMenuBarSlotFromRaw(*rightRaw) : std::nullopt;
    // Without a known account in use, no segment is marked as such.
    const std::optional<QString>& inUse =
        providers::claude::ClaudeActiveAccountResolver::shared().inUseAccountID();
    QList<MenuBarSegment> segments;
    for (const providers::secondary::SecondaryClaudeAccountVM* extra : m_secondaryClaudeVMs) {
        if (m_accountPreferences.hidden().contains(extra->id())) {
            continue;
        }
        MenuBarSegment segment = extra->menuBarSegment(left);
        const std::optional<QString> countdown = extra->exhaustedCountdownText();
        // Needs both the caller's switch and a countdown text from the account, so an account
        // without a countdown keeps its percentage even with the switch on.
        const bool counting = countdownSwitch && countdown;
        if (counting) {
            segment = segment.resetCountdownSegment(*countdown, extra->exhaustedWindowTag());
        }
        // These fields are set after the countdown may have replaced the whole segment; set
        // earlier, they would depend on what the replacement carries over.
        segment.accountSelectionID = extra->id();
        segment.accountTint = m_accountPreferences.tagColor(extra->id());
        segment.activeAgentCount = m_agentActivity.workingSessions(extra->account().configDir);
        segment.isInUse = inUse && *inUse == extra->id();
        segments.append(segment);
        const std::optional<providers::claude::UsageLimits>& limits = extra->usageLimits();
        // The check on the limits also protects the pointer to them that is passed below.
        if (!right || counting || !limits) {
            continue;
        }
        // The left slot is passed along because the right one is resolved against it and against
        // this account's limits. An empty result means no second segment for this account, while
        // others may still get one.
        const std::optional<ClaudeMenuBarSlot> shown =
            providers::claude::resolvedRightColumn(*right, left, &*limits);
        if (!shown) {
            continue;
        }
        // Tint and use mark are copied from the first segment, but the agent count is not, so the
        // sessions are not counted a second time.
        MenuBarSegment second = extra->menuBarSegment(*shown);
        second.accountSelectionID = extra->id();
        second.accountTint = segment.accountTint;
        second.isInUse = segment.isInUse;
        segments.append(second);
    }
    return segments;
}

// Works like the Claude version, but the main account's mode and right column come from optional
// callbacks. A callback that is not set counts the same as one that returns nothing.
QList<MenuBarSegment> AppViewModel::extraCodexSegments(bool countdownSwitch) const
{
    using providers::codex::CodexDisplayMode;
    // The inner fallback covers a missing callback and the outer one a missing answer, so there is
    // always a mode to hand on to accounts without their own.
    const CodexDisplayMode primaryMode = (m_codexDisplayMode ? m_codexDisplayMode() : std::nullopt)
                                             .value_or(CodexDisplayMode::PercentageWithRate);
    const std::optional<CodexDisplayMode> right =
        m_codexRightColumn ? m_codexRightColumn() : std::nullopt;
    QList<MenuBarSegment> segments;
    for (const providers::secondary::SecondaryCodexAccountVM* extra : m_secondaryCodexVMs) {
        if (m_accountPreferences.hidden().contains(extra->id())) {
            continue;
        }
        // The account's own mode, else the primary account's.
        const CodexDisplayMode mode =
            providers::codex::codexDisplayModeFromRaw(
                m_accountPreferences.codexDisplayModeRaw(extra->id()).value_or(QString()))
                .value_or(primaryMode);
        MenuBarSegment segment = extra->menuBarSegment(mode);
        const std::optional<QString> countdown = extra->limitCountdownText();
        const bool counting = countdownSwitch && countdown;
        if (counting) {
            segment = segment.resetCountdownSegment(*countdown, extra->limitCountdownLetter());
        }
        // As with Claude, the account's marks go on after a possible swap to the countdown, so
        // both forms of the segment carry them.
        segment.accountSelectionID = extra->id();
        segment.accountTint = m_accountPreferences.tagColor(extra->id());
        segment.activeAgentCount =
            m_codexAgentActivity->workingSessions(extra->account().configDir);
        segments.append(segment);
        // A right-hand column only where it speaks of another limit than the main readout.
        if (!right || counting || !extra->isConnected() ||
            extra->columnWindows(*right).overlaps(extra->columnWindows(mode))) {
            continue;
        }
        // The overlap is tested against this account's own mode, not the primary one's. The same
        // right column can therefore appear for one account and be left out for another.
        MenuBarSegment second = extra->menuBarSegment(*right);
        second.accountSelectionID = extra->id();
        second.accountTint = segment.accountTint;
        segments.append(second);
    }
    return segments;
}

} // namespace quillmere::app
