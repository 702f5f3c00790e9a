#pragma once

#include "base/Instant.h"

namespace quillmere::base {

class Calendar;

// The local day last looked up, so a run of instants within one day (the lines of a log) skips
// the time zone. A plain value; one per reader.
struct DayMemo {
    Instant dayStart;
    Instant nextDayStart;

    // The start of the day of `instant` in `calendar`, which must stay the same between calls.
    Instant dayOf(Instant instant, const Calendar& calendar);
};

} // namespace quillmere::base
