/*
 * Keeps a time-ordered list of usage percentages for one key, folds successive readings of the
 * same clock hour and window into one, and persists the list as a JSON file. The constructor loads
 * and sorts the file; record() then checks each new reading, replaces the last entry or appends,
 * and either saves at once or leaves the contents with historyfiles::hold(). Order matters
 * throughout, because record() compares a new reading with the last entry only.
 */
#include "forecast/SessionCurveHistory.h"

#include "base/Calendar.h"
#include "base/Json.h"
#include "forecast/HistoryFiles.h"
#include "forecast/SessionUsualComparison.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace quillmere::forecast {

namespace {

constexpr QLatin1StringView kSessionCurveTimestamp{"timestamp"};
constexpr QLatin1StringView kSessionCurvePercent{"percent"};
constexpr QLatin1StringView kSessionCurveResetAt{"resetAt"};

constexpr double kSessionCurveMaxAgeSeconds = 2419200.0; // 28 days
constexpr double kSessionCurveMaxResetAhead = 18600.0;   // 5 h 10 min
constexpr double kSessionCurveSameSessionSeconds =
    5400.0; // reset times closer than this: one window
// Least time in seconds between saves that only replace the last reading; an appended reading is
// saved at once.
constexpr double kSaveSpacing = 600.0;
constexpr qsizetype kSessionCurveMaxReadings = 1000;

std::optional<SessionCurveReading> sessionCurveReadingFromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    base::json::JsonReader reader(value.toObject());
    SessionCurveReading reading;
    reading.timestamp = reader.requiredInstant2001(kSessionCurveTimestamp);
    reading.percent = reader.requiredDouble(kSessionCurvePercent);
    reading.resetAt = reader.optionalInstant2001(kSessionCurveResetAt);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return reading;
}

void sessionCurveWriteReading(const SessionCurveReading& reading, base::json::JsonWriter& writer)
{
    writer.setInstant2001(kSessionCurveTimestamp, reading.timestamp);
    writer.set(kSessionCurvePercent, reading.percent);
    if (reading.resetAt) {
        writer.setInstant2001(kSessionCurveResetAt, *reading.resetAt);
    }
}

std::optional<QJsonArray> sessionCurveEncode(const QList<SessionCurveReading>& readings)
{
    return historyfiles::encodeRecords(readings, sessionCurveWriteReading);
}

bool sessionCurveSameWindow(const SessionCurveReading& a, const SessionCurveReading& b)
{
    // Two readings without a reset time count as one window, a mixed pair does not. With both
    // known, resets 5399 s apart match and resets 5400 s apart do not.
    if (!a.resetAt || !b.resetAt) {
        return !a.resetAt && !b.resetAt;
    }
    return std::abs(*a.resetAt - *b.resetAt) < kSessionCurveSameSessionSeconds;
}

// The date is compared too: 14:10 and 14:50 match on one day, but not on two different days.
bool sameClockHour(base::Instant a, base::Instant b, const base::Calendar& calendar)
{
    const QDateTime x = calendar.local(a);
    const QDateTime y = calendar.local(b);
    return x.date() == y.date() && x.time().hour() == y.time().hour();
}

} // namespace

SessionCurveHistory::SessionCurveHistory(const QString& key, base::Instant now)
    : readings(load(key, now))
    , persistenceKey(key)
{
}

void SessionCurveHistory::record(double percent, std::optional<base::Instant> resetAt,
                                 base::Instant now, const base::Calendar& calendar)
{
    // Must come before the clamp, which would let a NaN through unchanged.
    if (!std::isfinite(percent)) {
        return;
    }
    const double p = std::clamp(percent, 0.0, 100.0);
    // A reset time must lie ahead by at most 18600 s: 18000 s is taken, 0 s and 20000 s are not.
    // Without a reset time, only a percentage of exactly 0 after clamping is recorded.
    if (resetAt ? !(*resetAt > now) || *resetAt - now > kSessionCurveMaxResetAhead : p != 0.0) {
        return;
    }
    const SessionCurveReading reading{now, p, resetAt};
    if (!readings.isEmpty()) {
        SessionCurveReading& last = readings.last();
        // After the clock is set back, readings are dropped until it catches up with the last
        // entry; taking them would break the time order.
        if (now < last.timestamp) {
            return;
        }
        if (sameClockHour(last.timestamp, now, calendar) && sessionCurveSameWindow(last, reading)) {
            const double previous = last.percent;
            last = reading;
            // With a save at 0 s, a changed percentage at 300 s is only held, while one at 700 s
            // is written. An unchanged percentage is held whatever the time, since the entry's
            // timestamp has still moved.
            if (p != previous && (!lastSavedAt || now - *lastSavedAt >= kSaveSpacing)) {
                save(now);
            } else if (const std::optional<QJsonArray> array = sessionCurveEncode(readings)) {
                // Written later, or at quit at the latest.
                historyfiles::hold(filePath(persistenceKey), *array);
            }
            return;
        }
    }
    readings.append(reading);
    const base::Instant oldest = now - kSessionCurveMaxAgeSeconds;
    readings.removeIf([oldest](const SessionCurveReading& r) { return r.timestamp < oldest; });
    // Cuts from the front, where the oldest readings are: with 1001 entries, one goes.
    if (readings.size() > kSessionCurveMaxReadings) {
        readings.remove(0, readings.size() - kSessionCurveMaxReadings);
    }
    save(now);
}

void SessionCurveHistory::save(base::Instant now)
{
    lastSavedAt = now;
    if (const std::optional<QJsonArray> array = sessionCurveEncode(readings)) {
        historyfiles::write(filePath(persistenceKey), *array);
    }
}

QList<SessionCurveReading> SessionCurveHistory::load(const QString& key, base::Instant now)
{
    // One refused record empties the whole list and has the file set aside, whereas the filter
    // below drops single readings.
    QList<SessionCurveReading> loaded =
        historyfiles::readRecords(filePath(key), sessionCurveReadingFromJson);
    const base::Instant oldest = now - kSessionCurveMaxAgeSeconds;
    loaded.removeIf([oldest](const SessionCurveReading& r) {
        return !std::isfinite(r.percent) || r.timestamp < oldest;
    });
    // record() relies on the newest reading being last, which the file's own order does not
    // guarantee.
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
    return loaded;
}

QString SessionCurveHistory::filePath(const QString& key)
{
    return historyfiles::path(QStringLiteral("session-curve"), key);
}

std::optional<SessionUsualComparison>
SessionCurveHistory::usualComparison(std::optional<base::Instant> currentResetAt,
                                     double currentPercent, base::Instant now,
                                     const base::Calendar& calendar) const
{
    return SessionUsualComparison::build(readings, currentResetAt, currentPercent, now, calendar);
}

} // namespace quillmere::forecast
