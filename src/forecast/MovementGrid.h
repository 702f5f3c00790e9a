#pragma once

#include <optional>
#include <vector>

namespace quillmere::forecast {

// Percentage points a weekly window gained in each hour of the 16 past weeks and of the current
// week so far; an empty slot means nothing is known about that hour.
using MovementGrid = std::vector<std::optional<double>>;

inline constexpr double kWeekSeconds = 604800.0;
inline constexpr double kHourSeconds = 3600.0;
inline constexpr int kHoursPerWeek = 168;
inline constexpr int kPastWeeks = 16;
// The first slot of the current week.
inline constexpr int kCurrentWeekSlot = kPastWeeks * kHoursPerWeek;
// Readings within this many seconds of each other's reset time belong to one window.
inline constexpr double kSameWindowSeconds = 600.0;

} // namespace quillmere::forecast
