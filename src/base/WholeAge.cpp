/*
 * Finds the largest unit that fits whole between two instants and words it. Spans under an hour
 * come from dividing seconds; longer ones are first measured by stepping the calendar forward from
 * `then`, so a day or month is as long as the calendar makes it.
 */
#include "base/WholeAge.h"

#include "base/Calendar.h"

#include <algorithm>

namespace quillmere::base {

WholeAge wholeAge(Instant then, Instant now, const Calendar& calendar)
{
    const double seconds = std::max(0.0, now - then);
    if (seconds < 60) {
        return {static_cast<qint64>(seconds), AgeUnit::second};
    }
    if (seconds < 3600) {
        return {static_cast<qint64>(seconds / 60), AgeUnit::minute};
    }
    // The largest count whose step is not after `now`. Each step starts from `then` itself, not
    // from the step before, so an adjustment in one does not carry into the next.
    const auto wholeSteps = [now](auto step) {
        int count = 0;
        while (step(count + 1) <= now) {
            ++count;
        }
        return count;
    };
    // Months first: the days are counted only within the first month.
    const int months = wholeSteps([&](int n) { return calendar.addMonths(then, n); });
    if (months >= 12) {
        return {months / 12, AgeUnit::year};
    }
    if (months >= 1) {
        return {months, AgeUnit::month};
    }
    const int days = wholeSteps([&](int n) { return calendar.addDays(then, n); });
    // Not one calendar day yet, so clock hours: 7200 seconds give 2.
    if (days < 1) {
        return {static_cast<qint64>(seconds / 3600), AgeUnit::hour};
    }
    // 17 days give 2 weeks, the 3 left over being dropped; 4 weeks can still show while the
    // calendar month is not full.
    if (days >= 7) {
        return {days / 7, AgeUnit::week};
    }
    return {days, AgeUnit::day};
}

QString shortRelativeAge(Instant then, Instant now, const Calendar& calendar)
{
    const WholeAge age = wholeAge(then, now, calendar);
    QString unit;
    switch (age.unit) {
    case AgeUnit::second:
        unit = QStringLiteral("sec.");
        break;
    case AgeUnit::minute:
        unit = QStringLiteral("min.");
        break;
    case AgeUnit::hour:
        unit = QStringLiteral("hr.");
        break;
    case AgeUnit::day:
        unit = age.count == 1 ? QStringLiteral("day") : QStringLiteral("days");
        break;
    case AgeUnit::week:
        unit = QStringLiteral("wk.");
        break;
    case AgeUnit::month:
        unit = QStringLiteral("mo.");
        break;
    case AgeUnit::year:
        unit = QStringLiteral("yr.");
        break;
    }
    return QString::number(age.count) + QLatin1Char(' ') + unit + QStringLiteral(" ago");
}

} // namespace quillmere::base
