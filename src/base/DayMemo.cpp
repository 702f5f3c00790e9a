#include "base/DayMemo.h"

#include "base/Calendar.h"

namespace quillmere::base {

Instant DayMemo::dayOf(Instant instant, const Calendar& calendar)
{
    if (instant >= dayStart && instant < nextDayStart) {
        return dayStart;
    }
    dayStart = calendar.startOfDay(instant);
    nextDayStart = calendar.startOfDay(calendar.addDays(dayStart, 1));
    if (!(nextDayStart > dayStart)) {
        nextDayStart = dayStart; // no memo for a day the zone cannot form
    }
    return dayStart;
}

} // namespace quillmere::base
