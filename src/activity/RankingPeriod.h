#pragma once

#include "base/Instant.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::activity {

// The community ranking calendar: ISO 8601 weeks, months and years in UTC, named by period
// keys ("w:2025-W07", "m:2025-03", "y:2025"). Every part of the program that measures a period
// uses this calendar, never the user's. Pure functions; any thread.
class RankingPeriod {
public:
    enum class Kind { Week, Month, Year };

    struct Bounds {
        Kind kind = Kind::Month;
        base::Instant start; // first moment, inclusive
        base::Instant end;   // first moment of the next period, exclusive
        qint64 days = 0;     // 7, 28…31 or 365/366

        bool operator==(const Bounds&) const = default;
    };

    // "w:%04d-W%02d" of the ISO week-based year and week of `instant` in UTC.
    static QString weekKey(base::Instant instant);
    // "m:%04d-%02d" of the year and month of `instant` in UTC.
    static QString monthKey(base::Instant instant);
    // "y:%04d".
    static QString yearKey(int year);
    // The year of `instant` in UTC.
    static int year(base::Instant instant);
    // nullopt for a key that is not exactly one of the three forms, or names a week the year
    // does not have.
    static std::optional<Bounds> bounds(QStringView key);
    // Days of the period that have begun at `now`: at least 1 for a valid key (also before the
    // period starts), its whole length once it has ended, 0 for an invalid key.
    static qint64 elapsedDays(QStringView key, base::Instant now);
    // "Week 7, 2025", "March 2025" (always English) or "2025"; an invalid key as it stands.
    static QString label(const QString& key);
    // Whole days from `from` to `to`, negative when `to` is earlier; 0 when not finite.
    static qint64 daysBetween(base::Instant from, base::Instant to);
};

QString toRaw(RankingPeriod::Kind kind);
std::optional<RankingPeriod::Kind> rankingKindFromRaw(QStringView raw);

} // namespace quillmere::activity
