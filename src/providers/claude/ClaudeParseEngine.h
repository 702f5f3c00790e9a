#pragma once

#include "base/Batches.h"
#include "base/Instant.h"
#include "insights/ClaudeAutomationKept.h"
#include "providers/claude/ParseRecords.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/ReplyFold.h"
#include "providers/claude/SessionRecords.h"
#include "providers/claude/TranscriptFiles.h"
#include "providers/claude/TranscriptReader.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere::providers::claude {

// The transcript parser's state and its synchronous work: the parse cache, the Top Sessions
// archive, the file walk and one parse of all transcripts. Everything here blocks on the
// disk, so ClaudeLogParser calls it only from its own worker; a test may call it directly.
// A cold parse (empty cache) reads its files on a few threads of its own for the length of
// the call, results taken in path order, and writes its cache on one more while it folds the
// replies; everything else runs on the calling thread.
// Not thread-safe. Save failures are silent: a cache that cannot be written is rebuilt.
class ClaudeParseEngine {
public:
    // `projectsRoot` holds the transcripts; the cache files go to `cacheFolder`. `zone` fixes
    // the time zone (tests); without it the system's current zone is used on every call.
    ClaudeParseEngine(QString projectsRoot, QString cacheFolder,
                      std::optional<QTimeZone> zone = std::nullopt);

    const QString& projectsRoot() const { return m_projectsRoot; }
    // "claude" for ~/.claude, "claude-work" for .claude-work, then a short hash of the
    // configuration folder's full path so two folders of one name keep apart.
    QString cacheRootName() const;
    QString parseCacheURL() const;
    QString topSessionsCacheURL() const;

    // Reads the parse cache unless entries are already in memory; a cache of another
    // version or time zone is dropped.
    void loadParseCache();
    // Writes the cache when dirty and, unless forced, not within 300 s of the last attempt.
    void saveParseCache(bool force, base::Instant now);
    // Reads the archive file unless the archive is ready already.
    void loadTopSessionsArchive();
    void saveTopSessionsArchive(bool force, base::Instant now);

    // One parse of every transcript of the parse window, reading only what changed. A reply
    // counts once in the day, window, model and cost totals wherever its copies stand, and once
    // in each session that holds it (ReplyFold); the fold is redone only after a change.
    ParseResult parseAll(base::Instant now);

    // The archive seed, in two steps so other work can run between batches: the transcripts
    // that may hold days before the window, then the records of a batch of them.
    struct SeedFile {
        TranscriptFile file;
        bool old = false; // modified before the parse window
    };
    QList<SeedFile> seedFiles(base::Instant now);
    struct SeedBatch {
        QList<SessionPair> records;
        qsizetype next = 0; // where the next batch starts; files.size() once all are read
    };
    // The records of files[from] and those after it, within `budget`; a cancelled seed ends.
    SeedBatch seedRecords(const QList<SeedFile>& files, qsizetype from, base::Instant now,
                          base::BatchBudget budget = {});
    // Stores the seed for the next parse to merge.
    void setPendingArchiveSeed(QList<insights::SessionUsage> seed);

    // Makes a running or later parseAll() or seed stop before its next file, so the
    // owner can quit without waiting for a long parse; any thread, final. A cancelled parse
    // returns an empty result and writes no cache file; the records it kept are each whole.
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    bool isCacheEmpty() const { return m_fileCache.isEmpty(); }
    bool isArchiveReady() const { return m_archiveReady; }
    bool isCacheDirty() const { return m_cacheDirty; }
    bool isArchiveDirty() const { return m_archiveDirty; }
    std::optional<base::Instant> latestSessionFileModDate() const
    {
        return m_latestSessionFileModDate;
    }
    const QHash<QString, CachedFile>& fileCache() const { return m_fileCache; }
    const QList<insights::SessionUsage>& archive() const { return m_archive; }
    // Lines read since construction, by every thread.
    qint64 linesRead() const { return m_reader.linesRead() + m_workerLinesRead; }
    // Folds of every reply of the window since construction: a parse of an unchanged tree, or
    // one that folds an append in alone, makes none.
    qint64 wholeFolds() const { return m_wholeFolds; }
    // Makings of every session record of the window since construction: an append folded alone
    // makes none.
    qint64 wholeRecords() const { return m_wholeRecords; }
    // Whether the last parse's walk read only what the folder watches named.
    bool lastWalkHinted() const { return m_files.lastWalkHinted(); }

private:
    // A parse that read more than this gives its reader's room and the allocator's free pages back.
    static constexpr qint64 kReleaseAfterBytes = qint64(32) << 20;

    struct Windows {
        base::Instant today;
        base::Instant last7;
        base::Instant month;
        base::Instant last30;
        base::Instant parseWindow; // the earlier of the month and the 30-day start
        base::Instant end;         // the day after tomorrow: a later day belongs to no window
    };
    base::Calendar calendar() const;
    Windows windowsAt(base::Instant now, const base::Calendar& calendar) const;
    std::optional<SessionPair> seedRecord(const SeedFile& seed, const base::Calendar& calendar,
                                          const Windows& windows);
    // The day, model and period totals of the last fold's days within `windows`, with their
    // costs.
    ParseResult windowTotals(const Windows& windows) const;
    // Reads what changed, drops entries of files no longer listed and returns the files of the
    // parse window, sorted by path, with their entries: m_window, valid until the next call.
    const std::vector<WindowFile>& refreshCache(QList<TranscriptFile> files, const Windows& windows,
                                                const base::Calendar& calendar);
    // After most entries were read again: makes the cache's table again, keyed by the paths of
    // `files`, and drops the records and folds made from the entries before, so that nothing of
    // the old state is left among the pages the old entries freed and the allocator can give
    // them back whole. The next fold and records are made anew.
    void renewKeptState(const QList<TranscriptFile>& files);
    // A file to read and its entry to continue, if any.
    struct PendingRead {
        TranscriptFile file;
        const CachedFile* previous = nullptr;
    };
    // How a listing stands to the last one: the same files as they were, or the same paths.
    struct ListingMatch {
        bool sameListing = false;
        bool samePaths = false;
    };
    // The files of the parse window among a listing, their entries and what to read again.
    struct WindowScan {
        std::vector<qsizetype> inWindow;        // positions in the listing
        std::vector<const CachedFile*> entries; // of those files, while no entry moves
        std::vector<PendingRead> reads;
        std::vector<std::size_t> readPositions; // in the listing
        std::vector<std::size_t> checked;       // places in `inWindow` of the files looked at
    };
    // What taking reads into the cache did.
    struct ReadTally {
        qsizetype wholeReads = 0;
        bool entriesMoved = false; // an insertion or a copy moved the entries of the table
        QSet<QString> folders;     // the working folders met, each text kept once
    };
    // The steps of refreshCache() (ClaudeParseEngineRefresh.cpp).
    // Puts `files` in path order, through the last sort when the paths are the last listing's.
    ListingMatch sortListing(QList<TranscriptFile>& files);
    // The window's files among the sorted `files`; `keptEntries`: m_listingEntries stand.
    WindowScan scanWindow(const QList<TranscriptFile>& files, const Windows& windows,
                          bool keptEntries) const;
    // Reads `reads` into the cache, on several threads when `cold`; stops when cancelled.
    void readChanged(std::vector<PendingRead>& reads, const base::Calendar& calendar, bool cold,
                     ReadTally& tally);
    // Takes what reading `pending` made into the cache, in place of what was kept of the file.
    void integrate(const PendingRead& pending, FileParseResult&& read, ReadTally& tally);
    // Drops the entries of files not `listed`; true when it dropped any.
    bool dropUnlisted(const QSet<QString>& listed);
    // Makes m_window of the scanned files, moving `scan.inWindow` into m_windowPositions.
    void takeWindow(const QList<TranscriptFile>& files,
                    const std::vector<TranscriptIdentity>& sessions, WindowScan& scan,
                    bool keptEntries, bool entriesMoved);
    // Keeps the entries of `files` and whether each is usable: found again when `findAgain`,
    // else only those at `readPositions` are looked at.
    void keepListingEntries(const QList<TranscriptFile>& files,
                            const std::vector<std::size_t>& readPositions, bool findAgain);
    // Reads `reads` on `workers` threads, this one included; results in the order of `reads`,
    // so they never depend on which thread read what. Stops early when cancelled.
    std::vector<FileParseResult> readFiles(const std::vector<PendingRead>& reads,
                                           const base::Calendar& calendar, int workers);
    static int coldWorkerCount(std::size_t files);
    const CachedFile* entryOf(const QString& path) const; // null when not cached
    // Whether `entry` was made from `file` as listed and is complete.
    static bool madeFrom(const CachedFile* entry, const TranscriptFile& file);
    // The place in `inWindow` of the one transcript of m_appended; none when several were
    // appended or it is out of the window.
    std::optional<std::size_t> appendedPosition(const std::vector<WindowFile>& inWindow) const;
    // Folds that transcript, at `position`, into m_merged; false when foldAppended() could not.
    bool foldAppendedFile(const std::vector<WindowFile>& inWindow, std::size_t position);
    // What a window file's session record was made of, and where it went. The records'
    // `sessions` hold it: a file's own session is made again when one of several changes.
    struct FileRecord {
        enum class Session : quint8 {
            None,   // no usable day
            Alone,  // the only record of its session
            Shared, // one of several merged into their session
        };
        QString path;         // the transcript's
        base::Digest128 days; // digestOf() the fold's days of the file
        base::Instant modDate;
        Session session = Session::None;
    };
    // A file's record and its own session, before it goes into its session.
    struct MadeRecord {
        FileRecord record;
        std::optional<insights::SessionUsage> session;
    };
    // The session records of the window's files, from m_merged.
    struct WindowRecords {
        base::Instant last30;
        QByteArray zone;                        // the time zone's id
        QList<insights::SessionUsage> sessions; // one per id, main sessions first
        std::vector<std::size_t> firsts; // recordOrder() of each session's first record, rising
        QHash<QString, insights::SessionDays> sessionDays; // by session id
        std::vector<FileRecord> files;                     // in window order, which is path order
        // The record of `path`, looked for at `at` first; null when there is none.
        FileRecord* find(const QString& path, std::size_t at);
        const FileRecord* find(const QString& path, std::size_t at) const;
    };
    // Makes the fold's inputs again: the window's files that hold prompt origins, in window
    // order.
    void makeAutomationInputs(const std::vector<WindowFile>& inWindow);
    // The label of the group of `key` in the transcript of the fold's input `input`, read from
    // the transcript the first time a template needs it and kept in its entry after. Reads the
    // window m_automationInputs were made of.
    base::OptionalBytes groupLabel(std::size_t input, insights::ClaudeAutomation::TemplateKey key);
    // Folds the window's prompt origins into m_automation: when an append alone changed the
    // window, the transcript at `appended` in `inWindow` and its session alone if the fold
    // allows, else the whole window. Reads the entries only: safe beside the cache write.
    void foldAutomation(const std::vector<WindowFile>& inWindow, base::Instant last30,
                        const base::Calendar& calendar, std::optional<std::size_t> appended);
    // A file whose record `previous` made from the same days, data and date takes that record
    // again, and its session when alone in it, which shares its tables with the one published.
    WindowRecords windowRecords(const std::vector<WindowFile>& inWindow, base::Instant last30,
                                const WindowRecords* previous) const;
    // Where the record of `inWindow[at]` stands among the records windowRecords() merges.
    static std::size_t recordOrder(const std::vector<WindowFile>& inWindow, std::size_t at);
    // The record of `inWindow[at]`, `before`'s when made from the same days and date and, for
    // a record alone in its session, that session, `beforeSession`, shows the entry's data as
    // it is.
    MadeRecord fileRecord(const std::vector<WindowFile>& inWindow, std::size_t at,
                          base::Instant last30, const FileRecord* before,
                          const insights::SessionUsage* beforeSession) const;
    // Makes the records of one session's transcripts again in `records`, after an append
    // folded alone changed that session only, moving the session to where its first record now
    // puts it. False when a transcript has no record: `records` are then as they were.
    bool recordSessionAgain(WindowRecords& records, const std::vector<WindowFile>& inWindow,
                            const QString& sessionID) const;
    void updateArchive(const QList<insights::SessionUsage>& current, base::Instant cutoff);

    const QString m_projectsRoot;
    const QString m_cacheFolder;
    const std::optional<QTimeZone> m_zone;
    std::optional<base::Instant> m_latestSessionFileModDate;
    QHash<QString, CachedFile> m_fileCache; // by transcript path
    bool m_keysFromFile = false;            // its keys are the loaded cache's own texts
    // The last listing the cache was matched to, by path, unless the cache may hold entries of
    // files it does not list.
    bool m_listingMatched = false;
    QList<TranscriptFile> m_listingByPath;
    std::vector<TranscriptIdentity> m_listingSessions; // of m_listingByPath's files
    std::vector<qsizetype> m_walkPositions;            // in walk order, of m_listingByPath's files
    // The entries of m_listingByPath's files (null for none) while no entry was added or removed,
    // and whether each was made from its file as listed and is complete: then it is read again
    // only when the listing changes.
    std::vector<const CachedFile*> m_listingEntries;
    std::vector<bool> m_listingUsable;
    // The files of the parse window with their entries, and their places in m_listingByPath.
    std::vector<WindowFile> m_window;
    std::vector<qsizetype> m_windowPositions;
    bool m_cacheDirty = false;
    // The last fold of the replies, kept while no entry changed and the window stayed: an
    // unchanged tree costs a walk, not a fold.
    ReplyFold m_merged;
    bool m_mergeStale = true;
    qint64 m_wholeFolds = 0;
    qint64 m_wholeRecords = 0;
    qint64 m_bytesRead = 0; // by the parse under way
    // Transcripts read on from their ends since the last fold, with the entries it was made of.
    std::vector<std::pair<QString, CachedFile>> m_appended;
    // Made again with every new fold, and when the 30-day window or the zone moves.
    std::optional<WindowRecords> m_records;
    // The fold of the prompt origins m_records was made with, kept with each file's share, and
    // its inputs with the place of each window file among them (-1 for a file without origins).
    insights::ClaudeAutomation::KeptFold m_automation;
    QList<insights::ClaudeAutomation::FileInput> m_automationInputs;
    std::vector<qsizetype> m_automationPlaces;
    std::vector<std::size_t> m_inputFiles; // the place in the window of each input
    const insights::ClaudeAutomation::LabelSource m_labelSource;
    // The groups whose prompts gave no label, by transcript, until it is read again.
    QHash<QString, QSet<insights::ClaudeAutomation::TemplateKey>> m_unlabelled;
    std::optional<base::Instant> m_lastPersistAt;
    QList<insights::SessionUsage> m_archive;
    bool m_archiveReady = false;
    bool m_archiveDirty = false;
    std::optional<base::Instant> m_lastArchivePersistAt;
    std::optional<QList<insights::SessionUsage>> m_pendingArchiveSeed;
    TranscriptFiles m_files;
    TranscriptReader m_reader;
    qint64 m_workerLinesRead = 0;
    std::atomic<bool> m_cancelled{false}; // the only member another thread touches
};

} // namespace quillmere::providers::claude
