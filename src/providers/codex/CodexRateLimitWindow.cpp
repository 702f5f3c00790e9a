/*
 * Turns one reported rate-limit window into percentages, durations and display texts, and carries
 * it to and from JSON. Most readings rest on timeToReset, which gives the seconds left or nothing
 * once the reset has come, and on assumedLength, which gives the window's length as reported or
 * guessed; the elapsed share, the rate of use and the pace follow from these two. Readings that
 * must agree with each other need the same `now`. A passed reset makes the current use 0 while
 * rawUsedPercent keeps the reported figure.
 */
#include "providers/codex/CodexRateLimitWindow.h"

#include "base/Calendar.h"
#include "base/Json.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/PacingWorkHours.h"
#include "core/PacingWorkSeconds.h"
#include "core/UsagePace.h"

#include <QLocale>

namespace quillmere::providers::codex {

namespace {

constexpr QLatin1StringView kRawUsedPercent{"rawUsedPercent"};
constexpr QLatin1StringView kWindowMinutes{"windowMinutes"};
constexpr QLatin1StringView kResetsAt{"resetsAt"};

constexpr double kFiveHours = 18000.0;
constexpr double kSixHours = 21600.0;
constexpr double kWeek = 604800.0;
constexpr double kDay = 86400.0;
constexpr double kSixDays = 518400.0;
constexpr qint64 kTwoWeeksMinutes = 20160;

double codexWindowClampPercent(double value)
{
    // Both comparisons are false for NaN, so it comes out as 0.
    return value > 100.0 ? 100.0 : (value > 0.0 ? value : 0.0);
}

QString codexWindowClock(base::Instant instant, const base::Calendar& calendar,
                         const QString& pattern)
{
    // The zone comes from the calendar, while month, weekday and AM/PM names follow the
    // application's default locale.
    return QLocale().toString(calendar.local(instant), pattern);
}

} // namespace

QJsonObject CodexRateLimitWindow::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kRawUsedPercent, rawUsedPercent);
    writer.set(kWindowMinutes, windowMinutes);
    if (resetsAt) {
        writer.setInstant2001(kResetsAt, *resetsAt);
    }
    return writer.object();
}

std::optional<CodexRateLimitWindow> CodexRateLimitWindow::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CodexRateLimitWindow window;
    window.rawUsedPercent = reader.requiredDouble(kRawUsedPercent);
    window.windowMinutes = reader.requiredInteger(kWindowMinutes);
    window.resetsAt = reader.optionalInstant2001(kResetsAt);
    // Checked once after all the reads; the values in `window` mean nothing until the reader
    // agrees.
    if (!reader.ok()) {
        return std::nullopt;
    }
    return window;
}

double CodexRateLimitWindow::currentUsedPercent(base::Instant now) const
{
    // The boundary matches timeToReset and isLive: at the reset instant itself the window reads 0
    // used, no time left and not live.
    if (resetsAt && *resetsAt <= now) {
        return 0.0;
    }
    return rawUsedPercent;
}

std::optional<double> CodexRateLimitWindow::timeToReset(base::Instant now) const
{
    if (!resetsAt) {
        return std::nullopt;
    }
    const double seconds = *resetsAt - now;
    // Written as a negation so that NaN also gives nullopt; callers can divide and compare with a
    // value above 0.
    if (!(seconds > 0.0)) {
        return std::nullopt;
    }
    return seconds;
}

double CodexRateLimitWindow::assumedLength(base::Instant now) const
{
    if (windowMinutes >= 1) {
        return static_cast<double>(windowMinutes) * 60.0;
    }
    if (const std::optional<double> r = timeToReset(now)) {
        // With no reported length, a reset 5 h away (18,000 s) is taken for a five-hour window and
        // one 7 h away (25,200 s) for a week.
        return *r <= kSixHours ? kFiveHours : kWeek;
    }
    return 0.0;
}

bool CodexRateLimitWindow::hasData() const
{
    // Use alone is not data: 40 percent used with neither length nor reset gives false here.
    return windowMinutes > 0 || resetsAt.has_value();
}

bool CodexRateLimitWindow::isLive(base::Instant now) const
{
    return resetsAt ? *resetsAt > now : rawUsedPercent > 0.0;
}

double CodexRateLimitWindow::elapsedPercent(base::Instant now) const
{
    const double length = assumedLength(now);
    const std::optional<double> r = timeToReset(now);
    if (!(length > 0.0) || !r) {
        return 0.0;
    }
    // A 300-minute window with 7,200 s left gives (18,000 - 7,200) / 18,000, so 60. A reset
    // further off than the length would come out negative and is clamped to 0.
    return codexWindowClampPercent((length - *r) / length * 100.0);
}

bool CodexRateLimitWindow::isUnderRate(base::Instant now) const
{
    // Equal shares count as under the rate. Without a reset ahead the elapsed share is 0, so a
    // window with any current use fails.
    return currentUsedPercent(now) <= elapsedPercent(now);
}

std::optional<double> CodexRateLimitWindow::secondsToLimit(base::Instant now) const
{
    const std::optional<double> r = timeToReset(now);
    if (!r) {
        return std::nullopt;
    }
    const double elapsed = assumedLength(now) - *r;
    // At least a minute must have passed, since a rate taken over a few seconds would swing
    // wildly.
    if (!(elapsed > 60.0) || !(rawUsedPercent > 0.0)) {
        return std::nullopt;
    }
    const double rate = rawUsedPercent / elapsed;
    const double left = 100.0 - rawUsedPercent;
    if (!(rate > 0.0) || !(left > 0.0)) {
        return std::nullopt;
    }
    // With 40 percent used 3,600 s into the window, the 60 points left last 60 / (40 / 3,600) =
    // 5,400 s at the same rate.
    return left / rate;
}

core::UsagePace CodexRateLimitWindow::pace(base::Instant now) const
{
    const core::PacingWorkHours hours = core::loadPacingWorkHours(base::Preferences::shared());
    const base::Calendar calendar;
    return pace(now, hours, calendar);
}

core::UsagePace CodexRateLimitWindow::pace(base::Instant now, const core::PacingWorkHours& hours,
                                           const base::Calendar& calendar) const
{
    core::UsagePace pace;
    const double used = currentUsedPercent(now);
    pace.usedPercent = used > 0.0 ? used : 0.0;
    const std::optional<double> r = timeToReset(now);
    // A reported length decides alone, and exactly one day is still short. Only an unknown length
    // falls back on the reset, with the same six-hour line as assumedLength.
    const bool isLong = windowMinutes >= 1 ? static_cast<double>(windowMinutes) * 60.0 > kDay
                                           : (r && *r > kSixHours);
    if (!isLong) {
        pace.elapsedPercent = elapsedPercent(now);
        pace.timeUntilReset = r;
        return pace;
    }
    if (!r) {
        return pace;
    }
    pace.timeUntilReset = r;
    const double length = assumedLength(now);
    // A reported week with its reset eight days off has no sensible start, so the elapsed share
    // keeps its default while the time to reset is still given.
    if (!(length > 0.0) || length < *r) {
        return pace;
    }
    double elapsed = (length - *r) / length * 100.0;
    if (hours.enabled) {
        // The window's start is not reported; it is the reset less the length.
        const base::Instant start = now - (length - *r);
        const double worked = widgets::pacingWorkSeconds(start, now, calendar, true, hours.weekdays,
                                                         hours.startMinutes, hours.endMinutes);
        const double total = widgets::pacingWorkSeconds(
            start, now + *r, calendar, true, hours.weekdays, hours.startMinutes, hours.endMinutes);
        // Work time replaces the plain share only when both sums are positive: 36,000 of 144,000
        // work seconds gives 25. Otherwise, as before the first work hour of the window, the plain
        // share stands.
        if (total > 0.0 && worked > 0.0) {
            elapsed = worked / total * 100.0;
        }
    }
    pace.elapsedPercent = codexWindowClampPercent(elapsed);
    return pace;
}

QString CodexRateLimitWindow::timeUntilResetText(base::Instant now) const
{
    if (!resetsAt) {
        return QStringLiteral("Unknown");
    }
    if (const std::optional<double> r = timeToReset(now)) {
        return widgets::formatCompactDuration(*r);
    }
    return QStringLiteral("Reset");
}

QString CodexRateLimitWindow::resetDescription(base::Instant now,
                                               const base::Calendar& calendar) const
{
    if (!resetsAt) {
        return QStringLiteral("Unknown");
    }
    const std::optional<double> r = timeToReset(now);
    if (!r) {
        return QStringLiteral("Reset");
    }
    const QString countdown = timeUntilResetText(now);
    if (*r < kDay) {
        return countdown + QStringLiteral(" at ") +
               codexWindowClock(*resetsAt, calendar, QStringLiteral("h:mm AP"));
    }
    // Three days left in a 10,080-minute window shows weekday and time; the same three days in a
    // 43,200-minute window show month and day.
    if (*r >= kSixDays || windowMinutes >= kTwoWeeksMinutes) {
        return countdown + QStringLiteral(" on ") +
               codexWindowClock(*resetsAt, calendar, QStringLiteral("MMM d"));
    }
    return countdown + QStringLiteral(" on ") +
           codexWindowClock(*resetsAt, calendar, QStringLiteral("ddd h:mm AP"));
}

QString CodexRateLimitWindow::resetClockText(const base::Calendar& calendar) const
{
    if (!resetsAt) {
        return QStringLiteral("Unknown");
    }
    return codexWindowClock(*resetsAt, calendar, QStringLiteral("h:mm AP"));
}

std::optional<QString> CodexRateLimitWindow::limitETAText(base::Instant now) const
{
    const std::optional<double> r = timeToReset(now);
    if (!r || !(rawUsedPercent > 0.0)) {
        return std::nullopt;
    }
    if (isUnderRate(now)) {
        return QStringLiteral("On track");
    }
    const std::optional<double> s = secondsToLimit(now);
    // Over the rate but without an estimate, as at 100 percent used or in the first minute, there
    // is no text.
    if (!s) {
        return std::nullopt;
    }
    if (*s > *r) {
        return QStringLiteral("On track");
    }
    return u'~' + widgets::formatCompactDuration(*s) + QStringLiteral(" until limit");
}

CodexRateLimitWindow CodexRateLimitWindow::clearedByReset(base::Instant now) const
{
    if ((resetsAt && *resetsAt <= now) || !(rawUsedPercent > 0.0)) {
        return *this;
    }
    CodexRateLimitWindow cleared;
    cleared.windowMinutes = windowMinutes;
    // An unknown length gives no new reset instant, as none can be worked out; 300 minutes gives
    // `now` plus 18,000 s.
    if (windowMinutes >= 1) {
        cleared.resetsAt = now + static_cast<double>(windowMinutes) * 60.0;
    }
    return cleared;
}

} // namespace quillmere::providers::codex
