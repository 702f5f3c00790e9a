#include "ui/popover/PacingWorkHours.h"

#include "base/Preferences.h"

namespace quillmere::ui {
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

} // namespace quillmere::ui
