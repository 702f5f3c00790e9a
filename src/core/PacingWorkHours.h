#pragma once

#include <QDateTime>
#include <QSet>
#include <QtGlobal>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::core {

// The work-hours pacing schedule: with it on, only working time counts as gone by in the pace
// of long windows. Values are handed on as stored; readers decide what odd ones mean.
struct PacingWorkHours {
    bool enabled = false;
    QSet<int> weekdays;        // 1 = Sunday … 7 = Saturday; may be empty
    qint64 startMinutes = 540; // after local midnight
    qint64 endMinutes = 1080;

    // Whether any day has working time: a weekday, and a start before the end, both inside it.
    bool hasWorkingTime() const
    {
        return !weekdays.isEmpty() && startMinutes >= 0 && startMinutes < endMinutes &&
               endMinutes <= 24 * 60;
    }

    bool operator==(const PacingWorkHours&) const = default;
};

// Reads "QM.pacing.workHoursEnabled", "QM.pacing.weekdayMask", "QM.pacing.startMinutes" and
// "QM.pacing.endMinutes"; a missing key or one of another kind reads as its default. Minutes are
// handed on as stored, outside 0 to 1439 or an end before the start alike. Never fails.
PacingWorkHours loadPacingWorkHours(const base::Preferences& preferences);

// Whether `local` (a wall-clock time) falls on one of the schedule's days, from its start up to
// its end minute; with a time outside the day or an end not after the start no time is working
// time. The schedule's on-off switch is not looked at.
bool isWithinWorkHours(const PacingWorkHours& hours, const QDateTime& local);
// Quiet hours: while "QM.pacing.quietHoursEnabled" is on, usage notices keep still outside the
// work-hours days and times; a schedule with no working time on any day keeps none still.
bool isQuietHour(const base::Preferences& preferences, const QDateTime& local);

} // namespace quillmere::core
