/*
 * Works out how much cost one percentage point of a weekly window covers and reports a fall of a
 * quarter or more against the last good week. Daily figures feed a running counter, and each week
 * keeps that counter and the percent at its first and latest readings, so its spans are plain
 * differences. For each reading recordDailyCost() has to run before recordWeek(), or the week is
 * judged on the previous cost. When a new week begins, the finished one becomes the baseline if it
 * was large enough.
 */
#include "insights/AllowanceChangeTracker.h"

#include "base/Calendar.h"
#include "base/Json.h"

#include <QDate>

#include <algorithm>
#include <cmath>

namespace quillmere::insights {
namespace {

// Writing and reading share these names, so renaming one loses the stored value. Renaming a
// required one, such as the cost counter, makes fromJson() reject the whole stored tracker.
constexpr QLatin1StringView kWeek{"week"};
constexpr QLatin1StringView kResetAt{"resetAt"};
constexpr QLatin1StringView kStartPercent{"startPercent"};
constexpr QLatin1StringView kStartCost{"startCost"};
constexpr QLatin1StringView kPercent{"percent"};
constexpr QLatin1StringView kCost{"cost"};
constexpr QLatin1StringView kPreviousCostPerPoint{"previousCostPerPoint"};
constexpr QLatin1StringView kNotifiedResetAt{"notifiedResetAt"};
constexpr QLatin1StringView kPrices{"prices"};
constexpr QLatin1StringView kCostCounter{"costCounter"};
constexpr QLatin1StringView kCounterDay{"counterDay"};
constexpr QLatin1StringView kCounterToday{"counterToday"};

constexpr double kFarthestReset = 608400.0; // seven days and an hour
constexpr double kSameWeek = 21600.0;       // reset instants closer than this are one week
// Both minimums apply twice: before a finished week may become the baseline and before the current
// week is judged.
constexpr double kMinimumPoints = 20.0;
constexpr double kMinimumDollars = 1.0;
constexpr double kNoticeDrop = 0.25;

} // namespace

void AllowanceChangeTracker::recordDailyCost(double value, base::Instant date,
                                             const base::Calendar& calendar)
{
    if (!std::isfinite(value) || value < 0) {
        return;
    }
    const QDate day = calendar.date(date);
    // The parts are not zero-padded, which is enough because the key is only tested for equality,
    // never sorted.
    const QString dayKey =
        QStringLiteral("%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day());
    // Readings of 5, 8, 6 and 7 on one day add 5, 3, 0 and 1, so the counter grows by 9.
    if (counterDay == dayKey) {
        // A figure that went down adds nothing; the next rise counts from the lower value.
        costCounter += std::max(value - counterToday, 0.0);
    } else {
        costCounter += value;
        counterDay = dayKey;
    }
    counterToday = value;
}

std::optional<AllowanceChangeTracker::Notice>
AllowanceChangeTracker::recordWeek(std::optional<base::Instant> resetAt, double percent,
                                   base::Instant now)
{
    // An unusable reading leaves the week as it was. That covers a reset instant that is missing,
    // already reached or too far ahead.
    if (!std::isfinite(percent) || !resetAt || *resetAt <= now || *resetAt - now > kFarthestReset) {
        return std::nullopt;
    }
    const double p = std::clamp(percent, 0.0, 100.0);
    // The difference is signed, so an earlier reset instant still belongs to the current week;
    // only one at least six hours later opens a new week.
    if (week && *resetAt - week->resetAt < kSameWeek) {
        week->resetAt = std::max(*resetAt, week->resetAt);
        week->percent = p;
        week->cost = costCounter;
    } else {
        if (week) {
            const double spanP = week->percent - week->startPercent;
            const double spanC = week->cost - week->startCost;
            // A thin week does not replace the last good figure.
            if (spanP >= kMinimumPoints && spanC >= kMinimumDollars) {
                // Going from 20 to 70 percent while the counter goes from 100 to 200 gives 100 /
                // 50 = 2 dollars per point.
                previousCostPerPoint = spanC / spanP;
            }
        }
        // Start and latest values are equal at first, so both spans are zero and the opening
        // reading of a week cannot produce a notice.
        week = Week{*resetAt, p, costCounter, p, costCounter};
    }
    const double spanP = week->percent - week->startPercent;
    const double spanC = week->cost - week->startCost;
    // The percent can fall below its starting value; the negative span then fails the minimum.
    // Past this check both divisors are positive.
    if (!previousCostPerPoint || !(*previousCostPerPoint > 0) || spanP < kMinimumPoints ||
        spanC < kMinimumDollars) {
        return std::nullopt;
    }
    // Compared with a tolerance because the reset instant of one week can shift between readings.
    if (notifiedResetAt && std::abs(*notifiedResetAt - week->resetAt) < kSameWeek) {
        return std::nullopt;
    }
    // With 2 dollars per point before and 42 dollars over 30 points now, the ratio is 1.4 / 2 =
    // 0.7 and the drop 0.3, enough for a notice.
    const double drop = 1.0 - (spanC / spanP) / *previousCostPerPoint;
    if (drop < kNoticeDrop) {
        return std::nullopt;
    }
    return Notice{drop, week->resetAt};
}

std::optional<QJsonObject> AllowanceChangeTracker::toJson() const
{
    base::json::JsonWriter writer;
    if (week) {
        base::json::JsonWriter weekWriter;
        weekWriter.setInstant2001(kResetAt, week->resetAt);
        weekWriter.set(kStartPercent, week->startPercent);
        weekWriter.set(kStartCost, week->startCost);
        weekWriter.set(kPercent, week->percent);
        weekWriter.set(kCost, week->cost);
        // One unwritable value in the week fails the whole tracker, so a partial state is never
        // returned.
        if (!weekWriter.ok()) {
            return std::nullopt;
        }
        writer.set(kWeek, weekWriter.object());
    }
    writer.setOptional(kPreviousCostPerPoint, previousCostPerPoint);
    if (notifiedResetAt) {
        writer.setInstant2001(kNotifiedResetAt, *notifiedResetAt);
    }
    writer.setOptional(kPrices, prices);
    writer.set(kCostCounter, costCounter);
    writer.setOptional(kCounterDay, counterDay);
    writer.set(kCounterToday, counterToday);
    if (!writer.ok()) {
        return std::nullopt;
    }
    return writer.object();
}

std::optional<AllowanceChangeTracker> AllowanceChangeTracker::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    AllowanceChangeTracker tracker;
    if (const std::optional<QJsonObject> weekJson = reader.optionalObject(kWeek)) {
        base::json::JsonReader weekReader(*weekJson);
        Week week;
        week.resetAt = weekReader.requiredInstant2001(kResetAt);
        week.startPercent = weekReader.requiredDouble(kStartPercent);
        week.startCost = weekReader.requiredDouble(kStartCost);
        week.percent = weekReader.requiredDouble(kPercent);
        week.cost = weekReader.requiredDouble(kCost);
        // A damaged week rejects the whole tracker, whereas an absent week is valid and leaves it
        // unset.
        if (!weekReader.ok()) {
            return std::nullopt;
        }
        tracker.week = week;
    }
    tracker.previousCostPerPoint = reader.optionalDouble(kPreviousCostPerPoint);
    tracker.notifiedResetAt = reader.optionalInstant2001(kNotifiedResetAt);
    tracker.prices = reader.optionalString(kPrices);
    tracker.costCounter = reader.requiredDouble(kCostCounter);
    tracker.counterDay = reader.optionalString(kCounterDay);
    tracker.counterToday = reader.requiredDouble(kCounterToday);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return tracker;
}

} // namespace quillmere::insights
