#pragma once

#include "base/Instant.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base {
class Calendar;
}
namespace quillmere::history {
struct DailyUsageEntry;
}

namespace quillmere::forecast {

// The last reading of one weekly window.
struct WeeklyEnd {
    base::Instant resetAt; // as last reported
    double percent = 0.0;
    base::Instant lastSeen;

    bool operator==(const WeeklyEnd&) const = default;
};

// One finished week as the cards show it.
struct PastWeek {
    base::Instant endedAt; // its reset, brought forward to an early reset, never before lastSeen
    double percent = 0.0;
    std::optional<base::Instant> lastSeen; // absent for weeks rebuilt from estimates
    bool isLowerBound = false;             // last seen more than 6 hours before the end
    bool isRebuilt = false; // rebuilt from daily entries rather than recorded as it ended

    bool operator==(const PastWeek&) const = default;
};

struct PastWeeksSummary {
    QList<PastWeek> weeks; // ascending by endedAt, 1 to 5

    bool operator==(const PastWeeksSummary&) const = default;

    double averagePercent() const;
};

// How each weekly window of one account ended. A value held and changed by its owner on the main
// thread; "weekly-ends-<key>.json" is written synchronously, same-week updates at most every
// 600 s (changed) or hourly (unchanged), with the unwritten newest state held in
// PendingHistoryWrites so that it survives a quit.
struct WeeklyEndsHistory {
    QList<WeeklyEnd> ends; // ascending by resetAt, at most 26
    QString persistenceKey;
    std::optional<base::Instant> lastSavedAt; // in memory only

    explicit WeeklyEndsHistory(const QString& key);

    bool operator==(const WeeklyEndsHistory&) const = default;

    void record(std::optional<base::Instant> resetAt, double percent, base::Instant now);
    void save(base::Instant now);
    static QList<WeeklyEnd> load(const QString& key);
    static QString filePath(const QString& key);

    // The last finished weeks, recorded or rebuilt from `daily`; absent when none is known.
    std::optional<PastWeeksSummary> pastWeeks(std::optional<base::Instant> currentResetAt,
                                              const QList<history::DailyUsageEntry>& daily,
                                              base::Instant now,
                                              const base::Calendar& calendar) const;
};

} // namespace quillmere::forecast
