#include "ui/popover/PacingWorkHours.h"

#include "base/Preferences.h"

namespace quillmere::ui {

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
    hours.startMinutes =
        preferences.integer(QStringLiteral("QM.pacing.startMinutes")).value_or(540);
    hours.endMinutes = preferences.integer(QStringLiteral("QM.pacing.endMinutes")).value_or(1080);
    return hours;
}

} // namespace quillmere::ui
