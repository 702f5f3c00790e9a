/*
 * Turns an account's rollout logs into token, cost and session totals for today, the last 7 days,
 * the calendar month and the last 30 days, and keeps two JSON files between runs: the reading of
 * each log and a ranked archive of sessions. loadCaches() goes first, since scan() does not load
 * by itself; a pass then lists the logs, plans which to read, reads those on several threads,
 * folds fresh and cached readings in listing order, and finally prunes, merges and persists. Logs
 * from before the pass window arrive through seedFiles() and seedSessions(), and their sessions
 * wait in setPendingArchiveSeed() until the next scan() merges them. These calls share the cache,
 * archive, thread index and parser without a lock, so they must run one at a time.
 */
#include "providers/codex/SessionScanEngine.h"

#include "base/Files.h"
#include "base/Paths.h"
#include "base/ThreadedReads.h"
#include "insights/SessionUsageRanking.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QSet>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

namespace quillmere::providers::codex {
namespace {

namespace Ranking = insights::SessionUsageRanking;
using insights::SessionModelUsage;
using insights::SessionUsage;

// Seconds between two unforced writes of the same file; the cache and the archive keep separate
// clocks.
constexpr double kCodexPersistEvery = 300.0;
constexpr qsizetype kCodexArchiveLimit = 100;
constexpr qint64 kCodexMaxCacheBytes = qint64(1) << 30;
// Threads of a pass that reads several files, the calling one included: a cold pass over a
// large home is what the user waits for, and each log is read on its own.
constexpr int kCodexWorkers = 6;
const QString kUnattributed = QStringLiteral("<unattributed>");
// archiveFileURL() swaps this prefix for the next one, so both files of a home share the rest of
// their name.
const QString kCacheFilePrefix = QStringLiteral("codex-session-cache-");
const QString kArchiveFilePrefix = QStringLiteral("codex-top-sessions-");
const QString kJsonSuffix = QStringLiteral(".json");

// With no earlier write the answer is yes at once. At 299 s after the last one an unforced write
// still waits; at exactly 300 s it goes ahead.
bool isPersistDue(const std::optional<base::Instant>& last, bool force, base::Instant now)
{
    return force || !last || now - *last >= kCodexPersistEvery;
}

// Letters and digits of any script, "-" and "_" stay; every other character becomes "_".
QString fileSafe(const QString& text)
{
    // Goes by code point, not UTF-16 unit, so a letter outside the basic plane survives whole and
    // an emoji gives one "_", not two. "a/b c" becomes "a_b_c"; different texts can end up alike.
    QString safe;
    for (const char32_t character : text.toUcs4()) {
        if (QChar::isLetterOrNumber(character) || character == U'-' || character == U'_') {
            safe.append(QString::fromUcs4(&character, 1));
        } else {
            safe.append(u'_');
        }
    }
    return safe;
}

// A day with nothing but a premium cost is not empty, so makeSessionUsage() still keeps it.
bool isEmptyUsage(const CodexTokenUsage& usage)
{
    return usage.input == 0 && usage.cachedInput == 0 && usage.output == 0 &&
           usage.reasoningOutput == 0 && usage.cacheWrite == 0 && usage.fastTokens == 0 &&
           usage.ultrafastTokens == 0 && usage.premiumCost == 0.0;
}

// One period's running totals.
struct CodexPeriodTotals {
    CodexTokenUsage tokens;
    QHash<QString, CodexTokenUsage> byModel;

    void add(const QString& model, const CodexTokenUsage& usage)
    {
        // Both sums take the same usage, so the total stays equal to the sum over the models.
        tokens += usage;
        byModel[model] += usage;
    }

    // The period's fields of the result: the totals, the per-model map and its cost.
    void fill(CodexTokenUsage& totals, QHash<QString, CodexTokenUsage>& models, double& cost) const
    {
        totals = tokens;
        models = byModel;
        cost = ModelPricing::totalCost(byModel);
    }
};

// A QHash has no fixed order, so ties go to the smaller key to give the same answer on each run:
// {b: 3, a: 3, c: 1} gives "a". An empty hash gives nullopt.
std::optional<QString> largestKey(const QHash<QString, qint64>& counts)
{
    std::optional<QString> best;
    qint64 bestCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!best || it.value() > bestCount || (it.value() == bestCount && it.key() < *best)) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

// A file's usage by the day it was logged, over the span its totals cover.
QHash<QDate, CodexTokenUsage> loggedDays(const FileParseResult& result,
                                         const base::Calendar& calendar)
{
    QHash<QDate, CodexTokenUsage> byDay;
    for (const auto& [day, usage] : result.effectiveDays()) {
        // Added rather than assigned, so two entries that fall on one calendar date are summed.
        byDay[calendar.date(day)] += usage;
    }
    return byDay;
}

// Orders texts by code point. UTF-16 units alone put a code point past U+FFFF (a surrogate
// pair) before U+E000 to U+FFFF; ranked as here, units compare as their code points do.
struct CodePointLess {
    // Moves U+E000 to U+FFFF down by 0x800 and the surrogates up into the space above them. U+FF5E
    // ranks as 0xF75E and the lead surrogate 0xD83D as 0xF83D, so U+FF5E sorts before U+1F600,
    // though its raw unit is the larger one.
    static char16_t rank(char16_t unit)
    {
        if (unit >= 0xE000) {
            return static_cast<char16_t>(unit - 0x800);
        }
        if (unit >= 0xD800) {
            return static_cast<char16_t>(unit + 0x2000);
        }
        return unit;
    }
    bool operator()(const QString& a, const QString& b) const
    {
        return std::lexicographical_compare(
            a.cbegin(), a.cend(), b.cbegin(), b.cend(),
            [](QChar x, QChar y) { return rank(x.unicode()) < rank(y.unicode()); });
    }
};

bool isReadableFolder(const QString& path)
{
    // Read permission lets the folder be listed and execute permission lets the files in it be
    // reached; a missing folder fails as well.
    return ::access(QFile::encodeName(path).constData(), R_OK | X_OK) == 0;
}

} // namespace

// Starts of the periods of one pass, each a day start in the pass's calendar. A session belongs to
// a period when its first day is at or after that start, so one session can count in several
// periods.
struct SessionScanEngine::Periods {
    base::Instant today;
    base::Instant month;
    base::Instant last7;
    base::Instant last30;
    base::Instant window; // the earlier of the month's and the 30-day start
};

// The home path is cleaned because its text is hashed into file names: "/a/b" and "/a/b/" must
// lead to the same cache.
SessionScanEngine::SessionScanEngine(QString codexHome, QList<SessionRoot> roots,
                                     std::optional<QString> cacheFolder,
                                     std::optional<QTimeZone> zone, SessionCacheOwner owner)
    : m_codexHome(QDir::cleanPath(codexHome))
    , m_sessionRoots(std::move(roots))
    , m_cacheFolder(std::move(cacheFolder))
    , m_zone(std::move(zone))
    , m_owner(owner)
{
}

base::Calendar SessionScanEngine::calendar() const
{
    // Without a fixed zone the system's zone is asked for on each call, so a later pass follows a
    // change of zone.
    return base::Calendar(m_zone.value_or(QTimeZone::systemTimeZone()));
}

QString SessionScanEngine::cacheFileName() const
{
    const QString name = kCacheFilePrefix + fileSafe(SessionFiles::cacheNamespace(m_codexHome));
    return m_owner == SessionCacheOwner::PrimaryAccount ? name + kJsonSuffix
                                                        : name + homeDigestSuffix();
}

QString SessionScanEngine::homeDigestSuffix() const
{
    // Eight hex digits are the first four bytes of the hash. The result must stay the same for the
    // same path, or the files already on disk would no longer be found.
    const QByteArray hash =
        QCryptographicHash::hash(m_codexHome.toUtf8(), QCryptographicHash::Sha256);
    return u'-' + QString::fromLatin1(hash.toHex().left(8)) + kJsonSuffix;
}

std::optional<QByteArray> SessionScanEngine::readCacheBytes(const QString& url,
                                                            std::optional<QString>& legacy) const
{
    if (std::optional<QByteArray> bytes = base::readFile(url, kCodexMaxCacheBytes)) {
        return bytes;
    }
    // The fallback is for a missing file only. When ours exists but could not be read, the older
    // one is not taken in its place.
    if (m_owner != SessionCacheOwner::PrimaryAccount || QFile::exists(url)) {
        return std::nullopt;
    }
    // Earlier versions named the primary account's files like every other home's.
    const QString older = url.chopped(kJsonSuffix.size()) + homeDigestSuffix();
    // The older name differs only in its ending: "x.json" is looked for as "x-1a2b3c4d.json" if
    // the digest begins so. The same rule serves the cache and the archive.
    std::optional<QByteArray> bytes = base::readFile(older, kCodexMaxCacheBytes);
    if (bytes) {
        // Set only after a successful read, because the persist methods later delete the file at
        // this path.
        legacy = older;
    }
    return bytes;
}

std::optional<QString> SessionScanEngine::cacheFileURL() const
{
    const QString folder = m_cacheFolder.value_or(base::paths::supportFolder());
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    (void)base::ensureFolder(folder); // a failure shows when the write fails
    return folder + u'/' + cacheFileName();
}

std::optional<QString> SessionScanEngine::archiveFileURL() const
{
    std::optional<QString> url = cacheFileURL();
    if (url) {
        // Only the part after the last slash is changed, so a folder whose name contains the
        // prefix is left alone: "/c/codex-session-cache-x.json" gives
        // "/c/codex-top-sessions-x.json".
        const qsizetype slash = url->lastIndexOf(u'/') + 1;
        url = url->left(slash) + url->mid(slash).replace(kCacheFilePrefix, kArchiveFilePrefix);
    }
    return url;
}

void SessionScanEngine::loadCaches()
{
    if (m_cacheLoaded) {
        return;
    }
    // Set before the reading, so a load that finds nothing usable is not repeated, and a later
    // call cannot overwrite what passes have gathered in memory.
    m_cacheLoaded = true;
    if (const std::optional<QString> url = archiveFileURL()) {
        const std::optional<QByteArray> bytes = readCacheBytes(*url, m_legacyArchiveFile);
        const std::optional<Ranking::ArchiveFile> file =
            bytes ? Ranking::ArchiveFile::decode(*bytes) : std::nullopt;
        // Another schema version counts as no archive: m_archiveReady stays false, and nothing is
        // merged or written until a seed arrives.
        if (file && file->schemaVersion == Ranking::ArchiveFile::kSchemaVersion) {
            m_archive = file->sessions;
            m_archiveReady = true;
        }
        // Written under our name at the next write.
        if (m_legacyArchiveFile && m_archiveReady) {
            m_archiveDirty = true;
        }
    }
    if (const std::optional<QString> url = cacheFileURL()) {
        const std::optional<QByteArray> bytes = readCacheBytes(*url, m_legacyCacheFile);
        const std::optional<SessionCacheFile> file =
            bytes ? SessionCacheFile::decode(*bytes) : std::nullopt;
        // Otherwise the cache stays empty and the next pass plans a full read of each log in its
        // window.
        if (file && file->schemaVersion == SessionCacheFile::kSchemaVersion) {
            m_fileCache = file->entries;
        }
        // Unlike the archive, this needs no successful decode: the cache can be rebuilt from the
        // logs, so even an unusable older file is replaced under our name and then removed.
        if (m_legacyCacheFile) {
            m_cacheDirty = true;
        }
    }
}

void SessionScanEngine::persistCache(bool force, base::Instant now)
{
    if (!m_cacheDirty) {
        return;
    }
    const std::optional<QString> url = cacheFileURL();
    if (!url || !isPersistDue(m_lastPersistAt, force, now)) {
        return;
    }
    // Stamped before the attempt, so a failed write also waits 300 s for its next unforced try
    // instead of being repeated on each pass.
    m_lastPersistAt = now;
    m_cacheDirty = false;
    const std::optional<QByteArray> bytes =
        SessionCacheFile{SessionCacheFile::kSchemaVersion, m_fileCache}.encode();
    if (!bytes) {
        return; // stays clean until the next change
    }
    if (!base::writeFileAtomically(*url, *bytes).isOk()) {
        // Marked dirty again, or the entries would stay unwritten until some log changed.
        m_cacheDirty = true;
        return;
    }
    if (m_legacyCacheFile) {
        // Removed only once our own file is written, so the content is on disk under at least one
        // name throughout. The exchange clears the path, so removal is tried once.
        QFile::remove(*std::exchange(m_legacyCacheFile, std::nullopt));
    }
}

void SessionScanEngine::persistArchive(bool force, base::Instant now)
{
    // An archive neither loaded nor seeded is partial: it must never replace a good file.
    if (!m_archiveDirty || !m_archiveReady) {
        return;
    }
    const std::optional<QString> url = archiveFileURL();
    if (!url || !isPersistDue(m_lastArchivePersistAt, force, now)) {
        return;
    }
    m_lastArchivePersistAt = now;
    const Ranking::ArchiveFile file{Ranking::ArchiveFile::kSchemaVersion, m_archive};
    // A failed write leaves the archive dirty for a later try, and keeps the older file too.
    m_archiveDirty = !base::writeFileAtomically(*url, file.encode()).isOk();
    if (!m_archiveDirty && m_legacyArchiveFile) {
        QFile::remove(*std::exchange(m_legacyArchiveFile, std::nullopt));
    }
}

SessionScanEngine::Periods SessionScanEngine::periodsAt(base::Instant now,
                                                        const base::Calendar& calendar) const
{
    Periods periods;
    periods.today = calendar.startOfDay(now);
    const auto daysBack = [&](int days) {
        const base::Instant start = calendar.startOfDay(calendar.addDays(periods.today, -days));
        return start.isFinite() ? start : periods.today;
    };
    // Today is one of the days, so 7 days reach back 6 and 30 days reach back 29. The steps are
    // calendar days, which keeps each start at a day's beginning where clocks change.
    periods.last7 = daysBack(6);
    periods.last30 = daysBack(29);
    const QDate date = calendar.date(now);
    periods.month = calendar.startOfDay(QDate(date.year(), date.month(), 1));
    // On 31 March the 30 days start on 2 March, so the month's start on 1 March is the earlier
    // one; on 10 March of a common year they start on 9 February, which wins.
    periods.window = std::min(periods.last30, periods.month);
    return periods;
}

QString SessionScanEngine::dominantModel(const CodexModelCounts& counts)
{
    return largestKey(counts).value_or(kUnattributed);
}

// The returned entry points into m_fileCache, so it is valid only until the cache next changes.
// scan() therefore finishes all reads before it inserts the first outcome.
SessionScanEngine::Refresh SessionScanEngine::planRefresh(const SessionFile& file,
                                                          const Periods& periods) const
{
    const auto found = m_fileCache.constFind(file.logicalName);
    const CachedFile* cached = found != m_fileCache.cend() ? &*found : nullptr;
    const bool lacksDays = !cached || !cached->result.sessionDays;
    // Entries without per-day data are read again only for files touched in the last 7 days.
    const bool samePlace = cached && cached->device == file.device && cached->inode == file.inode;
    // The change time catches a rewrite at the same size with its modification time put back.
    const bool unchanged = samePlace && cached->modDate == file.modificationDate &&
                           cached->changeDate == file.changeDate && cached->fileSize == file.size &&
                           !(lacksDays && file.modificationDate >= periods.last7);
    // Only an append keeps what was read valid: a file replaced by another, or rewritten
    // without growing, is read again from its start.
    const bool resume = samePlace && !lacksDays && !file.url.endsWith(u".jsonl.zst") &&
                        file.size > cached->fileSize &&
                        file.size >= static_cast<quint64>(std::max<qint64>(cached->parsedBytes, 0));
    // A log cached at 1000 bytes and now 1500, on the same device and inode, is resumed. At 1000
    // bytes with a new modification time it is read from its start. A resume always comes with a
    // read, since the growth alone already makes the entry count as changed.
    return {cached, !unchanged, resume};
}

std::optional<RolloutParser::Outcome>
SessionScanEngine::readFile(RolloutParser& parser, const SessionFile& file, const Refresh& refresh,
                            base::Instant now, const base::Calendar& calendar)
{
    std::optional<RolloutParser::Outcome> outcome =
        parser.parseFile(file.url, refresh.resume ? refresh.cached : nullptr, file.sessionDate,
                         std::nullopt, now, calendar);
    // A log being written or replaced can fail one read: give it one more, from its start.
    if (!outcome) {
        outcome =
            parser.parseFile(file.url, nullptr, file.sessionDate, std::nullopt, now, calendar);
    }
    return outcome;
}

std::vector<std::optional<RolloutParser::Outcome>>
SessionScanEngine::readFiles(const std::vector<const SessionFile*>& files,
                             const std::vector<Refresh>& refreshes, base::Instant now,
                             const base::Calendar& calendar)
{
    // Sized before the threads start, so each one writes to its own element and the vector never
    // reallocates under them. Places not reached after a cancel stay nullopt.
    std::vector<std::optional<RolloutParser::Outcome>> outcomes(files.size());
    // Each outcome goes to its file's place, so the pass never depends on which thread read what.
    m_workerLinesRead += base::readOnThreads(
        files.size(), base::readerThreadCount(files.size(), kCodexWorkers), m_parser, calendar,
        [this] { return m_cancelled.load(std::memory_order_relaxed); },
        [&](RolloutParser& parser, const base::Calendar& zone, std::size_t at) {
            outcomes[at] = readFile(parser, *files[at], refreshes[at], now, zone);
        });
    return outcomes;
}

// One calendar and one set of period starts serve the whole fold, so a pass that runs over
// midnight still counts every file against the same day.
SessionParseResult SessionScanEngine::scan(base::Instant now)
{
    const base::Calendar cal = calendar();
    const Periods periods = periodsAt(now, cal);
    const QList<SessionFile> files =
        SessionFiles::listSessionFiles(m_sessionRoots, periods.window, cal);
    // Loaded before the fold because makeSessionUsage() takes its titles from this index.
    m_threadIndex.load(m_codexHome);

    CodexPeriodTotals today;
    CodexPeriodTotals last7;
    CodexPeriodTotals month;
    CodexPeriodTotals last30;
    QHash<QString, qint64> breakdown;
    QList<SessionUsage> sessions;
    std::optional<CodexRateLimits> newestLimits;
    std::optional<base::Instant> newestLimitsAt;
    std::optional<QString> planType;
    std::map<QString, LoggedNamedLimit, CodePointLess> namedLimits;
    std::optional<base::Instant> latestActivity;

    // What changed is read first, on a few threads when there is much of it; the files are then
    // taken in the order listed.
    std::vector<Refresh> refreshes;
    std::vector<const SessionFile*> toRead;
    std::vector<Refresh> readPlans;
    refreshes.reserve(static_cast<std::size_t>(files.size()));
    for (const SessionFile& file : files) {
        // A file from before the window still gets a plan, an empty one, so that refreshes and
        // files share their positions.
        refreshes.push_back(file.sessionDate >= periods.window ? planRefresh(file, periods)
                                                               : Refresh{});
        if (refreshes.back().read) {
            toRead.push_back(&file);
            readPlans.push_back(refreshes.back());
        }
    }
    std::vector<std::optional<RolloutParser::Outcome>> outcomes =
        readFiles(toRead, readPlans, now, cal);
    // Checked before the outcomes are used: after a cancel an outcome can be missing because its
    // file was never reached. Returning here leaves the cache, the archive and their files as they
    // were.
    if (m_cancelled.load(std::memory_order_relaxed)) {
        return {};
    }
    // Outcomes exist only for the planned reads, so they have their own counter. With files A, B,
    // C, D and reads for B and D, B takes outcome 0 and D takes outcome 1. The counter moves on
    // for a failed read too, or later files would get another's outcome.
    std::size_t nextOutcome = 0;
    for (qsizetype place = 0; place < files.size(); ++place) {
        const SessionFile& file = files[place];
        const base::Instant sessionDay = file.sessionDate; // a day start already
        if (sessionDay < periods.window) {
            continue;
        }
        if (refreshes[static_cast<std::size_t>(place)].read) {
            std::optional<RolloutParser::Outcome>& outcome = outcomes[nextOutcome++];
            // A file that cannot be read keeps its last good reading, if any. Inserted in the
            // order listed, so the cache is built alike whichever thread read what; emplace()
            // moves the reading in.
            if (outcome) {
                // QHash::emplace() replaces the value of a key already there. The size and times
                // stored are those of the listing, made before the read, so a log that grew in
                // between shows as changed on the next pass.
                m_fileCache.emplace(
                    file.logicalName,
                    CachedFile{file.modificationDate, file.size, std::move(outcome->result),
                               std::move(outcome->modelCounts), outcome->parsedBytes,
                               outcome->parsedDigest, file.device, file.inode, file.changeDate});
                m_cacheDirty = true;
            }
        }
        // Looked up again: an insertion moves the entries of a QHash.
        const auto entry = m_fileCache.constFind(file.logicalName);
        // Reached when a file could not be read and has no earlier reading: it adds nothing to
        // this pass and is planned again on the next.
        if (entry == m_fileCache.cend()) {
            continue;
        }
        const FileParseResult& result = entry->result;
        const CodexModelCounts& counts = entry->modelCounts;
        // The breakdown, and the primary model drawn from it, cover the calendar month and not the
        // 30 days.
        if (sessionDay >= periods.month) {
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                breakdown[it.key()] += it.value();
            }
        }
        const QString model = dominantModel(counts);
        if (std::optional<SessionUsage> session =
                makeSessionUsage(file, result, model, periods.last30)) {
            sessions.append(std::move(*session));
        }
        // The whole file counts on the day its session began, priced day by day as logged.
        CodexTokenUsage usage = result.tokens;
        // Added to a copy. Were it stored in the cached entry, an unchanged file would gain the
        // adjustment again on each pass.
        usage.premiumCost +=
            ModelPricing::earlierPriceAdjustment(model, loggedDays(result, cal), cal);
        // A session begun yesterday and still growing adds nothing to today and all its tokens to
        // the last 7 days. On the first of a month it is also left out of the month.
        if (sessionDay >= periods.today) {
            today.add(model, usage);
        }
        if (sessionDay >= periods.last7) {
            last7.add(model, usage);
        }
        if (sessionDay >= periods.month) {
            month.add(model, usage);
        }
        if (sessionDay >= periods.last30) {
            last30.add(model, usage);
        }
        if (result.rateLimits) {
            const base::Instant at =
                result.rateLimitsAt.value_or(result.latestTimestamp.value_or(file.sessionDate));
            // The comparison is strict, so of two files with equal times the one listed first
            // keeps its limits.
            if (!newestLimitsAt || at > *newestLimitsAt) {
                newestLimits = result.rateLimits;
                newestLimitsAt = at;
                // A newer file without a plan leaves the plan found earlier, so the plan and the
                // limits can come from different files.
                if (result.planType) {
                    planType = result.planType;
                }
            }
        }
        for (const LoggedNamedLimit& limit :
             result.namedLimits.value_or(QList<LoggedNamedLimit>{})) {
            const base::Instant at =
                limit.at.value_or(result.latestTimestamp.value_or(file.sessionDate));
            const auto kept = namedLimits.find(limit.limit.name);
            if (kept != namedLimits.end() &&
                kept->second.at.value_or(base::Instant::distantPast()) >= at) {
                continue;
            }
            // Stored with the time worked out above, so a limit logged without its own time still
            // compares properly with those of later files.
            namedLimits.insert_or_assign(limit.limit.name, LoggedNamedLimit{limit.limit, at});
        }
        if (result.latestTimestamp &&
            (!latestActivity || *result.latestTimestamp > *latestActivity)) {
            latestActivity = result.latestTimestamp;
        }
    }

    // Pruning comes before the write so that entries dropped now do not go back to disk.
    pruneCache(files);
    persistCache(false, now);
    // Several files can carry the same session id; the archive and the result both take the list
    // with one entry for each.
    const QList<SessionUsage> unique = Ranking::uniqueByID(sessions);
    mergeArchive(unique, periods.last30);
    persistArchive(false, now);

    SessionParseResult parse;
    CodexSessionData& data = parse.sessionData;
    today.fill(data.todayTokens, data.todayByModel, data.todayCost);
    last7.fill(data.last7Tokens, data.last7ByModel, data.last7Cost);
    month.fill(data.monthTokens, data.monthByModel, data.monthCost);
    last30.fill(data.last30Tokens, data.last30ByModel, data.last30Cost);
    data.primaryModel = largestKey(breakdown);
    data.modelBreakdown = breakdown;
    data.sessions = Ranking::pruneArchive(unique, now);
    // Read after mergeArchive(), so this pass's sessions are already in it. It stays empty while
    // no archive has been loaded or seeded.
    data.allTimeSessions = m_archive;
    parse.rateLimits = newestLimits;
    parse.planType = planType;
    parse.latestActivityAt = latestActivity;
    // The map is ordered by CodePointLess, so the limits come out sorted by name whatever the
    // order of the files.
    for (const auto& [name, limit] : namedLimits) {
        parse.namedLimits.append(limit.limit);
    }
    return parse;
}

void SessionScanEngine::pruneCache(const QList<SessionFile>& listed)
{
    // A folder that is not mounted now must not cost its files' entries.
    for (const SessionRoot& root : m_sessionRoots) {
        // One unreadable additional root holds back the whole pruning, because the listing then
        // lacks files that may still exist. Stale entries simply wait for a later pass.
        if (root.isAdditional && !isReadableFolder(root.url)) {
            return;
        }
    }
    QSet<QString> names;
    names.reserve(listed.size());
    for (const SessionFile& file : listed) {
        names.insert(file.logicalName);
    }
    const qsizetype before = m_fileCache.size();
    m_fileCache.removeIf([&names](const auto& entry) { return !names.contains(entry.key()); });
    // Entries can only have been removed here, so an equal size means that nothing changed and no
    // write is needed.
    if (m_fileCache.size() != before) {
        m_cacheDirty = true;
    }
}

void SessionScanEngine::mergeArchive(const QList<SessionUsage>& unique, base::Instant cutoff)
{
    if (m_pendingArchiveSeed) {
        // The pass's own sessions go in with the seed, so those inside the window are not lost.
        // The previous archive is not an input: the seed rebuilds it from nothing.
        const QList<SessionUsage> all = Ranking::uniqueByID(unique + *m_pendingArchiveSeed);
        m_archive = Ranking::topSince({}, all, cutoff, kCodexArchiveLimit);
        m_pendingArchiveSeed.reset();
        m_archiveReady = true;
        m_archiveDirty = true;
    } else if (m_archiveReady) {
        QList<SessionUsage> merged =
            Ranking::topSince(m_archive, unique, cutoff, kCodexArchiveLimit);
        // Compared first, so a pass that changes nothing in the ranking causes no write.
        if (merged != m_archive) {
            m_archive = std::move(merged);
            m_archiveDirty = true;
        }
    }
}

std::optional<SessionUsage> SessionScanEngine::makeSessionUsage(const SessionFile& file,
                                                                const FileParseResult& result,
                                                                const QString& model,
                                                                base::Instant since) const
{
    const base::Calendar cal = calendar();
    // A reading without per-day data puts all its tokens on the session's first day.
    const CodexDayUsage days =
        result.sessionDays ? *result.sessionDays
                           : CodexDayUsage{{cal.startOfDay(file.sessionDate), result.tokens}};
    insights::SessionDays sessionDays;
    for (const auto& [day, usage] : days) {
        if (day < since || isEmptyUsage(usage)) {
            continue;
        }
        const ModelPricing price = ModelPricing::pricing(model, day, cal);
        SessionModelUsage modelUsage;
        // Input includes the cached part, which is shown apart: 1000 input with 800 cached gives
        // 200 here and 800 as cache reads. A cached count above the input gives 0, not a negative
        // number.
        modelUsage.inputTokens = std::max<qint64>(usage.input - usage.cachedInput, 0);
        modelUsage.outputTokens = usage.output;
        modelUsage.cacheReadTokens = usage.cachedInput;
        // Priced from the logged usage at the rates of its own day, not from the split fields
        // above.
        modelUsage.cost = price.cost(usage);
        sessionDays[day].insert(model, modelUsage);
    }
    if (sessionDays.empty()) {
        return std::nullopt;
    }
    const CodexSessionMeta meta = result.sessionMeta.value_or(CodexSessionMeta{});
    SessionUsage session;
    session.id = meta.id.value_or(SessionFiles::sessionIdentifier(file.logicalName));
    const auto named = m_threadIndex.names().constFind(session.id);
    // A name from the thread index wins over the session's first prompt; with neither, the session
    // has no title.
    session.title =
        named != m_threadIndex.names().cend() ? std::optional(*named) : meta.firstPrompt;
    if (meta.cwd) {
        if (meta.cwd->contains(QLatin1StringView("/.chatgpt-projects/"))) {
            session.project = QStringLiteral("ChatGPT project");
        } else {
            // "/home/u/work/" gives "work". For "/" the last part is empty, so the path itself is
            // shown.
            const QString name = QDir::cleanPath(*meta.cwd).section(u'/', -1);
            session.project = name.isEmpty() ? *meta.cwd : name;
        }
    }
    session.start = meta.firstActivity.value_or(file.sessionDate);
    // Falls back from the last activity to the latest timestamp and then to the file's
    // modification time. Start and end describe the whole session, even where `since` has cut some
    // of its days.
    session.end =
        meta.lastActivity.value_or(result.latestTimestamp.value_or(file.modificationDate));
    session.days = std::move(sessionDays);
    return session;
}

QList<SessionFile> SessionScanEngine::seedFiles(base::Instant now)
{
    const base::Calendar cal = calendar();
    const Periods periods = periodsAt(now, cal);
    m_threadIndex.load(m_codexHome);
    QList<SessionFile> older;
    for (const SessionFile& file :
         SessionFiles::listSessionFiles(m_sessionRoots, base::Instant::distantPast(), cal)) {
        // The exact opposite of the test in scan(), so for the same window start a file belongs
        // either to the pass or to the seed.
        if (file.sessionDate < periods.window) {
            older.append(file);
        }
    }
    return older;
}

SessionScanEngine::SeedBatch SessionScanEngine::seedSessions(const QList<SessionFile>& files,
                                                             qsizetype from, base::Instant now,
                                                             base::BatchBudget budget)
{
    const base::Calendar cal = calendar();
    SeedBatch batch;
    // The caller passes `next` back as `from` for the following batch. A file that gives no
    // session is passed over and not reported.
    batch.next = base::runBatch(
        from, files.size(), budget, [&](qsizetype at) { return qint64(files.at(at).size); },
        [&](qsizetype at) {
            if (std::optional<SessionUsage> session = seedSession(files.at(at), now, cal)) {
                batch.sessions.append(std::move(*session));
            }
        },
        [this] { return m_cancelled.load(std::memory_order_relaxed); });
    return batch;
}

std::optional<SessionUsage> SessionScanEngine::seedSession(const SessionFile& file,
                                                           base::Instant now,
                                                           const base::Calendar& cal)
{
    const base::Instant distantPast = base::Instant::distantPast();
    // Read from its start and not stored in m_fileCache, whose entries are pruned to the files a
    // pass lists. It uses the engine's own parser, so it must not run beside a scan.
    const std::optional<RolloutParser::Outcome> outcome =
        m_parser.parseFile(file.url, nullptr, file.sessionDate, distantPast, now, cal);
    if (!outcome) {
        return std::nullopt;
    }
    return makeSessionUsage(file, outcome->result, dominantModel(outcome->modelCounts),
                            distantPast);
}

void SessionScanEngine::setPendingArchiveSeed(QList<SessionUsage> seed)
{
    // An empty seed still counts as one: the next pass then marks the archive ready, and it can be
    // written from then on. A second call before that pass replaces the first.
    m_pendingArchiveSeed = std::move(seed);
}

} // namespace quillmere::providers::codex
