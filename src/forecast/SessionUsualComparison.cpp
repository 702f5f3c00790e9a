/*
 * Builds a snapshot that sets today's session readings against an average of earlier days, and
 * answers what percent either curve shows at a time of day. build groups readings by local day and
 * clock hour, averages each hour over the past days into a 25-point curve, and collects today's
 * points with the current state last. It also averages the final percents of windows that have
 * ended. The readings must come in ascending time order, because the hourly slots and the window
 * grouping both let the later reading replace the earlier one. usualPercent and todayPercent then
 * interpolate linearly in the finished snapshot.
 */
#include "forecast/SessionUsualComparison.h"

#include "base/Calendar.h"
#include "forecast/SessionCurveHistory.h"

#include <QMap>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmere::forecast {

namespace {

constexpr int kMinPastDays = 3;
constexpr qsizetype kMinEndedWindows = 3;
// Reset times less than 90 minutes apart can belong to one window, so a slightly shifted reset
// does not split it in two.
constexpr double kSameSessionSeconds = 5400.0;

double hoursOfDay(base::Instant instant, const base::Calendar& calendar)
{
    const QTime time = calendar.local(instant).time();
    return time.hour() + time.minute() / 60.0 + time.second() / 3600.0;
}

// Percent of each past day by clock hour; the later reading of an hour wins.
using PastDays = QMap<double, std::array<std::optional<double>, 24>>;

// Today's readings are left out, so the usual curve rests on earlier days only. The key is the
// start of the local day in seconds, which gives readings of one day the same entry; hours without
// a reading stay empty.
PastDays pastDays(const QList<SessionCurveReading>& readings, base::Instant dayStart,
                  const base::Calendar& calendar)
{
    PastDays days;
    for (const SessionCurveReading& reading : readings) {
        if (reading.timestamp < dayStart) {
            const double day = calendar.startOfDay(reading.timestamp).secondsSince1970;
            days[day][calendar.local(reading.timestamp).time().hour()] = reading.percent;
        }
    }
    return days;
}

// Each hour is averaged over the days that have a reading in it, so a gap lowers the count instead
// of pulling the mean to 0. With 20 and 40 at hour 9 on two of three days, usual[10] is 30.
std::vector<std::optional<double>> sessionUsualUsualCurve(const PastDays& days)
{
    std::vector<std::optional<double>> usual(25);
    for (int hour = 0; hour < 24; ++hour) {
        double sum = 0.0;
        int count = 0;
        for (const auto& day : days) {
            if (day[hour]) {
                sum += *day[hour];
                ++count;
            }
        }
        // Index k holds the fill at k o'clock, read off the hour before it.
        if (count > 0) {
            usual[hour + 1] = sum / count;
        }
    }
    // Midnight opens and closes the day, so index 0 repeats the value read off hour 23.
    usual[0] = usual[24];
    return usual;
}

// Final percents of the windows that have ended, oldest first.
QList<double> endedWindows(const QList<SessionCurveReading>& readings, base::Instant now)
{
    QList<std::pair<base::Instant, double>> windows;
    for (const SessionCurveReading& reading : readings) {
        if (!reading.resetAt) {
            continue;
        }
        // A reading updates the last window only if its reset is close and it was taken before
        // that window's known reset. Otherwise it starts a new one, so each window ends up with
        // its last reading.
        if (!windows.isEmpty() &&
            std::abs(*reading.resetAt - windows.last().first) < kSameSessionSeconds &&
            reading.timestamp < windows.last().first) {
            windows.last() = {*reading.resetAt, reading.percent};
        } else {
            windows.append({*reading.resetAt, reading.percent});
        }
    }
    if (!windows.isEmpty() && windows.last().first > now) {
        windows.removeLast(); // still running
    }
    QList<double> percents;
    for (const auto& window : windows) {
        percents.append(window.second);
    }
    return percents;
}

} // namespace

// With usual[9] at 20 and usual[10] at 40, 9.25 gives 25. If one neighbour is missing the other is
// used unchanged; if both are, the result is absent. Exactly 24 returns early because there is no
// entry 25.
std::optional<double> SessionUsualComparison::usualPercent(double hours) const
{
    const double x = std::clamp(hours, 0.0, 24.0);
    const auto i = static_cast<std::size_t>(x);
    if (i == 24) {
        return usual[24];
    }
    const std::optional<double>& a = usual[i];
    const std::optional<double>& b = usual[i + 1];
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return *a + (x - static_cast<double>(i)) * (*b - *a);
}

// Absent after nowHours, before the first point of the day and for a NaN hour, which the negated
// comparison rejects.
std::optional<double> SessionUsualComparison::todayPercent(double hours) const
{
    if (!(hours <= nowHours) || today.isEmpty() || hours < today.first().hours) {
        return std::nullopt;
    }
    for (qsizetype k = 0; k < today.size(); ++k) {
        const Point& point = today[k];
        if (point.hours < hours) {
            continue;
        }
        if (k == 0) {
            return point.percent;
        }
        const Point& before = today[k - 1];
        // Two points at the same time would make the division below divide by zero.
        if (point.hours == before.hours) {
            return point.percent;
        }
        return before.percent + (hours - before.hours) / (point.hours - before.hours) *
                                    (point.percent - before.percent);
    }
    return today.last().percent;
}

std::optional<SessionUsualComparison>
SessionUsualComparison::build(const QList<SessionCurveReading>& readings,
                              std::optional<base::Instant> currentResetAt, double currentPercent,
                              base::Instant now, const base::Calendar& calendar)
{
    if (!std::isfinite(currentPercent) || readings.isEmpty() ||
        std::none_of(readings.begin(), readings.end(),
                     [](const SessionCurveReading& r) { return r.resetAt.has_value(); })) {
        return std::nullopt;
    }
    // A reset that is absent or already past means no window is running, so the percent passed in
    // is ignored and 0 is used.
    const double current =
        currentResetAt && *currentResetAt > now ? std::clamp(currentPercent, 0.0, 100.0) : 0.0;
    const base::Instant dayStart = calendar.startOfDay(now);
    const PastDays days = pastDays(readings, dayStart, calendar);
    if (days.size() < kMinPastDays) {
        return std::nullopt;
    }
    SessionUsualComparison comparison;
    comparison.dayStart = dayStart;
    comparison.daysAveraged = static_cast<int>(days.size());
    comparison.usual = sessionUsualUsualCurve(days);
    comparison.nowHours = hoursOfDay(now, calendar);
    comparison.currentPercent = current;
    for (const SessionCurveReading& reading : readings) {
        if (reading.timestamp >= dayStart && reading.timestamp <= now) {
            comparison.today.append(
                Point{hoursOfDay(reading.timestamp, calendar), reading.percent});
        }
    }
    // The closing point lets todayPercent answer right up to nowHours, even when today has no
    // readings yet.
    comparison.today.append(Point{comparison.nowHours, current});
    const QList<double> ended = endedWindows(readings, now);
    comparison.windowsAveraged = static_cast<int>(ended.size());
    // windowsAveraged is set even when there are too few windows for an average, so a count of 1
    // or 2 goes with an absent averageWindowPercent.
    if (ended.size() >= kMinEndedWindows) {
        double sum = 0.0;
        for (const double percent : ended) {
            sum += percent;
        }
        comparison.averageWindowPercent = sum / static_cast<double>(ended.size());
    }
    return comparison;
}

} // namespace quillmere::forecast
