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

constexpr QLatin1StringView kTimestamp{"timestamp"};
constexpr QLatin1StringView kPercent{"percent"};
constexpr QLatin1StringView kResetAt{"resetAt"};

constexpr double kMaxAgeSeconds = 2419200.0;   // 28 days
constexpr double kMaxResetAhead = 18600.0;     // 5 h 10 min
constexpr double kSameSessionSeconds = 5400.0; // reset times closer than this: one window
constexpr double kSaveSpacing = 600.0;
constexpr qsizetype kMaxReadings = 1000;

std::optional<SessionCurveReading> readingFromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    base::json::JsonReader reader(value.toObject());
    SessionCurveReading reading;
    reading.timestamp = reader.requiredInstant2001(kTimestamp);
    reading.percent = reader.requiredDouble(kPercent);
    reading.resetAt = reader.optionalInstant2001(kResetAt);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return reading;
}

void writeReading(const SessionCurveReading& reading, base::json::JsonWriter& writer)
{
    writer.setInstant2001(kTimestamp, reading.timestamp);
    writer.set(kPercent, reading.percent);
    if (reading.resetAt) {
        writer.setInstant2001(kResetAt, *reading.resetAt);
    }
}

std::optional<QJsonArray> encode(const QList<SessionCurveReading>& readings)
{
    return historyfiles::encodeRecords(readings, writeReading);
}

bool sameWindow(const SessionCurveReading& a, const SessionCurveReading& b)
{
    if (!a.resetAt || !b.resetAt) {
        return !a.resetAt && !b.resetAt;
    }
    return std::abs(*a.resetAt - *b.resetAt) < kSameSessionSeconds;
}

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
    if (!std::isfinite(percent)) {
        return;
    }
    const double p = std::clamp(percent, 0.0, 100.0);
    if (resetAt ? !(*resetAt > now) || *resetAt - now > kMaxResetAhead : p != 0.0) {
        return;
    }
    const SessionCurveReading reading{now, p, resetAt};
    if (!readings.isEmpty()) {
        SessionCurveReading& last = readings.last();
        if (now < last.timestamp) {
            return;
        }
        if (sameClockHour(last.timestamp, now, calendar) && sameWindow(last, reading)) {
            const double previous = last.percent;
            last = reading;
            if (p != previous && (!lastSavedAt || now - *lastSavedAt >= kSaveSpacing)) {
                save(now);
            } else if (const std::optional<QJsonArray> array = encode(readings)) {
                // Written later, or at quit at the latest.
                historyfiles::hold(filePath(persistenceKey), *array);
            }
            return;
        }
    }
    readings.append(reading);
    const base::Instant oldest = now - kMaxAgeSeconds;
    readings.removeIf([oldest](const SessionCurveReading& r) { return r.timestamp < oldest; });
    if (readings.size() > kMaxReadings) {
        readings.remove(0, readings.size() - kMaxReadings);
    }
    save(now);
}

void SessionCurveHistory::save(base::Instant now)
{
    lastSavedAt = now;
    if (const std::optional<QJsonArray> array = encode(readings)) {
        historyfiles::write(filePath(persistenceKey), *array);
    }
}

QList<SessionCurveReading> SessionCurveHistory::load(const QString& key, base::Instant now)
{
    QList<SessionCurveReading> loaded = historyfiles::readRecords(filePath(key), readingFromJson);
    const base::Instant oldest = now - kMaxAgeSeconds;
    loaded.removeIf([oldest](const SessionCurveReading& r) {
        return !std::isfinite(r.percent) || r.timestamp < oldest;
    });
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
