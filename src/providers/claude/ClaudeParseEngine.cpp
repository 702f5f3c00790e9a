#include "providers/claude/ClaudeParseEngine.h"

#include "base/Files.h"
#include "base/Memory.h"
#include "base/ThreadedReads.h"
#include "insights/SessionUsageRanking.h"
#include "providers/claude/ClaudePricing.h"
#include "providers/claude/ParseCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>

namespace quillmere::providers::claude {
namespace {

namespace ClaudeAutomation = insights::ClaudeAutomation;
namespace Ranking = insights::SessionUsageRanking;
using insights::SessionUsage;

constexpr double kPersistEvery = 300.0;
constexpr qsizetype kArchiveLimit = 100;
constexpr qint64 kMaxCacheBytes = qint64(1) << 30;
// Threads of a cold parse, the calling one included: a first parse is what the user waits for,
// but every thread past the second cost about a tenth more CPU time per byte (first touches of
// memory, contended caches) for ever smaller gains in wall time.
constexpr int kMaxColdWorkers = 2;

// A period's running totals.
struct Period {
    ClaudeTokenUsage tokens;
    TokensByModel byModel;

    void add(const DayUsage& day)
    {
        tokens += day.tokens;
        mergeTokenUsageByModel(byModel, day.tokensByModel);
    }
};

void parseEngineAddCounts(ModelCounts& target, const DayModelCounts& source)
{
    for (auto entry = source.cbegin(); entry != source.cend(); ++entry) {
        target[entry.key()] += entry.value();
    }
}

bool isDue(const std::optional<base::Instant>& last, bool force, base::Instant now)
{
    return force || !last || now - *last >= kPersistEvery;
}

} // namespace

ClaudeParseEngine::ClaudeParseEngine(QString projectsRoot, QString cacheFolder,
                                     std::optional<QTimeZone> zone)
    : m_projectsRoot(std::move(projectsRoot))
    , m_cacheFolder(std::move(cacheFolder))
    , m_zone(std::move(zone))
    , m_labelSource([this](std::size_t input, ClaudeAutomation::TemplateKey key) {
        return groupLabel(input, key);
    })
    , m_files(m_projectsRoot)
{
}

QString ClaudeParseEngine::cacheRootName() const
{
    const QString configFolder = QFileInfo(m_projectsRoot).absolutePath();
    QString name = QFileInfo(configFolder).fileName();
    if (name.startsWith(u'.')) {
        name.remove(0, 1);
    }
    if (name.isEmpty()) {
        name = QStringLiteral("claude");
    }
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(configFolder).toUtf8(),
                                                     QCryptographicHash::Sha256);
    return name + u'-' + QString::fromLatin1(hash.toHex().left(8));
}

QString ClaudeParseEngine::parseCacheURL() const
{
    return m_cacheFolder + QStringLiteral("/parsecache-") + cacheRootName() +
           QStringLiteral(".json");
}

QString ClaudeParseEngine::topSessionsCacheURL() const
{
    return m_cacheFolder + QStringLiteral("/topsessions-") + cacheRootName() +
           QStringLiteral(".json");
}

base::Calendar ClaudeParseEngine::calendar() const
{
    return base::Calendar(m_zone.value_or(QTimeZone::systemTimeZone()));
}

void ClaudeParseEngine::loadParseCache()
{
    if (!m_fileCache.isEmpty()) {
        return;
    }
    // Read in pieces into the records the parse keeps: a cache of any size is read.
    std::optional<CacheFile> cache = CacheFile::read(parseCacheURL());
    if (!cache || cache->schemaVersion != CacheFile::kSchemaVersion ||
        cache->timeZoneIdentifier != QString::fromUtf8(calendar().timeZone().id())) {
        return;
    }
    // Its entries keep their own working folder texts: the copies given up here would stay as
    // holes among the entries, pages a later read of every transcript could not give back.
    m_fileCache = std::move(cache->entries);
    m_keysFromFile = true;
    m_mergeStale = true;
    m_listingMatched = false; // the entries loaded may be of files no longer listed
}

void ClaudeParseEngine::saveParseCache(bool force, base::Instant now)
{
    if (!m_cacheDirty || !isDue(m_lastPersistAt, force, now)) {
        return;
    }
    m_lastPersistAt = now;
    const CacheFile cache{CacheFile::kSchemaVersion, QString::fromUtf8(calendar().timeZone().id()),
                          m_fileCache};
    // The storage notice says why a write failed; the cache stays dirty for the next save due.
    m_cacheDirty =
        !base::writeFileAtomically(parseCacheURL(), [&cache](const base::PieceSink& write) {
             return cache.encode(write);
         }).isOk();
}

void ClaudeParseEngine::loadTopSessionsArchive()
{
    if (m_archiveReady) {
        return;
    }
    const std::optional<QByteArray> bytes = base::readFile(topSessionsCacheURL(), kMaxCacheBytes);
    const std::optional<Ranking::ArchiveFile> file =
        bytes ? Ranking::ArchiveFile::decode(*bytes) : std::nullopt;
    if (!file || file->schemaVersion != Ranking::ArchiveFile::kSchemaVersion) {
        return;
    }
    m_archive = file->sessions;
    m_archiveReady = true;
}

void ClaudeParseEngine::saveTopSessionsArchive(bool force, base::Instant now)
{
    if (!m_archiveDirty || !m_archiveReady || !isDue(m_lastArchivePersistAt, force, now)) {
        return;
    }
    m_lastArchivePersistAt = now;
    const Ranking::ArchiveFile file{Ranking::ArchiveFile::kSchemaVersion, m_archive};
    m_archiveDirty = !base::writeFileAtomically(topSessionsCacheURL(), file.encode()).isOk();
}

ClaudeParseEngine::Windows ClaudeParseEngine::windowsAt(base::Instant now,
                                                        const base::Calendar& calendar) const
{
    Windows windows;
    windows.today = calendar.startOfDay(now);
    const auto daysBack = [&](int days) {
        const base::Instant start = calendar.startOfDay(calendar.addDays(windows.today, -days));
        return start.isFinite() ? start : windows.today;
    };
    windows.last7 = daysBack(6);
    windows.last30 = daysBack(29);
    const QDate date = calendar.date(now);
    windows.month = calendar.startOfDay(QDate(date.year(), date.month(), 1));
    windows.parseWindow = std::min(windows.last30, windows.month);
    const base::Instant end = calendar.startOfDay(calendar.addDays(windows.today, 2));
    windows.end = end.isFinite() ? end : windows.today;
    return windows;
}

bool ClaudeParseEngine::madeFrom(const CachedFile* entry, const TranscriptFile& file)
{
    return entry && entry->modDate == file.modDate && entry->identity == file.identity &&
           entry->isComplete();
}

const CachedFile* ClaudeParseEngine::entryOf(const QString& path) const
{
    const auto found = m_fileCache.constFind(path);
    return found != m_fileCache.cend() ? &found.value() : nullptr;
}

void ClaudeParseEngine::renewKeptState(const QList<TranscriptFile>& files)
{
    // While its keys are the cache file's texts, the table is made again with the listing's
    // paths as keys: the paths the old entries were filed under would stay behind, one between
    // each two of the pages those entries freed. Once they are the listing's it stays (the
    // entries found again take the listing's paths): a second table beside the first was the
    // peak of a re-read.
    if (m_keysFromFile) {
        QHash<QString, CachedFile> renewed;
        renewed.reserve(m_fileCache.size());
        for (const TranscriptFile& file : files) {
            const auto found = m_fileCache.find(file.path);
            if (found != m_fileCache.end()) {
                renewed.emplace(file.path, std::move(found.value()));
            }
        }
        m_fileCache = std::move(renewed);
        m_keysFromFile = false;
    }
    // The records and folds made from the old entries go too, before the next are made:
    // made among them, the next would fill the gaps they leave.
    m_records.reset();
    m_merged = {};
    m_mergeStale = true;
    m_automation = {};
    m_automationInputs = {};
    m_automationPlaces = {};
}

int ClaudeParseEngine::coldWorkerCount(std::size_t files)
{
    return base::readerThreadCount(files, kMaxColdWorkers);
}

std::vector<FileParseResult> ClaudeParseEngine::readFiles(const std::vector<PendingRead>& reads,
                                                          const base::Calendar& calendar,
                                                          int workers)
{
    std::vector<FileParseResult> results(reads.size());
    // Each result goes to its file's place.
    m_workerLinesRead += base::readOnThreads(
        reads.size(), workers, m_reader, calendar, [this] { return isCancelled(); },
        [&](TranscriptReader& reader, const base::Calendar& zone, std::size_t at) {
            results[at] = reader.parseFileIfChanged(reads[at].file, reads[at].previous, zone);
        });
    return results;
}

ParseResult ClaudeParseEngine::parseAll(base::Instant now)
{
    const base::Calendar cal = calendar();
    const Windows windows = windowsAt(now, cal);
    if (!QFileInfo::exists(m_projectsRoot)) {
        return {};
    }
    QList<TranscriptFile> files = m_files.list(windows.parseWindow, now);
    m_latestSessionFileModDate.reset();
    for (const TranscriptFile& file : files) {
        if (!m_latestSessionFileModDate || file.modDate > *m_latestSessionFileModDate) {
            m_latestSessionFileModDate = file.modDate;
        }
    }
    const bool cold = m_fileCache.isEmpty();
    const qint64 foldsBefore = m_wholeFolds;
    m_bytesRead = 0;
    // The walk's list goes with the parse's look at it: the parse keeps the listing by path.
    const std::vector<WindowFile>& inWindow = refreshCache(std::move(files), windows, cal);
    // A parse stopped at quit is half read: it publishes nothing and keeps the last cache.
    if (isCancelled()) {
        return {};
    }
    const bool refold = m_mergeStale || m_merged.since != windows.parseWindow ||
                        m_merged.sessionDays.size() != inWindow.size();
    const QByteArray zone = cal.timeZone().id();
    const bool rerecord = refold || !m_appended.empty() || !m_records ||
                          m_records->last30 != windows.last30 || m_records->zone != zone;
    // Kept until the next are made, which take the records of unchanged files from them.
    std::optional<WindowRecords> previous;
    if (rerecord) {
        previous = std::move(m_records);
        m_records.reset();
    }
    // The prompt origins' fold first, while the appended file's earlier entry is at hand. Run
    // beside the reply fold it saved little time and raised the peak of memory.
    const std::optional<std::size_t> appended = appendedPosition(inWindow);
    if (rerecord) {
        const bool appendOnly = !refold && appended && previous &&
                                previous->last30 == windows.last30 && previous->zone == zone;
        foldAutomation(inWindow, windows.last30, cal,
                       appendOnly ? appended : std::optional<std::size_t>());
    }
    // The cache is written after that fold, which keeps the labels it read in the entries. A
    // cold parse writes it while it folds the replies: both only read the entries, and the write
    // takes about as long as the fold. A warm one stays on this thread.
    std::thread save;
    if (cold) {
        save = std::thread([this, now] { saveParseCache(false, now); });
    } else {
        saveParseCache(false, now);
    }
    const bool foldedAlone = !refold && appended && foldAppendedFile(inWindow, *appended);
    if (refold || (!m_appended.empty() && !foldedAlone)) {
        // The last fold goes before the next is made: both at once set the peak of memory.
        m_merged = {};
        m_merged = foldReplies(inWindow, windows.parseWindow);
        m_mergeStale = false;
        ++m_wholeFolds;
    }
    m_appended.clear();
    if (rerecord) {
        const bool sameZone = previous && previous->zone == zone;
        // An append folded alone changed one session's records: the others stand.
        if (foldedAlone && sameZone && previous->last30 == windows.last30 &&
            recordSessionAgain(*previous, inWindow, inWindow[*appended].identity.sessionID)) {
            m_records = std::move(previous);
        } else {
            m_records = windowRecords(inWindow, windows.last30, sameZone ? &*previous : nullptr);
            m_records->zone = zone;
            ++m_wholeRecords;
        }
        previous.reset();
    }
    if (save.joinable()) {
        save.join();
    }

    ParseResult result = windowTotals(windows);
    result.primaryModel = topModel(result.modelBreakdown);
    result.sessionCount = static_cast<qint64>(inWindow.size());
    result.automation = m_automation.result.days;
    result.automationTemplates = m_automation.result.templates;
    const QList<SessionUsage>& current = m_records->sessions;
    updateArchive(current, windows.last30);
    saveTopSessionsArchive(false, now);
    result.sessions = Ranking::pruneArchive(current, now);
    result.sessionDays = m_records->sessionDays;
    result.allTimeSessions = m_archive;
    // What a large read or a fold of the window freed goes back to the system: the parser
    // lives as long as the program, which would keep it otherwise.
    if (m_bytesRead >= kReleaseAfterBytes || m_wholeFolds != foldsBefore) {
        base::releaseFreeMemory();
    }
    return result;
}

ParseResult ClaudeParseEngine::windowTotals(const Windows& windows) const
{
    ParseResult result;
    Period today, last7, month, last30;
    const auto pastEnd = m_merged.days.lower_bound(windows.end);
    for (auto day = m_merged.days.lower_bound(windows.parseWindow); day != pastEnd; ++day) {
        const DayUsage& usage = day->second;
        mergeTokenUsageByModel(result.dailyByModel[day->first], usage.tokensByModel);
        parseEngineAddCounts(result.dailyModelCounts[day->first], usage.modelCounts);
        if (day->first >= windows.today) {
            today.add(usage);
        }
        if (day->first >= windows.last7) {
            last7.add(usage);
        }
        if (day->first >= windows.month) {
            month.add(usage);
            parseEngineAddCounts(result.modelBreakdown, usage.modelCounts);
        }
        if (day->first >= windows.last30) {
            last30.add(usage);
        }
    }
    result.todayTokens = today.tokens;
    result.todayByModel = std::move(today.byModel);
    result.last7Tokens = last7.tokens;
    result.last7ByModel = std::move(last7.byModel);
    result.monthTokens = month.tokens;
    result.monthByModel = std::move(month.byModel);
    result.last30Tokens = last30.tokens;
    result.last30ByModel = std::move(last30.byModel);
    result.todayCost = totalCost(result.todayByModel);
    result.monthCost = totalCost(result.monthByModel);
    result.last7Cost = totalCost(result.last7ByModel);
    result.last30Cost = totalCost(result.last30ByModel);
    return result;
}

std::optional<std::size_t>
ClaudeParseEngine::appendedPosition(const std::vector<WindowFile>& inWindow) const
{
    if (m_appended.size() != 1) {
        return std::nullopt;
    }
    const QString& path = m_appended.front().first;
    const auto found = std::lower_bound(
        inWindow.begin(), inWindow.end(), path,
        [](const WindowFile& file, const QString& wanted) { return file.file.path < wanted; });
    if (found == inWindow.end() || found->file.path != path) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - inWindow.begin());
}

bool ClaudeParseEngine::foldAppendedFile(const std::vector<WindowFile>& inWindow,
                                         std::size_t position)
{
    const AppendedFile appended{position, &m_appended.front().second};
    return foldAppended(m_merged, inWindow, appended);
}

void ClaudeParseEngine::makeAutomationInputs(const std::vector<WindowFile>& inWindow)
{
    m_automationInputs.clear();
    m_automationInputs.reserve(static_cast<qsizetype>(inWindow.size()));
    m_automationPlaces.assign(inWindow.size(), -1);
    m_inputFiles.clear();
    for (std::size_t at = 0; at < inWindow.size(); ++at) {
        const WindowFile& file = inWindow[at];
        const CachedFile& entry = *file.entry;
        if (!entry.origins) {
            continue;
        }
        m_inputFiles.push_back(at);
        m_automationPlaces[at] = m_automationInputs.size();
        m_automationInputs.append(
            {file.identity.sessionID, file.identity.isSubagent, *entry.origins,
             entry.sessionMeta ? entry.sessionMeta->firstActivity : std::nullopt});
    }
}

void ClaudeParseEngine::foldAutomation(const std::vector<WindowFile>& inWindow,
                                       base::Instant last30, const base::Calendar& calendar,
                                       std::optional<std::size_t> appended)
{
    // The other files' inputs stand: only the appended one's origins changed.
    const qsizetype place = appended && m_automationPlaces.size() == inWindow.size()
                                ? m_automationPlaces[*appended]
                                : -1;
    if (place >= 0) {
        const CachedFile& entry = *inWindow[*appended].entry;
        const CachedFile& before = m_appended.front().second;
        ClaudeAutomation::FileInput& input = m_automationInputs[place];
        if (before.origins && entry.origins) {
            input.origins = *entry.origins;
            input.firstActivity =
                entry.sessionMeta ? entry.sessionMeta->firstActivity : std::nullopt;
            if (ClaudeAutomation::foldChanged(m_automation, m_automationInputs, place,
                                              *before.origins, calendar, &m_labelSource)) {
                return;
            }
        }
    }
    makeAutomationInputs(inWindow);
    // The last fold goes before the next is made: both at once set the peak of memory.
    m_automation = {};
    m_automation = ClaudeAutomation::foldKept(m_automationInputs, last30, calendar, &m_labelSource);
}

base::OptionalBytes ClaudeParseEngine::groupLabel(std::size_t input,
                                                  ClaudeAutomation::TemplateKey key)
{
    if (input >= m_inputFiles.size() || m_inputFiles[input] >= m_window.size()) {
        return {};
    }
    const WindowFile& file = m_window[m_inputFiles[input]];
    const CachedFile& entry = *file.entry;
    const QString& path = file.file.path;
    const auto unlabelled = m_unlabelled.constFind(path);
    if (!entry.origins || (unlabelled != m_unlabelled.cend() && unlabelled->contains(key))) {
        return {};
    }
    const auto group = entry.origins->groups.constFind(key);
    if (group == entry.origins->groups.cend()) {
        return {};
    }
    // Read for an earlier fold, or from the cache.
    if (base::OptionalBytes label = group.label()) {
        return label;
    }
    const std::optional<QByteArray> label =
        m_reader.promptLabel(path, key, entry.parsedBytes, entry.parsedDigest, group.firstLine());
    if (!label) {
        m_unlabelled[path].insert(key);
        return {};
    }
    // Kept in its group, wherever the group is held, and written with it in the cache. No
    // cache write runs meanwhile: it follows the fold.
    entry.origins->groups.labelInPlace(key, *label);
    m_cacheDirty = true;
    return *label;
}

void ClaudeParseEngine::updateArchive(const QList<SessionUsage>& current, base::Instant cutoff)
{
    if (m_pendingArchiveSeed) {
        const QList<SessionUsage> joined = Ranking::uniqueByID(current + *m_pendingArchiveSeed);
        m_archive = Ranking::topSince({}, joined, cutoff, kArchiveLimit);
        m_pendingArchiveSeed.reset();
        m_archiveReady = true;
        m_archiveDirty = true;
    } else if (m_archiveReady) {
        QList<SessionUsage> updated = Ranking::topSince(m_archive, current, cutoff, kArchiveLimit);
        if (updated != m_archive) {
            m_archive = std::move(updated);
            m_archiveDirty = true;
        }
    }
}

QList<ClaudeParseEngine::SeedFile> ClaudeParseEngine::seedFiles(base::Instant now)
{
    const Windows windows = windowsAt(now, calendar());
    QList<SeedFile> selected;
    for (const TranscriptFile& file : m_files.list(base::Instant::distantPast(), now)) {
        const bool old = file.modDate < windows.parseWindow;
        const auto cached = m_fileCache.constFind(file.path);
        const bool early = cached != m_fileCache.cend() && cached->sessionMeta &&
                           cached->sessionMeta->firstActivity &&
                           *cached->sessionMeta->firstActivity < windows.last30;
        if (old || early) {
            selected.append({file, old});
        }
    }
    return selected;
}

ClaudeParseEngine::SeedBatch ClaudeParseEngine::seedRecords(const QList<SeedFile>& files,
                                                            qsizetype from, base::Instant now,
                                                            base::BatchBudget budget)
{
    const base::Calendar cal = calendar();
    const Windows windows = windowsAt(now, cal);
    SeedBatch batch;
    batch.next = base::runBatch(
        from, files.size(), budget, [&](qsizetype at) { return files.at(at).file.identity.size; },
        [&](qsizetype at) {
            if (std::optional<SessionPair> record = seedRecord(files.at(at), cal, windows)) {
                batch.records.append(std::move(*record));
            }
        },
        [this] { return isCancelled(); });
    return batch;
}

std::optional<SessionPair> ClaudeParseEngine::seedRecord(const SeedFile& seed,
                                                         const base::Calendar& cal,
                                                         const Windows& windows)
{
    if (isCancelled()) {
        return std::nullopt;
    }
    // A transcript of the window whose session began before it was read whole by the parse,
    // and its entry holds every day of it: a first start need not read it twice.
    const CachedFile* entry = entryOf(seed.file.path);
    const bool fromEntry = madeFrom(entry, seed.file);
    FileParseResult read;
    if (fromEntry) {
        read.days = entry->days;
    } else {
        read = m_reader.parseFileIfChanged(seed.file, nullptr, cal);
    }
    for (const CountedReply& reply : fromEntry ? entry->replies : read.replies) {
        addUsage(read.days, reply.day, reply.model, reply.usage);
    }
    if (!seed.old) {
        read.days.erase(read.days.lower_bound(windows.last30), read.days.end());
    }
    const TranscriptIdentity identity = isSubagentTranscript(seed.file.path);
    std::optional<SessionUsage> session = makeSessionUsage(
        identity.sessionID, identity.isSubagent, read.days, base::Instant::distantPast(),
        fromEntry ? *entry->sessionMeta : read.sessionMeta, seed.file.modDate);
    if (!session) {
        return std::nullopt;
    }
    return SessionPair{std::move(*session), identity.isSubagent};
}

void ClaudeParseEngine::setPendingArchiveSeed(QList<SessionUsage> seed)
{
    m_pendingArchiveSeed = std::move(seed);
}

} // namespace quillmere::providers::claude
