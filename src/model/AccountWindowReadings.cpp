/*
 * Turns one account's rate limits into rows for the usage pool and for the best-tool ranking.
 * Claude windows are first filtered by qualifying, Codex windows by codexWindowCounts. The pool
 * rows take their numbers from a UsagePace, while the ranking rows hold used percent, reset, a
 * time to the limit and whether use keeps behind the share of the window gone by. The functions
 * keep no state, and `now` comes from the caller so that all rows of a call share one instant.
 */
#include "model/AccountWindowReadings.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Calendar.h"
#include "core/UsagePace.h"
#include "providers/claude/limits/UsageWindow.h"
#include "providers/codex/CodexRateLimits.h"

#include <QLocale>

#include <algorithm>

namespace quillmere::app {

using core::UsagePace;
using providers::claude::UsageLimits;
using providers::claude::UsagePoolWindowInput;
using providers::claude::UsageWindow;

namespace {

// 14 days: a secondary window this long or longer is titled "Monthly", while a week of 10080
// minutes, or a length of 0, gives "Weekly".
constexpr qint64 kCodexLongWindowMinutes = 20160;
// A window of unknown length ending within 6 h is a session, else a week.
constexpr double kCodexShortWindowGuess = 21600.0;
// Five hours and, below, seven days, in seconds: the lengths assumed for a window that gives none.
constexpr double kCodexSessionSeconds = 18000.0;
constexpr double kCodexWeekSeconds = 604800.0;

// Folds "no window" and "window without data" into one nullopt, so callers have a single test to
// make.
std::optional<UsageWindow> qualifying(const std::optional<UsageWindow>& window)
{
    return window && window->hasData() ? window : std::nullopt;
}

UsagePoolWindowInput poolInput(const QString& id, const QString& label, const UsagePace& pace)
{
    return {id, label, pace.usedPercent, pace.elapsedPercent, pace.timeUntilReset};
}

// A reset exactly at `now` has passed; a window without a reset has not.
bool resetPassed(const UsageWindow& window, base::Instant now)
{
    const std::optional<base::Instant>& reset = window.parsedResetsAtDate();
    return reset && !(*reset > now);
}

// Fills in use and reset only. The caller must still set isUnderRate and burnRateETA, which differ
// between session and week.
insights::BestToolNowWindow bestToolWindow(const UsageWindow& window, base::Instant now)
{
    insights::BestToolNowWindow result;
    // Once the reset has passed, the stored percent belongs to the window before, so the new one
    // starts from 0.
    result.usedPercent = resetPassed(window, now) ? 0.0 : window.rawUtilization();
    result.resetsAt = window.parsedResetsAtDate();
    return result;
}

// A known reset decides alone: a window at 0 % with its reset ahead counts, and one at 90 % whose
// reset is `now` or earlier does not.
bool codexWindowCounts(const providers::codex::CodexRateLimitWindow& window, base::Instant now)
{
    if (window.resetsAt) {
        return *window.resetsAt > now;
    }
    return window.rawUsedPercent > 0.0;
}

// A credit limit that is a plain positive number ("50", "12.5"; not "1,000" nor "$50").
bool codexSpendLimitIsSet(const providers::codex::CodexSpendLimit& limit)
{
    QLocale plain = QLocale::c();
    // Without this option the C locale would read "1,000" as 1000.
    plain.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = plain.toDouble(limit.limitText.trimmed(), &ok);
    return ok && value > 0.0;
}

} // namespace

QList<UsagePoolWindowInput> codexPoolWindows(const providers::codex::CodexRateLimits& limits,
                                             base::Instant now)
{
    QList<UsagePoolWindowInput> windows;
    if (codexWindowCounts(limits.primary, now)) {
        windows.append(poolInput(QStringLiteral("session"), QStringLiteral("5-Hour Session"),
                                 limits.primary.pace(now)));
    }
    if (codexWindowCounts(limits.secondary, now)) {
        const bool monthly = limits.secondary.windowMinutes >= kCodexLongWindowMinutes;
        windows.append(poolInput(QStringLiteral("long"),
                                 monthly ? QStringLiteral("Monthly") : QStringLiteral("Weekly"),
                                 limits.secondary.pace(now)));
    }
    if (limits.spendLimit && codexSpendLimitIsSet(*limits.spendLimit)) {
        windows.append(poolInput(QStringLiteral("spend"), QStringLiteral("Credit Limit"),
                                 limits.spendLimit->pace(now, base::Calendar())));
    }
    return windows;
}

QList<insights::BestToolNowWindow>
codexBestToolWindows(const providers::codex::CodexRateLimits& limits, base::Instant now)
{
    QList<insights::BestToolNowWindow> windows;
    // Borrowed pointers into `limits`, used within this call only.
    QList<const providers::codex::CodexRateLimitWindow*> taken;
    // The primary window must also have data here, which codexPoolWindows does not ask of it.
    if (limits.primary.hasData() && codexWindowCounts(limits.primary, now)) {
        taken.append(&limits.primary);
    }
    if (codexWindowCounts(limits.secondary, now)) {
        taken.append(&limits.secondary);
    }
    for (const providers::codex::CodexRateLimitWindow* source : taken) {
        insights::BestToolNowWindow window;
        const bool passed = source->resetsAt && !(*source->resetsAt > now);
        window.usedPercent = passed ? 0.0 : source->rawUsedPercent;
        window.resetsAt = source->resetsAt;
        // Stays 0 without a reset ahead. A window without a reset got here by showing use, so it
        // is never under its rate.
        double elapsed = 0.0;
        if (source->resetsAt && *source->resetsAt > now) {
            const double left = *source->resetsAt - now;
            // With no length given, 1 h left is taken as a session, (18000 - 3600) / 18000 or 80 %
            // gone, and 2 days left as a week, about 71 % gone. With 5.5 h left the guessed
            // session is shorter than the time left, and the clamp turns the negative share into
            // 0.
            const double length = source->windowMinutes >= 1 ? double(source->windowMinutes) * 60.0
                                  : left <= kCodexShortWindowGuess ? kCodexSessionSeconds
                                                                   : kCodexWeekSeconds;
            elapsed = std::clamp((length - left) / length * 100.0, 0.0, 100.0);
        }
        // Use equal to the elapsed share still counts as under the rate.
        window.isUnderRate = window.usedPercent <= elapsed;
        window.burnRateETA = source->secondsToLimit(now);
        windows.append(window);
    }
    return windows;
}

QList<UsagePoolWindowInput> claudePoolWindows(const std::optional<UsageLimits>& limits,
                                              base::Instant now)
{
    QList<UsagePoolWindowInput> windows;
    if (!limits) {
        return windows;
    }
    // The ids "session" and "weekly" differ from Codex's "session", "long" and "spend".
    if (const std::optional<UsageWindow> session = qualifying(limits->sessionWindow())) {
        windows.append(poolInput(QStringLiteral("session"), QStringLiteral("5-Hour Session"),
                                 session->sessionPace(now)));
    }
    if (const std::optional<UsageWindow> weekly = qualifying(limits->weeklyWindow())) {
        windows.append(
            poolInput(QStringLiteral("weekly"), QStringLiteral("Weekly"), weekly->weeklyPace(now)));
    }
    return windows;
}

QList<insights::BestToolNowWindow> claudeBestToolWindows(const std::optional<UsageLimits>& limits,
                                                         base::Instant now)
{
    QList<insights::BestToolNowWindow> windows;
    if (!limits) {
        return windows;
    }
    if (const std::optional<UsageWindow> session = qualifying(limits->sessionWindow())) {
        insights::BestToolNowWindow window = bestToolWindow(*session, now);
        window.isUnderRate = session->isWithinSessionPace(now);
        window.burnRateETA = session->sessionSecondsToLimit(now);
        windows.append(window);
    }
    if (const std::optional<UsageWindow> weekly = qualifying(limits->weeklyWindow())) {
        insights::BestToolNowWindow window = bestToolWindow(*weekly, now);
        const std::optional<base::Instant>& reset = weekly->parsedResetsAtDate();
        // With no reset ahead there is no elapsed share to compare with, so the week counts as
        // under its rate.
        if (!reset || !(*reset > now)) {
            window.isUnderRate = true;
        } else {
            // With 3 of the 7 days left, about 57 % of the week has gone by, so 50 % used is under
            // the rate and 60 % is not.
            const double left = *reset - now;
            const double elapsed = std::clamp(
                (UsageWindow::kWeekLength - left) / UsageWindow::kWeekLength * 100.0, 0.0, 100.0);
            // The finer percent serves this comparison only; the row keeps the usedPercent set by
            // bestToolWindow.
            const double used = weekly->precisePercent(now).value_or(window.usedPercent);
            window.isUnderRate = used <= elapsed;
        }
        window.burnRateETA = weekly->weeklySecondsToLimit(now);
        windows.append(window);
    }
    return windows;
}

QString bestToolAccountTitle(core::ToolID tool, const accounts::AppAccount& account, bool multiple,
                             const accounts::AccountPreferences& preferences)
{
    const QString toolName = core::displayName(tool);
    const std::optional<QString> name = preferences.displayName(account.id);
    // An empty name counts as none, or the title would end in "()". A name wins even when the tool
    // has a single account.
    if (name && !name->isEmpty()) {
        return toolName + QStringLiteral(" (") + *name + QLatin1Char(')');
    }
    if (!multiple) {
        return toolName;
    }
    return toolName + QStringLiteral(" (") + preferences.shortLabel(account) + QLatin1Char(')');
}

} // namespace quillmere::app
