// What a usage reply means beyond its stored fields: pace, limits, resets, spend and shares.
#include "base/NumberTexts.h"
#include "core/UsageHistory.h"
#include "providers/claude/limits/ClaudeSpendLimit.h"
#include "providers/claude/limits/UsageLimits.h"

#include <algorithm>

namespace quillmere::providers::claude {

namespace {

// Inclusive bound: a row at exactly 0.5 is enough to make the breakdown worth showing.
constexpr double kMinimumBreakdownPercent = 0.5;

bool extraUsageEnabled(const std::optional<ClaudeExtraUsage>& extra)
{
    // A missing object and a missing flag both read as switched off.
    return extra && extra->is_enabled.value_or(false);
}

bool windowHasData(const std::optional<UsageWindow>& window)
{
    return window && window->hasData();
}

// A window at its limit whose reset is still ahead.
std::optional<base::Instant> exhaustedReset(const std::optional<UsageWindow>& window,
                                            base::Instant now)
{
    // Judged by the reported figure, not by usedPercent(). The negated comparison also rejects a
    // value that is not a number, and a reset equal to `now` counts as over.
    if (!window || !(window->rawUtilization() >= 100.0) || !window->parsedResetsAtDate() ||
        !(*window->parsedResetsAtDate() > now)) {
        return std::nullopt;
    }
    return window->parsedResetsAtDate();
}

} // namespace

bool UsageLimits::sessionMatchesWeekly() const
{
    // The mere presence of a session window decides: even one without data keeps the reply on the
    // session side. isWithinPace, secondsToLimit and recordRatePoint all branch on this, so they
    // agree on which window is read.
    return !sessionWindow() && windowHasData(weeklyWindow());
}

bool UsageLimits::isWithinPace(base::Instant now) const
{
    if (sessionMatchesWeekly()) {
        const std::optional<UsageWindow> weekly = weeklyWindow();
        const std::optional<double> s = weekly ? weekly->secondsToReset(now) : std::nullopt;
        // With no reset ahead there is no elapsed share to compare with, so the reply counts as
        // within pace.
        if (!s || !(*s > 0.0)) {
            return true;
        }
        return weekly->weeklyPaceDelta(now) <= 0.0;
    }
    const std::optional<UsageWindow> session = sessionWindow();
    // A reply with neither a session window nor weekly data lands here and counts as within pace.
    return !session || session->isWithinSessionPace(now);
}

std::optional<double> UsageLimits::secondsToLimit(base::Instant now) const
{
    if (sessionMatchesWeekly()) {
        const std::optional<UsageWindow> weekly = weeklyWindow();
        return weekly ? weekly->weeklySecondsToLimit(now) : std::nullopt;
    }
    const std::optional<UsageWindow> session = sessionWindow();
    return session ? session->sessionSecondsToLimit(now) : std::nullopt;
}

bool UsageLimits::isWeeklyExhausted(base::Instant now) const
{
    const std::optional<UsageWindow> weekly = weeklyWindow();
    if (extraUsageEnabled(extra_usage) || !weekly) {
        return false;
    }
    const std::optional<double> s = weekly->secondsToReset(now);
    // A passed reset reads as 0, so an old 100 stops counting. Without any reset instant the
    // reported figure stands: 100 is then exhausted here, while exhaustedWindowCountdown has
    // nothing to count down to and skips it.
    const double value = s && !(*s > 0.0) ? 0.0 : weekly->rawUtilization();
    return value >= 100.0;
}

QList<base::Instant> UsageLimits::allResetDates() const
{
    QList<base::Instant> dates;
    for (const std::optional<UsageWindow>& window :
         {sessionWindow(), weeklyWindow(), seven_day_sonnet, seven_day_opus, fableWindow()}) {
        // Windows without a readable reset leave no gap, so a position in the list does not tell
        // which window a date came from.
        if (window && window->parsedResetsAtDate()) {
            dates.append(*window->parsedResetsAtDate());
        }
    }
    return dates;
}

std::optional<ClaudeSpendLimit> UsageLimits::activeSpendLimit(base::Instant now) const
{
    // Spend is looked at only when neither window has data. A window at 0 percent without a reset
    // instant has none, so it does not hide the spend limit.
    if (windowHasData(sessionWindow()) || windowHasData(weeklyWindow()) || !spend) {
        return std::nullopt;
    }
    return ClaudeSpendLimit::fromSpend(*spend, now);
}

std::optional<QList<ClaudeWeeklyBreakdown::Row>>
UsageLimits::weeklyBreakdownRows(base::Instant now) const
{
    if (!seven_day_breakdown) {
        return std::nullopt;
    }
    const std::optional<UsageWindow> weekly = weeklyWindow();
    // The weekly window's reset takes precedence over the breakdown's own week end. When neither
    // is known the rows are not filtered by date.
    const std::optional<base::Instant> weekEnd = weekly && weekly->parsedResetsAtDate()
                                                     ? weekly->parsedResetsAtDate()
                                                     : seven_day_breakdown->weekEnd();
    if (weekEnd && !(*weekEnd > now)) {
        return std::nullopt; // the breakdown belongs to a finished week
    }
    const QList<ClaudeWeeklyBreakdown::Row> rows = seven_day_breakdown->visibleRows();
    // The threshold judges the list as a whole, not row by row: rows at 0.3 and 4 are both
    // returned, rows at 0.3 and 0.4 give nullopt. A row without a percent cannot qualify the list.
    const bool worthShowing =
        std::any_of(rows.begin(), rows.end(), [](const ClaudeWeeklyBreakdown::Row& row) {
            return row.percent && *row.percent >= kMinimumBreakdownPercent;
        });
    return worthShowing ? std::optional(rows) : std::nullopt;
}

std::optional<QString> UsageLimits::weeklyShareText(base::Instant now) const
{
    if (!limits) {
        return std::nullopt;
    }
    const auto fable = std::find_if(limits->begin(), limits->end(), [](const ScopedLimit& limit) {
        return limit.kind == QStringLiteral("weekly_scoped") && limit.scope && limit.scope->model &&
               limit.scope->model->display_name == QStringLiteral("Fable");
    });
    if (fable == limits->end() || !weekly_scoped_shares) {
        return std::nullopt;
    }
    // Shares refer to a limit by its position in `limits`, so that list must keep the order it had
    // in the reply. Sorting or filtering it would attach a share to the wrong limit.
    const qint64 index = fable - limits->begin();
    const QList<ClaudeScopedShares::Share>& shares = weekly_scoped_shares->shares;
    const auto share = std::find_if(shares.begin(), shares.end(),
                                    [index](const ClaudeScopedShares::Share& candidate) {
                                        return candidate.limit_index == index;
                                    });
    if (share == shares.end() || !share->used_percent_of_weekly) {
        return std::nullopt;
    }
    const std::optional<UsageWindow> window = fableWindow();
    // Only a reset known to have passed hides the text; a missing window or reset instant does
    // not.
    if (window && window->parsedResetsAtDate() && !(*window->parsedResetsAtDate() > now)) {
        return std::nullopt; // that limit's week is over
    }
    const double used = *share->used_percent_of_weekly;
    // Limited to 0...100 before rounding: -3 shows as 0 and 130 as 100.
    const qint64 n = used < 0.0 ? 0 : widgets::roundedWhole(std::min(used, 100.0));
    QString text = QStringLiteral("Used %1% of your weekly limit").arg(n);
    const std::optional<double> allowance = share->allowance_percent_of_weekly;
    // An allowance of 100 or more does not narrow the weekly limit, and 0 or less gives nothing to
    // name, so either way only the used part is shown.
    if (allowance && *allowance > 0.0 && *allowance < 100.0) {
        text += QStringLiteral(", up to %1%").arg(widgets::roundedWhole(*allowance));
    }
    return text;
}

std::optional<ExhaustedWindowCountdown>
UsageLimits::exhaustedWindowCountdown(base::Instant now) const
{
    if (extraUsageEnabled(extra_usage)) {
        return std::nullopt;
    }
    // The weekly window is tested first because a session reset does not help while the week is
    // used up. With both at 100, a session reset in 1 hour and a weekly one in 2 days, the
    // countdown shows the 2 days.
    if (const std::optional<base::Instant> reset = exhaustedReset(weeklyWindow(), now)) {
        return ExhaustedWindowCountdown{widgets::formatCompactDuration(*reset - now),
                                        QStringLiteral("W"), reset};
    }
    if (const std::optional<base::Instant> reset = exhaustedReset(sessionWindow(), now)) {
        return ExhaustedWindowCountdown{widgets::formatCompactDuration(*reset - now), std::nullopt,
                                        reset};
    }
    return std::nullopt;
}

void UsageLimits::recordRatePoint(core::UsageHistory& session, core::UsageHistory& weekly,
                                  base::Instant at) const
{
    if (sessionMatchesWeekly()) {
        const std::optional<UsageWindow> window = weeklyWindow();
        // weeklyPaceDelta returns 0.0 when no reset is ahead, so without this check the history
        // would gain a false point exactly on pace.
        if (!window || !window->parsedResetsAtDate() || !(*window->parsedResetsAtDate() > at)) {
            return;
        }
        // Points from before the current week's start belong to an earlier week.
        weekly.record(window->weeklyPaceDelta(at), at,
                      *window->parsedResetsAtDate() - UsageWindow::kWeekLength);
        return;
    }
    // Unlike the weekly branch this one records without a reset instant too; the elapsed share is
    // then 0 and the delta equals the used percent.
    if (const std::optional<UsageWindow> window = sessionWindow()) {
        session.record(window->sessionPaceDelta(at), at);
    }
}

} // namespace quillmere::providers::claude
