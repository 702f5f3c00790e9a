#pragma once

#include "base/Instant.h"

#include <vector>

namespace quillmere::base {

class Calendar;
class DayMemos;

// The local day last looked up, so a run of instants within one day (the lines of a log) skips
// the time zone. A plain value; one per reader.
struct DayMemo {
    Instant dayStart;
    Instant nextDayStart;

    // The start of the day of `instant` in `calendar`, which must stay the same between calls.
    Instant dayOf(Instant instant, const Calendar& calendar);
    // As dayOf(), another day looked up in `known` (of the same calendar) before the time zone:
    // the logs a reader reads one after another fall on the same few days.
    Instant dayOf(Instant instant, const Calendar& calendar, DayMemos& known);
};

// Every local day looked up so far, for instants that come in no order (one per transcript), so
// that each day is looked up in the time zone once. A plain value; one per fold.
class DayMemos {
public:
    // The start of the day of `instant` in `calendar`, which must stay the same between calls.
    Instant dayOf(Instant instant, const Calendar& calendar)
    {
        return memoOf(instant, calendar).dayStart;
    }
    // The day of `instant` as DayMemo::dayOf() leaves it; `calendar` as dayOf().
    DayMemo memoOf(Instant instant, const Calendar& calendar);

private:
    std::vector<DayMemo> m_days; // in day order; a day the zone cannot form is not kept
};

} // namespace quillmere::base
