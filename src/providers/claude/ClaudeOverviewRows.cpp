/*
 * Builds the session and weekly rows of the home overview and the text counting down to the weekly
 * reset. A window whose reset has passed shows 0 percent, and the weekly row's level is worked out
 * from that shown percent, so the percent has to be set first.
 */
#include "providers/claude/ClaudeOverviewRows.h"

#include "base/NumberTexts.h"
#include "providers/claude/limits/UsageLimits.h"

#include <algorithm>

namespace quillmere::providers::claude {

namespace {

using core::MenuBarDangerLevel;
using core::OverviewWindowRow;

bool hasResetPassed(const UsageWindow& window, base::Instant now)
{
    const std::optional<base::Instant>& reset = window.parsedResetsAtDate();
    // A reset at exactly this instant counts as passed; an unknown one does not, so the last known
    // percent stays.
    return reset && *reset <= now;
}

double shownPercent(const UsageWindow& window, base::Instant now)
{
    return hasResetPassed(window, now) ? 0.0 : window.rawUtilization();
}

// The weekly level is judged against the week's elapsed share, not the account's level.
MenuBarDangerLevel weeklyLevel(const UsageWindow& window, double percent, base::Instant now)
{
    if (percent >= 100.0) {
        return MenuBarDangerLevel::Alert;
    }
    const std::optional<base::Instant>& reset = window.parsedResetsAtDate();
    if (!reset || *reset <= now) {
        return MenuBarDangerLevel::Normal;
    }
    const double toReset = *reset - now;
    // With half the week gone, elapsed is 50: 60 percent used gives Caution, 50 gives Normal. The
    // clamp holds a reset more than a week away at 0 elapsed.
    const double elapsed = std::clamp(
        (UsageWindow::kWeekLength - toReset) / UsageWindow::kWeekLength * 100.0, 0.0, 100.0);
    // Compares the precise percent if there is one, so a fraction above the elapsed share already
    // counts.
    const double used = window.precisePercent(now).value_or(percent);
    return elapsed < used ? MenuBarDangerLevel::Caution : MenuBarDangerLevel::Normal;
}

} // namespace

QList<OverviewWindowRow> claudeWindowRows(const std::optional<UsageLimits>& limits,
                                          MenuBarDangerLevel level, base::Instant now)
{
    QList<OverviewWindowRow> rows;
    if (!limits) {
        return rows;
    }
    if (const std::optional<UsageWindow> session = limits->sessionWindow();
        session && session->hasData()) {
        // The caller's level is taken as it is, even when the shown percent has fallen to 0.
        OverviewWindowRow row;
        row.id = QStringLiteral("5h");
        row.label = QStringLiteral("5-Hour Session");
        row.percent = shownPercent(*session, now);
        row.level = level;
        rows.append(row);
    }
    if (const std::optional<UsageWindow> weekly = limits->weeklyWindow();
        weekly && weekly->hasData()) {
        OverviewWindowRow row;
        row.id = QStringLiteral("weekly");
        row.label = QStringLiteral("Weekly");
        row.percent = shownPercent(*weekly, now);
        row.level = weeklyLevel(*weekly, row.percent, now);
        rows.append(row);
    }
    return rows;
}

std::optional<QString> claudeResetText(const std::optional<UsageLimits>& limits, base::Instant now)
{
    if (!limits) {
        return std::nullopt;
    }
    const std::optional<UsageWindow> weekly = limits->weeklyWindow();
    // Same boundary as hasResetPassed, so the countdown ends at the instant the weekly row falls
    // to 0.
    if (!weekly || !weekly->parsedResetsAtDate() || *weekly->parsedResetsAtDate() <= now) {
        return std::nullopt;
    }
    return widgets::formatCompactDuration(*weekly->parsedResetsAtDate() - now);
}

} // namespace quillmere::providers::claude
