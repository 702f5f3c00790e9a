#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "core/ProviderMeter.h"
#include "core/ProviderUsageSnapshot.h"
#include "core/UsagePace.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::core {

// Counts the seconds of [from, to] that fall inside the user's work hours; nullopt while
// work-hours pacing is off.
using WorkSecondsCounter = std::function<std::optional<double>(base::Instant, base::Instant)>;

// A meter's pace: used against elapsed percent, with the time until the reset and no outlook.
using MeterPace = core::UsagePace;

// Pace helpers for one meter at `now`. A meter has a pace only when it is a percent meter with
// a window length and a reset within one window from now.
namespace pace {

// Long windows (two days or more) count elapsed time in work hours when `workSeconds` says so.
// The pace always has `timeUntilReset` and never an outlook.
std::optional<MeterPace> meterPace(const ProviderMeter& meter, base::Instant now,
                                   const WorkSecondsCounter& workSeconds = {});
std::optional<MenuBarDangerLevel> paceLevel(const ProviderMeter& meter, base::Instant now,
                                            const WorkSecondsCounter& workSeconds = {});
// "On track" or "~2h 5m until limit"; nullopt without a pace, at 0 % or at the limit.
std::optional<QString> paceNote(const ProviderMeter& meter, base::Instant now,
                                const WorkSecondsCounter& workSeconds = {});
// `resetAt` minus the window length, for meters with a pace.
std::optional<base::Instant> windowStart(const ProviderMeter& meter, base::Instant now);
// "▲3%" / "▼10%": used minus elapsed, halves away from zero.
QString percentDeltaText(const MeterPace& pace);

// The highest used value (clamped) of the percent meters; the primary percent without them.
double highestPercent(const ProviderUsageSnapshot& snapshot);
// The first percent meter with the highest clamped used value.
std::optional<ProviderMeter> mostConstrainedPercentMeter(const ProviderUsageSnapshot& snapshot);
// The used-up percent meter (not allowed past its limit) whose future reset comes last.
std::optional<ProviderMeter> blockingMeter(const ProviderUsageSnapshot& snapshot,
                                           base::Instant now);
// The percent meter "weekly", else the menu-bar meter when it is a percent meter with a window
// of a day or more.
std::optional<ProviderMeter> weeklyMeter(const ProviderUsageSnapshot& snapshot);
// Percent meters whose id is `id` or ends with "." + `id` (other accounts' meters match too).
QList<ProviderMeter> metersMatching(const ProviderUsageSnapshot& snapshot, const QString& id);
// The single weekly meter, else the single monthly one; nullopt when there are several.
std::optional<ProviderMeter> periodMeter(const ProviderUsageSnapshot& snapshot);

// Percent clamped to 0...100; not a number counts as 0.
double clampPercent(double value);
// The user's stored work-hours schedule, in the current time zone.
WorkSecondsCounter storedWorkSeconds(const base::Preferences& preferences);
// alert at 100 or more, caution at 90 or more, else normal.
MenuBarDangerLevel gradePercent(double percent);

} // namespace pace
} // namespace quillmere::core
