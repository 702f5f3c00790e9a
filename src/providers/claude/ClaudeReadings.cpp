/*
 * Derives percents, pace tests, delta texts and a danger level from one account's limits at a
 * fixed moment. The window accessors turn null limits into an absent window, and the other
 * readings build on them, so each has an answer for missing data. The static helpers hold the
 * rules for a single window; the members apply them to the session, weekly and per-model windows.
 * Nothing is cached: each call reads the limits again at the same `now`.
 */
#include "providers/claude/ClaudeReadings.h"

#include "base/NumberTexts.h"
#include "providers/claude/limits/ClaudeSpendLimit.h"

#include <algorithm>

namespace quillmere::providers::claude {

namespace {

using core::MenuBarDangerLevel;

// Below half an hour of projected run-out the session turns red.
constexpr double kSessionAlertSeconds = 1800.0;

// False both for a reset that has passed and for a window that names no reset time.
bool isResetAhead(const UsageWindow& window, base::Instant now)
{
    const std::optional<double> r = window.secondsToReset(now);
    return r && *r > 0.0;
}

QString windowDeltaText(const std::optional<UsageWindow>& window, base::Instant now)
{
    if (!window) {
        return {};
    }
    return ClaudeReadings::rateDeltaText(window->weeklyPaceDelta(now));
}

} // namespace

double ClaudeReadings::utilisation(const std::optional<UsageWindow>& window, base::Instant now)
{
    if (!window) {
        return 0.0;
    }
    const std::optional<base::Instant>& reset = window->parsedResetsAtDate();
    // A reset falling exactly at `now` counts as passed, so a window last seen at 80 % reads 0
    // from that instant on.
    if (reset && !(*reset > now)) {
        return 0.0;
    }
    return window->rawUtilization();
}

bool ClaudeReadings::isWeekWindowUnderRate(const std::optional<UsageWindow>& window,
                                           base::Instant now)
{
    if (!window || !isResetAhead(*window, now)) {
        return true;
    }
    return window->weeklyPaceDelta(now) <= 0.0;
}

MenuBarDangerLevel ClaudeReadings::weeklyWindowLevel(const std::optional<UsageWindow>& window,
                                                     base::Instant now)
{
    if (!window) {
        return MenuBarDangerLevel::Normal;
    }
    const double u = utilisation(window, now);
    // Tested before the pace, so a full window without a reset time still alerts. A full window
    // whose reset has passed does not, because utilisation() has already made it 0.
    if (u >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    if (!isResetAhead(*window, now) || window->weeklyPaceDelta(now) <= 0.0) {
        return MenuBarDangerLevel::Normal;
    }
    return MenuBarDangerLevel::Caution;
}

QString ClaudeReadings::rateDeltaText(double delta)
{
    return widgets::formatTrendPercent(false, delta);
}

std::optional<UsageWindow> ClaudeReadings::sessionWindow() const
{
    return limits ? limits->sessionWindow() : std::nullopt;
}

std::optional<UsageWindow> ClaudeReadings::weeklyWindow() const
{
    return limits ? limits->weeklyWindow() : std::nullopt;
}

std::optional<UsageWindow> ClaudeReadings::sonnetWindow() const
{
    return limits ? limits->seven_day_sonnet : std::nullopt;
}

std::optional<UsageWindow> ClaudeReadings::opusWindow() const
{
    return limits ? limits->seven_day_opus : std::nullopt;
}

std::optional<UsageWindow> ClaudeReadings::fableWindow() const
{
    return limits ? limits->fableWindow() : std::nullopt;
}

bool ClaudeReadings::isWeeklyOnly() const
{
    return limits && limits->sessionMatchesWeekly();
}

// 0 can mean unused, already reset or no window at all; a caller that must tell these apart has to
// look at sessionWindow().
double ClaudeReadings::sessionPercent() const
{
    return utilisation(sessionWindow(), now);
}

double ClaudeReadings::weeklyPercent() const
{
    return utilisation(weeklyWindow(), now);
}

double ClaudeReadings::headlinePercent() const
{
    return isWeeklyOnly() ? weeklyPercent() : sessionPercent();
}

double ClaudeReadings::highestPercent() const
{
    const double m = std::max(sessionPercent(), weeklyPercent());
    // An active spend limit competes with both windows: session 20, weekly 50 and spend 70 give
    // 70.
    if (limits) {
        if (const std::optional<ClaudeSpendLimit> spend = limits->activeSpendLimit(now)) {
            return std::max(m, spend->usedPercent);
        }
    }
    // Without a spend limit, the floor keeps a negative utilization from reaching the caller.
    return std::max(m, 0.0);
}

bool ClaudeReadings::isWithinPace() const
{
    // Missing limits count as within pace, so an account not yet read raises no warning.
    return !limits || limits->isWithinPace(now);
}

bool ClaudeReadings::isWeeklyUnderRate() const
{
    return isWeekWindowUnderRate(weeklyWindow(), now);
}

bool ClaudeReadings::isSonnetUnderRate() const
{
    return isWeekWindowUnderRate(sonnetWindow(), now);
}

bool ClaudeReadings::isFableUnderRate() const
{
    return isWeekWindowUnderRate(fableWindow(), now);
}

QString ClaudeReadings::sessionRateDeltaText() const
{
    const std::optional<UsageWindow> session = sessionWindow();
    // The session is measured by its own pace; the other three delta texts share the weekly pace
    // through windowDeltaText().
    return session ? rateDeltaText(session->sessionPaceDelta(now)) : QString();
}

QString ClaudeReadings::weeklyRateDeltaText() const
{
    return windowDeltaText(weeklyWindow(), now);
}

QString ClaudeReadings::sonnetRateDeltaText() const
{
    return windowDeltaText(sonnetWindow(), now);
}

QString ClaudeReadings::fableRateDeltaText() const
{
    return windowDeltaText(fableWindow(), now);
}

MenuBarDangerLevel ClaudeReadings::dangerLevel() const
{
    if (!limits) {
        return MenuBarDangerLevel::Normal;
    }
    // The checks run from the most to the least binding. An exhausted week outranks whatever the
    // session says. When both windows exist, a week that is merely ahead of its pace does not
    // raise the level here, as only the session is judged from then on.
    if (limits->isWeeklyExhausted(now)) {
        return MenuBarDangerLevel::Alert;
    }
    const std::optional<UsageWindow> weekly = weeklyWindow();
    if (isWeeklyOnly() && weekly) {
        return weeklyWindowLevel(weekly, now);
    }
    const std::optional<UsageWindow> session = sessionWindow();
    if (!session) {
        return MenuBarDangerLevel::Normal;
    }
    if (utilisation(session, now) >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    if (session->isWithinSessionPace(now)) {
        return MenuBarDangerLevel::Normal;
    }
    const std::optional<double> t = session->sessionSecondsToLimit(now);
    const std::optional<double> r = session->secondsToReset(now);
    // Run-out matters only if it comes before the reset. With the reset 3600 s away, a projected
    // run-out in 5000 s is normal, in 2400 s a caution and in 1200 s an alert. The negated
    // comparisons also send NaN to Normal.
    if (!t || !(*t > 0.0) || !r || !(*r > 0.0) || *t >= *r) {
        return MenuBarDangerLevel::Normal;
    }
    return *t < kSessionAlertSeconds ? MenuBarDangerLevel::Alert : MenuBarDangerLevel::Caution;
}

std::optional<ExhaustedWindowCountdown> ClaudeReadings::exhausted() const
{
    return limits ? limits->exhaustedWindowCountdown(now) : std::nullopt;
}

} // namespace quillmere::providers::claude
