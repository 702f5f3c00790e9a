/*
 * Turns the used and elapsed shares of a limit window into a projected end, a status and the
 * sentences shown for them. projection() is the base that the range, status, ease-off share and
 * room multiplier build on, and forecastText() joins those into one line. It has two sources: the
 * outlook that paceOutlookInput() copies from a weekly forecast, or else a straight line through
 * the use so far, which needs at least 10 percent of the window elapsed. The saved-reset advice
 * reads the forecast directly.
 */
#include "core/UsagePace.h"

#include "base/NumberTexts.h"
#include "forecast/WeekForecast.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quillmere::core {

namespace {

constexpr double kMinimumElapsed = 10.0;
constexpr double kBandFactor = 0.2;
constexpr double kLargestMultiplier = 99.0;
constexpr double kSmallestEaseOff = 0.05;
constexpr double kUsagePaceDay = 86400.0;
// Twelve hours in seconds: from this much time left, the advice favours a saved reset over
// waiting.
constexpr double kAdviceThreshold = 43200.0;
constexpr double kWeek = 604800.0;

const QString kSeparator = QStringLiteral(" \u00B7 ");

QString whole(double value)
{
    return QString::number(widgets::roundedWhole(value));
}

} // namespace

std::optional<double> UsagePace::projection() const
{
    if (outlook) {
        // Never below what is already used, even when the forecast ends lower.
        return std::max(usedPercent, outlook->end);
    }
    // The negated form also refuses an elapsed share that is not a number. From 10 percent on, 40
    // used at 50 elapsed projects 80.
    if (!(elapsedPercent >= kMinimumElapsed)) {
        return std::nullopt;
    }
    return usedPercent > 0.0 ? usedPercent / elapsedPercent * 100.0 : 0.0;
}

UsagePaceStatus UsagePace::status() const
{
    // Current use decides before any projection, so a window at 100 is reported as reached however
    // early it is.
    if (!(usedPercent < 100.0)) {
        return UsagePaceStatus::LimitReached;
    }
    if (!outlook) {
        if (!(elapsedPercent >= kMinimumElapsed)) {
            return UsagePaceStatus::TooEarly;
        }
        if (usedPercent <= 0.0) {
            return UsagePaceStatus::Low;
        }
    }
    // The early return above guarantees a projection here. 45 used at 60 elapsed gives 75, which
    // is High.
    const double p = projection().value_or(0.0);
    if (p >= 100.0) {
        return UsagePaceStatus::ProjectedToHit;
    }
    if (p >= 75.0) {
        return UsagePaceStatus::High;
    }
    return p >= 40.0 ? UsagePaceStatus::Moderate : UsagePaceStatus::Low;
}

std::optional<std::pair<double, double>> UsagePace::projectedRange() const
{
    const std::optional<double> p = projection();
    if (!p) {
        return std::nullopt;
    }
    if (outlook) {
        // The band is stretched to contain the projection and cut at the current use: 50 used with
        // low 40, end 60 and high 55 gives 50 to 60.
        return std::pair{std::max(usedPercent, std::min(outlook->low, *p)),
                         std::max(*p, outlook->high)};
    }
    // The band narrows to nothing as the window ends.
    const double w = std::max(1.0 - elapsedPercent / 100.0, 0.0) * *p * kBandFactor;
    // A projection that overflowed has no usable width, so the band collapses to that single
    // value.
    if (!std::isfinite(w)) {
        return std::pair{*p, *p};
    }
    // 40 used at 50 elapsed projects 80 with a half-width of 0.5 * 80 * 0.2 = 8, so the band is 72
    // to 88.
    return std::pair{std::max(*p - w, 0.0), *p + w};
}

std::optional<QString> UsagePace::projectedPercentText(bool remaining) const
{
    if (!(usedPercent < 100.0)) {
        return std::nullopt;
    }
    const std::optional<double> p = projection();
    if (!p) {
        return std::nullopt;
    }
    double value = *p;
    if (remaining) {
        // A projection above 100 leaves 0, not a negative share.
        value = std::max(100.0 - value, 0.0);
    }
    return QStringLiteral("\u2192") + whole(value) + u'%';
}

std::optional<double> UsagePace::secondsUntilLimit() const
{
    if (!timeUntilReset || !(*timeUntilReset > 0.0)) {
        return std::nullopt;
    }
    const double t = *timeUntilReset;
    if (outlook) {
        if (!(usedPercent < 100.0) || !outlook->limitBeforeReset) {
            return std::nullopt;
        }
        // The outlook counts back from the window's end: a reset in 10 h with the limit 4 h before
        // it leaves 6 h. Zero or less means that moment has passed.
        const double s = t - *outlook->limitBeforeReset;
        return s > 0.0 ? std::optional(s) : std::nullopt;
    }
    if (!(elapsedPercent >= kMinimumElapsed) || !(usedPercent > 0.0) ||
        !(usedPercent / elapsedPercent * 100.0 > 100.0)) {
        return std::nullopt;
    }
    // The window's full length follows from the time left: 3600 s left at 50 elapsed means 7200 s.
    // At 100 elapsed the division gives no finite length, which the next check refuses.
    const double length = t / (1.0 - elapsedPercent / 100.0);
    if (!std::isfinite(length) || !(length > 0.0)) {
        return std::nullopt;
    }
    const double elapsed = elapsedPercent / 100.0 * length;
    const double rate = elapsed > 0.0 ? usedPercent / elapsed : 0.0;
    if (!(rate > 0.0)) {
        return std::nullopt;
    }
    // Continuing the example, 80 used in 3600 s leaves 20, which lasts another 900 s. It counts
    // only if it falls before the reset.
    const double s = (100.0 - usedPercent) / rate;
    if (std::isfinite(s) && s > 0.0 && s < t) {
        return s;
    }
    return std::nullopt;
}

std::optional<double> UsagePace::easeOffShare() const
{
    const std::optional<double> p = projection();
    if (!p) {
        return std::nullopt;
    }
    if (outlook) {
        if (*p > 100.0 && usedPercent < 100.0 && *p - usedPercent > 0.0) {
            // The cut applies to the use still to come: at 60 used and 140 projected, 80 more are
            // expected but 40 fit, so the share is 0.5.
            return 1.0 - (100.0 - usedPercent) / (*p - usedPercent);
        }
        return std::nullopt;
    }
    if (usedPercent > 0.0 && *p > 100.0) {
        // Without an outlook the share compares whole-window rates: a projection of 125 gives 1 -
        // 100 / 125 = 0.2.
        return 1.0 - 100.0 / *p;
    }
    return std::nullopt;
}

std::optional<double> UsagePace::roomMultiplier() const
{
    const std::optional<double> p = projection();
    // Only for the straight line; with an outlook, spareText() describes the room instead.
    if (outlook || !p || !(usedPercent > 0.0) || !(*p > 0.0 && *p < 100.0)) {
        return std::nullopt;
    }
    // A projection of 40 gives 2.5. One of 0.5 would give 200 and is capped at 99.
    return std::min(100.0 / *p, kLargestMultiplier);
}

std::optional<PaceDelta> parsePaceDelta(const QString& text)
{
    // The shortest valid text is an arrow, one digit and the percent sign.
    if (text.size() < 3 || !text.endsWith(u'%')) {
        return std::nullopt;
    }
    PaceDelta delta;
    if (text.front() == u'\u25B2') {
        delta.direction = PaceDelta::Direction::Over;
    } else if (text.front() == u'\u25BC') {
        delta.direction = PaceDelta::Direction::Under;
    } else {
        return std::nullopt;
    }
    delta.number = text.mid(1, text.size() - 2);
    bool ok = false;
    const double value = delta.number.toDouble(&ok);
    if (!ok || !std::isfinite(value) || delta.number.trimmed() != delta.number) {
        return std::nullopt;
    }
    // A zero overrides the arrow, so both arrows followed by "0%" read as on pace.
    if (value == 0.0) {
        delta.direction = PaceDelta::Direction::OnPace;
    }
    return delta;
}

QString multiplierText(double multiplier)
{
    // Rounding to tenths comes first, so 1.96 becomes 20 tenths and prints as "2" rather than
    // "2.0".
    const double tenths = static_cast<double>(widgets::roundedWhole(multiplier * 10.0));
    if (std::fmod(tenths, 10.0) == 0.0) {
        return QString::number(widgets::roundedWhole(tenths / 10.0));
    }
    return QString::number(tenths / 10.0, 'f', 1);
}

std::optional<QString> UsagePace::spareText() const
{
    if (!outlook || !timeUntilReset || !(*timeUntilReset > 0.0)) {
        return std::nullopt;
    }
    const std::optional<std::pair<double, double>> band = projectedRange();
    if (!band) {
        return std::nullopt;
    }
    // Measured from the top of the band, not from the projection. A top of 70 with three days left
    // gives 30 / 3, shown as "~10% a day to spare"; under one day the total is shown undivided.
    double spare = 100.0 - band->second;
    const double days = *timeUntilReset / kUsagePaceDay;
    const bool perDay = days >= 1.0;
    if (perDay) {
        spare /= days;
    }
    if (!(spare >= 1.0)) {
        return std::nullopt;
    }
    return u'~' + whole(spare) + u'%' + (perDay ? QStringLiteral(" a day") : QString()) +
           QStringLiteral(" to spare");
}

std::optional<QString> UsagePace::forecastText(bool remaining) const
{
    const std::optional<double> p = projection();
    const std::optional<std::pair<double, double>> band = projectedRange();
    if (!p || !band) {
        return std::nullopt;
    }
    const auto [low, high] = *band;
    // When the outlook's projection stays below the limit but its band crosses it, the text stops
    // at 100: 80 to 120 is shown as 80-100.
    const double shownHigh = outlook && *p < 100.0 && high >= 100.0 ? 100.0 : high;
    const qint64 a = widgets::roundedWhole(remaining ? std::max(100.0 - shownHigh, 0.0) : low);
    // For what remains, the ends swap so that the smaller number still comes first: 72 to 88 used
    // becomes 12-28 left.
    const qint64 b = widgets::roundedWhole(remaining ? std::max(100.0 - low, 0.0) : shownHigh);
    QString head = QStringLiteral("Projected ");
    // If both ends round to the same number, the projection itself is shown instead of a range.
    head += a == b ? whole(remaining ? std::max(100.0 - *p, 0.0) : *p)
                   : QString::number(a) + u'-' + QString::number(b);
    head += u'%';
    if (remaining) {
        head += QStringLiteral(" left");
    }
    const std::optional<QString> spare = spareText();
    switch (status()) {
    case UsagePaceStatus::TooEarly:
    case UsagePaceStatus::LimitReached:
        return std::nullopt;
    case UsagePaceStatus::ProjectedToHit: {
        const std::optional<double> easeOff = easeOffShare();
        const QString easeOffText =
            easeOff ? kSeparator + QStringLiteral("ease off ~") + whole(*easeOff * 100.0) + u'%'
                    : QString();
        if (const std::optional<double> s = secondsUntilLimit()) {
            QString line =
                QStringLiteral("Projected to hit limit in ") + widgets::formatCompactDuration(*s);
            // The ease-off advice joins a limit time only with an outlook, and only from a share
            // of 0.05 up.
            if (outlook && easeOff && *easeOff >= kSmallestEaseOff) {
                line += easeOffText;
            }
            return line;
        }
        // A projection of exactly 100 has no ease-off share and takes the plain ending.
        return easeOff ? head + easeOffText : head + QStringLiteral(" by reset");
    }
    case UsagePaceStatus::High:
        return spare ? head + kSeparator + *spare : head + QStringLiteral(" by reset");
    case UsagePaceStatus::Moderate:
    case UsagePaceStatus::Low:
        break;
    }
    if (spare) {
        return head + kSeparator + *spare;
    }
    // Spare text needs an outlook and the multiplier needs its absence, so the two never compete.
    if (const std::optional<double> room = roomMultiplier()) {
        return head + kSeparator + QStringLiteral("room for ~") + multiplierText(*room) +
               QStringLiteral("x more");
    }
    return head + QStringLiteral(" by reset");
}

UsagePace UsagePace::paceOutlookInput(const std::optional<forecast::WeekForecast>& forecast) const
{
    // Starts without an outlook, so passing no forecast drops the one this pace had.
    UsagePace pace{usedPercent, elapsedPercent, timeUntilReset, std::nullopt};
    if (!forecast) {
        return pace;
    }
    std::optional<double> limitBeforeReset;
    if (forecast->limitAt) {
        // The window's end is taken as its start plus seven days. A limit forecast five days in
        // gives 172800 s before the end.
        limitBeforeReset = (forecast->windowStart + kWeek) - *forecast->limitAt;
    }
    pace.outlook =
        UsagePaceOutlook{forecast->end,    forecast->low,           forecast->high,
                         limitBeforeReset, forecast->weeksReplayed, forecast->weeksHitting};
    return pace;
}

std::optional<QString> savedResetAdviceText(const std::optional<forecast::WeekForecast>& forecast,
                                            std::optional<base::Instant> reset, base::Instant now,
                                            double usedPercent)
{
    if (!reset || !(*reset > now)) {
        return std::nullopt;
    }
    // Once the limit is reached only the time to the reset matters, so this branch works without a
    // forecast.
    if (usedPercent >= 100.0) {
        const double d = *reset - now;
        if (d >= kAdviceThreshold) {
            return QStringLiteral("Your week ran out with ") + widgets::formatCompactDuration(d) +
                   QStringLiteral(" to go. This is when a saved reset helps.");
        }
        return QStringLiteral("Your week resets in ") + widgets::formatCompactDuration(d) +
               QStringLiteral(". Better to wait than use a saved reset.");
    }
    if (!forecast) {
        return std::nullopt;
    }
    if (!forecast->limitAt) {
        return QStringLiteral("Not needed this week. The forecast ends near ") +
               whole(forecast->end) + QStringLiteral("%.");
    }
    // The time the user would be without allowance. A limit 20 h before the reset suggests the
    // saved reset; one 5 h before suggests waiting.
    const double d = *reset - *forecast->limitAt;
    // Abbreviated weekday, hour and AM/PM marker in the user's locale and time zone.
    const QString moment = QLocale().toString(forecast->limitAt->toDateTime().toLocalTime(),
                                              QStringLiteral("ddd h:mm AP"));
    const QString ending = d >= kAdviceThreshold
                               ? QStringLiteral(" before the weekly reset. A saved reset would "
                                                "cover that.")
                               : QStringLiteral(" before the weekly reset. Better to wait than "
                                                "use a saved reset.");
    return QStringLiteral("The forecast runs out ") + moment + QStringLiteral(", ") +
           widgets::formatCompactDuration(d) + ending;
}

} // namespace quillmere::core
