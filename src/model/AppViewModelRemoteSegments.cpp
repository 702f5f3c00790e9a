/*
 * Turns accounts read on other computers into what the menu bar shows: titles, segments, a
 * headline percentage and rings. otherMacSegments rebuilds usage limits from each visible
 * account's rows and runs them through the Claude slot code, for Codex as well; accounts without a
 * session or weekly window use the simpler pill. The caller's now is passed down throughout, so
 * freshness, resets and countdowns within one call are judged at the same moment.
 */
#include "accounts/AccountPreferences.h"
#include "base/Preferences.h"
#include "model/AppViewModel.h"
#include "model/MenuBarRing.h"
#include "model/OtherMacReadings.h"
#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/ClaudeSlotSegment.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/codex/CodexDisplayMode.h"
#include "sync/OtherMacAccountsService.h"

namespace quillmere::app {

using core::MenuBarDangerLevel;
using core::MenuBarSegment;
using core::ToolID;
using providers::claude::ClaudeMenuBarSlot;
using providers::claude::UsageLimits;
using sync::OtherMacAccounts;
using ui::menubar::MenuBarRing;

namespace {

// Also used to split display names, so the spaces around the dot are part of the match.
const QString kSeparator = QStringLiteral(" \u00B7 ");

// A stale reading keeps its figures but shows nothing as current.
void makeInactive(MenuBarSegment& segment)
{
    // Text and usagePercent are left as they are. isUnderRate becomes true so that an old reading
    // does not appear to be over its pace.
    segment.delta.clear();
    segment.isUnderRate = true;
    segment.dangerLevel = MenuBarDangerLevel::Idle;
    segment.isInactive = true;
    segment.routesToHome = false;
    segment.isUsagePool = false;
    segment.isResetCountdown = false;
    segment.isRateLimited = false;
    segment.isInUse = false;
    segment.activeAgentCount = 0;
}

} // namespace

// Builds the title from the tool's name, the account's name and the computer's name. A display
// name of "Claude · Work" read on "Studio" gives "Claude · Work (Studio)".
QString AppViewModel::otherMacAccountTitle(const OtherMacAccounts::Account& account) const
{
    const QString base = account.tool.toolID == QLatin1StringView("codex")
                             ? QStringLiteral("Codex")
                             : QStringLiteral("Claude");
    QString name;
    if (const std::optional<QString> given = m_accountPreferences.displayName(account.id)) {
        name = *given;
    } else {
        const QStringList parts = account.tool.displayName.split(kSeparator);
        // Drops the leading part and keeps the rest, so "Claude · A · B" becomes "A · B". A name
        // without the separator is used whole.
        name = parts.size() < 2 ? account.tool.displayName : parts.mid(1).join(kSeparator);
    }
    // An account named just like its tool would otherwise read "Claude · Claude".
    const QString title = name != base ? base + kSeparator + name : base;
    return title + QStringLiteral(" (") + account.macName + QLatin1Char(')');
}

QString AppViewModel::otherMacAccountTitleWithAge(const OtherMacAccounts::Account& account,
                                                  base::Instant now) const
{
    QString title = otherMacAccountTitle(account);
    const QString age = OtherMacAccounts::ageText(now - account.measuredAt);
    // The age goes inside the existing bracket: "Claude (Studio)" with an age of "5m" becomes
    // "Claude (Studio, 5m)".
    if (title.endsWith(QLatin1Char(')'))) {
        title.chop(1);
        return title + QStringLiteral(", ") + age + QLatin1Char(')');
    }
    return title + QStringLiteral(", ") + age;
}

// Produces up to two segments per visible account, left then right, in account order. Slots and
// text options are read once before the loop because they belong to the tool, not to an account.
QList<MenuBarSegment> AppViewModel::otherMacSegments(ToolID tool, base::Instant now) const
{
    const bool countdownSwitch = menuBarCountdownWhenMaxed(m_preferences);
    const QString styleKey = tool == ToolID::Codex ? QStringLiteral("QM.codex.timeDisplayStyle")
                                                   : QStringLiteral("QM.claude.timeDisplayStyle");
    providers::claude::SlotTextOptions options;
    options.now = now;
    options.showRemaining =
        m_preferences.boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
    options.style = providers::claude::storedTimeDisplayStyle(m_preferences, styleKey);

    const ClaudeMenuBarSlot left = menuBarSlotForPill(tool == ToolID::Codex ? 1 : 0);
    std::optional<ClaudeMenuBarSlot> right;
    if (tool == ToolID::Codex) {
        // Without a callback or a mode, right stays empty and no second segment is made.
        if (const auto mode = m_codexRightColumn ? m_codexRightColumn() : std::nullopt) {
            right = slotForCodexDisplayMode(*mode);
        }
    } else if (const auto* claude = claudeVM()) {
        if (const std::optional<QString> raw = claude->rightColumn()) {
            right = providers::claude::claudeMenuBarSlotFromRaw(*raw);
        }
    }

    QList<MenuBarSegment> segments;
    for (const OtherMacAccounts::Account& account : otherMacAccounts(tool)) {
        if (m_accountPreferences.hidden().contains(account.id)) {
            continue;
        }
        const UsageLimits limits = usageLimitsFromRows(account, std::nullopt, now);
        const bool fresh = account.isFresh(now);
        QList<MenuBarSegment> own;
        // With neither window there is nothing for the slot code to read, so the pill's ready
        // figures are copied into a single segment.
        if (!hasSessionOrWeeklyWindow(limits)) {
            const OtherMacAccounts::Pill pill = otherMacPill(account, now);
            MenuBarSegment segment;
            segment.toolID = tool;
            segment.text = pill.text;
            segment.secondaryText = pill.secondaryText;
            segment.isUnderRate = pill.isUnderRate;
            segment.usagePercent = pill.usedPercent;
            segment.dangerLevel = OtherMacAccounts::dangerLevel(pill.dangerLevel);
            segment.isInactive = pill.isInactive;
            own.append(segment);
        } else {
            const bool weekly = limits.sessionMatchesWeekly();
            const double percent = followedWindowPercent(limits, now);
            const providers::claude::ClaudeReadings readings{&limits, now};
            // The shared builder serves Claude's slots, so the tool, pace, danger level and
            // percentage are set again from this account's limits. An empty result means the slot
            // has nothing to show and no segment is added.
            const auto build = [&](ClaudeMenuBarSlot slot) -> std::optional<MenuBarSegment> {
                std::optional<MenuBarSegment> segment =
                    providers::claude::claudeSlotSegment(slot, &limits, options, false);
                if (segment) {
                    segment->toolID = tool;
                    segment->isUnderRate = limits.isWithinPace(now);
                    segment->dangerLevel = readings.dangerLevel();
                    segment->usagePercent = percent;
                }
                return segment;
            };
            // When the session window merely matches the weekly one, a session slot is remapped to
            // its weekly form.
            const ClaudeMenuBarSlot shownLeft =
                weekly ? providers::claude::weeklyOnlyRemap(left) : left;
            const auto countdown = limits.exhaustedWindowCountdown(now);
            // A countdown replaces both columns with one segment. It needs a fresh reading, since
            // an old one cannot show that the window is still used up.
            if (countdownSwitch && fresh && countdown) {
                if (const std::optional<MenuBarSegment> segment = build(shownLeft)) {
                    // With marker "W" and text "2h" this gives "W 2h"; without a marker the text
                    // stands alone.
                    const QString text =
                        countdown->marker ? *countdown->marker + QLatin1Char(' ') + countdown->text
                                          : countdown->text;
                    own.append(segment->resetCountdownSegment(text, std::nullopt));
                }
            } else {
                if (const std::optional<MenuBarSegment> segment = build(shownLeft)) {
                    own.append(*segment);
                }
                if (right) {
                    // The right slot is resolved against the configured left slot, not the
                    // remapped shownLeft. The result can be empty, which leaves the account with
                    // its left segment.
                    if (const auto resolved =
                            providers::claude::resolvedRightColumn(*right, left, &limits)) {
                        if (const std::optional<MenuBarSegment> segment = build(*resolved)) {
                            own.append(*segment);
                        }
                    }
                }
            }
        }
        const QString label = otherMacAccountLabel(account);
        const std::optional<accounts::AccountTagColor> tint =
            m_accountPreferences.tagColor(account.id);
        for (MenuBarSegment& segment : own) {
            // Runs after the segments are built, so it overrides the danger and pace values set
            // above. Countdown segments are exempt because makeInactive would clear their
            // countdown flag.
            if (!fresh && !segment.isResetCountdown) {
                makeInactive(segment);
            }
            segment.accountLabel = label;
            segment.accountTint = tint;
            // The account id lets the ring code find this remote account again from the segment
            // alone.
            segment.accountSelectionID = account.id;
            segment.needsReconnect = !account.isConnected;
            segments.append(segment);
        }
    }
    return segments;
}

// Uses the menu bar text and percentage sent with the reading instead of rebuilding them from
// rows. An unknown tool name falls back to Claude.
MenuBarSegment AppViewModel::otherMacStandInSegment(const OtherMacAccounts::Account& account,
                                                    base::Instant now) const
{
    const ToolID tool = core::toolIDFromRaw(account.tool.toolID).value_or(ToolID::Claude);
    MenuBarSegment segment;
    segment.toolID = tool;
    segment.text = account.tool.menuBarText;
    segment.usagePercent = account.tool.usagePercent;
    if (account.isFresh(now)) {
        segment.delta = account.tool.menuBarDelta;
        segment.isUnderRate = account.tool.isUnderRate;
        segment.dangerLevel = OtherMacAccounts::dangerLevel(account.tool.dangerLevel);
    } else {
        // The delta is not copied for a stale reading, so the segment shows the old figure without
        // a current trend.
        segment.isUnderRate = true;
        segment.dangerLevel = MenuBarDangerLevel::Idle;
        segment.isInactive = true;
    }
    // The colour is looked up under the tool, for example "tool:codex", not under the remote
    // account's id, because the segment stands for the tool itself.
    segment.accountTint =
        m_accountPreferences.tagColor(QStringLiteral("tool:") + core::toRaw(tool));
    return segment;
}

// The flag says whether the session window matches the weekly one, and the number is the
// percentage to show. Without either window the first row supplies the number, or 0.0 if there are
// no rows.
QPair<bool, double> AppViewModel::otherMacHeadline(const OtherMacAccounts::Account& account,
                                                   base::Instant now) const
{
    const UsageLimits limits = usageLimitsFromRows(account, std::nullopt, now);
    if (hasSessionOrWeeklyWindow(limits)) {
        return {limits.sessionMatchesWeekly(), followedWindowPercent(limits, now)};
    }
    const QList<OtherMacAccounts::Limit> rows =
        OtherMacAccounts::Account::limits(account, std::nullopt, now);
    return {false, rows.isEmpty() ? 0.0 : rows.first().usedPercent};
}

QList<MenuBarRing> AppViewModel::otherMacRings(const OtherMacAccounts::Account& account,
                                               base::Instant now) const
{
    const QList<OtherMacAccounts::Limit> rows =
        OtherMacAccounts::Account::limits(account, std::nullopt, now);
    const bool fresh = account.isFresh(now);
    const auto ring = [fresh](const QString& name, const OtherMacAccounts::Limit& row) {
        MenuBarRing r;
        r.name = name;
        r.usedPercent = row.usedPercent;
        // A row that has reset is inactive even in a fresh reading. This must be set before
        // danger, which reads it; the percentage is kept either way.
        r.isActive = fresh && !row.isReset;
        r.danger =
            r.isActive ? OtherMacAccounts::dangerLevel(row.level()) : MenuBarDangerLevel::Idle;
        return r;
    };
    QList<MenuBarRing> rings;
    // The outer loop fixes the order, session before weekly, whatever the order of the rows. The
    // break takes the first row with each id, so a duplicate adds no extra ring.
    for (const auto& [id, name] :
         {QPair<QString, QString>{QStringLiteral("session"), QStringLiteral("5-hour")},
          QPair<QString, QString>{QStringLiteral("weekly"), QStringLiteral("Weekly")}}) {
        for (const OtherMacAccounts::Limit& row : rows) {
            if (row.id == id) {
                rings.append(ring(name, row));
                break;
            }
        }
    }
    if (!rings.isEmpty()) {
        return rings;
    }
    // With no rows at all, two default rings keep the usual pair in place.
    if (rows.isEmpty()) {
        MenuBarRing session;
        session.name = QStringLiteral("5-hour");
        MenuBarRing weekly;
        weekly.name = QStringLiteral("Weekly");
        return {session, weekly};
    }
    // Rows exist but none is a session or weekly window, so the first one gives a single ring
    // under its own title.
    return {ring(rows.first().title, rows.first())};
}

QStringList AppViewModel::otherMacLabelsInUse(const QString& accountID) const
{
    return m_otherMacs.labelsInUse(accountID, m_accountPreferences, allLocalAccounts());
}

} // namespace quillmere::app
