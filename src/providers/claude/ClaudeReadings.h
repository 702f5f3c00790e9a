#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/claude/limits/UsageWindow.h"

#include <QString>

#include <optional>

namespace quillmere::providers::claude {

// The readings every Claude view derives from one account's limits at one moment: percents,
// pace tests, rate-delta texts, the highest percent and the danger level. A view of `limits`
// (null: no limits yet) taken at `now`; it holds the pointer only, so build one per reading and
// keep the limits alive meanwhile. Pure; callable from any thread.
struct ClaudeReadings {
    const UsageLimits* limits = nullptr;
    base::Instant now;

    // The window's utilization, 0 once its reset has passed (kept without a reset instant).
    static double utilisation(const std::optional<UsageWindow>& window, base::Instant now);
    // Used percent at or below the elapsed share of the week; true without a window or a
    // reset ahead. Plain seven-day share: work-hours pacing does not apply here.
    static bool isWeekWindowUnderRate(const std::optional<UsageWindow>& window, base::Instant now);
    // Normal, caution when ahead of the week's pace, alert at 100 % not yet reset.
    static core::MenuBarDangerLevel weeklyWindowLevel(const std::optional<UsageWindow>& window,
                                                      base::Instant now);
    // "▲12%", "▼3%": `delta` rounded to a whole percent, halves away from zero.
    static QString rateDeltaText(double delta);

    std::optional<UsageWindow> sessionWindow() const;
    std::optional<UsageWindow> weeklyWindow() const;
    std::optional<UsageWindow> sonnetWindow() const;
    std::optional<UsageWindow> opusWindow() const;
    std::optional<UsageWindow> fableWindow() const;
    // No session window, and a weekly window with data.
    bool isWeeklyOnly() const;

    double sessionPercent() const;
    double weeklyPercent() const;
    double headlinePercent() const;
    double highestPercent() const;
    bool isWithinPace() const;
    bool isWeeklyUnderRate() const;
    bool isSonnetUnderRate() const;
    bool isFableUnderRate() const;
    // Empty without the window.
    QString sessionRateDeltaText() const;
    QString weeklyRateDeltaText() const;
    QString sonnetRateDeltaText() const;
    QString fableRateDeltaText() const;
    // Never idle: idle marks a menu-bar slot with nothing to show.
    core::MenuBarDangerLevel dangerLevel() const;
    // The window at 100 %, the weekly one first; nullopt without one or with extra usage on.
    std::optional<ExhaustedWindowCountdown> exhausted() const;
};

} // namespace quillmere::providers::claude
