#pragma once

#include "base/Batches.h"
#include "base/Calendar.h"
#include "base/Instant.h"
#include "insights/SessionUsage.h"
#include "providers/codex/RolloutParser.h"
#include "providers/codex/SessionFiles.h"
#include "providers/codex/SessionLogRecords.h"
#include "providers/codex/SessionParseResult.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <atomic>
#include <optional>
#include <vector>

namespace quillmere::providers::codex {

// The Codex session log parser's state and its synchronous work: the parse cache, the Top
// Sessions archive, the thread index and one pass over an account's rollout logs. Everything
// here blocks on the disk, so SessionLogParser calls it only from its own worker; a test may
// call it directly. Not thread-safe, but cancel(). Cache problems never reach the caller: a
// cache that cannot be read is rebuilt, one that cannot be written is tried again later.
class SessionScanEngine {
public:
    // `cacheFolder`: where the cache files go (the program's support folder by default).
    // `zone` fixes the time zone (tests); without it the system's current zone is used.
    SessionScanEngine(QString codexHome, QList<SessionRoot> roots,
                      std::optional<QString> cacheFolder = std::nullopt,
                      std::optional<QTimeZone> zone = std::nullopt,
                      SessionCacheOwner owner = SessionCacheOwner::OtherAccount);

    const QString& codexHome() const { return m_codexHome; }
    const QList<SessionRoot>& sessionRoots() const { return m_sessionRoots; }
    void setSessionRoots(QList<SessionRoot> roots) { m_sessionRoots = std::move(roots); }

    // "codex-session-cache-<namespace>.json" for the primary account, the namespace made safe
    // for a file name; "codex-session-cache-<namespace>-<hash>.json" for any other home.
    QString cacheFileName() const;
    // Both create the folder first; nullopt without a folder.
    std::optional<QString> cacheFileURL() const;
    std::optional<QString> archiveFileURL() const;

    // Reads both files, once per engine. The primary account's files kept under the other
    // homes' form by earlier versions are read when its own are missing, and removed once
    // their content is written under the primary's name.
    void loadCaches();
    // Writes when dirty and, unless forced, not within 300 s of the last write.
    void persistCache(bool force, base::Instant now);
    void persistArchive(bool force, base::Instant now);

    // One pass: reads only what changed since the last pass and folds everything in the
    // period window into the result. Each file's tokens count whole on its session's first day.
    SessionParseResult scan(base::Instant now);

    // One file's session with its days from `since` on; nullopt when no day is left.
    std::optional<insights::SessionUsage> makeSessionUsage(const SessionFile& file,
                                                           const FileParseResult& result,
                                                           const QString& model,
                                                           base::Instant since) const;

    // The archive seed, in steps so other work can run between batches: the files of days
    // before the pass window (the thread index read first), then the sessions of a batch.
    QList<SessionFile> seedFiles(base::Instant now);
    struct SeedBatch {
        QList<insights::SessionUsage> sessions;
        qsizetype next = 0; // where the next batch starts; files.size() once all are read
    };
    // The sessions of files[from] and those after it, within `budget`; a cancelled seed ends.
    SeedBatch seedSessions(const QList<SessionFile>& files, qsizetype from, base::Instant now,
                           base::BatchBudget budget = {});
    // Stores the seed for the next pass to merge.
    void setPendingArchiveSeed(QList<insights::SessionUsage> seed);

    // Makes a running pass stop before its next file, so the owner can quit at once; any
    // thread, final. The cut pass writes no cache file.
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }

    bool isArchiveReady() const { return m_archiveReady; }
    bool isCacheDirty() const { return m_cacheDirty; }
    bool isArchiveDirty() const { return m_archiveDirty; }
    const QHash<QString, CachedFile>& fileCache() const { return m_fileCache; }
    const QList<insights::SessionUsage>& archive() const { return m_archive; }
    const QHash<QString, QString>& threadNames() const { return m_threadIndex.names(); }
    // Lines read since construction, by every thread.
    qint64 linesRead() const { return m_parser.linesRead() + m_workerLinesRead; }

    // The model a file is counted under: the most counted (ties by name), "<unattributed>"
    // without counts.
    static QString dominantModel(const CodexModelCounts& counts);

private:
    struct Periods;
    // "-" and 8 hex digits of the home's path, then ".json".
    QString homeDigestSuffix() const;
    // `url`'s bytes; for the primary account whose file is missing, those of its file under the
    // earlier name, whose path then goes to `legacy`.
    std::optional<QByteArray> readCacheBytes(const QString& url,
                                             std::optional<QString>& legacy) const;
    base::Calendar calendar() const;
    Periods periodsAt(base::Instant now, const base::Calendar& calendar) const;
    std::optional<insights::SessionUsage> seedSession(const SessionFile& file, base::Instant now,
                                                      const base::Calendar& calendar);
    // What a pass does with one file: read it (continuing its entry when `resume`) or take its
    // cached entry as it stands.
    struct Refresh {
        const CachedFile* cached = nullptr;
        bool read = false;
        bool resume = false;
    };
    Refresh planRefresh(const SessionFile& file, const Periods& periods) const;
    // The file read by `parser` as `refresh` says, and once more from its start when that read
    // fails; nullopt when it cannot be read. Touches no member: any thread.
    static std::optional<RolloutParser::Outcome> readFile(RolloutParser& parser,
                                                          const SessionFile& file,
                                                          const Refresh& refresh, base::Instant now,
                                                          const base::Calendar& calendar);
    // Reads `files` on up to a few threads, this one included; the outcomes in the order of
    // `files`. Stops early when cancelled.
    std::vector<std::optional<RolloutParser::Outcome>>
    readFiles(const std::vector<const SessionFile*>& files, const std::vector<Refresh>& refreshes,
              base::Instant now, const base::Calendar& calendar);
    void pruneCache(const QList<SessionFile>& listed);
    void mergeArchive(const QList<insights::SessionUsage>& unique, base::Instant cutoff);

    const QString m_codexHome;
    QList<SessionRoot> m_sessionRoots;
    const std::optional<QString> m_cacheFolder;
    const std::optional<QTimeZone> m_zone;
    const SessionCacheOwner m_owner;

    QHash<QString, CachedFile> m_fileCache; // by logical name
    bool m_cacheLoaded = false;
    bool m_cacheDirty = false;
    std::optional<base::Instant> m_lastPersistAt;
    std::optional<QString> m_legacyCacheFile; // read in place of ours; removed once ours is written
    QList<insights::SessionUsage> m_archive;
    bool m_archiveReady = false;
    bool m_archiveDirty = false;
    std::optional<base::Instant> m_lastArchivePersistAt;
    std::optional<QString> m_legacyArchiveFile;
    std::optional<QList<insights::SessionUsage>> m_pendingArchiveSeed;
    ThreadIndex m_threadIndex;
    RolloutParser m_parser;
    qint64 m_workerLinesRead = 0;
    std::atomic<bool> m_cancelled{false}; // the only member another thread touches
};

} // namespace quillmere::providers::codex
