#include "core/PacingWorkHours.h"

#include "base/Preferences.h"

namespace quillmere::core {

PacingWorkHours loadPacingWorkHours(const base::Preferences& preferences)
{
    PacingWorkHours hours;
    hours.enabled =
        preferences.boolValue(QStringLiteral("QM.pacing.workHoursEnabled")).value_or(false);
    const qint64 mask = preferences.integer(QStringLiteral("QM.pacing.weekdayMask")).value_or(124);
    // Bit n selects weekday n; bit 0 and the bits above 7 mean nothing.
    for (int day = 1; day <= 7; ++day) {
        if ((mask >> day) & 1) {
            hours.weekdays.insert(day);
        }
    }
    // Handed on as stored, inside the day or not: the readers decide what odd times mean.
    hours.startMinutes =
        preferences.integer(QStringLiteral("QM.pacing.startMinutes")).value_or(540);
    hours.endMinutes = preferences.integer(QStringLiteral("QM.pacing.endMinutes")).value_or(1080);
    return hours;
}

bool isWithinWorkHours(const PacingWorkHours& hours, const QDateTime& local)
{
    const QTime time = local.time();
    const qint64 minute = time.hour() * 60 + time.minute();
    // As for the pace's working time, a start or an end outside the day, or an end not after the
    // start, leaves no working time on any day.
    if (!hours.hasWorkingTime()) {
        return false;
    }
    // Qt counts Monday as 1; the schedule counts Sunday as 1.
    return hours.weekdays.contains(local.date().dayOfWeek() % 7 + 1) &&
           minute >= hours.startMinutes && minute < hours.endMinutes;
}

bool isQuietHour(const base::Preferences& preferences, const QDateTime& local)
{
    if (!preferences.boolValue(QStringLiteral("QM.pacing.quietHoursEnabled")).value_or(false)) {
        return false;
    }
    const PacingWorkHours hours = loadPacingWorkHours(preferences);
    // A schedule with no working time on any day would hold every notice for good.
    return hours.hasWorkingTime() && !isWithinWorkHours(hours, local);
}

} // namespace quillmere::core
