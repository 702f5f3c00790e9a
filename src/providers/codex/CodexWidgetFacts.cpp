/*
 * Turns Codex rate limits into what a widget shows: a headline reset time, a forecast label and a
 * list of usage windows. The free functions work on a `CodexRateLimits` and a given `now`, and the
 * `CodexWidgetFacts` methods feed them the limits of their view model. A window's length decides
 * how it is labelled and whether the weekly forecast applies, with the time to reset standing in
 * when the length is unknown. A spend limit, where there is one, takes over the forecast and adds
 * a credits entry to the list.
 */
#include "providers/codex/CodexWidgetFacts.h"

#include "base/Calendar.h"
#include "base/Json.h"
#include "core/UsagePace.h"
#include "forecast/WeeklyUsualComparison.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexUsageViewModel.h"

#include <QJsonValue>

namespace quillmere::providers::codex {

namespace {

// Five hours and seven days: the lengths given to a window that does not state its own.
constexpr double kSessionSeconds = 18000.0;
constexpr double kWeekSeconds = 604800.0;
// A window up to six hours long is a session, up to eight days a week, beyond that a month.
constexpr double kLongestSessionSeconds = 21600.0;
constexpr double kLongestWeekSeconds = 691200.0;
// A window this long (six days) or longer takes the week's forecast into its pace.
constexpr double kLongWindowSeconds = 518400.0;
// Without a length, a window resetting more than six hours ahead counts as long.
constexpr double kShortWindowSeconds = 21600.0;

} // namespace

// A known length decides alone: 10080 minutes are 604800 s and long, 300 minutes are 18000 s and
// not. With neither a length nor a reset time the window is not long.
bool isLongCodexWindow(const CodexRateLimitWindow& window, base::Instant now)
{
    if (window.windowMinutes > 0) {
        return static_cast<double>(window.windowMinutes) * 60.0 >= kLongWindowSeconds;
    }
    return window.resetsAt && *window.resetsAt - now > kShortWindowSeconds;
}

// The limit is held as text, so it is parsed here; text that gives no number, or one of zero or
// below, counts as no limit. Callers dereference the optional once this returns true.
bool hasCodexSpendLimit(const std::optional<CodexSpendLimit>& spend)
{
    if (!spend) {
        return false;
    }
    const std::optional<double> limit = base::json::looseDouble(QJsonValue(spend->limitText));
    return limit && *limit > 0.0;
}

// The reference points into `limits`, so it must not be used after that object is gone.
const CodexRateLimitWindow& codexHeadlineWindow(const CodexRateLimits& limits, base::Instant now)
{
    return limits.isWeeklyOnly(now) ? limits.secondary : limits.primary;
}

std::optional<base::Instant> upcomingCodexReset(const CodexRateLimitWindow& window,
                                                base::Instant now)
{
    const std::optional<double> left = window.timeToReset(now);
    return left ? std::optional<base::Instant>(now + *left) : std::nullopt;
}

void appendCodexWindow(const CodexRateLimitWindow& window,
                       QList<widgets::WidgetUsageWindow>& windows, base::Instant now)
{
    // A reset at exactly `now` counts as passed.
    const bool resetPassed = window.resetsAt && !(*window.resetsAt > now);
    std::optional<double> length;
    if (window.windowMinutes >= 1) {
        length = static_cast<double>(window.windowMinutes) * 60.0;
    } else if (!window.resetsAt && !(window.rawUsedPercent > 0.0)) {
        return; // nothing tells of this window
    } else if (window.resetsAt && !resetPassed) {
        // Without a length, the time to reset tells a session from a week.
        length = *window.resetsAt - now <= kLongestSessionSeconds ? kSessionSeconds : kWeekSeconds;
    }
    widgets::WidgetUsageWindow record;
    // No length is known when the reset has passed, or when there is use but no reset time.
    // Position then decides: an empty list gives the session entry, any other the weekly one.
    if (!length) {
        const bool first = windows.isEmpty();
        record.id = first ? QStringLiteral("session") : QStringLiteral("weekly");
        record.label = first ? QStringLiteral("Limit") : QStringLiteral("Week");
    } else if (*length <= kLongestSessionSeconds) {
        // Worked through: 300 minutes are 18000 s and a session, 10080 are 604800 s and a week,
        // 43200 are 2592000 s and a month.
        record.id = QStringLiteral("session");
        record.label = QStringLiteral("5h");
    } else if (*length <= kLongestWeekSeconds) {
        record.id = QStringLiteral("weekly");
        record.label = QStringLiteral("Week");
    } else {
        record.id = QStringLiteral("monthly");
        record.label = QStringLiteral("Month");
    }
    // Once the reset has passed, the stored percentage belongs to the window that ended, so the
    // new one shows 0.
    record.usedPercent = resetPassed ? 0.0 : window.rawUsedPercent;
    record.resetAt = window.resetsAt;
    record.durationSeconds = length;
    windows.append(record);
}

// The order of the list matters. With a credit limit at 40% and unused windows, credits come
// first; once a window shows 12%, credits come last. Nothing to show gives nullopt, not an empty
// list.
std::optional<QList<widgets::WidgetUsageWindow>> codexWindows(const CodexRateLimits& limits,
                                                              base::Instant now)
{
    std::optional<widgets::WidgetUsageWindow> credit;
    if (hasCodexSpendLimit(limits.spendLimit)) {
        const CodexSpendLimit& spend = *limits.spendLimit;
        const bool resetPassed = spend.resetsAt && !(*spend.resetsAt > now);
        credit = widgets::WidgetUsageWindow{QStringLiteral("credits"), QStringLiteral("Credits"),
                                            resetPassed ? 0.0 : spend.rawUsedPercent,
                                            spend.resetsAt, std::nullopt};
    }
    QList<widgets::WidgetUsageWindow> windows;
    // The credit limit leads while the rate-limit windows show no use at all.
    if (credit && limits.peakUsedPercent(now) == 0.0) {
        windows.append(*credit);
    }
    if (!limits.isWeeklyOnly(now)) {
        appendCodexWindow(limits.primary, windows, now);
    }
    appendCodexWindow(limits.secondary, windows, now);
    // Compares whole records, which keeps a credit entry that already leads from being added
    // twice.
    if (credit && !windows.contains(*credit)) {
        windows.append(*credit);
    }
    if (windows.isEmpty()) {
        return std::nullopt;
    }
    return windows;
}

double CodexWidgetFacts::headlinePercent() const
{
    return m_codex.currentUsedPercent();
}

std::optional<base::Instant> CodexWidgetFacts::headlineResetAt(base::Instant now) const
{
    return upcomingCodexReset(codexHeadlineWindow(m_codex.rateLimits(), now), now);
}

// A spend limit decides the label alone, before any window is looked at. Otherwise the headline
// window's pace is used, and only a long window takes in the usual week's forecast, passed on as
// nullopt when there is no comparison.
std::optional<QString> CodexWidgetFacts::forecastLabel(base::Instant now, bool showRemaining) const
{
    const CodexRateLimits& limits = m_codex.rateLimits();
    if (hasCodexSpendLimit(limits.spendLimit)) {
        return limits.spendLimit->pace(now, base::Calendar()).projectedPercentText(showRemaining);
    }
    const CodexRateLimitWindow& window = codexHeadlineWindow(limits, now);
    core::UsagePace pace = window.pace(now);
    if (isLongCodexWindow(window, now)) {
        const std::optional<forecast::WeeklyUsualComparison> usual =
            m_codex.weeklyUsualComparison();
        pace = pace.paceOutlookInput(usual ? usual->forecast : std::nullopt);
    }
    return pace.projectedPercentText(showRemaining);
}

std::optional<QList<widgets::WidgetUsageWindow>>
CodexWidgetFacts::usageWindows(base::Instant now) const
{
    return codexWindows(m_codex.rateLimits(), now);
}

} // namespace quillmere::providers::codex
