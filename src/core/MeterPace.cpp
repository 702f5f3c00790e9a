/*
 * Compares how much of a limit is used with how much of its time window has passed. meterPace()
 * makes that comparison, and paceLevel(), paceNote() and windowStart() build on it, so a meter it
 * rejects gets no level, note or start from them. The remaining functions pick meters out of a
 * snapshot or turn percentages into grades and text. Nothing is kept between calls.
 */
#include "core/MeterPace.h"

#include "base/Calendar.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/PacingWorkHours.h"
#include "core/PacingWorkSeconds.h"

#include <algorithm>
#include <cmath>

namespace quillmere::core {
namespace {

constexpr double kMeterPaceTwoDays = 172800.0;
constexpr double kOneDay = 86400.0;
constexpr double kAlertSeconds = 1800.0;

} // namespace

namespace pace {

// An empty counter means work hours are off, and meterPace() then uses plain clock time. The hours
// are captured by value, so a counter made earlier does not follow later changes to the
// preferences.
WorkSecondsCounter storedWorkSeconds(const base::Preferences& preferences)
{
    const core::PacingWorkHours hours = core::loadPacingWorkHours(preferences);
    if (!hours.enabled) {
        return {};
    }
    return [hours](base::Instant from, base::Instant to) -> std::optional<double> {
        return widgets::pacingWorkSeconds(from, to, base::Calendar(), true, hours.weekdays,
                                          hours.startMinutes, hours.endMinutes);
    };
}

double clampPercent(double value)
{
    // std::clamp would let NaN through, so it is turned into 0 first; infinity becomes 100.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0);
}

MenuBarDangerLevel gradePercent(double percent)
{
    if (percent >= 100) {
        return MenuBarDangerLevel::Alert;
    }
    if (percent >= 90) {
        return MenuBarDangerLevel::Caution;
    }
    return MenuBarDangerLevel::Normal;
}

std::optional<MeterPace> meterPace(const ProviderMeter& meter, base::Instant now,
                                   const WorkSecondsCounter& workSeconds)
{
    // The comparison is negated so that a NaN window is rejected along with zero and negative
    // ones.
    if (meter.kind != ProviderMeter::Kind::Percent || !meter.windowSeconds ||
        !(*meter.windowSeconds > 0) || !meter.resetAt) {
        return std::nullopt;
    }
    const double window = *meter.windowSeconds;
    const double untilReset = *meter.resetAt - now;
    // A reset in the past, or further away than one window, says nothing about pace.
    if (!(untilReset > 0) || !(untilReset <= window)) {
        return std::nullopt;
    }
    // A window of 18000 s with 4500 s left until reset is 75 percent elapsed.
    const double plain = (window - untilReset) / window * 100.0;
    double elapsed = plain;
    // Windows of two days or more can count work time instead: 16 of 40 work hours gone gives 40
    // percent, whatever the clock share.
    if (window >= kMeterPaceTwoDays && workSeconds) {
        const base::Instant start = now - (window - untilReset);
        const base::Instant end = now + untilReset;
        const std::optional<double> worked = workSeconds(start, now);
        const std::optional<double> total = workSeconds(start, end);
        // Before the first work second the clock share stays in use; an elapsed share of 0 would
        // make the slightest use look ahead of pace.
        if (worked && total && *total > 0 && *worked > 0) {
            elapsed = std::min(*worked / *total * 100.0, 100.0);
        }
    }
    return MeterPace{clampPercent(meter.used), std::clamp(elapsed, 0.0, 100.0), untilReset, {}};
}

std::optional<MenuBarDangerLevel> paceLevel(const ProviderMeter& meter, base::Instant now,
                                            const WorkSecondsCounter& workSeconds)
{
    const std::optional<MeterPace> pace = meterPace(meter, now, workSeconds);
    if (!pace || !meter.windowSeconds) {
        return std::nullopt;
    }
    if (pace->usedPercent >= 100) {
        return MenuBarDangerLevel::Alert;
    }
    // Windows of a day or more reach at most Caution below 100 percent used; how soon the limit
    // would be hit is not considered.
    if (*meter.windowSeconds >= kOneDay) {
        return pace->usedPercent > pace->elapsedPercent ? MenuBarDangerLevel::Caution
                                                        : MenuBarDangerLevel::Normal;
    }
    if (pace->usedPercent <= pace->elapsedPercent) {
        return MenuBarDangerLevel::Normal;
    }
    const std::optional<double> untilLimit = pace->secondsUntilLimit();
    // meterPace() fills timeUntilReset in each result, so it is dereferenced unchecked. With 3600
    // s to the reset, a limit 1200 s away is Alert, 2400 s is Caution, and 4000 s is Normal
    // because the reset comes first.
    if (untilLimit && *untilLimit > 0 && *pace->timeUntilReset > 0 &&
        *untilLimit < *pace->timeUntilReset) {
        return *untilLimit < kAlertSeconds ? MenuBarDangerLevel::Alert
                                           : MenuBarDangerLevel::Caution;
    }
    return MenuBarDangerLevel::Normal;
}

std::optional<QString> paceNote(const ProviderMeter& meter, base::Instant now,
                                const WorkSecondsCounter& workSeconds)
{
    const std::optional<MeterPace> pace = meterPace(meter, now, workSeconds);
    if (!pace || pace->usedPercent <= 0 || pace->usedPercent >= 100) {
        return std::nullopt;
    }
    if (pace->usedPercent <= pace->elapsedPercent) {
        return QStringLiteral("On track");
    }
    if (const std::optional<double> untilLimit = pace->secondsUntilLimit()) {
        return QStringLiteral("~") + widgets::formatCompactDuration(*untilLimit) +
               QStringLiteral(" until limit");
    }
    // Use is ahead of pace here but no time to the limit is known. In the first tenth of the
    // window nothing is said.
    if (pace->elapsedPercent < 10) {
        return std::nullopt;
    }
    return QStringLiteral("On track");
}

std::optional<base::Instant> windowStart(const ProviderMeter& meter, base::Instant now)
{
    // Called for its checks alone: a result guarantees that both resetAt and windowSeconds are set
    // and that now lies inside the window.
    if (!meterPace(meter, now)) {
        return std::nullopt;
    }
    return *meter.resetAt - *meter.windowSeconds;
}

QString percentDeltaText(const MeterPace& pace)
{
    // The sign is taken after rounding: 62 used against 50 elapsed gives "▲12%", 40 against 50
    // gives "▼10%", and a rounded 0 shows as "▲0%".
    const qint64 delta = widgets::roundedWhole(pace.usedPercent - pace.elapsedPercent);
    const QString arrow = delta >= 0 ? QStringLiteral("▲") : QStringLiteral("▼");
    return arrow + QString::number(delta >= 0 ? delta : -delta) + QLatin1Char('%');
}

double highestPercent(const ProviderUsageSnapshot& snapshot)
{
    std::optional<double> highest;
    for (const ProviderMeter& meter : snapshot.meters) {
        if (meter.kind == ProviderMeter::Kind::Percent) {
            highest = std::max(highest.value_or(0.0), clampPercent(meter.used));
        }
    }
    // The fallback applies only when there is no percent meter; meters that all stand at 0 give 0.
    return highest ? *highest : snapshot.primaryPercent();
}

std::optional<ProviderMeter> mostConstrainedPercentMeter(const ProviderUsageSnapshot& snapshot)
{
    std::optional<ProviderMeter> choice;
    for (const ProviderMeter& meter : snapshot.meters) {
        if (meter.kind != ProviderMeter::Kind::Percent) {
            continue;
        }
        // Clamped values are compared, so 120 and 100 tie, and the earlier meter wins a tie.
        if (!choice || clampPercent(meter.used) > clampPercent(choice->used)) {
            choice = meter;
        }
    }
    return choice;
}

std::optional<ProviderMeter> blockingMeter(const ProviderUsageSnapshot& snapshot, base::Instant now)
{
    std::optional<ProviderMeter> choice;
    for (const ProviderMeter& meter : snapshot.meters) {
        if (meter.kind != ProviderMeter::Kind::Percent || !(meter.used >= 100) ||
            meter.continuesPastLimit.value_or(false) || !meter.resetCountdownText(now)) {
            continue;
        }
        // The latest reset wins, since the other limits lift before it. The dereference relies on
        // a meter with a countdown text having a resetAt.
        if (!choice || *meter.resetAt > *choice->resetAt) {
            choice = meter;
        }
    }
    return choice;
}

std::optional<ProviderMeter> weeklyMeter(const ProviderUsageSnapshot& snapshot)
{
    for (const ProviderMeter& meter : snapshot.meters) {
        if (meter.id == QStringLiteral("weekly") && meter.kind == ProviderMeter::Kind::Percent) {
            return meter;
        }
    }
    // Without a percent meter named "weekly", the menu-bar meter stands in if its window is at
    // least a day, so the result may cover a period other than a week.
    const std::optional<ProviderMeter> menuBar = snapshot.menuBarMeter();
    if (menuBar && menuBar->kind == ProviderMeter::Kind::Percent && menuBar->windowSeconds &&
        *menuBar->windowSeconds >= kOneDay) {
        return menuBar;
    }
    return std::nullopt;
}

QList<ProviderMeter> metersMatching(const ProviderUsageSnapshot& snapshot, const QString& id)
{
    // The dot makes "team.weekly" match "weekly" while "biweekly" does not.
    const QString suffix = QLatin1Char('.') + id;
    QList<ProviderMeter> matches;
    for (const ProviderMeter& meter : snapshot.meters) {
        if (meter.kind == ProviderMeter::Kind::Percent &&
            (meter.id == id || meter.id.endsWith(suffix))) {
            matches.append(meter);
        }
    }
    return matches;
}

std::optional<ProviderMeter> periodMeter(const ProviderUsageSnapshot& snapshot)
{
    QList<ProviderMeter> matches = metersMatching(snapshot, QStringLiteral("weekly"));
    if (matches.isEmpty()) {
        matches = metersMatching(snapshot, QStringLiteral("monthly"));
    }
    // Several matches leave no single period to show. Two weekly meters give nullopt even beside a
    // lone monthly one, because monthly is tried only when no weekly exists.
    if (matches.size() != 1) {
        return std::nullopt;
    }
    return matches.first();
}

} // namespace pace
} // namespace quillmere::core
