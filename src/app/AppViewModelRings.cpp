/*
 * Turns the menu-bar segments into ring groups, one per account, tool or usage pool. The first
 * segment with a given key decides the name, flags and rings of its group, and later ones with
 * that key are skipped. Rings come from the tool's own provider when the segment stands for the
 * tool as a whole, and otherwise from the values carried by the segment.
 */
#include "app/AppViewModel.h"
#include "core/ToolProvider.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "ui/menubar/MenuBarRing.h"

#include <QSet>

namespace quillmere::app {

using core::MenuBarSegment;
using ui::menubar::MenuBarRing;
using ui::menubar::MenuBarRingGroup;

QList<MenuBarRingGroup> AppViewModel::menuBarRingGroups(bool hideInactive, base::Instant now) const
{
    QList<MenuBarRingGroup> groups;
    QSet<QString> keys;
    for (const MenuBarSegment& segment : menuBarSegments(hideInactive)) {
        // An account shown in two columns has two segments with the same accountSelectionID, which
        // gives one group. A segment without an account id is keyed by its tool.
        const QString key = segment.isUsagePool
                                ? QStringLiteral("usage-pool")
                                : segment.accountSelectionID.value_or(core::toRaw(segment.toolID));
        if (keys.contains(key)) {
            continue;
        }
        keys.insert(key);
        MenuBarRingGroup group;
        group.key = key;
        group.name =
            segment.isUsagePool ? QStringLiteral("Usage Pool") : core::displayName(segment.toolID);
        if (segment.accountLabel) {
            group.name += QStringLiteral(" \u00B7 ") + *segment.accountLabel;
        }
        group.isRateLimited = segment.isRateLimited;
        group.needsReconnect = segment.needsReconnect;
        // Left null for the pool and for segments tied to an account, since the provider's figures
        // would not be theirs.
        const core::ToolProvider* own =
            segment.isUsagePool || segment.accountSelectionID ? nullptr : provider(segment.toolID);
        const bool extraClaude = !segment.isUsagePool && segment.toolID == core::ToolID::Claude &&
                                 segment.accountSelectionID &&
                                 hasExtraAccounts(core::ToolID::Claude);
        // A dash as text means there is no figure to show, so it counts as inactive like a segment
        // marked so.
        const bool active = !segment.isInactive && segment.text != QStringLiteral("\u2014");
        // Casting a null own gives null, so such segments fall through to the later branches. The
        // Claude test has to precede the plain own test, which a Claude provider would also pass.
        if (const auto* claude =
                dynamic_cast<const providers::claude::ClaudeUsageViewModel*>(own)) {
            group.rings =
                MenuBarRing::claudeRings(claude->usageLimits(), claude->dangerLevel(), now);
        } else if (extraClaude) {
            // Extra Claude accounts carry no limits of their own yet: the placeholder rings.
            group.rings = MenuBarRing::claudeRings(std::nullopt, segment.dangerLevel, now);
        } else if (own) {
            group.rings = {MenuBarRing{QStringLiteral("Usage"), own->usagePercent(),
                                       own->menuBarDangerLevel(), active}};
        } else {
            group.rings = {MenuBarRing{QStringLiteral("Usage"), segment.usagePercent,
                                       segment.dangerLevel, active}};
        }
        groups.append(group);
    }
    return groups;
}

} // namespace quillmere::app
