// The pool's week curve and series: each member weighted by its plan's capacity.
#include "providers/claude/pool/ClaudePool.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::claude::ClaudePool {

namespace {

constexpr double kWeekHours = 168.0;
// One value more than the week has hours, because both hour 0 and hour 168 are included.
constexpr qsizetype kUsualHours = 169;

// Hours before the pool's now map linearly onto the member's elapsed hours, hours after it
// onto the member's remaining hours.
struct HourMap {
    double mean;   // weighted mean of the members' hours, at least 0
    double pooled; // the pool's now, at most a week

    // With the pool's now at 84 and the member's at 42, pool hour 42 maps to 42 * 42 / 84 = 21,
    // and pool hour 126 maps to 42 + 126 * 42 / 84 = 105. Hour 168 maps to 168, so both weeks end
    // together.
    double memberHour(double hour, double memberNow) const
    {
        const double b = std::clamp(memberNow, 0.0, kWeekHours);
        if (hour <= pooled) {
            // At a pool now of 0 the only hour in this branch is 0, and the division would be 0 /
            // 0.
            return pooled == 0 ? b : b * hour / pooled;
        }
        // With a mean at or past the week's end the divisor would be zero or negative, so the
        // member stays at its own now.
        return mean < kWeekHours ? b + (kWeekHours - b) * (hour - mean) / (kWeekHours - mean) : b;
    }
};

// Interpolates between the last pair at or before `hour` and the first one after it: pairs (10,
// 20) and (20, 40) give 30 at hour 15. Past the last pair its percent holds. REQUIRES: `week` is
// not empty, which weightedWeekCurve checks first.
double percentAt(const QList<HourPercent>& week, double hour)
{
    const HourPercent* previous = &week.first();
    for (const HourPercent& pair : week) {
        if (pair.hours > hour) {
            // False when `hour` lies before the first pair, where `previous` is that same pair;
            // its percent is then used as it is, without dividing by zero.
            if (pair.hours > previous->hours) {
                const double f = (hour - previous->hours) / (pair.hours - previous->hours);
                return previous->percent + (pair.percent - previous->percent) * f;
            }
            return pair.percent;
        }
        previous = &pair;
    }
    return week.last().percent;
}

// Hour 10.25 gives 0.25 of value 11 plus 0.75 of value 10. At hour 168 both indexes are clamped to
// 168, so the last value is read twice rather than reading past the end. REQUIRES: 169 values.
double usualAt(const QList<double>& usual, double hour)
{
    const double whole = std::floor(hour);
    const auto last = static_cast<double>(kUsualHours - 1);
    const auto i0 = static_cast<qsizetype>(std::clamp(whole, 0.0, last));
    const auto i1 = static_cast<qsizetype>(std::clamp(whole + 1, 0.0, last));
    const double f = hour - whole;
    return f * usual[i1] + (1 - f) * usual[i0];
}

} // namespace

std::optional<PooledWeek> weightedWeekCurve(const QList<WeekCurve>& curves)
{
    double totalWeight = 0.0;
    double weightedNow = 0.0;
    double weightedCurrent = 0.0;
    for (const WeekCurve& curve : curves) {
        // Tested before anything is indexed: percentAt and usualAt rely on it.
        if (curve.usual.size() != kUsualHours || curve.thisWeek.isEmpty()) {
            return std::nullopt;
        }
        totalWeight += curve.weight;
        weightedNow += curve.weight * curve.nowHours;
        weightedCurrent += curve.weight * curve.current;
    }
    if (curves.isEmpty() || !(totalWeight > 0)) {
        return std::nullopt;
    }
    double mean = weightedNow / totalWeight;
    // The negated test turns a NaN mean into 0 as well as a negative one.
    if (!(mean >= 0)) {
        mean = 0;
    }
    const HourMap map{mean, std::min(mean, kWeekHours)};

    PooledWeek result;
    result.nowHours = map.pooled;
    result.current = weightedCurrent / totalWeight;
    QList<double> hours;
    // Whole hours strictly before now, then now itself: 2.5 gives 0, 1, 2, 2.5, while 2 gives 0,
    // 1, 2 without a double point.
    for (int h = 0; h < map.pooled; ++h) {
        hours.append(h);
    }
    hours.append(map.pooled);
    for (const double h : hours) {
        double sum = 0.0;
        for (const WeekCurve& curve : curves) {
            const double v = map.memberHour(h, curve.nowHours);
            // From the member's own now on, `current` is used, because the recorded pairs need not
            // reach that far.
            sum +=
                curve.weight * (v < curve.nowHours ? percentAt(curve.thisWeek, v) : curve.current);
        }
        result.thisWeek.append({h, sum / totalWeight});
    }
    for (qsizetype j = 0; j < kUsualHours; ++j) {
        double sum = 0.0;
        for (const WeekCurve& curve : curves) {
            // The usual curve is stretched like this week's, beyond now as well. With equal
            // weights and nows at 24 and 72 the pool's now is 48, and pool hour 24 reads the
            // members at hours 12 and 36.
            const double t = map.memberHour(static_cast<double>(j), curve.nowHours);
            sum += curve.weight * usualAt(curve.usual, t);
        }
        result.usual.append(sum / totalWeight);
    }
    return result;
}

QList<SeriesPoint> weightedPoints(const QList<WeightedPoints>& members)
{
    if (members.isEmpty()) {
        return {};
    }
    double totalWeight = 0.0;
    QList<QList<SeriesPoint>> sorted;
    for (const WeightedPoints& member : members) {
        if (!(member.weight > 0) || member.points.isEmpty()) {
            return {};
        }
        totalWeight += member.weight;
        QList<SeriesPoint> points = member.points;
        // Stable, so points with equal times keep their input order and the cursor below ends on
        // the last of them.
        std::stable_sort(points.begin(), points.end(),
                         [](const SeriesPoint& a, const SeriesPoint& b) { return a.t < b.t; });
        sorted.append(points);
    }
    // From this instant on each member has a point at or before the time asked for. Starting
    // earlier would make a cursor at 0 stand on a point still to come.
    base::Instant start = sorted.first().first().t;
    for (const QList<SeriesPoint>& points : sorted) {
        start = std::max(start, points.first().t);
    }
    QList<base::Instant> instants;
    for (const QList<SeriesPoint>& points : sorted) {
        for (const SeriesPoint& point : points) {
            if (point.t >= start) {
                instants.append(point.t);
            }
        }
    }
    // Sorting must come before `unique`, which only drops neighbours, and rising times let the
    // cursors move forward only.
    std::sort(instants.begin(), instants.end());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());

    QList<qsizetype> cursor(sorted.size(), 0); // each member's last point at or before T
    QList<SeriesPoint> result;
    for (const base::Instant t : instants) {
        double sum = 0.0;
        for (qsizetype m = 0; m < sorted.size(); ++m) {
            const QList<SeriesPoint>& points = sorted[m];
            // A value holds until the member's next point. With equal weights, values 10 at time 0
            // and 20 at time 10, and another member's 40 at time 5, give 25 at 5 and 30 at 10.
            while (cursor[m] + 1 < points.size() && points[cursor[m] + 1].t <= t) {
                ++cursor[m];
            }
            sum += members[m].weight * points[cursor[m]].v;
        }
        result.append({t, sum / totalWeight});
    }
    return result;
}

QList<double> weightedSeries(const QList<WeightedValues>& members)
{
    double totalWeight = 0.0;
    qsizetype n = members.isEmpty() ? 0 : members.first().values.size();
    for (const WeightedValues& member : members) {
        totalWeight += member.weight;
        n = std::min(n, member.values.size());
    }
    if (!(totalWeight > 0) || n == 0) {
        return {};
    }
    QList<double> result;
    for (qsizetype i = 0; i < n; ++i) {
        double sum = 0.0;
        for (const WeightedValues& member : members) {
            // Skips the older surplus of longer lists: with 5 and 3 values, i = 0 reads index 2 of
            // the first and index 0 of the second.
            sum += member.weight * member.values[member.values.size() - n + i];
        }
        result.append(sum / totalWeight);
    }
    return result;
}

QMap<QString, double> weightedDays(const QList<WeightedDays>& members)
{
    QList<const WeightedDays*> kept;
    QSet<QString> dayTexts;
    for (const WeightedDays& member : members) {
        // Members without days must be left out here, since `firstKey` below needs a map that is
        // not empty.
        if (member.weight > 0 && !member.days.isEmpty()) {
            kept.append(&member);
            for (auto it = member.days.cbegin(); it != member.days.cend(); ++it) {
                dayTexts.insert(it.key());
            }
        }
    }
    QMap<QString, double> result;
    // The set has no fixed order; the result map sorts the days again.
    for (const QString& day : dayTexts) {
        double sum = 0.0;
        double weights = 0.0;
        for (const WeightedDays* member : kept) {
            // QMap keeps its keys in text order: the first key is the member's first day.
            if (day < member->days.firstKey()) {
                continue;
            }
            sum += member->weight * member->days.value(day, 0.0);
            // Only members that have begun count in the divisor. If A (weight 1) has 30 on its
            // first day and B (weight 3) begins a day later with 10, the first day is 30; the
            // second, where A has no entry, is (0 + 30) / 4 = 7.5.
            weights += member->weight;
        }
        if (weights > 0) {
            result.insert(day, sum / weights);
        }
    }
    return result;
}

} // namespace quillmere::providers::claude::ClaudePool
