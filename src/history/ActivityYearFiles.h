#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "history/ActivityDay.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace quillmere::activity {

// The activity log's year files: "<folder>/<year>.json", each a compact JSON array of the
// year's days sorted by key. Holds the loaded years in memory and writes changed ones back
// at once. Not thread-safe: ActivityStore uses it only on its worker. `now` is passed in so
// the worker never reads a main-thread clock.
//
// A year file that exists but cannot be read or decoded is never overwritten: it is first
// renamed to "<year>.json.unreadable" (or "-2" … "-99" after it). When that rename fails, or
// every name is taken, the year stays in memory but is not written, and a line is logged.
class ActivityYearFiles {
public:
    static constexpr int kRecentYears = 5;
    static constexpr int kLastAsideNumber = 99;

    ActivityYearFiles(QString folder, base::Calendar calendar);

    const QString& folder() const { return m_folder; }

    // Combines `days` into the stored ones and writes the years that changed. A record whose
    // key does not start with a four-digit year is ignored. False when nothing changed.
    bool merge(const QList<ActivityDay>& days, base::Instant now);
    // One record per calendar day from `from`'s day to `to`'s day, both included: the stored
    // one, or a record with the key and no signals. Empty when `from` lies after `to`.
    QList<ActivityDay> days(base::Instant from, base::Instant to, base::Instant now);
    // Every stored day of the recent years (and any older one still loaded), sorted by key.
    QList<ActivityDay> allDays(base::Instant now);
    // Writes every changed year, then deletes year files older than the recent five years.
    void flush(base::Instant now);
    // Whether every change is on disk: false while a changed year could not be written.
    bool isWritten() const { return m_dirtyYears.isEmpty(); }

    // The year of a day key: its first four characters as a decimal number.
    static std::optional<int> yearOfKey(const QString& dayKey);
    // "2026.json.unreadable", then "…-2" to "…-99"; nullopt when all of them exist.
    static std::optional<QString> asideName(const QString& path);

private:
    using YearTable = std::map<QString, ActivityDay>; // sorted by day key

    int currentYear(base::Instant now) const;
    YearTable& loadYear(int year);
    void loadRecentYears(base::Instant now);
    std::optional<YearTable> readYear(const QString& path, int year);
    bool writeYear(int year);
    void pruneOldYears(base::Instant now);
    QString yearPath(int year) const;

    const QString m_folder;
    const base::Calendar m_calendar;
    std::map<int, YearTable> m_cache; // a present year has been loaded
    QSet<int> m_dirtyYears;           // changed and not yet written
    QSet<int> m_unwritableYears;      // unreadable files that could not be set aside
};

} // namespace quillmere::activity
