/*
 * One constant table ties each display mode to its stored text, its picker label and a flag for
 * session content, and the lookups here scan that table from top to bottom. Its row order is
 * therefore also the order in which the picker choices come out. The right-column rule stands
 * apart: it has its own mapping of session modes to weekly ones, which must be kept in step with
 * the table's flags by hand.
 */
#include "providers/codex/CodexDisplayMode.h"

#include <array>

namespace quillmere::providers::codex {

namespace {

// The raw text is what a stored setting is matched against, so changing one makes values saved
// under the old text unreadable; a label can change freely.
struct Entry {
    CodexDisplayMode mode;
    QLatin1StringView raw;
    QLatin1StringView label;
    bool showsSession; // left out on a weekly-only plan
};

// The size must grow with the rows. Too many rows fail to compile, but too few leave zeroed
// entries, which read as Percentage with empty texts and would show up as extra choices.
constexpr std::array<Entry, 11> kEntries{{
    {CodexDisplayMode::Percentage, QLatin1StringView("percentage"),
     QLatin1StringView("5hr Session %"), true},
    {CodexDisplayMode::PercentageWithRate, QLatin1StringView("percentageWithRate"),
     QLatin1StringView("5hr % + Pace"), true},
    {CodexDisplayMode::TimeRemaining, QLatin1StringView("timeRemaining"),
     QLatin1StringView("Time Remaining"), false},
    {CodexDisplayMode::SessionPercentAndTime, QLatin1StringView("sessionPercentAndTime"),
     QLatin1StringView("5hr % + Time"), true},
    {CodexDisplayMode::WeeklyPercent, QLatin1StringView("weeklyPercent"),
     QLatin1StringView("Weekly %"), false},
    {CodexDisplayMode::WeeklyPercentAndTime, QLatin1StringView("weeklyPercentAndTime"),
     QLatin1StringView("Weekly % + Time"), false},
    {CodexDisplayMode::WeeklyPercentWithRate, QLatin1StringView("weeklyPercentWithRate"),
     QLatin1StringView("Weekly % + Pace"), false},
    {CodexDisplayMode::SessionAndWeekly, QLatin1StringView("sessionAndWeekly"),
     QLatin1StringView("5hr + Weekly"), true},
    {CodexDisplayMode::DailyDollar, QLatin1StringView("dailyDollar"),
     QLatin1StringView("Daily Cost (est.)"), false},
    {CodexDisplayMode::MonthlyDollar, QLatin1StringView("monthlyDollar"),
     QLatin1StringView("Monthly Cost (est.)"), false},
    {CodexDisplayMode::SpendLimit, QLatin1StringView("spendLimit"),
     QLatin1StringView("Credits / Limit"), false},
}};

} // namespace

QString toRaw(CodexDisplayMode mode)
{
    for (const Entry& entry : kEntries) {
        if (entry.mode == mode) {
            return entry.raw;
        }
    }
    // Reached only by a mode that has no row, which yields an empty text.
    return {};
}

QString label(CodexDisplayMode mode)
{
    for (const Entry& entry : kEntries) {
        if (entry.mode == mode) {
            return entry.label;
        }
    }
    return {};
}

QList<CodexDisplayMode> choices(bool weeklyOnly)
{
    QList<CodexDisplayMode> modes;
    for (const Entry& entry : kEntries) {
        if (!weeklyOnly || !entry.showsSession) {
            modes.append(entry.mode);
        }
    }
    return modes;
}

// The comparison is exact and case-sensitive, so "Percentage" finds nothing while "percentage"
// does.
std::optional<CodexDisplayMode> codexDisplayModeFromRaw(QStringView raw)
{
    for (const Entry& entry : kEntries) {
        if (raw == entry.raw) {
            return entry.mode;
        }
    }
    return std::nullopt;
}

std::optional<CodexDisplayMode> effectiveRightColumn(std::optional<CodexDisplayMode> right,
                                                     CodexDisplayMode left, bool weeklyOnly,
                                                     const QList<CodexDisplayMode>& available)
{
    if (!right) {
        return std::nullopt;
    }
    CodexDisplayMode mode = *right;
    if (weeklyOnly) {
        // These four cases are the rows flagged as showing the session. A new session mode needs a
        // case here too, or it passes through unchanged on a weekly-only plan.
        switch (mode) {
        case CodexDisplayMode::Percentage:
        case CodexDisplayMode::SessionAndWeekly:
            mode = CodexDisplayMode::WeeklyPercent;
            break;
        case CodexDisplayMode::PercentageWithRate:
            mode = CodexDisplayMode::WeeklyPercentWithRate;
            break;
        case CodexDisplayMode::SessionPercentAndTime:
            mode = CodexDisplayMode::WeeklyPercentAndTime;
            break;
        default:
            break;
        }
    }
    // Tested after the mapping, since two different modes can become one: on a weekly-only plan,
    // Percentage beside a left WeeklyPercent turns into WeeklyPercent and the right column
    // disappears.
    if (mode == left || !available.contains(mode)) {
        return std::nullopt;
    }
    return mode;
}

} // namespace quillmere::providers::codex
