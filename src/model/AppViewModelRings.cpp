/*
 * Builds the menu bar's ring groups from the segments of menuBarSegments(false). menuBarRingGroups
 * makes one group per key and asks ringGroupName for its title and segmentRings for its rings.
 * Both look for the segment's source in a similar order: usage pool, remote account, extra local
 * account, then the tool itself. comboName applies the last two steps to a tool and an optional
 * account id.
 */
#include "accounts/AccountPreferences.h"
#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "model/ComboReading.h"
#include "model/MenuBarRing.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "sync/OtherMacAccountsService.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QSet>

#include <algorithm>

namespace quillmere::app {

using core::MenuBarSegment;
using ui::menubar::MenuBarRing;
using ui::menubar::MenuBarRingGroup;

namespace {

const QString kRemotePrefix = QStringLiteral("remote:");

// Returns null both for a missing id and for one that matches nothing, so callers can chain
// lookups without testing the id first.
template <typename ViewModel>
const ViewModel* findExtra(const QList<ViewModel*>& list, const std::optional<QString>& id)
{
    if (!id) {
        return nullptr;
    }
    const auto found = std::find_if(list.cbegin(), list.cend(),
                                    [&id](const ViewModel* vm) { return vm->id() == *id; });
    return found == list.cend() ? nullptr : *found;
}

} // namespace

QString AppViewModel::ringGroupName(const MenuBarSegment& segment, base::Instant now) const
{
    if (segment.isUsagePool) {
        return QStringLiteral("Usage Pool");
    }
    const std::optional<QString>& id = segment.accountSelectionID;
    // A remote id that no longer resolves falls through to the lookups below and normally ends at
    // the tool's status title.
    if (id && id->startsWith(kRemotePrefix)) {
        if (const std::optional<sync::OtherMacAccounts::Account> remote =
                m_otherMacs.account(*id)) {
            return otherMacAccountTitleWithAge(*remote, now);
        }
    }
    if (const auto* claude = findExtra(m_secondaryClaudeVMs, id)) {
        return m_accountPreferences.accountTitle(claude->account());
    }
    if (const auto* codex = findExtra(m_secondaryCodexVMs, id)) {
        return m_accountPreferences.accountTitle(codex->account());
    }
    // A Cursor view model may have no account, so that is tested before the dereference; without
    // one the tool's title is used.
    if (const auto* cursor = findExtra(m_secondaryCursorVMs, id); cursor && cursor->account()) {
        return m_accountPreferences.accountTitle(*cursor->account());
    }
    return statusTitle(segment.toolID);
}

// Groups keep the order in which their keys first appear. If an account's left and right segments
// share a key, the left one sets the name, flags and rings, and the right one is skipped.
QList<MenuBarRingGroup> AppViewModel::menuBarRingGroups(base::Instant now) const
{
    QList<MenuBarRingGroup> groups;
    QSet<QString> keys;
    for (const MenuBarSegment& segment : menuBarSegments(false)) {
        const QString key = ui::menubar::ringGroupKey(segment);
        if (keys.contains(key)) {
            continue; // the first segment of each tool or account makes its group
        }
        keys.insert(key);
        MenuBarRingGroup group;
        group.key = key;
        group.name = ringGroupName(segment, now);
        group.isRateLimited = segment.isRateLimited;
        group.needsReconnect = segment.needsReconnect;
        group.rings = segmentRings(segment, now);
        groups.append(group);
    }
    return groups;
}

QList<MenuBarRing> AppViewModel::segmentRings(const MenuBarSegment& segment,
                                              base::Instant now) const
{
    // Used for the plain "Usage" rings only; the Claude, Codex and remote builders work out
    // activity from their own data.
    const bool active = segment.carriesReading();
    const QList<MenuBarRing> fromSegment{
        MenuBarRing{QStringLiteral("Usage"), segment.usagePercent, segment.dangerLevel, active}};
    // Must come before the account lookups, which would replace the pool's figure with the rings
    // of one account.
    if (segment.isUsagePool) {
        return fromSegment;
    }
    const std::optional<QString>& id = segment.accountSelectionID;
    if (id && id->startsWith(kRemotePrefix)) {
        // A remote account that has meanwhile gone falls back to its tool's rings.
        if (const std::optional<sync::OtherMacAccounts::Account> remote =
                m_otherMacs.account(*id)) {
            return otherMacRings(*remote, now);
        }
    }
    // An extra account is tried before the main view model, because the main one would match any
    // Claude segment. With neither, control goes on to the provider lookup below.
    if (segment.toolID == core::ToolID::Claude) {
        if (const auto* extra = findExtra(m_secondaryClaudeVMs, id)) {
            return MenuBarRing::claudeRings(extra->usageLimits(), extra->dangerLevel(), now);
        }
        if (const auto* claude = claudeVM()) {
            return MenuBarRing::claudeRings(claude->usageLimits(), claude->dangerLevel(), now);
        }
    }
    // Extra Codex and Cursor accounts are found by id alone, so these lookups must precede the
    // checks by tool, which would return the main account's rings.
    if (const auto* extra = findExtra(m_secondaryCodexVMs, id)) {
        return MenuBarRing::codexRings(extra->rateLimits(), extra->sessionDangerLevel(),
                                       extra->weeklyDangerLevel(), extra->dangerLevel(), now);
    }
    if (const auto* cursor = findExtra(m_secondaryCursorVMs, id)) {
        return {MenuBarRing{QStringLiteral("Usage"), cursor->usagePercent(),
                            cursor->menuBarDangerLevel(), active}};
    }
    if (segment.toolID == core::ToolID::Codex) {
        if (const auto* codex = codexVM()) {
            return MenuBarRing::codexRings(codex->rateLimits(), codex->displayDangerLevel(),
                                           codex->weeklyDangerLevel(), codex->dangerLevel(), now);
        }
    }
    // Reached by tools without a ring builder of their own, and by Claude or Codex when their main
    // view model is missing.
    if (const core::ToolProvider* own = provider(segment.toolID)) {
        return {MenuBarRing{QStringLiteral("Usage"), own->usagePercent(), own->menuBarDangerLevel(),
                            active}};
    }
    // With no provider either, the segment's own percentage and danger level still give one ring.
    return fromSegment;
}

// An id that matches no extra Claude or Codex account is ignored and the tool's name is used.
// Claude and Codex take their status title, other tools their plain display name.
QString AppViewModel::comboName(core::ToolID tool, const std::optional<QString>& accountID) const
{
    if (const auto* claude = findExtra(m_secondaryClaudeVMs, accountID)) {
        return m_accountPreferences.accountTitle(claude->account());
    }
    if (const auto* codex = findExtra(m_secondaryCodexVMs, accountID)) {
        return m_accountPreferences.accountTitle(codex->account());
    }
    return tool == core::ToolID::Claude || tool == core::ToolID::Codex ? statusTitle(tool)
                                                                       : core::displayName(tool);
}

} // namespace quillmere::app
