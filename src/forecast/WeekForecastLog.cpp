/*
 * Keeps a log of weekly forecasts, at most one per window and checkpoint, and stores it as a JSON
 * array. record derives the reset from the forecast, asks dueCheckpoint whether an entry is
 * wanted, appends it, trims the oldest and saves at once. load rebuilds the log from the file and
 * accepts either every entry or none. The persistence key chooses the file for both directions, so
 * it has to be set before save runs.
 */
#include "forecast/WeekForecastLog.h"

#include "base/Json.h"
#include "forecast/HistoryFiles.h"
#include "forecast/MovementGrid.h"

#include <QJsonArray>

#include <cmath>

namespace quillmere::forecast {

namespace {

constexpr QLatin1StringView kWeekForecastResetAt{"resetAt"};
constexpr QLatin1StringView kCheckpoint{"checkpoint"};
constexpr QLatin1StringView kAt{"at"};
constexpr QLatin1StringView kCurrentPercent{"currentPercent"};
constexpr QLatin1StringView kEnd{"end"};
constexpr QLatin1StringView kLow{"low"};
constexpr QLatin1StringView kHigh{"high"};
constexpr QLatin1StringView kLinear{"linear"};
constexpr QLatin1StringView kWeeksHitting{"weeksHitting"};
constexpr QLatin1StringView kWeeksReplayed{"weeksReplayed"};

// Enough for twelve windows with all three checkpoints logged.
constexpr qsizetype kMaxEntries = 36;

} // namespace

// The writer is checked once after all fields are set, so one value it cannot hold drops the whole
// entry.
std::optional<QJsonObject> WeekForecastLog::Entry::toJson() const
{
    base::json::JsonWriter writer;
    writer.setInstant2001(kWeekForecastResetAt, resetAt);
    writer.set(kCheckpoint, checkpoint);
    writer.setInstant2001(kAt, at);
    writer.set(kCurrentPercent, currentPercent);
    writer.set(kEnd, end);
    writer.set(kLow, low);
    writer.set(kHigh, high);
    writer.set(kLinear, linear);
    writer.set(kWeeksHitting, weeksHitting);
    writer.set(kWeeksReplayed, weeksReplayed);
    if (!writer.ok()) {
        return std::nullopt;
    }
    return writer.object();
}

// All fields are required. Errors gather in the reader, and a partly filled entry is discarded at
// the end.
std::optional<WeekForecastLog::Entry> WeekForecastLog::Entry::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    Entry entry;
    entry.resetAt = reader.requiredInstant2001(kWeekForecastResetAt);
    entry.checkpoint = static_cast<int>(reader.requiredInteger(kCheckpoint));
    entry.at = reader.requiredInstant2001(kAt);
    entry.currentPercent = reader.requiredDouble(kCurrentPercent);
    entry.end = reader.requiredDouble(kEnd);
    entry.low = reader.requiredDouble(kLow);
    entry.high = reader.requiredDouble(kHigh);
    entry.linear = reader.requiredDouble(kLinear);
    entry.weeksHitting = static_cast<int>(reader.requiredInteger(kWeeksHitting));
    entry.weeksReplayed = static_cast<int>(reader.requiredInteger(kWeeksReplayed));
    if (!reader.ok()) {
        return std::nullopt;
    }
    return entry;
}

// With the reset 40 hours away, 128 of 168 hours are gone, about 76 %, which gives checkpoint 75.
// Nothing is due in the first quarter or once the reset time has come; the negated comparison also
// turns away NaN.
std::optional<int> WeekForecastLog::dueCheckpoint(std::optional<base::Instant> resetAt,
                                                  base::Instant now) const
{
    if (!resetAt) {
        return std::nullopt;
    }
    const double elapsed = (kWeekSeconds - (*resetAt - now)) / kWeekSeconds * 100.0;
    if (!(elapsed >= 25.0) || elapsed >= 100.0) {
        return std::nullopt;
    }
    // Only the highest checkpoint reached is considered. If nothing was recorded between 25 and 75
    // %, the entries for 25 and 50 are not made up later.
    const int checkpoint = elapsed >= 75.0 ? 75 : elapsed >= 50.0 ? 50 : 25;
    for (const Entry& entry : entries) {
        // Resets are compared with a tolerance, because an exact match would log the same window
        // again whenever its reset time shifted slightly.
        if (std::abs(entry.resetAt - *resetAt) <= kSameWindowSeconds &&
            entry.checkpoint == checkpoint) {
            return std::nullopt;
        }
    }
    return checkpoint;
}

void WeekForecastLog::record(const std::optional<WeekForecast>& forecast, base::Instant now)
{
    if (!forecast) {
        return;
    }
    const base::Instant resetAt = forecast->windowStart + kWeekSeconds;
    const std::optional<int> checkpoint = dueCheckpoint(resetAt, now);
    if (!checkpoint) {
        return;
    }
    Entry entry;
    entry.resetAt = resetAt;
    entry.checkpoint = *checkpoint;
    entry.at = now;
    entry.currentPercent = forecast->currentPercent;
    entry.end = forecast->end;
    entry.low = forecast->low;
    entry.high = forecast->high;
    // The straight-line projection: 30 % after 42 of 168 hours is a share of 0.25 and gives 120.
    // At hour 0 the current percent stands in, which avoids dividing by zero.
    const double share = forecast->nowHours / kHoursPerWeek;
    entry.linear = share > 0 ? forecast->currentPercent / share : forecast->currentPercent;
    entry.weeksHitting = forecast->weeksHitting;
    entry.weeksReplayed = forecast->weeksReplayed;
    entries.append(entry);
    // Entries are appended as they are made, so the surplus at the front is the oldest.
    if (entries.size() > kMaxEntries) {
        entries.remove(0, entries.size() - kMaxEntries);
    }
    save();
}

void WeekForecastLog::save() const
{
    QJsonArray array;
    for (const Entry& entry : entries) {
        const std::optional<QJsonObject> json = entry.toJson();
        if (!json) {
            return; // the file keeps its last good contents
        }
        array.append(*json);
    }
    historyfiles::write(filePath(persistenceKey), array);
}

WeekForecastLog WeekForecastLog::load(const QString& persistenceKey)
{
    WeekForecastLog log;
    // Set before the early returns, so that even an empty log saves to the right file.
    log.persistenceKey = persistenceKey;
    const QString path = filePath(persistenceKey);
    QJsonArray array;
    const historyfiles::ReadOutcome outcome = historyfiles::readArray(path, array);
    if (outcome == historyfiles::ReadOutcome::Missing) {
        return log;
    }
    QList<Entry> entries;
    bool decoded = outcome == historyfiles::ReadOutcome::Decoded;
    for (qsizetype i = 0; decoded && i < array.size(); ++i) {
        const std::optional<Entry> entry = Entry::fromJson(array[i].toObject());
        // toObject turns a non-object element into an empty object, so the element's type is
        // checked as well. The loop stops at the first failure.
        decoded = array[i].isObject() && entry.has_value();
        if (entry) {
            entries.append(*entry);
        }
    }
    // One bad entry makes the file unreadable as a whole; the next save replaces it, so a copy
    // is kept first.
    if (!decoded) {
        historyfiles::keepDamagedCopy(path);
        return log;
    }
    log.entries = entries;
    return log;
}

QString WeekForecastLog::filePath(const QString& persistenceKey)
{
    return historyfiles::path(QStringLiteral("week-forecasts"), persistenceKey);
}

} // namespace quillmere::forecast
