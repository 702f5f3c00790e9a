#include "core/PacingWorkHours.h"

#include "base/Preferences.h"

namespace quillmere::core {
namespace {

// A time of day in minutes after midnight; anything outside the day is not ours to read.
qint64 minuteOfDay(const base::Preferences& preferences, const QString& key, qint64 fallback)
{
    const qint64 minutes = preferences.integer(key).value_or(fallback);
    return minutes >= 0 && minutes <= 1439 ? minutes : fallback;
}

} // namespace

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
    hours.startMinutes = minuteOfDay(preferences, QStringLiteral("QM.pacing.startMinutes"), 540);
    hours.endMinutes = minuteOfDay(preferences, QStringLiteral("QM.pacing.endMinutes"), 1080);
    return hours;
}

bool isWithinWorkHours(const PacingWorkHours& hours, const QDateTime& local)
{
    const QTime time = local.time();
    const qint64 minute = time.hour() * 60 + time.minute();
    // Qt counts Monday as 1; the schedule counts Sunday as 1.
    const auto scheduleDay = [](QDate date) { return date.dayOfWeek() % 7 + 1; };
    if (hours.startMinutes <= hours.endMinutes) {
        return hours.weekdays.contains(scheduleDay(local.date())) && minute >= hours.startMinutes &&
               minute < hours.endMinutes;
    }
    if (minute >= hours.startMinutes) {
        return hours.weekdays.contains(scheduleDay(local.date()));
    }
    return minute < hours.endMinutes &&
           hours.weekdays.contains(scheduleDay(local.date().addDays(-1)));
}

bool isQuietHour(const base::Preferences& preferences, const QDateTime& local)
{
    if (!preferences.boolValue(QStringLiteral("QM.pacing.quietHoursEnabled")).value_or(false)) {
        return false;
    }
    return !isWithinWorkHours(loadPacingWorkHours(preferences), local);
}

} // namespace quillmere::core
