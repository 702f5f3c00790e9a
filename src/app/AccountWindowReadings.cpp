/*
 * Turns Claude's usage limits into the rows that other views compare: pool windows with their
 * pace, and windows for the best-tool choice. Both builders pass the session and weekly windows
 * through qualifying(), so a window without data gives no row, and the session row comes before
 * the weekly one. The time is a parameter throughout, so one call judges its windows against the
 * same instant. bestToolAccountTitle() makes the matching title for an account.
 */
#include "app/AccountWindowReadings.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "providers/claude/limits/UsagePace.h"
#include "providers/claude/limits/UsageWindow.h"

#include <algorithm>

namespace quillmere::app {

using providers::claude::UsageLimits;
using providers::claude::UsagePace;
using providers::claude::UsagePoolWindowInput;
using providers::claude::UsageWindow;

namespace {

std::optional<UsageWindow> qualifying(const std::optional<UsageWindow>& window)
{
    return window && window->hasData() ? window : std::nullopt;
}

UsagePoolWindowInput poolInput(const QString& id, const QString& label, const UsagePace& pace)
{
    return {id, label, pace.usedPercent, pace.elapsedPercent, pace.timeUntilReset};
}

// A reset exactly at `now` counts as passed; a window without a parsed reset date does not.
bool resetPassed(const UsageWindow& window, base::Instant now)
{
    const std::optional<base::Instant>& reset = window.parsedResetsAtDate();
    return reset && !(*reset > now);
}

insights::BestToolNowWindow bestToolWindow(const UsageWindow& window, base::Instant now)
{
    insights::BestToolNowWindow result;
    // Usage reported before the reset no longer holds once the reset has passed, so it counts as
    // 0.
    result.usedPercent = resetPassed(window, now) ? 0.0 : window.rawUtilization();
    result.resetsAt = window.parsedResetsAtDate();
    return result;
}

} // namespace

QList<UsagePoolWindowInput> claudePoolWindows(const std::optional<UsageLimits>& limits,
                                              base::Instant now)
{
    QList<UsagePoolWindowInput> windows;
    if (!limits) {
        return windows;
    }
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
        // Without a reset still ahead there is no elapsed share to compare with, so the window
        // counts as under rate.
        if (!reset || !(*reset > now)) {
            window.isUnderRate = true;
        } else {
            const double left = *reset - now;
            // With a quarter of kWeekLength left, elapsed is 75: a use of 70 is under rate, 80 is
            // not. The clamp holds the share at 0 when the reset lies more than a week ahead.
            const double elapsed = std::clamp(
                (UsageWindow::kWeekLength - left) / UsageWindow::kWeekLength * 100.0, 0.0, 100.0);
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
    // An empty display name counts as none. The short label then follows the tool's name, but just
    // when several accounts need telling apart.
    if (name && !name->isEmpty()) {
        return toolName + QStringLiteral(" (") + *name + QLatin1Char(')');
    }
    if (!multiple) {
        return toolName;
    }
    return toolName + QStringLiteral(" (") + preferences.shortLabel(account) + QLatin1Char(')');
}

} // namespace quillmere::app
