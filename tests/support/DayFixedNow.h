#pragma once

#include "base/Instant.h"

namespace quillmere::testing {

// "Now" for a fixture whose outcome depends on the day: 2026-06-15 17:07 UTC. That falls 23
// minutes or more before the next midnight in every time zone (23:37 at UTC+6:30), so a test that
// moves it on by minutes stays on one day wherever and whenever the suite runs; and it lies in
// the past, so code that reads the real clock beside the one it is given finds the readings
// months old, and the test fails at once. Files such a test reads by their times get their
// times from this clock too.
inline const base::Instant kDayFixedNow = base::Instant::fromSecondsSince1970(1'781'543'220);

} // namespace quillmere::testing
