#include "core/PacingWorkSeconds.h"

#include "base/Calendar.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <optional>

namespace quillmere::widgets {

namespace {

constexpr int kMaxDays = 31;

constexpr qint64 kMinutesPerDay = 24 * 60;
constexpr qint64 kHalfDaySeconds = 12 * 3600;

// The instant `minutes` after the start of `date`, when that time of day can be formed; minute
// 1440 is the end of the day, the start of the next one.
std::optional<base::Instant> timeOfDay(const base::Calendar& calendar, QDate date, qint64 minutes)
{
    if (minutes == kMinutesPerDay) {
        return calendar.startOfDay(date.addDays(1));
    }
    if (minutes < 0 || minutes > kMinutesPerDay) {
        return std::nullopt;
    }
    const QTime time(static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
    // The wall time under each offset in force around the day; where the clock change repeats
    // it, both hold and the first occurrence counts.
    const QTimeZone& zone = calendar.timeZone();
    const QDateTime naive(date, time, QTimeZone::utc());
    std::optional<base::Instant> first;
    for (const qint64 probe : {-kHalfDaySeconds, kHalfDaySeconds}) {
        const int offset = zone.offsetFromUtc(naive.addSecs(probe));
        const QDateTime candidate = naive.addSecs(-offset);
        if (zone.offsetFromUtc(candidate) == offset) {
            const base::Instant at = base::Instant::fromDateTime(candidate);
            first = first ? std::min(*first, at) : at;
        }
    }
    if (first) {
        return first;
    }
    // A time the clock change skips starts at the next time that exists: the change itself.
    // The day may itself begin with the change, so the search starts just before it.
    const QDateTime dayStart = date.startOfDay(zone).addSecs(-1);
    const QTimeZone::OffsetData change = zone.nextTransition(dayStart);
    if (!change.atUtc.isValid() ||
        calendar.date(base::Instant::fromDateTime(change.atUtc)) != date) {
        return std::nullopt;
    }
    return base::Instant::fromDateTime(change.atUtc);
}

} // namespace

double pacingWorkSeconds(base::Instant from, base::Instant to, const base::Calendar& calendar,
                         bool restricted, const QSet<int>& weekdays, qint64 startMinutes,
                         qint64 endMinutes)
{
    if (!(to > from)) {
        return 0.0;
    }
    if (!restricted) {
        return to - from;
    }
    // An end not after the start leaves no working time: the callers then pace by the clock.
    if (endMinutes <= startMinutes || weekdays.isEmpty()) {
        return 0.0;
    }
    double total = 0.0;
    const QDate last = calendar.date(to);
    QDate day = calendar.date(from);
    for (int count = 0; count < kMaxDays && day <= last; ++count, day = day.addDays(1)) {
        // The calendar counts Monday as 1; the schedule counts Sunday as 1.
        const int weekday = calendar.weekday(calendar.startOfDay(day)) % 7 + 1;
        if (!weekdays.contains(weekday)) {
            continue;
        }
        const std::optional<base::Instant> start = timeOfDay(calendar, day, startMinutes);
        const std::optional<base::Instant> end = timeOfDay(calendar, day, endMinutes);
        if (!start || !end) {
            continue;
        }
        const base::Instant overlapStart = std::max(*start, from);
        const base::Instant overlapEnd = std::min(*end, to);
        if (overlapEnd > overlapStart) {
            total += overlapEnd - overlapStart;
        }
    }
    return total;
}

} // namespace quillmere::widgets
