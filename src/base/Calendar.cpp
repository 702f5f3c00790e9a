#include "base/Calendar.h"

#include "base/Digits.h"

#include <QTime>

#include <algorithm>

namespace quillmere::base {

Calendar::Calendar(QTimeZone zone)
    : m_zone(std::move(zone))
{
}

Calendar Calendar::utc()
{
    return Calendar(QTimeZone::utc());
}

QDateTime Calendar::local(Instant instant) const
{
    return instant.toDateTime().toTimeZone(m_zone);
}

QDate Calendar::date(Instant instant) const
{
    return local(instant).date();
}

Instant Calendar::startOfDay(Instant instant) const
{
    return startOfDay(date(instant));
}

Instant Calendar::startOfDay(QDate day) const
{
    return Instant::fromDateTime(day.startOfDay(m_zone));
}

Instant Calendar::addDays(Instant instant, int days) const
{
    const QDateTime start = local(instant);
    return atWallTime(start.date().addDays(days), start.time());
}

Instant Calendar::addWeeks(Instant instant, int weeks) const
{
    return addDays(instant, weeks * 7);
}

Instant Calendar::addMonths(Instant instant, int months) const
{
    const QDateTime start = local(instant);
    return atWallTime(start.date().addMonths(months), start.time());
}

int Calendar::weekday(Instant instant) const
{
    return date(instant).dayOfWeek();
}

int Calendar::isoWeek(Instant instant) const
{
    return date(instant).weekNumber();
}

int Calendar::isoWeekYear(Instant instant) const
{
    int year = 0;
    date(instant).weekNumber(&year);
    return year;
}

QString Calendar::dayKey(Instant instant) const
{
    const QDate day = date(instant);
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

std::optional<QDate> Calendar::dateFromDayKey(QStringView key) const
{
    if (key.size() != 10 || key[4] != u'-' || key[7] != u'-') {
        return std::nullopt;
    }
    const int year = digitsAt(key, 0, 4);
    const int month = digitsAt(key, 5, 2);
    const int day = digitsAt(key, 8, 2);
    if (year < 1 || month < 0 || day < 0) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

Instant Calendar::atWallTime(QDate day, QTime time) const
{
    // The wall time read as UTC, then corrected by the offsets in force a day either side:
    // a change of offset happens at most once in that span.
    const Instant wall = Instant::fromDateTime(QDateTime(day, time, Qt::UTC));
    const auto offsetAt = [this](Instant instant) {
        return m_zone.offsetFromUtc(instant.toDateTime());
    };
    const int before = offsetAt(wall - 86400.0);
    const int after = offsetAt(wall + 86400.0);
    // The earlier instant first: a repeated wall time takes its first occurrence.
    const Instant early = wall - static_cast<double>(std::max(before, after));
    const Instant late = wall - static_cast<double>(std::min(before, after));
    for (const Instant candidate : {early, late}) {
        if (wall - candidate == offsetAt(candidate)) {
            return candidate;
        }
    }
    // A skipped wall time: read with the offset before the change, it lands as far past the
    // change as it was into the gap.
    return wall - static_cast<double>(before);
}

} // namespace quillmere::base
