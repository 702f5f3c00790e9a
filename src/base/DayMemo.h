#pragma once

#include "base/Instant.h"

#include <vector>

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

// Every local day looked up so far, for instants that come in no order (one per transcript), so
// that each day is looked up in the time zone once. A plain value; one per fold.
class DayMemos {
public:
    // The start of the day of `instant` in `calendar`, which must stay the same between calls.
    Instant dayOf(Instant instant, const Calendar& calendar);

private:
    std::vector<DayMemo> m_days; // in day order; a day the zone cannot form is not kept
};

} // namespace quillmere::base
