/*
 * Finds the start of the local day that holds an instant, asking the calendar only when no
 * remembered day covers it. A day is a half-open span, from its own start up to the next day's;
 * DayMemo keeps the last one, and DayMemos a sorted list from which a DayMemo can refill itself.
 */
#include "base/DayMemo.h"

#include "base/Calendar.h"

#include <algorithm>
#include <iterator>

namespace quillmere::base {

Instant DayMemo::dayOf(Instant instant, const Calendar& calendar)
{
    if (instant >= dayStart && instant < nextDayStart) {
        return dayStart;
    }
    dayStart = calendar.startOfDay(instant);
    // Asked of the calendar, since a day on which the clocks change is not 24 hours long.
    nextDayStart = calendar.startOfDay(calendar.addDays(dayStart, 1));
    if (!(nextDayStart > dayStart)) {
        nextDayStart = dayStart; // no memo for a day the zone cannot form
    }
    return dayStart;
}

Instant DayMemo::dayOf(Instant instant, const Calendar& calendar, DayMemos& known)
{
    if (instant >= dayStart && instant < nextDayStart) {
        return dayStart;
    }
    *this = known.memoOf(instant, calendar);
    return dayStart;
}

DayMemo DayMemos::memoOf(Instant instant, const Calendar& calendar)
{
    // The first day that starts after the instant; only the one before it can hold the instant.
    const auto after =
        std::upper_bound(m_days.begin(), m_days.end(), instant,
                         [](Instant at, const DayMemo& day) { return at < day.dayStart; });
    if (after != m_days.begin() && instant < std::prev(after)->nextDayStart) {
        return *std::prev(after);
    }
    DayMemo day;
    day.dayOf(instant, calendar);
    if (day.nextDayStart > day.dayStart) {
        const auto place = std::lower_bound(
            m_days.begin(), m_days.end(), day.dayStart,
            [](const DayMemo& kept, Instant start) { return kept.dayStart < start; });
        m_days.insert(place, day);
    }
    return day;
}

} // namespace quillmere::base
