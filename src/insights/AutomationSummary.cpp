/*
 * Sums automated and user-started work over a period and ranks the automations behind it. make()
 * adds up the days first and gives up early without automated cost, then lays out the day columns,
 * merges templates into rows by label and keeps the costliest. Totals come from the day map and
 * rows from the template map, so whatever the top rows do not explain is reported as other cost.
 */
#include "insights/AutomationSummary.h"

#include "base/Calendar.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace quillmere::insights::ClaudeAutomation {
namespace {

constexpr double kSummaryDay = 86400.0;
constexpr double kSummaryWeek = 604800.0;
constexpr qsizetype kMostColumns = 9;
constexpr qsizetype kTopRows = 8;

// Labels in the code-point order of their composed forms: UTF-16 units alone would put a
// character beyond U+FFFF before U+E000 to U+FFFF.
bool labelBefore(const QString& a, const QString& b)
{
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.cbegin(), x.cend(), y.cbegin(), y.cend());
}

// Both ends are inclusive: the range runs from the first key at or after `start` to the last key
// at or before `now`. It relies on the map being sorted by instant.
template <typename Map>
auto summaryWindow(const Map& map, base::Instant start, base::Instant now)
{
    return std::pair{map.lower_bound(start), map.upper_bound(now)};
}

} // namespace

std::optional<Summary> Summary::make(const DayMap& days, const TemplateMap& templates,
                                     base::Instant from, std::optional<base::Instant> to,
                                     base::Instant now, const base::Calendar& calendar)
{
    // Sums begin at the start of the first day, so a period that begins at 15:00 still counts that
    // day's whole entry.
    const base::Instant start = calendar.startOfDay(from);
    const base::Instant todayStart = calendar.startOfDay(now);
    Summary summary;
    const auto [firstDay, endDay] = summaryWindow(days, start, now);
    for (auto day = firstDay; day != endDay; ++day) {
        summary.automatedCost += day->second.automatedCost;
        summary.humanCost += day->second.humanCost;
        summary.automatedSessions += day->second.automatedSessions;
        summary.humanSessions += day->second.humanSessions;
    }
    // Written as negated comparisons so that a NaN total is refused as well.
    if (!(summary.automatedCost > 0.0) || !(summary.automatedCost + summary.humanCost > 0.0)) {
        return std::nullopt;
    }
    // Measured from the exact `from`, not from the start of its day. 36 hours give 1.5, while 6
    // hours give 0.25 and are raised to 1.
    const double elapsed = (now - from) / kSummaryDay;
    summary.elapsedDays = elapsed >= 1.0 ? elapsed : 1.0;

    const base::Instant end = to.value_or(from + kSummaryWeek);
    // The end is exclusive, hence the second taken off: Monday 00:00 to the next Monday 00:00
    // gives seven columns, not eight. The maximum keeps one column when the end is not after
    // `from`.
    const base::Instant lastDay = calendar.startOfDay(std::max(end - 1.0, from));
    for (base::Instant cursor = start;
         cursor <= lastDay && summary.columns.size() < kMostColumns;) {
        DayColumn column;
        column.date = cursor;
        // The lookup is exact, so a day is found only if its key equals the calendar's start of
        // that day. Days without an entry keep a column of zeros.
        if (const auto found = days.find(cursor); found != days.end()) {
            column.automatedCost = found->second.automatedCost;
            column.humanCost = found->second.humanCost;
        }
        column.isFuture = cursor > todayStart;
        summary.columns.append(column);
        // Steps by calendar day because a day with a clock change is not 86400 seconds long. The
        // check below ends the loop if the calendar does not move forward.
        const base::Instant next = calendar.addDays(cursor, 1);
        if (!next.isFinite() || !(next > cursor)) {
            break;
        }
        cursor = calendar.startOfDay(next);
    }

    // Rows by label: templates that share a label make one row.
    QHash<QString, TopAutomation> rows;
    for (auto entry = templates.cbegin(); entry != templates.cend(); ++entry) {
        const Template& source = entry.value();
        double cost = 0.0;
        DayCosts costByDay;
        const auto [firstCost, endCost] = summaryWindow(source.cost, start, now);
        for (auto day = firstCost; day != endCost; ++day) {
            cost += day->second;
            costByDay[day->first] = day->second;
        }
        // A template without cost in the period is dropped together with its runs, and does not
        // count among the others either.
        if (!(cost > 0.0)) {
            continue;
        }
        qint64 runs = 0;
        const auto [firstRun, endRun] = summaryWindow(source.runs, start, now);
        for (auto day = firstRun; day != endRun; ++day) {
            runs += day->second;
        }
        const auto found = rows.find(source.label);
        if (found == rows.end()) {
            rows.insert(source.label,
                        {entry.key(), source.label, cost, runs, std::move(costByDay)});
            continue;
        }
        TopAutomation& row = found.value();
        // Taking the smallest key makes the row's key independent of the order in which its
        // templates are visited.
        row.key = std::min(row.key, entry.key());
        row.cost += cost;
        row.runs += runs;
        for (const auto& [day, amount] : costByDay) {
            row.costByDay[day] += amount;
        }
    }
    // The hash returns rows in no particular order; the sort below decides the order, by cost and
    // then by label.
    QList<TopAutomation> ordered = rows.values();
    std::sort(ordered.begin(), ordered.end(), [](const TopAutomation& a, const TopAutomation& b) {
        if (a.cost != b.cost) {
            return a.cost > b.cost;
        }
        return labelBefore(a.label, b.label);
    });
    // Eleven rows give 3 others, and eight or fewer give 0.
    summary.otherCount = std::max<qsizetype>(0, ordered.size() - kTopRows);
    summary.top = ordered.mid(0, kTopRows);
    double topCost = 0.0;
    for (const TopAutomation& row : summary.top) {
        topCost += row.cost;
    }
    // This can be positive even when otherCount is 0, if the day totals hold automated cost that
    // no row accounts for. A negative difference is shown as 0.
    const double other = summary.automatedCost - topCost;
    summary.otherCost = summary.top.isEmpty() ? summary.automatedCost : other > 0.0 ? other : 0.0;
    return summary;
}

} // namespace quillmere::insights::ClaudeAutomation
