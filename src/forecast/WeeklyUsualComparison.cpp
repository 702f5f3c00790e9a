/*
 * Sets the running week against an average of recent past weeks. build() checks its input, asks
 * the history for an hourly grid of percent movements and derives the rest from that grid and the
 * stored readings. The usual curve comes first, because without one there is no result; this
 * week's curve, the busiest day and the forecast follow. The query methods then read only the
 * finished snapshot, whose curves share one axis of hours counted from windowStart.
 */
#include "forecast/WeeklyUsualComparison.h"

#include "base/Calendar.h"
#include "forecast/MovementGrid.h"
#include "forecast/WeekForecaster.h"
#include "forecast/WeeklyCurveHistory.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmere::forecast {

namespace {

constexpr double kGridSpanSeconds = kPastWeeks * kWeekSeconds;
constexpr int kFirstUsualWeek = 12; // the four weeks just before the current one
constexpr int kMinFilledHours = 72;
constexpr double kBusiestDayRatio = 1.3;
constexpr double kRiseSeconds = 7200.0;

bool sameWindow(base::Instant a, base::Instant b)
{
    // Reset times this close count as one window, so a reset reported with a small shift still
    // matches.
    return std::abs(a - b) <= kSameWindowSeconds;
}

// The usual cumulative week from the last four past weeks; empty when none is usable.
std::vector<double> usualCurve(const MovementGrid& grid, const std::vector<double>& caps,
                               int& weeksAveraged)
{
    std::vector<int> taken;
    for (int w = kFirstUsualWeek; w < kPastWeeks; ++w) {
        int filled = 0;
        double sum = 0.0;
        for (int i = 0; i < kHoursPerWeek; ++i) {
            const std::optional<double>& slot =
                grid[static_cast<std::size_t>(w * kHoursPerWeek + i)];
            filled += slot ? 1 : 0;
            sum += slot.value_or(0.0);
        }
        // A week is taken only with at least 72 known hours and a sum at most 15 points above its
        // cap. With a cap of 80, a sum of 94 is taken and one of 96 is not.
        if (filled >= kMinFilledHours && sum <= caps[static_cast<std::size_t>(w)] + 15.0) {
            taken.push_back(w);
        }
    }
    weeksAveraged = static_cast<int>(taken.size());
    if (taken.empty()) {
        return {};
    }
    std::vector<double> usual(kHoursPerWeek + 1, 0.0);
    for (int hour = 0; hour < kHoursPerWeek; ++hour) {
        // Only the weeks that know the hour speak for it.
        double sum = 0.0;
        int count = 0;
        for (const int w : taken) {
            if (const std::optional<double>& slot =
                    grid[static_cast<std::size_t>(w * kHoursPerWeek + hour)]) {
                sum += *slot;
                ++count;
            }
        }
        // An entry holds the gain of all hours before it, so entry 0 is 0 and the last one is the
        // whole week. Weeks with 2 and 4 in an hour and a third without a value give 3, not 2. An
        // hour that no taken week knows adds 0 and leaves the curve flat.
        usual[hour + 1] = usual[hour] + (count > 0 ? sum / count : 0.0);
    }
    return usual;
}

std::optional<WeeklyUsualComparison::BusiestDay> busiestWeekday(const std::vector<double>& usual,
                                                                base::Instant windowStart,
                                                                const base::Calendar& calendar)
{
    // Indexed by weekday number 1 to 7; slot 0 stays unused, so 0 can mean "none yet" in the
    // search below.
    std::array<double, 8> gains{};
    std::array<std::optional<base::Instant>, 8> samples{};
    double total = 0.0;
    for (int i = 0; i < kHoursPerWeek; ++i) {
        const base::Instant t = windowStart + (i + 0.5) * kHourSeconds;
        const int weekday = calendar.weekday(t);
        const double gain = usual[i + 1] - usual[i];
        gains[weekday] += gain;
        samples[weekday] = t;
        total += gain;
    }
    if (total <= 0) {
        return std::nullopt;
    }
    int best = 0;
    for (int weekday = 1; weekday <= 7; ++weekday) {
        // The strict comparison keeps the lower weekday number when two days gain the same.
        if (samples[weekday] && (best == 0 || gains[weekday] > gains[best])) {
            best = weekday;
        }
    }
    // With a weekly total of 70 the average day gains 10: a best day of 14 gives 1.4 and is
    // reported, one of 12 gives 1.2 and is not.
    const double ratio = gains[best] / (total / 7.0);
    if (ratio < kBusiestDayRatio) {
        return std::nullopt;
    }
    return WeeklyUsualComparison::BusiestDay{*samples[best], ratio};
}

QList<WeeklyUsualComparison::Point> thisWeekCurve(const QList<WeeklyCurveReading>& readings,
                                                  const MovementGrid& grid,
                                                  base::Instant windowStart, double nowHours,
                                                  double current)
{
    using Point = WeeklyUsualComparison::Point;
    // The curve is built in time order, as thisWeekAt() needs it: the origin, estimated whole
    // hours, the real readings, then the present.
    QList<Point> points{Point{0.0, 0.0}};
    QList<Point> ofWeek;
    for (const WeeklyCurveReading& reading : readings) {
        if (reading.timestamp >= windowStart &&
            sameWindow(reading.resetAt, windowStart + kWeekSeconds)) {
            ofWeek.append(Point{(reading.timestamp - windowStart) / kHourSeconds, reading.percent});
        }
    }
    // Without a reading of this week, the current percent takes its place and the estimate runs up
    // to now.
    const Point first = ofWeek.isEmpty() ? Point{nowHours, current} : ofWeek.first();
    // Before the first reading, its percent is spread in proportion to the daily totals.
    const std::size_t lo = std::min<std::size_t>(grid.size(), kCurrentWeekSlot);
    // Only whole hours before the first reading are filled: one at 5.7 hours gives at most five
    // estimated points. Both bounds stay within the grid, however short it is.
    const std::size_t hi = std::min<std::size_t>(
        grid.size(), kCurrentWeekSlot + static_cast<std::size_t>(first.hours));
    double m = 0.0;
    for (std::size_t i = lo; i < hi; ++i) {
        m += grid[i].value_or(0.0);
    }
    if (m > 0) {
        double z = 0.0;
        for (std::size_t k = 1; k <= hi - lo; ++k) {
            // With grid values 1 and 3 and a first reading of 8 %, hour 1 gets 8 * 1 / 4 = 2 and
            // hour 2 gets 8. The cap keeps rounding from lifting a point above the reading.
            z += grid[lo + k - 1].value_or(0.0);
            points.append(
                Point{static_cast<double>(k), std::min(first.percent * z / m, first.percent)});
        }
    }
    points.append(ofWeek);
    points.append(Point{nowHours, current});
    return points;
}

std::optional<double> recentRise(const QList<WeeklyCurveReading>& readings, base::Instant resetAt,
                                 base::Instant now, double current)
{
    const base::Instant twoHoursAgo = now - kRiseSeconds;
    // Searches from the end, which relies on readings being stored oldest first. The first match
    // is the newest reading of this window that is at least two hours old, and it counts only if
    // it is at most three hours old; going further back would only find older ones. A fall in
    // percent is returned as 0.
    for (auto it = readings.crbegin(); it != readings.crend(); ++it) {
        if (it->timestamp <= twoHoursAgo && sameWindow(it->resetAt, resetAt)) {
            if (twoHoursAgo - it->timestamp <= kHourSeconds) {
                return std::max(0.0, current - it->percent);
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

double WeeklyUsualComparison::usualAt(double hours) const
{
    if (usual.size() < static_cast<std::size_t>(kHoursPerWeek + 1)) {
        return 0.0;
    }
    // NaN would pass through the clamp and make the cast to an index undefined, so it is read as
    // hour 0.
    const double x = std::isnan(hours) ? 0.0 : std::clamp(hours, 0.0, 168.0);
    const auto i = static_cast<std::size_t>(x);
    // Hour 168 is the last entry and has no successor to interpolate towards.
    if (i > 167) {
        return usual[kHoursPerWeek];
    }
    return usual[i] + (x - static_cast<double>(i)) * (usual[i + 1] - usual[i]);
}

std::optional<double> WeeklyUsualComparison::thisWeekAt(double hours) const
{
    if (hours > nowHours || thisWeek.isEmpty()) {
        return std::nullopt;
    }
    for (qsizetype k = 0; k < thisWeek.size(); ++k) {
        const Point& point = thisWeek[k];
        // Stops at the first point at or after the asked hour and interpolates from the one before
        // it. An hour before the first point gets that point's percent.
        if (point.hours < hours) {
            continue;
        }
        if (k == 0) {
            return point.percent;
        }
        const Point& before = thisWeek[k - 1];
        if (point.hours == before.hours) {
            return point.percent;
        }
        return before.percent + (hours - before.hours) / (point.hours - before.hours) *
                                    (point.percent - before.percent);
    }
    return thisWeek.last().percent;
}

std::optional<base::Instant> WeeklyUsualComparison::usualLimitAt() const
{
    // Written as a negation so that NaN is turned away together with 100 and above.
    if (!(currentPercent < 100) || usual.size() < static_cast<std::size_t>(kHoursPerWeek + 1)) {
        return std::nullopt;
    }
    const double d = usualAt(nowHours);
    // Only the usual gain still to come is added to the current percent. With 60 % now, 30 usual
    // by now and 80 usual by the end, the week would close at 110, so a limit exists; it falls on
    // the first hour whose usual value is at least 70.
    if (usual[kHoursPerWeek] - d + currentPercent < 100) {
        return std::nullopt;
    }
    // Rounding up keeps the answer from lying before now: at 50.2 hours the search starts at 51.
    for (int i = std::min(static_cast<int>(std::ceil(nowHours)), kHoursPerWeek); i <= kHoursPerWeek;
         ++i) {
        if (usual[static_cast<std::size_t>(i)] + currentPercent - d >= 100) {
            return windowStart + i * kHourSeconds;
        }
    }
    return std::nullopt;
}

std::optional<WeeklyUsualComparison>
WeeklyUsualComparison::build(const WeeklyCurveHistory& history,
                             const QList<history::DailyUsageEntry>& daily,
                             std::optional<base::Instant> resetAt, base::Instant now,
                             const base::Calendar& calendar, double currentPercent)
{
    if (!std::isfinite(currentPercent) || !resetAt || !(now < *resetAt)) {
        return std::nullopt;
    }
    const base::Instant windowStart = *resetAt - kWeekSeconds;
    // A reset more than a week ahead means that its window has not begun.
    if (windowStart > now) {
        return std::nullopt;
    }
    const double c = std::clamp(currentPercent, 0.0, 100.0);
    const double nowHours = (now - windowStart) / kHourSeconds;
    const MovementGrid grid = history.movementGrid(daily, windowStart, now, calendar);
    const std::vector<double> caps =
        WeeklyCurveHistory::weekCaps(daily, windowStart - kGridSpanSeconds, kPastWeeks);

    WeeklyUsualComparison comparison;
    comparison.usual = usualCurve(grid, caps, comparison.weeksAveraged);
    // A usual week below 1 % in total is treated like having none.
    if (comparison.usual.empty() || comparison.usual[kHoursPerWeek] < 1.0) {
        return std::nullopt;
    }
    comparison.windowStart = windowStart;
    comparison.nowHours = nowHours;
    comparison.currentPercent = c;
    comparison.thisWeek = thisWeekCurve(history.readings, grid, windowStart, nowHours, c);
    comparison.busiestDay = busiestWeekday(comparison.usual, windowStart, calendar);
    comparison.forecast = WeekForecaster::forecast(
        grid, caps, windowStart, recentRise(history.readings, *resetAt, now, c), nowHours, c);
    comparison.projects = true;
    return comparison;
}

} // namespace quillmere::forecast
