#pragma once

#include "base/Calendar.h"
#include "base/DayMemo.h"
#include "base/Instant.h"
#include "providers/claude/ParseRecords.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmere::base {
class CancellationToken;
}

namespace quillmere::providers::claude {

// The days the lines of a transcript are stamped on, as the daily-history backfill counts them:
// each line's first "timestamp" bytes, read without decoding the line. While a backfill waits
// for them, the transcript parser notes them as it reads a transcript from its start, so the
// backfill takes them from that read instead of reading the file a second time.
//
// Process-wide. The first-parse marks and firstParseEnded() belong to the main thread; the notes
// are kept under a lock, for the parser's reading threads and the backfill's worker.
class TranscriptStampDays : public QObject {
    Q_OBJECT

public:
    // The stamped lines of one local day: the day key and its earliest and latest stamp.
    struct Day {
        QString key;
        base::Instant first;
        base::Instant last;

        bool operator==(const Day&) const = default;
    };

    // The days of one file read whole, with the file as listed before the read and the zone
    // the days were formed in.
    struct FileDays {
        FileIdentity identity;
        QTimeZone zone;
        std::vector<Day> days;
    };

    // Gathers the days of one read, line by line. Not thread-safe: one per read.
    class Collector {
    public:
        explicit Collector(base::Calendar calendar);
        // One complete line, without its line feed.
        void note(std::string_view line);
        FileDays finish(const FileIdentity& identity);
        // The day keys with a stamp within [from, to], both ends included, as the backfill
        // filters a stamp. Exact when no day holds both ends, which are days apart.
        static QList<QString> keysWithin(const std::vector<Day>& days, base::Instant from,
                                         base::Instant to);

    private:
        base::Calendar m_calendar;
        base::DayMemo m_memo; // of the day at m_current
        std::size_t m_current = 0;
        std::vector<Day> m_days;
    };

    static TranscriptStampDays& shared(); // never destroyed

    // The first "timestamp" value of a line, without decoding the line as JSON: the bytes after
    // the first "\"timestamp\":", blanks and tabs skipped, between double quotes, as an ISO 8601
    // time with or without fractional seconds.
    static std::optional<base::Instant> lineTimestamp(std::string_view line);

    // Notes the days of the transcripts read whole under `projectsRoot` from now on, until
    // forget(). Any thread.
    void collectUnder(const QString& projectsRoot);
    // Stops that and drops what was noted under it. Any thread.
    void forget(const QString& projectsRoot);
    // Whether the days of the transcript at `path` are wanted. Any thread.
    bool collects(const QString& path) const;
    // Keeps the days of one read of `path`, replacing earlier ones. Any thread.
    void note(const QString& path, FileDays days);
    // The days noted for `path`, taken out; std::nullopt when none. Any thread.
    std::optional<FileDays> take(const QString& path);

    // The parser of `projectsRoot` starts its first parse, and has finished it. Main thread.
    void firstParseBegins(const QString& projectsRoot);
    void firstParseEnds(const QString& projectsRoot);
    // Completes once no first parse of `projectsRoots` is under way, or when `cancel` is set
    // and a first parse ends. Main thread.
    QCoro::Task<> firstParsesEnded(QStringList projectsRoots, base::CancellationToken cancel);

    // Marks the first parse of one root for as long as it lives. Main thread.
    class FirstParse {
    public:
        explicit FirstParse(QString projectsRoot);
        ~FirstParse();
        FirstParse(const FirstParse&) = delete;
        FirstParse& operator=(const FirstParse&) = delete;

    private:
        const QString m_projectsRoot;
    };

Q_SIGNALS:
    void firstParseEnded();

private:
    TranscriptStampDays() = default;
    bool isPending(const QStringList& projectsRoots) const;

    mutable std::mutex m_lock;
    std::atomic<int> m_rootCount{0}; // of m_roots, read without the lock
    QStringList m_roots;             // each ending in "/"
    QHash<QString, FileDays> m_files;
    QHash<QString, int> m_firstParses; // by projects root, main thread only
};

} // namespace quillmere::providers::claude
