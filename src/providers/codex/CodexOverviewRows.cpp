/*
 * Picks what the home overview shows of a Codex account: its rows, its reset countdown and its
 * pace. The countdown and the pace share one choice of governing limit, the spend limit when both
 * windows are empty and the headline window otherwise. The rows are chosen independently of that,
 * so a spend row can stand beside a window's.
 */
#include "providers/codex/CodexOverviewRows.h"

#include "base/Calendar.h"
#include "base/NumberTexts.h"
#include "forecast/WeekForecast.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexWidgetFacts.h"

namespace quillmere::providers::codex {

namespace {

using core::MenuBarDangerLevel;
using core::OverviewWindowRow;

// A known reset time decides alone: a window at 0 % keeps its row until then, and one at 80 %
// loses it at that instant. Without a reset time some usage is needed.
bool codexRowShown(const CodexRateLimitWindow& window, base::Instant now)
{
    return window.resetsAt ? *window.resetsAt > now : window.rawUsedPercent > 0.0;
}

// Callers dereference spendLimit when this is true, so the hasCodexSpendLimit() test must stay
// part of the condition.
bool codexSpendGoverns(const CodexRateLimits& limits)
{
    return limits.primary.isEmpty() && limits.secondary.isEmpty() &&
           hasCodexSpendLimit(limits.spendLimit);
}

} // namespace

QList<OverviewWindowRow> codexWindowRows(const CodexRateLimits& limits,
                                         MenuBarDangerLevel sessionLevel,
                                         std::optional<MenuBarDangerLevel> weeklyLevel,
                                         base::Instant now)
{
    QList<OverviewWindowRow> rows;
    if (limits.primary.hasData() && codexRowShown(limits.primary, now)) {
        rows.append({QStringLiteral("5h"), QStringLiteral("5-Hour Session"),
                     limits.primary.currentUsedPercent(now), std::nullopt, sessionLevel});
    }
    if (codexRowShown(limits.secondary, now)) {
        // 20160 minutes are 14 days, so a week of 10080 is titled Weekly and a 30-day window of
        // 43200 Monthly. The first field stays the same for both.
        rows.append({QStringLiteral("weekly"),
                     limits.secondary.windowMinutes >= 20160 ? QStringLiteral("Monthly")
                                                             : QStringLiteral("Weekly"),
                     limits.secondary.currentUsedPercent(now), std::nullopt, weeklyLevel});
    }
    if (hasCodexSpendLimit(limits.spendLimit)) {
        const CodexSpendLimit& spend = *limits.spendLimit;
        // Unlike a window, the spend limit keeps its row after the reset. Its percent then drops
        // to 0 while usageText() still gives the stored amounts.
        const bool passed = spend.resetsAt && *spend.resetsAt <= now;
        rows.append({QStringLiteral("spend"), QStringLiteral("Credit Limit"),
                     passed ? 0.0 : spend.rawUsedPercent, spend.usageText(),
                     spend.dangerLevel(now)});
    }
    return rows;
}

std::optional<QString> codexResetText(const CodexRateLimits& limits, base::Instant now)
{
    const std::optional<base::Instant> reset = codexSpendGoverns(limits)
                                                   ? limits.spendLimit->resetsAt
                                                   : codexHeadlineWindow(limits, now).resetsAt;
    if (!reset || !(*reset > now)) {
        return std::nullopt;
    }
    return widgets::formatCompactDuration(*reset - now);
}

core::UsagePace codexForecast(const CodexRateLimits& limits,
                              const std::optional<forecast::WeekForecast>& weekForecast,
                              base::Instant now)
{
    // Returns before the forecast is looked at, so weekForecast has no effect on a spend limit's
    // pace.
    if (codexSpendGoverns(limits)) {
        return limits.spendLimit->pace(now, base::Calendar());
    }
    const CodexRateLimitWindow& window = codexHeadlineWindow(limits, now);
    const core::UsagePace pace = window.pace(now);
    return isLongCodexWindow(window, now) ? pace.paceOutlookInput(weekForecast) : pace;
}

} // namespace quillmere::providers::codex
