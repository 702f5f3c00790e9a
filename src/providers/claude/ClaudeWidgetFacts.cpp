/*
 * Answers a widget's questions about a Claude account from what the view model holds at the moment
 * of the call, and stores no result of its own. The free functions choose between the session and
 * the weekly window, and the methods pass them the view model's values. A missing limit, window or
 * reset time comes out as nullopt.
 */
#include "providers/claude/ClaudeWidgetFacts.h"

#include "core/PlanNames.h"
#include "core/UsageHistory.h"
#include "core/UsagePace.h"
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/limits/UsageLimits.h"

namespace quillmere::providers::claude {

namespace {

// Five hours (5 × 3600) and seven days (7 × 86400), matching the "5h" and "Week" labels below.
constexpr double kSessionSeconds = 18000.0;
constexpr double kWeekSeconds = 604800.0;

} // namespace

std::optional<QList<widgets::WidgetUsageWindow>>
claudeWindows(const std::optional<UsageLimits>& limits, double sessionPercent, base::Instant now)
{
    if (!limits) {
        return std::nullopt;
    }
    QList<widgets::WidgetUsageWindow> windows;
    if (const std::optional<UsageWindow> session = limits->sessionWindow()) {
        // The session's percentage is the caller's and is not checked against the reset time here,
        // unlike the weekly one below.
        windows.append({QStringLiteral("session"), QStringLiteral("5h"), sessionPercent,
                        session->parsedResetsAtDate(), kSessionSeconds});
    }
    if (const std::optional<UsageWindow> weekly = limits->weeklyWindow()) {
        const std::optional<base::Instant> reset = weekly->parsedResetsAtDate();
        // A reset due exactly now counts as past: with a reset at 12:00, the raw value stands at
        // 11:59 and 0 is shown from 12:00 on. Without a reset time the raw value stands.
        const double used = reset && !(*reset > now) ? 0.0 : weekly->rawUtilization();
        windows.append(
            {QStringLiteral("weekly"), QStringLiteral("Week"), used, reset, kWeekSeconds});
    }
    // A list that is returned therefore holds at least one window.
    if (windows.isEmpty()) {
        return std::nullopt;
    }
    return windows;
}

std::optional<UsageWindow> claudeHeadlineWindow(const std::optional<UsageLimits>& limits)
{
    if (!limits) {
        return std::nullopt;
    }
    return limits->sessionMatchesWeekly() ? limits->weeklyWindow() : limits->sessionWindow();
}

// Returns one of the two arguments by reference, not a copy, so both must outlive the use of the
// result. Without limits the session's history is chosen.
const core::UsageHistory& claudeTrendHistory(const std::optional<UsageLimits>& limits,
                                             const core::UsageHistory& session,
                                             const core::UsageHistory& weekly)
{
    return limits && limits->sessionMatchesWeekly() ? weekly : session;
}

double ClaudeWidgetFacts::headlinePercent() const
{
    return m_claude.headlinePercent();
}

// The time passed in is ignored: a reset that has already gone by is still returned.
std::optional<base::Instant> ClaudeWidgetFacts::headlineResetAt(base::Instant) const
{
    const std::optional<UsageWindow> window = claudeHeadlineWindow(m_claude.usageLimits());
    return window ? window->parsedResetsAtDate() : std::nullopt;
}

std::optional<QString> ClaudeWidgetFacts::forecastLabel(base::Instant now, bool showRemaining) const
{
    const std::optional<core::UsagePace> pace = m_claude.weekForecastPace(now);
    return pace ? std::optional<QString>(pace->projectedPercentText(showRemaining)) : std::nullopt;
}

std::optional<QList<widgets::WidgetUsageWindow>>
ClaudeWidgetFacts::usageWindows(base::Instant now) const
{
    return claudeWindows(m_claude.usageLimits(), m_claude.sessionPercent(), now);
}

bool ClaudeWidgetFacts::hasReading() const
{
    // Limits once held count even after three failed fetches; with none held, a single failure or
    // a rate limit gives false.
    return m_claude.usageLimits() ||
           (m_claude.consecutiveFailures() == 0 && !m_claude.isRateLimited());
}

std::optional<core::MenuBarSegment>
ClaudeWidgetFacts::menuBarSegment(const base::Preferences& preferences) const
{
    // A stored value that names no slot falls back to the session percentage with its rate.
    const ClaudeMenuBarSlot slot = claudeMenuBarSlotFromRaw(m_claude.menuBarLeftRaw())
                                       .value_or(ClaudeMenuBarSlot::SessionPercentWithRate);
    return m_claude.menuBarSlotText(slot, core::claudeMenuBarDecimalsEnabled(preferences));
}

} // namespace quillmere::providers::claude
