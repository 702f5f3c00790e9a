/*
 * Turns the figures of one limit window into what is shown and recorded: used percent, pace, time
 * to the limit and countdown texts. Nearly everything builds on two values, secondsToReset and
 * usedPercent, which settle how a missing or passed reset and a disagreeing precise value are
 * treated. Pace compares the used percent with the elapsed share of the window, and the window's
 * start is not stored but taken as its length before the reset. Apart from the work-hours
 * preferences and calendar in weeklyPace and the locale and time zone in resetCountdownText,
 * results depend only on the window and the arguments.
 */
#include "providers/claude/limits/UsageWindow.h"

#include "base/Calendar.h"
#include "base/Json.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/PacingWorkHours.h"
#include "core/PacingWorkSeconds.h"
#include "core/UsagePace.h"
#include "providers/claude/limits/Iso8601Date.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmere::providers::claude {

namespace {

constexpr QLatin1StringView kUtilization{"utilization"};
constexpr QLatin1StringView kUtilizationPrecise{"utilization_precise"};
constexpr QLatin1StringView kResetsAt{"resets_at"};

constexpr double kUsageWindowMinimumElapsed = 60.0;
constexpr double kDay = 86400.0;

// Limited to 0...100; not a number counts as 0.
double clampPercent(double value)
{
    // Something that is not a number fails both comparisons and ends as 0; std::clamp would let it
    // through.
    return value > 100.0 ? 100.0 : (value > 0.0 ? value : 0.0);
}

double elapsedShare(double length, double secondsToReset)
{
    // With 13500 of 18000 seconds left, 4500 have gone by, which is 25 percent. A reset further
    // away than `length` would give a negative share and is raised to 0.
    return clampPercent((length - secondsToReset) / length * 100.0);
}

} // namespace

// The date is parsed from the member, not the parameter, which has already been moved from. This
// relies on m_resets_at being declared before m_parsedResetsAtDate.
UsageWindow::UsageWindow(double rawUtilization, std::optional<double> rawPrecise,
                         std::optional<QString> resets_at)
    : m_rawUtilization(rawUtilization)
    , m_rawPrecise(rawPrecise)
    , m_resets_at(std::move(resets_at))
    , m_parsedResetsAtDate(parseISO8601Date(m_resets_at))
{
}

QJsonObject UsageWindow::toJson() const
{
    QJsonObject json{{kUtilization, m_rawUtilization}};
    if (m_rawPrecise) {
        json.insert(kUtilizationPrecise, *m_rawPrecise);
    }
    if (m_resets_at) {
        json.insert(kResetsAt, *m_resets_at);
    }
    return json;
}

std::optional<UsageWindow> UsageWindow::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    const double utilization = reader.requiredDouble(kUtilization);
    std::optional<QString> resetsAt = reader.optionalString(kResetsAt);
    // One check covers both reads above, so a wrong "resets_at" rejects the window just as a
    // missing "utilization" does.
    if (!reader.ok()) {
        return std::nullopt;
    }
    // A precise value of the wrong type is dropped; the window stands.
    const QJsonValue precise = json.value(kUtilizationPrecise);
    std::optional<double> rawPrecise;
    if (precise.isDouble()) {
        rawPrecise = precise.toDouble();
    }
    return UsageWindow(utilization, rawPrecise, std::move(resetsAt));
}

std::optional<double> UsageWindow::secondsToReset(base::Instant now) const
{
    if (!m_parsedResetsAtDate) {
        return std::nullopt;
    }
    // Negative once the reset has passed; callers that need a running window test for more than 0.
    return *m_parsedResetsAtDate - now;
}

bool UsageWindow::hasResetPassed(base::Instant now) const
{
    // The reset instant itself already counts as passed. A window without one is not treated as
    // passed, so its figures stay in use.
    return m_parsedResetsAtDate && !(*m_parsedResetsAtDate > now);
}

bool UsageWindow::isPreciseConsistent() const
{
    // The reported figure must be the precise one rounded up: 41.3 agrees with 42 but not with 41.
    // From a reported 100 on, the precise value is ignored, so a window at its limit cannot show
    // as slightly below it.
    return m_rawPrecise && *m_rawPrecise >= 0.0 && std::floor(m_rawUtilization) < 100.0 &&
           std::ceil(*m_rawPrecise) == std::floor(m_rawUtilization);
}

double UsageWindow::usedPercent(base::Instant now) const
{
    if (hasResetPassed(now)) {
        return 0.0;
    }
    return isPreciseConsistent() ? *m_rawPrecise : m_rawUtilization;
}

std::optional<double> UsageWindow::precisePercent(base::Instant now) const
{
    // Tested before the reset, so a window whose precise value disagrees gives nullopt even after
    // its reset, not 0.
    if (!isPreciseConsistent()) {
        return std::nullopt;
    }
    return hasResetPassed(now) ? 0.0 : *m_rawPrecise;
}

bool UsageWindow::hasData() const
{
    // A known reset is enough even at 0 percent; a reset text that could not be parsed does not
    // count.
    return m_parsedResetsAtDate || m_rawUtilization > 0.0;
}

core::UsagePace UsageWindow::sessionPace(base::Instant now) const
{
    core::UsagePace pace;
    const std::optional<double> s = secondsToReset(now);
    if (s && *s > 0.0) {
        pace.elapsedPercent = elapsedShare(kSessionLength, *s);
        pace.timeUntilReset = s;
    }
    const double used = usedPercent(now);
    pace.usedPercent = used > 0.0 ? used : 0.0;
    return pace;
}

core::UsagePace UsageWindow::weeklyPace(base::Instant now) const
{
    core::UsagePace pace;
    const double used = usedPercent(now);
    pace.usedPercent = used > 0.0 ? used : 0.0;
    const std::optional<double> s = secondsToReset(now);
    if (!s || !(*s > 0.0)) {
        return pace;
    }
    pace.timeUntilReset = s;
    // More than a week ahead, the start derived below would lie in the future. The time until
    // reset is kept and the elapsed share stays unset.
    if (*s > kWeekLength) {
        return pace;
    }
    const core::PacingWorkHours hours = core::loadPacingWorkHours(base::Preferences::shared());
    if (hours.enabled) {
        // With 172800 seconds left of 604800, the window began 432000 seconds, or five days, ago.
        const base::Instant windowStart = now - (kWeekLength - *s);
        const base::Calendar calendar;
        const double worked = widgets::pacingWorkSeconds(
            windowStart, now, calendar, true, hours.weekdays, hours.startMinutes, hours.endMinutes);
        const double total =
            widgets::pacingWorkSeconds(windowStart, now + *s, calendar, true, hours.weekdays,
                                       hours.startMinutes, hours.endMinutes);
        // Without working time so far, as when the window opens on days off, the share falls back
        // to plain clock time below instead of staying at 0.
        if (total > 0.0 && worked > 0.0) {
            pace.elapsedPercent = clampPercent(worked / total * 100.0);
            return pace;
        }
    }
    pace.elapsedPercent = elapsedShare(kWeekLength, *s);
    return pace;
}

double UsageWindow::sessionElapsed(base::Instant now) const
{
    const std::optional<double> s = secondsToReset(now);
    return s && *s > 0.0 ? elapsedShare(kSessionLength, *s) : 0.0;
}

bool UsageWindow::isWithinSessionPace(base::Instant now) const
{
    // Without a running session the elapsed share is 0, so only a used percent of 0 is within
    // pace.
    return usedPercent(now) <= sessionElapsed(now);
}

double UsageWindow::sessionPaceDelta(base::Instant now) const
{
    // Positive means use runs ahead of the clock: 60 percent used with 9000 of 18000 seconds left
    // gives 60 - 50 = 10.
    return usedPercent(now) - sessionElapsed(now);
}

double UsageWindow::weeklyPaceDelta(base::Instant now) const
{
    const std::optional<double> s = secondsToReset(now);
    if (!s || !(*s > 0.0)) {
        return 0.0;
    }
    // Measured in plain clock time even when weeklyPace counts working hours, so the two can
    // differ for the same window.
    return usedPercent(now) - elapsedShare(kWeekLength, *s);
}

std::optional<double> UsageWindow::secondsToLimit(double length, double minimumElapsed,
                                                  base::Instant now) const
{
    const std::optional<double> s = secondsToReset(now);
    if (!s || !(*s > 0.0)) {
        return std::nullopt;
    }
    const double elapsed = length - *s;
    const double used = usedPercent(now);
    // The rate needs more than a minute of history and some use. A reset further away than
    // `length` makes `elapsed` negative and stops here too.
    if (!(elapsed > kUsageWindowMinimumElapsed) || !(elapsed >= minimumElapsed) || !(used > 0.0)) {
        return std::nullopt;
    }
    const double rate = used / elapsed;
    const double remaining = 100.0 - used;
    if (!(rate > 0.0) || !(remaining > 0.0)) {
        return std::nullopt;
    }
    // Assumes the average rate since the window began continues: 40 percent after 3600 seconds
    // leaves 60 percent, reached in 5400 seconds. The reset is not considered, so the result may
    // lie beyond it.
    return remaining / rate;
}

std::optional<double> UsageWindow::secondsToLimit(double length, base::Instant now) const
{
    return secondsToLimit(length, 0.0, now);
}

std::optional<double> UsageWindow::sessionSecondsToLimit(base::Instant now) const
{
    return secondsToLimit(kSessionLength, 0.0, now);
}

std::optional<double> UsageWindow::weeklySecondsToLimit(base::Instant now) const
{
    // Until a tenth of the week has gone by the rate says too little.
    return secondsToLimit(kWeekLength, kWeekLength / 10.0, now);
}

QString UsageWindow::resetCountdownText(base::Instant now) const
{
    const std::optional<double> s = secondsToReset(now);
    if (!s || !(*s > 0.0)) {
        return QStringLiteral("\u2014");
    }
    const QDateTime reset = m_parsedResetsAtDate->toDateTime().toLocalTime();
    const QString duration = widgets::formatCompactDuration(*s);
    if (*s < kDay) {
        return duration + QStringLiteral(" at ") +
               QLocale().toString(reset, QStringLiteral("h:mm AP"));
    }
    return duration + QStringLiteral(" on ") +
           QLocale().toString(reset, QStringLiteral("ddd h:mm AP"));
}

std::optional<QString> UsageWindow::menuBarPercent(bool decimals, bool showRemaining,
                                                   base::Instant now) const
{
    if (!decimals || !isPreciseConsistent()) {
        return std::nullopt;
    }
    double value = hasResetPassed(now) ? 0.0 : *m_rawPrecise;
    if (showRemaining) {
        value = std::max(100.0 - value, 0.0);
    }
    // Exactly 0 and 100 get no decimal text. After a reset the value is one of these, 0 used or
    // 100 remaining, so the result is then nullopt.
    if (!(value > 0.0 && value < 100.0)) {
        return std::nullopt;
    }
    return QString::number(value, 'f', 1) + u'%';
}

double UsageWindow::usedPercent(std::optional<double> previous, base::Instant now) const
{
    const double current = usedPercent(now);
    // With 42.6 shown before and 42 now, 42.6 stays. A drop of a whole point or more, such as
    // after a reset, goes through at once.
    if (previous && *previous > current && *previous - current < 1.0) {
        return *previous;
    }
    return current;
}

std::optional<QString> UsageWindow::onTrackText(double length, base::Instant now) const
{
    const std::optional<double> s = secondsToReset(now);
    if (!s || !(*s > 0.0) || !(m_rawUtilization > 0.0)) {
        return std::nullopt;
    }
    if (usedPercent(now) <= elapsedShare(length, *s)) {
        return QStringLiteral("On track");
    }
    const std::optional<double> t = secondsToLimit(length, now);
    // Ahead of pace but without an estimate, for instance in the first minute or at 100 percent
    // already.
    if (!t) {
        return std::nullopt;
    }
    if (*t > *s) {
        return QStringLiteral("On track");
    }
    return u'~' + widgets::formatCompactDuration(*t) + QStringLiteral(" until limit");
}

} // namespace quillmere::providers::claude
