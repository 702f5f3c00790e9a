#pragma once

#include "insights/SessionUsage.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <vector>

namespace quillmere::base {
class Calendar;
}

// Filtering, merging, ranking and pruning of session records, and the Top Sessions archive
// document the log parsers keep. Pure functions of their arguments; safe on any thread.
namespace quillmere::insights::SessionUsageRanking {

enum class Period { Today, Week, All };
QString toRaw(Period period);
std::optional<Period> periodFromRaw(QStringView raw);

enum class Scope { Period, Whole };
QString toRaw(Scope scope);
std::optional<Scope> scopeFromRaw(QStringView raw);

// The archive document: {"schemaVersion":1,"sessions":[…]}.
struct ArchiveFile {
    static constexpr int kSchemaVersion = 1;

    int schemaVersion = kSchemaVersion;
    QList<insights::SessionUsage> sessions;

    bool operator==(const ArchiveFile&) const = default;

    QByteArray encode() const; // compact JSON
    // nullopt when the bytes do not decode as a whole; the version is not checked here.
    static std::optional<ArchiveFile> decode(QByteArrayView bytes);
};

base::Instant periodStart(Period period, const base::Calendar& calendar, base::Instant now);
// Larger cost first, then larger token total; false both ways for a tie.
bool ranksBefore(const insights::SessionUsage& a, const insights::SessionUsage& b);
// At most `limit` (0 or more) sessions, ranked; ties by smaller id.
QList<insights::SessionUsage> top(const QList<insights::SessionUsage>& sessions, qsizetype limit);
// The archive brought up to date with fresh sessions complete from `cutoff` on; older days
// folded into one per session.
QList<insights::SessionUsage> topSince(const QList<insights::SessionUsage>& archived,
                                       const QList<insights::SessionUsage>& fresh,
                                       base::Instant cutoff, qsizetype limit);
// One session per id, later occurrences merged into the first; order not defined.
QList<insights::SessionUsage> uniqueByID(const QList<insights::SessionUsage>& sessions);
// The same of the sessions `sessions` point to, which must not be null: copies of them
// only.
QList<insights::SessionUsage>
uniqueByID(const std::vector<const insights::SessionUsage*>& sessions);
// One whole record per id: the costlier copy, or the local one on a tie.
QList<insights::SessionUsage> combine(const QList<insights::SessionUsage>& first,
                                      const QList<insights::SessionUsage>& second);
// Sessions that ended within 31 days of `now`, at most 600 (latest ends kept).
QList<insights::SessionUsage> pruneArchive(const QList<insights::SessionUsage>& sessions,
                                           base::Instant now);
// The median cost of sessions that ended within 30 days and cost at least 0.05; needs 5.
std::optional<double> medianSessionCost(const QList<insights::SessionUsage>& sessions,
                                        base::Instant now);

} // namespace quillmere::insights::SessionUsageRanking
