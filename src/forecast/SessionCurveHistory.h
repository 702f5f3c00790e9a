#pragma once

#include "base/Instant.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base {
class Calendar;
}

namespace quillmere::forecast {

struct SessionUsualComparison;

// One reading of a five-hour session window.
struct SessionCurveReading {
    base::Instant timestamp;
    double percent = 0.0;
    std::optional<base::Instant> resetAt; // absent when no window was running

    bool operator==(const SessionCurveReading&) const = default;
};

// One account's session-window readings over four weeks, one per clock hour and window. A value
// held and changed by its owner on the main thread; "session-curve-<key>.json" is written
// synchronously. Same-hour updates are written at most every 600 s; the unwritten newest state
// waits in PendingHistoryWrites so that it survives a quit.
struct SessionCurveHistory {
    QList<SessionCurveReading> readings; // ascending by timestamp, at most 1000
    QString persistenceKey;
    std::optional<base::Instant> lastSavedAt; // in memory only

    SessionCurveHistory(const QString& key, base::Instant now);

    bool operator==(const SessionCurveHistory&) const = default;

    void record(double percent, std::optional<base::Instant> resetAt, base::Instant now,
                const base::Calendar& calendar);
    void save(base::Instant now);
    // The readings of `key`; an undecodable file is deleted and gives an empty list.
    static QList<SessionCurveReading> load(const QString& key, base::Instant now);
    static QString filePath(const QString& key);

    // Today's session against the usual day; absent when there is too little history.
    std::optional<SessionUsualComparison>
    usualComparison(std::optional<base::Instant> currentResetAt, double currentPercent,
                    base::Instant now, const base::Calendar& calendar) const;
};

} // namespace quillmere::forecast
