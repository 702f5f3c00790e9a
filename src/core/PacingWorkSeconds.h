#pragma once

#include "base/Instant.h"

#include <QSet>
#include <QtGlobal>

namespace quillmere::base {
class Calendar;
}

namespace quillmere::widgets {

// Seconds of [from, to] that fall inside the working hours: each working weekday (1 = Sunday …
// 7 = Saturday) from `startMinutes` to `endMinutes` after its local midnight, looking at no more
// than 31 calendar days; a day whose start or end is no time of that day adds nothing. 0 when
// `to` is not after `from`; the plain interval when `restricted` is false; 0 when the end minute
// is not after the start minute or no weekday is chosen.
double pacingWorkSeconds(base::Instant from, base::Instant to, const base::Calendar& calendar,
                         bool restricted, const QSet<int>& weekdays, qint64 startMinutes,
                         qint64 endMinutes);

} // namespace quillmere::widgets
