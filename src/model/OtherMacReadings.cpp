/*
 * Turns the limit rows another computer published into local UsageLimits and boils an account down
 * to one compact pill. otherMacPill rebuilds the limits first, then sends a claude, codex or
 * cursor account that has a session or weekly window through windowPill, and everything else
 * through rowPill, which reads a single row. Both paths keep the last known percentage on a stale
 * account but mark the pill inactive. The caller passes `now` through every step, so freshness,
 * resets and pace are judged at one instant.
 */
#include "model/OtherMacReadings.h"

#include "providers/claude/ClaudeReadings.h"
#include "providers/claude/limits/UsageWindow.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace quillmere::app {

using providers::claude::ClaudeMenuBarSlot;
using providers::claude::UsageLimits;
using providers::claude::UsageWindow;
using sync::OtherMacAccounts;
using Slot = ClaudeMenuBarSlot;

namespace {

// The pill's own slot sets: the combined session and weekly slots count with their first part.
bool isPillSessionSlot(Slot slot)
{
    return slot == Slot::SessionPercent || slot == Slot::SessionTime ||
           slot == Slot::SessionPercentWithRate || slot == Slot::SessionPercentAndTime ||
           slot == Slot::SessionPercentAndResetTime || slot == Slot::SessionAndWeekly ||
           slot == Slot::SessionAndFable;
}

bool isPillWeeklySlot(Slot slot)
{
    return slot == Slot::WeeklyPercent || slot == Slot::DesignPercent ||
           slot == Slot::WeeklyPercentWithRate || slot == Slot::WeeklyPercentAndTime ||
           slot == Slot::WeeklyPercentAndResetTime || slot == Slot::WeeklyAndFable;
}

// A window without a readable reset time never counts as past; a reset exactly at `now` does.
bool isResetPast(const UsageWindow& window, base::Instant now)
{
    return window.parsedResetsAtDate() && *window.parsedResetsAtDate() <= now;
}

// The percentage of a window whose reset has passed belongs to a period that is over, so it reads
// 0 just like a missing window. Nothing is clamped here: a raw value above 100 is passed on.
double utilisation(const std::optional<UsageWindow>& window, base::Instant now)
{
    return !window || isResetPast(*window, now) ? 0.0 : window->rawUtilization();
}

QString percentText(double used, bool showRemaining)
{
    // Only the remaining share has a floor: 120 used shows "0%" left but "120%" used. Halves round
    // away from zero, so 37.5 used shows "38%", or "63%" when showing what is left.
    const double shown = showRemaining ? std::max(0.0, 100.0 - used) : used;
    return QString::number(std::round(shown), 'f', 0) + QLatin1Char('%');
}

// Level 3 means the week is used up, 2 means use runs ahead of the time elapsed, 1 covers the
// rest. With a quarter of kWeekLength left, 75 % has elapsed: a shown 75 gives 1, a shown 80 gives
// 2.
int weeklyLevel(const std::optional<UsageWindow>& weekly, base::Instant now)
{
    const double used = utilisation(weekly, now);
    if (used >= 100.0) {
        return 3;
    }
    const std::optional<double> untilReset = weekly ? weekly->secondsToReset(now) : std::nullopt;
    // Without a reset still ahead there is no pace to compare with. Passing this check also proves
    // that `weekly` holds a value, which the dereference below relies on.
    if (!untilReset || *untilReset <= 0.0) {
        return 1;
    }
    // The clamp matters when the reset lies more than kWeekLength ahead, where the elapsed share
    // would come out negative.
    const double elapsed = std::clamp(
        (UsageWindow::kWeekLength - *untilReset) / UsageWindow::kWeekLength * 100.0, 0.0, 100.0);
    const double shown = weekly->precisePercent(now).value_or(used);
    return shown <= elapsed ? 1 : 2;
}

OtherMacAccounts::Pill windowPill(const OtherMacAccounts::Account& account,
                                  const UsageLimits& limits, Slot slot, bool showRemaining,
                                  base::Instant now)
{
    // When the session mirrors the week, a session slot is switched to the weekly window, so
    // number and level both come from the weekly reading. A slot in neither set reads the session
    // window.
    const bool showsWeekly =
        isPillWeeklySlot(slot) || (isPillSessionSlot(slot) && limits.sessionMatchesWeekly());
    const std::optional<UsageWindow> shown =
        showsWeekly ? limits.weeklyWindow() : limits.sessionWindow();
    const double used = utilisation(shown, now);
    const bool inactive = !account.isFresh(now) || !shown || !shown->hasData();
    // The weekly level is judged from this one window's pace, the session level from the limits as
    // a whole. The enum's numeric value goes straight into the pill, so renumbering it would
    // change the level shown.
    const int level =
        showsWeekly
            ? weeklyLevel(shown, now)
            : static_cast<int>(providers::claude::ClaudeReadings{&limits, now}.dangerLevel());
    OtherMacAccounts::Pill pill;
    pill.text = percentText(used, showRemaining);
    pill.usedPercent = used;
    // An inactive pill keeps its text and percentage but loses its warning level.
    pill.dangerLevel = inactive ? 0 : level;
    pill.isUnderRate = limits.isWithinPace(now);
    pill.isInactive = inactive;
    return pill;
}

OtherMacAccounts::Pill rowPill(const OtherMacAccounts::Account& account, bool showRemaining,
                               base::Instant now)
{
    static const QHash<QString, QString> kPrefixes = {
        {QStringLiteral("weekly"), QStringLiteral("W: ")},
        {QStringLiteral("sonnet"), QStringLiteral("S: ")},
        {QStringLiteral("opus"), QStringLiteral("O: ")},
        {QStringLiteral("fable"), QStringLiteral("F: ")},
    };
    const QList<OtherMacAccounts::Limit> rows =
        OtherMacAccounts::Account::limits(account, std::nullopt, now);
    const std::optional<OtherMacAccounts::Limit> row = OtherMacAccounts::Account::limit(rows, 0);
    OtherMacAccounts::Pill pill;
    // With no row to read, a dash stands in for the number, so an unknown reading is not mistaken
    // for 0 %.
    if (!row) {
        pill.text = QStringLiteral("\u2014");
        pill.isUnderRate = true;
        pill.isInactive = true;
        return pill;
    }
    // An id outside the table yields an empty prefix: a "weekly" row at 40 reads "W: 40%", a
    // "session" row just "40%".
    pill.text = kPrefixes.value(row->id) + percentText(row->usedPercent, showRemaining);
    pill.usedPercent = row->usedPercent;
    pill.isUnderRate = !row->overRate;
    // A stale account returns before any level is assigned, so the pill keeps its default one.
    if (!account.isFresh(now)) {
        pill.isInactive = true;
        return pill;
    }
    pill.isInactive = row->isReset;
    pill.dangerLevel = row->isReset ? 0 : row->level();
    return pill;
}

} // namespace

UsageLimits usageLimitsFromRows(const OtherMacAccounts::Account& account,
                                const std::optional<widgets::WidgetCardExtras>& extras,
                                base::Instant now)
{
    QHash<QString, UsageWindow> windows;
    for (const OtherMacAccounts::Limit& row :
         OtherMacAccounts::Account::limits(account, extras, now)) {
        // The first row of an id wins. Without this check insert() would overwrite it and the last
        // row would win.
        if (windows.contains(row.id)) {
            continue;
        }
        std::optional<QString> resetsAt;
        if (row.resetAt) {
            resetsAt = row.resetAt->toIso8601();
        }
        windows.insert(row.id, UsageWindow(row.usedPercent, std::nullopt, resetsAt));
    }
    // Returns a copy, so the limits do not depend on the local hash after the function returns.
    const auto take = [&windows](const char* id) -> std::optional<UsageWindow> {
        const auto it = windows.constFind(QLatin1StringView(id));
        return it == windows.constEnd() ? std::nullopt : std::optional<UsageWindow>(*it);
    };
    UsageLimits limits;
    limits.five_hour = take("session");
    limits.seven_day = take("weekly");
    limits.seven_day_opus = take("opus");
    limits.seven_day_sonnet = take("sonnet");
    limits.seven_day_fable = take("fable");
    return limits;
}

bool hasSessionOrWeeklyWindow(const UsageLimits& limits)
{
    return limits.sessionWindow().has_value() || limits.weeklyWindow().has_value();
}

double followedWindowPercent(const UsageLimits& limits, base::Instant now)
{
    return utilisation(
        limits.sessionMatchesWeekly() ? limits.weeklyWindow() : limits.sessionWindow(), now);
}

Slot slotForCodexDisplayMode(providers::codex::CodexDisplayMode mode)
{
    using Mode = providers::codex::CodexDisplayMode;
    switch (mode) {
    case Mode::PercentageWithRate:
        return Slot::SessionPercentWithRate;
    case Mode::TimeRemaining:
        return Slot::SessionTime;
    case Mode::SessionPercentAndTime:
        return Slot::SessionPercentAndTime;
    case Mode::WeeklyPercent:
        return Slot::WeeklyPercent;
    case Mode::WeeklyPercentAndTime:
        return Slot::WeeklyPercentAndTime;
    case Mode::WeeklyPercentWithRate:
        return Slot::WeeklyPercentWithRate;
    case Mode::SessionAndWeekly:
        return Slot::SessionAndWeekly;
    // These modes are listed instead of using a default label, so a compiler that warns about
    // unhandled enumerators can point out a new mode. They leave the switch and share the session
    // percentage below.
    case Mode::Percentage:
    case Mode::DailyDollar:
    case Mode::MonthlyDollar:
    case Mode::SpendLimit:
        break;
    }
    return Slot::SessionPercent;
}

OtherMacAccounts::Pill otherMacPill(const OtherMacAccounts::Account& account, Slot slot,
                                    bool showRemaining, base::Instant now)
{
    const UsageLimits limits = usageLimitsFromRows(account, std::nullopt, now);
    const QString& tool = account.tool.toolID;
    const bool accountTool = tool == QLatin1StringView("claude") ||
                             tool == QLatin1StringView("codex") ||
                             tool == QLatin1StringView("cursor");
    // The tool's id alone is not enough: one of these accounts with neither window still gets its
    // pill from its first row.
    if (accountTool && hasSessionOrWeeklyWindow(limits)) {
        return windowPill(account, limits, slot, showRemaining, now);
    }
    return rowPill(account, showRemaining, now);
}

} // namespace quillmere::app
