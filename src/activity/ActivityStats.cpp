/*
 * Turns lists of activity days into counts, streaks, rankings and one period's summary, keeping no
 * state between calls. The streak functions first sort a copy of the list by day key, so callers
 * may pass days in any order. The period summary narrows the list to the days around a ranking
 * period, runs the same count and streak functions on them, then caps the results to fit the
 * period.
 */
#include "activity/ActivityStats.h"

#include "activity/RankingPeriod.h"
#include "base/Saturating.h"

#include <QDate>
#include <QMap>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace quillmere::activity {
namespace {

struct SessionBucket {
    qint64 upperBound;
    const char* label;
};

// Ascending, with inclusive upper bounds: sessionBucketLabel() takes the first row that fits, so a
// row out of order would hide a later one.
constexpr std::array<SessionBucket, 7> kSessionBuckets{{
    {0, "0"},
    {4, "1-4"},
    {9, "5-9"},
    {19, "10-19"},
    {39, "20-39"},
    {79, "40-79"},
    {159, "80-159"},
}};

constexpr double kStatsFullShareBp = 10000.0;

// Compares keys as text, which is date order as long as they are zero-padded year-month-day.
QList<ActivityDay> sortedByKey(QList<ActivityDay> days, bool descending)
{
    std::stable_sort(days.begin(), days.end(),
                     [descending](const ActivityDay& a, const ActivityDay& b) {
                         return descending ? b.day < a.day : a.day < b.day;
                     });
    return days;
}

// Turns a share into whole basis points: 0.1234 gives 1234 and 1.3 is capped at 10000. A ratio
// that is not finite, such as one from a division by zero, gives 0.
qint64 basisPoints(double ratio)
{
    if (!std::isfinite(ratio) || ratio <= 0.0) {
        return 0;
    }
    return std::min(static_cast<qint64>(std::round(ratio * kStatsFullShareBp)),
                    static_cast<qint64>(kStatsFullShareBp));
}

} // namespace

qint64 ActivityStats::activeDays(const QList<ActivityDay>& days)
{
    return std::count_if(days.cbegin(), days.cend(),
                         [](const ActivityDay& day) { return day.isActive(); });
}

// Walks the days oldest first and restarts the run at 1 wherever the previous active date is not
// exactly the day before. Active on the 1st, 2nd and 4th gives runs of 1, 2 and 1, so the result
// is 2.
qint64 ActivityStats::longestStreak(const QList<ActivityDay>& days, const base::Calendar& calendar)
{
    qint64 longest = 0;
    qint64 run = 0;
    std::optional<QDate> previous;
    for (const ActivityDay& day : sortedByKey(days, false)) {
        const std::optional<QDate> date = calendar.dateFromDayKey(day.day);
        if (!date) {
            continue;
        }
        if (!day.isActive()) {
            previous.reset();
            continue;
        }
        // A day missing from the list breaks the run as much as an inactive one.
        run = previous && previous->addDays(1) == *date ? run + 1 : 1;
        longest = std::max(longest, run);
        previous = date;
    }
    return longest;
}

// Finds the latest active day, then walks back with a cursor on the next date expected. With today
// the 10th and active days on the 9th, 8th and 6th, the cursor stops at the 7th and the count is
// 2. The result is 0 when today's key or the latest active day's key is not a date.
qint64 ActivityStats::currentStreak(const QList<ActivityDay>& days, const QString& todayKey,
                                    const base::Calendar& calendar)
{
    const QList<ActivityDay> descending = sortedByKey(days, true);
    const auto latest = std::find_if(descending.cbegin(), descending.cend(),
                                     [](const ActivityDay& day) { return day.isActive(); });
    if (latest == descending.cend()) {
        return 0;
    }
    const std::optional<QDate> today = calendar.dateFromDayKey(todayKey);
    const std::optional<QDate> latestDate = calendar.dateFromDayKey(latest->day);
    if (!today || !latestDate) {
        return 0;
    }
    // Today need not be active yet: the streak holds until a whole day passes without work.
    if (latestDate->daysTo(*today) >= 2) {
        return 0;
    }
    qint64 count = 0;
    QDate cursor = *latestDate;
    for (const ActivityDay& day : descending) {
        if (!day.isActive()) {
            continue;
        }
        const std::optional<QDate> date = calendar.dateFromDayKey(day.day);
        if (!date) {
            continue;
        }
        if (*date == cursor) {
            ++count;
            cursor = cursor.addDays(-1);
            if (!cursor.isValid()) {
                return count;
            }
        } else if (*date < cursor) {
            break;
        }
    }
    return count;
}

QList<ActivityDay> ActivityStats::daysInPeriod(QStringView periodKey,
                                               const QList<ActivityDay>& days, base::Instant now,
                                               const base::Calendar& calendar)
{
    const std::optional<RankingPeriod::Bounds> bounds = RankingPeriod::bounds(periodKey);
    if (!bounds) {
        return {};
    }
    // The period is in UTC and day keys are local dates: a day of slack on each side keeps
    // every local day that overlaps the period, in any time zone.
    const base::Instant low = bounds->start - 86400.0;
    // A period still running is cut at now, not at its end.
    const base::Instant high = std::min(now, bounds->end) + 86400.0;
    QList<ActivityDay> inside;
    for (const ActivityDay& day : days) {
        const std::optional<QDate> date = calendar.dateFromDayKey(day.day);
        if (!date) {
            continue;
        }
        const base::Instant midnight = calendar.startOfDay(*date);
        if (midnight >= low && midnight < high) {
            inside.append(day);
        }
    }
    return inside;
}

std::optional<ActivityStats::PeriodStats> ActivityStats::periodStats(const QString& periodKey,
                                                                     const QList<ActivityDay>& days,
                                                                     base::Instant now,
                                                                     const base::Calendar& calendar)
{
    if (!RankingPeriod::bounds(periodKey)) {
        return std::nullopt;
    }
    const QList<ActivityDay> inside = daysInPeriod(periodKey, days, now, calendar);
    // Averages are taken over the effective days, not over the number of days found in the list.
    const double effective = static_cast<double>(ActivityScore::effectiveDays(periodKey, now));
    double intensitySum = 0.0;
    qint64 sessions = 0;
    QMap<QString, QPair<qint64, double>> tools; // identifier → (active days, weight sum)
    for (const ActivityDay& day : inside) {
        intensitySum += day.intensity();
        for (auto it = day.providers.cbegin(); it != day.providers.cend(); ++it) {
            // Adds the larger of the two counts, not their sum: 3 observed and 5 logged add 5. The
            // saturating addition holds the total at its limit instead of overflowing.
            sessions = base::saturatingAdd(
                sessions, std::max(it.value().observedSessions, it.value().loggedSessions));
            if (it.value().isActive()) {
                QPair<qint64, double>& tool = tools[it.key()];
                ++tool.first;
                tool.second += it.value().weight();
            }
        }
    }
    PeriodStats stats;
    stats.period = periodKey;
    // An intensity of 100 on each effective day is the full share: a sum of 600 over 20 days is
    // 600 / 2000, or 3000 basis points.
    stats.depthBp = basisPoints(intensitySum / (100.0 * effective));
    stats.sessionsBucket = sessionBucketLabel(sessions);
    // The slack can bring in more active days than the period has had so far. The caps build on
    // each other, so the current streak never exceeds the longest, nor the longest the active
    // days; keep this order.
    stats.activeDays = std::min(RankingPeriod::elapsedDays(periodKey, now), activeDays(inside));
    stats.longestStreak = std::min(stats.activeDays, longestStreak(inside, calendar));
    stats.currentStreak =
        std::min(stats.longestStreak, currentStreak(inside, calendar.dayKey(now), calendar));
    for (auto it = tools.cbegin(); it != tools.cend(); ++it) {
        stats.providers.append({it.key(), std::min(stats.activeDays, it.value().first),
                                basisPoints(it.value().second / effective)});
    }
    return stats;
}

QList<ActivityStats::ToolCount> ActivityStats::toolRanking(const QList<ActivityDay>& days)
{
    QMap<QString, qint64> counts;
    for (const ActivityDay& day : days) {
        for (auto it = day.providers.cbegin(); it != day.providers.cend(); ++it) {
            // Counts days, not sessions: a tool adds at most 1 per list entry, however busy the
            // day.
            if (it.value().isActive()) {
                ++counts[it.key()];
            }
        }
    }
    QList<ToolCount> ranking;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        ranking.append({it.key(), it.value()});
    }
    // The map gives identifier order; a stable sort by count keeps it among equals.
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const ToolCount& a, const ToolCount& b) { return a.second > b.second; });
    return ranking;
}

std::optional<int> ActivityStats::busiestWeekday(const QList<ActivityDay>& days,
                                                 const base::Calendar& calendar)
{
    std::array<double, 7> totals{};
    bool any = false;
    for (const ActivityDay& day : days) {
        if (!day.isActive()) {
            continue;
        }
        const std::optional<QDate> date = calendar.dateFromDayKey(day.day);
        if (!date) {
            continue;
        }
        any = true;
        // Qt numbers Monday 1 to Sunday 7, so the remainder moves Sunday to slot 0; a Wednesday
        // lands in slot 3 and is returned as 4.
        totals[static_cast<size_t>(date->dayOfWeek() % 7)] += day.intensity(); // Sunday = 0
    }
    if (!any) {
        return std::nullopt;
    }
    return static_cast<int>(std::max_element(totals.cbegin(), totals.cend()) - totals.cbegin()) + 1;
}

// Compares keys as text and cuts the earliest, so 2024-03-15 gives 2024-03; no calendar checks
// that the key is a date.
std::optional<QString> ActivityStats::firstActiveMonth(const QList<ActivityDay>& days)
{
    std::optional<QString> earliest;
    for (const ActivityDay& day : days) {
        if (day.isActive() && (!earliest || day.day < *earliest)) {
            earliest = day.day;
        }
    }
    if (!earliest) {
        return std::nullopt;
    }
    return earliest->left(7);
}

// A count of 12 gives 10-19; a negative one falls into the first bucket and shows as 0.
QString ActivityStats::sessionBucketLabel(qint64 sessions)
{
    for (const SessionBucket& bucket : kSessionBuckets) {
        if (sessions <= bucket.upperBound) {
            return QString::fromLatin1(bucket.label);
        }
    }
    return QStringLiteral("160+");
}

} // namespace quillmere::activity
