/*
 * Builds the usage rings for Codex and Claude accounts, picks the groups to show for the label's
 * segments, and puts them into words. codexRings and claudeRings turn limits into one or two
 * rings, a spend ring taking the place of the window rings when it applies. readingRingGroups
 * matches segments to ready groups by the key from ringGroupKey, so groups must be keyed the same
 * way. Percentages stay as used shares until displayPercent rounds them and, if asked, turns them
 * into what is left.
 */
#include "model/MenuBarRing.h"

#include "core/MenuBarSegment.h"
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/claude/limits/ClaudeSpendLimit.h"
#include "providers/claude/limits/UsageWindow.h"
#include "providers/codex/CodexRateLimits.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar {

namespace {

using core::MenuBarDangerLevel;
using providers::claude::UsageWindow;

MenuBarRing windowRing(const QString& name, const std::optional<UsageWindow>& window,
                       MenuBarDangerLevel danger, base::Instant now)
{
    MenuBarRing ring;
    ring.name = name;
    ring.danger = danger;
    // With no window the ring keeps its name and danger, and its other fields stay at their
    // defaults.
    if (window) {
        const std::optional<base::Instant>& reset = window->parsedResetsAtDate();
        // A reset at or before now means nothing is used yet, but whether the ring is active still
        // depends on the window's data alone.
        ring.usedPercent = reset && *reset <= now ? 0.0 : window->rawUtilization();
        ring.isActive = window->hasData();
    }
    return ring;
}

MenuBarRing codexWindowRing(const QString& name,
                            const providers::codex::CodexRateLimitWindow& window,
                            MenuBarDangerLevel danger, base::Instant now)
{
    const double used = window.currentUsedPercent(now);
    const bool ahead = window.resetsAt && *window.resetsAt > now;
    // Active when the reset lies ahead or something is used. A window at 0 with a coming reset
    // still shows; one at 0 without a reset does not.
    return MenuBarRing{name, used, danger, ahead || used > 0.0};
}

// A limit text of plain digits with at most one point, above 0: "50", "12.5"; not "$50".
bool codexPlainPositiveLimit(const QString& text)
{
    // Static, so the pattern is built once. "0" fits the pattern and is turned away only by the
    // test for a value above 0.
    static const QRegularExpression plain(QStringLiteral(R"(^(\d+\.?\d*|\.\d+)$)"));
    return plain.match(text).hasMatch() && text.toDouble() > 0.0;
}

} // namespace

QList<MenuBarRing> MenuBarRing::codexRings(const providers::codex::CodexRateLimits& limits,
                                           MenuBarDangerLevel sessionDanger,
                                           MenuBarDangerLevel weeklyDanger,
                                           MenuBarDangerLevel spendDanger, base::Instant now)
{
    // The spend limit replaces the windows only while they show no use at all; any use in them
    // brings the window rings back.
    if (limits.spendLimit && codexPlainPositiveLimit(limits.spendLimit->limitText) &&
        limits.peakUsedPercent(now) == 0.0) {
        const providers::codex::CodexSpendLimit& spend = *limits.spendLimit;
        const double used = spend.resetsAt && *spend.resetsAt <= now ? 0.0 : spend.rawUsedPercent;
        return {MenuBarRing{QStringLiteral("Spend"), used, spendDanger, true}};
    }
    QList<MenuBarRing> rings;
    // The weekly ring is added in either case, so the list is never empty.
    if (!limits.isWeeklyOnly(now)) {
        rings.append(codexWindowRing(QStringLiteral("5-hour"), limits.primary, sessionDanger, now));
    }
    rings.append(codexWindowRing(QStringLiteral("Weekly"), limits.secondary, weeklyDanger, now));
    return rings;
}

QList<MenuBarRing>
MenuBarRing::claudeRings(const std::optional<providers::claude::UsageLimits>& limits,
                         MenuBarDangerLevel sessionDanger, base::Instant now)
{
    if (!limits) {
        // Without limits both rings are present but inactive, and readingRingGroups drops inactive
        // rings.
        return {MenuBarRing{QStringLiteral("5-hour"), 0.0, MenuBarDangerLevel::Idle, false},
                MenuBarRing{QStringLiteral("Weekly"), 0.0, MenuBarDangerLevel::Idle, false}};
    }
    if (const std::optional<providers::claude::ClaudeSpendLimit> spend =
            limits->activeSpendLimit(now)) {
        // Here the colour comes from the spend share itself, not from the session's level: 89.9 is
        // Normal, 92 is Caution and 100 is Alert.
        const MenuBarDangerLevel danger = spend->usedPercent >= 100.0  ? MenuBarDangerLevel::Alert
                                          : spend->usedPercent >= 90.0 ? MenuBarDangerLevel::Caution
                                                                       : MenuBarDangerLevel::Normal;
        return {MenuBarRing{QStringLiteral("Spend"), spend->usedPercent, danger, true}};
    }
    QList<MenuBarRing> rings;
    // When the session matches the weekly window, the weekly ring alone stands for both.
    if (!limits->sessionMatchesWeekly()) {
        rings.append(windowRing(QStringLiteral("5-hour"),
                                limits->five_hour ? limits->five_hour
                                                  : limits->scopedWindow(QStringLiteral("session")),
                                sessionDanger, now));
    }
    // The weekly ring takes the weekly slot's pace colour, as the weekly reading does.
    const MenuBarDangerLevel weeklyDanger = providers::claude::dangerLevel(
        providers::claude::ClaudeMenuBarSlot::WeeklyPercent, &*limits, sessionDanger, now);
    rings.append(windowRing(QStringLiteral("Weekly"),
                            limits->seven_day ? limits->seven_day
                                              : limits->scopedWindow(QStringLiteral("weekly_all")),
                            weeklyDanger, now));
    return rings;
}

QString ringGroupKey(const core::MenuBarSegment& segment)
{
    // The pool comes first, so its segments share one key even if they carry an account id.
    // Otherwise the account id separates accounts of the same tool.
    if (segment.isUsagePool) {
        return QStringLiteral("usage-pool");
    }
    return segment.accountSelectionID.value_or(core::toRaw(segment.toolID));
}

QList<MenuBarRingGroup> readingRingGroups(const QList<core::MenuBarSegment>& segments,
                                          const QList<MenuBarRingGroup>& groups, bool firstRingOnly)
{
    QList<MenuBarRingGroup> result;
    QSet<QString> seen;
    for (const core::MenuBarSegment& segment : segments) {
        const QString key = ringGroupKey(segment);
        if (seen.contains(key)) {
            continue; // the first segment of a tool or account speaks for it, as in the label
        }
        // Marked before the reading is tested: if an account's first segment has no reading, its
        // later segments do not stand in for it.
        seen.insert(key);
        if (!segment.carriesReading() || segment.isAwaitingReading()) {
            continue;
        }
        const auto found = std::find_if(groups.cbegin(), groups.cend(),
                                        [&key](const MenuBarRingGroup& g) { return g.key == key; });
        // A ready group is copied, so the trimming below leaves the caller's list alone. Without
        // one, the segment's own figures make a single ring that counts as active.
        MenuBarRingGroup group =
            found != groups.cend()
                ? *found
                : MenuBarRingGroup{key,
                                   core::displayName(segment.toolID),
                                   {MenuBarRing{QStringLiteral("Usage"), segment.usagePercent,
                                                segment.dangerLevel, true}},
                                   segment.isRateLimited,
                                   segment.needsReconnect};
        // Must happen before the cut to one ring, so that the first active ring survives. With an
        // inactive 5-hour ring and an active Weekly one, Weekly stays.
        group.rings.removeIf([](const MenuBarRing& ring) { return !ring.isActive; });
        if (firstRingOnly && group.rings.size() > 1) {
            group.rings.resize(1);
        }
        // A group left without rings is dropped, so ringGroupDescription has at least one
        // percentage to name for the groups returned.
        if (!group.rings.isEmpty()) {
            result.append(group);
        }
    }
    return result;
}

int displayPercent(double usedPercent, bool showRemaining)
{
    // NaN is tested first because clamp would let it through, and rounding it to an integer gives
    // no defined value.
    double value = std::isnan(usedPercent) ? 0.0 : std::clamp(usedPercent, 0.0, 100.0);
    if (showRemaining) {
        // Subtracted before rounding, so the two views need not add up to 100: 42.5 used shows as
        // 43 used or 58 left.
        value = std::max(0.0, 100.0 - value);
    }
    return static_cast<int>(std::lround(value)); // halves away from zero
}

QString ringGroupDescription(const MenuBarRingGroup& group, bool showRemaining)
{
    QStringList parts;
    for (const MenuBarRing& ring : group.rings) {
        parts.append(ring.name + u' ' +
                     QString::number(displayPercent(ring.usedPercent, showRemaining)) + u'%');
    }
    // The closing word covers all the rings, as in "Claude: 5-hour 42%, Weekly 70% used".
    QString text = group.name + QStringLiteral(": ") + parts.join(QStringLiteral(", ")) + u' ' +
                   (showRemaining ? QStringLiteral("left") : QStringLiteral("used"));
    // If both states hold, only the call to sign in again is spoken.
    if (group.needsReconnect) {
        text += QStringLiteral(" (sign in again)");
    } else if (group.isRateLimited) {
        text += QStringLiteral(" (rate limited)");
    }
    return text;
}

} // namespace quillmere::ui::menubar
