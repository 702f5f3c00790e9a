#pragma once

#include "base/Instant.h"

#include <QString>
#include <QtGlobal>

namespace quillmere::base {

class Calendar;

enum class AgeUnit { second, minute, hour, day, week, month, year };

// How long ago `then` was, in the largest whole unit: seconds and minutes by the clock, days,
// weeks, months and years by `calendar`, so a month is a calendar month. A `then` after `now`
// is 0 seconds ago.
struct WholeAge {
    qint64 count = 0;
    AgeUnit unit = AgeUnit::second;
};

WholeAge wholeAge(Instant then, Instant now, const Calendar& calendar);

// "30 sec. ago", "5 min. ago", "2 hr. ago", "1 day ago", "2 wk. ago": the whole age with
// abbreviated unit names.
QString shortRelativeAge(Instant then, Instant now, const Calendar& calendar);

} // namespace quillmere::base
