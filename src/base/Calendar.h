#pragma once

#include "base/Instant.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>

namespace quillmere::base {

// Day, week and month arithmetic in one time zone. Days are calendar days: across a change to
// or from summer time a day lasts 23 or 25 hours, so nothing here adds 86400 seconds.
// A plain value; safe to copy and use from any thread.
class Calendar {
public:
    explicit Calendar(QTimeZone zone = QTimeZone::systemTimeZone());
    static Calendar utc();

    const QTimeZone& timeZone() const { return m_zone; }

    QDateTime local(Instant instant) const;
    QDate date(Instant instant) const;
    // The first instant of the day, which is not midnight where summer time starts at 00:00.
    Instant startOfDay(Instant instant) const;
    Instant startOfDay(QDate date) const;
    // The same wall-clock time on the target day. A time the target day skips (summer time
    // starting) moves forward by the skipped length; a time it repeats takes its first
    // occurrence. Months end on the last day of a shorter month (Jan 31 + 1 month = Feb 28/29).
    Instant addDays(Instant instant, int days) const;
    Instant addWeeks(Instant instant, int weeks) const;
    Instant addMonths(Instant instant, int months) const;
    int weekday(Instant instant) const; // 1 = Monday … 7 = Sunday
    int isoWeek(Instant instant) const;
    int isoWeekYear(Instant instant) const;
    QString dayKey(Instant instant) const; // local date as "YYYY-MM-DD"
    // Exactly "YYYY-MM-DD" naming a real date; anything else gives std::nullopt.
    std::optional<QDate> dateFromDayKey(QStringView key) const;

private:
    Instant atWallTime(QDate date, QTime time) const;

    QTimeZone m_zone;
};

} // namespace quillmere::base
