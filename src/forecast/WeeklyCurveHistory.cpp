/*
 * Keeps a thinned list of weekly-window readings and turns it, together with daily usage entries,
 * into the hourly gains that forecasts work from. New readings enter through record, which prunes
 * the list and writes it to disk, and load brings them back in time order. movementGrid works in
 * two passes whose order matters: rises between neighbouring readings are spread over the hours
 * first, then hours still empty share what the day totals leave over. An empty slot means unknown
 * while a slot of 0 means no gain, and the second pass rests on that difference.
 */
#include "forecast/WeeklyCurveHistory.h"

#include "base/Calendar.h"
#include "base/Json.h"
#include "forecast/HistoryFiles.h"
#include "forecast/WeeklyUsualComparison.h"
#include "history/DailyUsageEntry.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace quillmere::forecast {

namespace {

constexpr QLatin1StringView kTimestamp{"timestamp"};
constexpr QLatin1StringView kWeeklyCurvePercent{"percent"};
constexpr QLatin1StringView kWeeklyCurveResetAt{"resetAt"};

constexpr double kMaxAgeSeconds = 5443200.0; // 63 days
// Hourly readings over 63 days come to about 1512, so this cap is reached only when changes of
// window let readings in less than an hour apart.
constexpr qsizetype kMaxReadings = 1800;
// The grid spans 16 weeks but readings last 63 days, so its oldest weeks can be filled from day
// totals alone.
constexpr double kWeeklyCurveGridSpanSeconds = kPastWeeks * kWeekSeconds;

std::optional<WeeklyCurveReading> readingFromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    base::json::JsonReader reader(value.toObject());
    WeeklyCurveReading reading;
    reading.timestamp = reader.requiredInstant2001(kTimestamp);
    reading.percent = reader.requiredDouble(kWeeklyCurvePercent);
    reading.resetAt = reader.requiredInstant2001(kWeeklyCurveResetAt);
    // Checked once after all three fields, so a single bad field rejects the whole reading.
    if (!reader.ok()) {
        return std::nullopt;
    }
    return reading;
}

void writeReading(const WeeklyCurveReading& reading, base::json::JsonWriter& writer)
{
    writer.setInstant2001(kTimestamp, reading.timestamp);
    writer.set(kWeeklyCurvePercent, reading.percent);
    writer.setInstant2001(kWeeklyCurveResetAt, reading.resetAt);
}

void dropOlderThan(QList<WeeklyCurveReading>& readings, base::Instant limit)
{
    readings.removeIf([limit](const WeeklyCurveReading& r) { return r.timestamp < limit; });
}

bool isQuotaDay(const history::DailyUsageEntry& entry)
{
    return entry.measurement == history::DailyUsageMeasurement::QuotaContribution;
}

// Spreads `amount` evenly over the seconds [s, e) after the origin; what lies before the origin
// is lost.
void spread(MovementGrid& grid, double s, double e, double amount)
{
    // Written as negated comparisons so that NaN bounds are turned away too, along with empty
    // spans and spans that end at or before the origin.
    if (!(e > 0) || !(e - s > 0)) {
        return;
    }
    const auto first = static_cast<long long>(std::max(std::floor(s / kHourSeconds), 0.0));
    // An empty grid makes this -1, and the loop does not run.
    const auto last = std::min(static_cast<long long>(grid.size()) - 1,
                               static_cast<long long>(std::floor(e / kHourSeconds)));
    for (long long i = first; i <= last; ++i) {
        const double from = static_cast<double>(i) * kHourSeconds;
        const double overlap = std::min(from + kHourSeconds, e) - std::max(from, s);
        // A span ending exactly on the hour has no overlap with the next slot, which must stay
        // empty rather than become a known 0.
        if (overlap > 0) {
            std::optional<double>& slot = grid[static_cast<std::size_t>(i)];
            // Adds to what an earlier span left in the same hour. For example, 6 points from
            // second 1800 to 9000 give slots 0, 1 and 2 the values 1.5, 3 and 1.5. An amount of 0
            // still marks its hours as known.
            slot = slot.value_or(0.0) + amount * overlap / (e - s);
        }
    }
}

// Each usable day's gain of the weekly window, by "yyyy-MM-dd" day.
QHash<QString, double> dayAmounts(const QList<history::DailyUsageEntry>& daily,
                                  const base::Calendar& calendar)
{
    QList<history::DailyUsageEntry> days;
    for (const history::DailyUsageEntry& entry : daily) {
        if (isQuotaDay(entry) && !entry.isReconstructedActivity) {
            days.append(entry);
        }
    }
    // Day keys in "yyyy-MM-dd" form sort by time as plain text, and the cap below needs each
    // entry's predecessor next to it.
    std::stable_sort(days.begin(), days.end(),
                     [](const auto& a, const auto& b) { return a.date < b.date; });
    QHash<QString, double> amounts;
    for (qsizetype k = 0; k < days.size(); ++k) {
        const history::DailyUsageEntry& entry = days[k];
        double amount = entry.dayTotal();
        if (k >= 1) {
            const history::DailyUsageEntry& previous = days[k - 1];
            const std::optional<QDate> day = calendar.dateFromDayKey(entry.date);
            // A day that followed its predecessor in one window cannot have gained much more
            // than the window's percent rose, whatever its session totals say.
            if (entry.lastPercent && previous.lastPercent && entry.windowResetAt &&
                previous.windowResetAt &&
                std::abs(*entry.windowResetAt - *previous.windowResetAt) <= kSameWindowSeconds &&
                entry.additionalResets.isEmpty() && day &&
                previous.date == day->addDays(-1).toString(QStringLiteral("yyyy-MM-dd"))) {
                // With the percent going from 20 to 32 and a day total of 30, the day counts as
                // min(30, 12 + 5) = 17. A falling percent leaves at most 5.
                amount = std::min(amount,
                                  std::max(0.0, *entry.lastPercent - *previous.lastPercent) + 5.0);
            }
        }
        // When two entries share a date, the later one in the sorted list replaces the earlier.
        amounts.insert(entry.date, amount);
    }
    return amounts;
}

// Fills the hours that no reading covers with the day's total, less what the readings know.
void fillFromDays(MovementGrid& grid, const QHash<QString, double>& amounts, base::Instant origin,
                  base::Instant now, const base::Calendar& calendar)
{
    if (amounts.isEmpty()) {
        return;
    }
    const auto count = static_cast<long long>(grid.size());
    // Steps by calendar days rather than by 24 hours, so days lengthened or shortened by a clock
    // change keep their true bounds.
    for (base::Instant day = calendar.startOfDay(origin); day < now;) {
        const base::Instant next = calendar.addDays(day, 1);
        // A calendar that fails to move forward would otherwise loop forever.
        if (!(next > day)) {
            return;
        }
        const auto amount = amounts.constFind(calendar.dayKey(day));
        if (amount != amounts.cend()) {
            // Day bounds rounded to whole hours, halves downwards.
            const auto startH =
                static_cast<long long>(std::ceil((day - origin) / kHourSeconds - 0.5));
            // The same rounding as for the start, so one day's end is the next day's start and no
            // hour is counted twice or skipped.
            const auto endH =
                static_cast<long long>(std::ceil((next - origin) / kHourSeconds - 0.5));
            // Cuts the current day at the end of the grid, so its total is shared among the hours
            // begun so far and not those to come.
            const long long hi = std::min(count, endH);
            const long long lo = std::max(startH, 0LL);
            double knownSum = 0.0;
            long long known = 0;
            for (long long i = lo; i < hi; ++i) {
                if (const std::optional<double>& slot = grid[static_cast<std::size_t>(i)]) {
                    knownSum += *slot;
                    ++known;
                }
            }
            // Hours of the first day before the origin take their share, which is lost.
            const long long free = (hi - startH) - known;
            if (hi > startH && free >= 1) {
                // A day total of 13 with 6 of 24 hours known to hold 4 points gives each of the 18
                // free hours 0.5. If the readings already exceed the total, the free hours become
                // a known 0, never a negative gain.
                const double share = std::max(0.0, *amount - knownSum) / static_cast<double>(free);
                for (long long i = lo; i < hi; ++i) {
                    std::optional<double>& slot = grid[static_cast<std::size_t>(i)];
                    if (!slot) {
                        slot = share;
                    }
                }
            }
        }
        day = next;
    }
}

} // namespace

WeeklyCurveHistory::WeeklyCurveHistory(const QString& key, base::Instant now)
    : readings()
    , forecastLog(WeekForecastLog::load(key))
    , persistenceKey(key)
{
    readings = load(key, now);
}

void WeeklyCurveHistory::record(double percent, std::optional<base::Instant> resetAt,
                                base::Instant now)
{
    // A reading whose reset time has already passed belongs to a finished window and is refused.
    if (!std::isfinite(percent) || !resetAt || !(*resetAt > now)) {
        return;
    }
    double p = std::clamp(percent, 0.0, 100.0);
    if (!readings.isEmpty()) {
        const WeeklyCurveReading& last = readings.last();
        // Keeps the list ascending, which movementGrid relies on when it pairs neighbours. Equal
        // times pass this check.
        if (now < last.timestamp) {
            return;
        }
        // A reading with a clearly different reset time skips the hourly limit, so the change of
        // window is caught at once.
        if (std::abs(*resetAt - last.resetAt) <= kSameWindowSeconds) {
            // Within one window the first reading of each hour stands, and small dips are noise.
            if (now - last.timestamp < kHourSeconds) {
                return;
            }
            // After 41.0, a reading of 40.4 is stored as 41.0. Stored as it came, the climb back
            // to 41.0 would count as a fresh gain of 0.6. A drop of a full point or more is kept.
            if (p < last.percent && last.percent - p < 1.0) {
                p = last.percent;
            }
        }
    }
    readings.append(WeeklyCurveReading{now, p, *resetAt});
    dropOlderThan(readings, now - kMaxAgeSeconds);
    if (readings.size() > kMaxReadings) {
        readings.remove(0, readings.size() - kMaxReadings);
    }
    save();
}

// Writes the readings but not forecastLog. If encoding yields nothing, no write is made.
void WeeklyCurveHistory::save() const
{
    if (const std::optional<QJsonArray> array =
            historyfiles::encodeRecords(readings, writeReading)) {
        historyfiles::write(filePath(persistenceKey), *array);
    }
}

QList<WeeklyCurveReading> WeeklyCurveHistory::load(const QString& key, base::Instant now)
{
    QList<WeeklyCurveReading> loaded = historyfiles::readRecords(filePath(key), readingFromJson);
    loaded.removeIf([](const WeeklyCurveReading& r) { return !std::isfinite(r.percent); });
    dropOlderThan(loaded, now - kMaxAgeSeconds);
    // record compares against the last element and movementGrid against neighbours, so both need
    // time order whatever order the file had.
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
    return loaded;
}

QString WeeklyCurveHistory::filePath(const QString& key)
{
    return historyfiles::path(QStringLiteral("weekly-curve"), key);
}

MovementGrid WeeklyCurveHistory::movementGrid(const QList<history::DailyUsageEntry>& daily,
                                              base::Instant windowStart, base::Instant now,
                                              const base::Calendar& calendar) const
{
    const base::Instant origin = windowStart - kWeeklyCurveGridSpanSeconds;
    const double nowHours = std::max(0.0, (now - windowStart) / kHourSeconds);
    // Slots start out empty. At 30.2 hours into the window the current week gets 31 slots, the
    // last one partly elapsed; at exactly its start it gets none.
    MovementGrid grid(static_cast<std::size_t>(kCurrentWeekSlot + std::ceil(nowHours)));
    for (qsizetype k = 1; k < readings.size(); ++k) {
        const WeeklyCurveReading& previous = readings[k - 1];
        const WeeklyCurveReading& current = readings[k];
        // Only a later reset time counts as a new window. One that moved earlier is handled as the
        // same window below.
        if (std::abs(current.resetAt - previous.resetAt) > kSameWindowSeconds &&
            current.resetAt > previous.resetAt) {
            // A new window began between the two: all of its percent was gained in it.
            const base::Instant from = std::max(current.resetAt - kWeekSeconds, previous.timestamp);
            // If the new window began two hours before the current reading, its percent goes to
            // those two hours; the stretch back to the previous reading stays empty for the day
            // totals to fill.
            spread(grid, from - origin, current.timestamp - origin, current.percent);
        } else {
            // A drop counts as no gain, yet its hours become known. A long gap within one window
            // is spread evenly, as the readings don't tell when the rise came.
            spread(grid, previous.timestamp - origin, current.timestamp - origin,
                   std::max(0.0, current.percent - previous.percent));
        }
    }
    // Has to follow the loop above: run earlier, it would fill hours that readings cover, and
    // spread would then add to them.
    fillFromDays(grid, dayAmounts(daily, calendar), origin, now, calendar);
    return grid;
}

std::vector<double> WeeklyCurveHistory::weekCaps(const QList<history::DailyUsageEntry>& daily,
                                                 base::Instant origin, int count)
{
    // Each week may gain one full window of 100; every reset found in it adds another, so one
    // extra reset makes 200. A negative count gives an empty list.
    std::vector<double> caps(static_cast<std::size_t>(std::max(count, 0)), 100.0);
    for (const history::DailyUsageEntry& entry : daily) {
        if (!isQuotaDay(entry)) {
            continue;
        }
        for (const history::AdditionalUsageReset& reset : entry.additionalResets) {
            // Truncated toward zero: a reset in the week before the origin still shifts the
            // window that runs into week 0, so that week may gain up to a second 100.
            const double w = std::trunc((reset.detectedAt - origin) / kWeekSeconds);
            if (w >= 0 && w < count) {
                caps[static_cast<std::size_t>(w)] += 100.0;
            }
        }
    }
    return caps;
}

std::optional<WeeklyUsualComparison>
WeeklyCurveHistory::usualComparison(const QList<history::DailyUsageEntry>& daily,
                                    std::optional<base::Instant> resetAt, base::Instant now,
                                    const base::Calendar& calendar, double currentPercent) const
{
    return WeeklyUsualComparison::build(*this, daily, resetAt, now, calendar, currentPercent);
}

} // namespace quillmere::forecast
