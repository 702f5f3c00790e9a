// The parse cache's refresh: the listing sorted, the files of the window read again where they
// changed, and the window taken with its entries.
#include "providers/claude/ClaudeParseEngine.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <numeric>

namespace quillmere::providers::claude {
namespace {

// Whether both hold what a read of the file gives, whatever its dates and place on disk.
bool sameContents(const CachedFile& kept, const CachedFile& read)
{
    return kept.parsedBytes == read.parsedBytes && kept.days == read.days &&
           kept.sessionMeta == read.sessionMeta && kept.replies == read.replies &&
           kept.origins == read.origins;
}

QSet<QString> listedPaths(const QList<TranscriptFile>& files)
{
    QSet<QString> listed;
    listed.reserve(files.size());
    for (const TranscriptFile& file : files) {
        listed.insert(file.path);
    }
    return listed;
}

// The session of each of `files`, which stand in path order.
std::vector<TranscriptIdentity> sessionIdentities(const QList<TranscriptFile>& files)
{
    std::vector<TranscriptIdentity> identities;
    identities.reserve(static_cast<std::size_t>(files.size()));
    for (const TranscriptFile& file : files) {
        identities.push_back(isSubagentTranscript(file.path));
        // A session's transcripts stand together in path order: its id is kept once.
        if (identities.size() > 1) {
            const QString& before = identities[identities.size() - 2].sessionID;
            if (identities.back().sessionID == before) {
                identities.back().sessionID = before;
            }
        }
    }
    return identities;
}

} // namespace

const std::vector<WindowFile>& ClaudeParseEngine::refreshCache(QList<TranscriptFile> files,
                                                               const Windows& windows,
                                                               const base::Calendar& calendar)
{
    const ListingMatch match = sortListing(files);
    // Only a cold parse reads on several threads: its owner holds the cold-parse gate, so one
    // such parse runs in the process at a time. A warm one reads a few files on this thread.
    const bool cold = m_fileCache.isEmpty();
    const QSet<QString> listed = match.samePaths ? QSet<QString>() : listedPaths(files);
    // A transcript's session comes from its path alone: an unchanged listing keeps them.
    std::vector<TranscriptIdentity> identities =
        match.samePaths ? std::vector<TranscriptIdentity>() : sessionIdentities(files);
    const std::vector<TranscriptIdentity>& sessions =
        match.samePaths ? m_listingSessions : identities;
    // The entries of the last listing stand while no entry was added or removed since.
    const bool keptEntries = match.samePaths &&
                             m_listingEntries.size() == static_cast<std::size_t>(files.size()) &&
                             m_listingUsable.size() == m_listingEntries.size();
    WindowScan scan = scanWindow(files, windows, keptEntries);
    // An entry continued in place stays where it was, unless a write copies a shared table.
    ReadTally tally;
    tally.entriesMoved = !scan.reads.empty() && !m_fileCache.isDetached();
    readChanged(scan.reads, calendar, cold, tally);
    if (isCancelled()) {
        m_window.clear();
        m_windowPositions.clear();
        return m_window;
    }
    if (!match.samePaths && dropUnlisted(listed)) {
        tally.entriesMoved = true;
    }
    if (!cold && tally.wholeReads * 2 > m_fileCache.size()) {
        renewKeptState(files);
        tally.entriesMoved = true;
    }
    takeWindow(files, sessions, scan, keptEntries, tally.entriesMoved);
    keepListingEntries(files, scan.readPositions, !keptEntries || tally.entriesMoved);
    if (!match.sameListing) {
        m_listingMatched = true;
        m_listingByPath = files;
    }
    if (!match.samePaths) {
        m_listingSessions = std::move(identities);
    }
    return m_window;
}

ClaudeParseEngine::ListingMatch ClaudeParseEngine::sortListing(QList<TranscriptFile>& files)
{
    // An unchanged tree lists the same files in the same order again: the last sort holds, and
    // the cache holds no entry of another file since its last pruning.
    // The last listing is compared in its walk order through the sort's positions.
    const auto matchesListing = [&](const auto& same) {
        if (!m_listingMatched || files.isEmpty() || files.size() != m_listingByPath.size() ||
            m_walkPositions.size() != static_cast<std::size_t>(files.size())) {
            return false;
        }
        for (qsizetype at = 0; at < files.size(); ++at) {
            if (!same(std::as_const(files)[m_walkPositions[static_cast<std::size_t>(at)]],
                      std::as_const(m_listingByPath)[at])) {
                return false;
            }
        }
        return true;
    };
    ListingMatch match;
    match.sameListing = matchesListing(std::equal_to<TranscriptFile>());
    // A transcript appended to lists the same paths in the same order with another date and
    // size: the last sort, the sessions and the pruning hold.
    match.samePaths =
        match.sameListing || matchesListing([](const TranscriptFile& a, const TranscriptFile& b) {
            return a.path == b.path;
        });
    if (match.sameListing) {
        files = m_listingByPath;
        return match;
    }
    m_listingMatched = false; // matched again once the cache matches the new listing
    const QList<TranscriptFile> walkOrder = files;
    if (match.samePaths) {
        // Only the files appended to or touched change in the sorted listing.
        for (qsizetype at = 0; at < m_listingByPath.size(); ++at) {
            const TranscriptFile& walked = walkOrder[m_walkPositions[static_cast<std::size_t>(at)]];
            const TranscriptFile& sorted = std::as_const(m_listingByPath)[at];
            if (walked.modDate != sorted.modDate || walked.identity != sorted.identity) {
                m_listingByPath[at] = walked;
                if (static_cast<std::size_t>(at) < m_listingUsable.size()) {
                    m_listingUsable[static_cast<std::size_t>(at)] = false;
                }
            }
        }
        files = m_listingByPath;
        return match;
    }
    // Replies are folded in path order, so totals never depend on the order of a listing.
    m_walkPositions.resize(static_cast<std::size_t>(files.size()));
    std::iota(m_walkPositions.begin(), m_walkPositions.end(), qsizetype(0));
    std::sort(m_walkPositions.begin(), m_walkPositions.end(),
              [&walkOrder](qsizetype a, qsizetype b) {
                  return walkOrder.at(a).path < walkOrder.at(b).path;
              });
    for (qsizetype at = 0; at < files.size(); ++at) {
        files[at] = walkOrder[m_walkPositions[static_cast<std::size_t>(at)]];
    }
    return match;
}

ClaudeParseEngine::WindowScan ClaudeParseEngine::scanWindow(const QList<TranscriptFile>& files,
                                                            const Windows& windows,
                                                            bool keptEntries) const
{
    WindowScan scan;
    for (qsizetype at = 0; at < files.size(); ++at) {
        const TranscriptFile& file = files[at];
        // The windows start at day starts, so comparing the instant compares its day; the
        // time zone lookup of a day start cost more than the rest of a warm parse.
        if (file.modDate < windows.parseWindow) {
            continue;
        }
        scan.inWindow.push_back(at);
        const auto position = static_cast<std::size_t>(at);
        const CachedFile* cached = keptEntries ? m_listingEntries[position] : entryOf(file.path);
        scan.entries.push_back(cached);
        // Checked without reading the entry while it and the file stand as they were.
        if (keptEntries && m_listingUsable[position]) {
            continue;
        }
        scan.checked.push_back(scan.entries.size() - 1);
        const bool usable = cached && cached->modDate == file.modDate &&
                            cached->identity == file.identity &&
                            (cached->isComplete() || file.modDate < windows.last7);
        if (!usable) {
            scan.reads.push_back({file, cached});
            scan.readPositions.push_back(position);
        }
    }
    return scan;
}

void ClaudeParseEngine::readChanged(std::vector<PendingRead>& reads, const base::Calendar& calendar,
                                    bool cold, ReadTally& tally)
{
    // Inserted in path order, so the cache is built alike whichever thread read a file.
    m_bytesRead = 0;
    const int workers = cold ? coldWorkerCount(reads.size()) : 1;
    if (workers > 1) {
        // Read before any insertion, which would move the cached entries the reads continue.
        // A read cancelled meanwhile left files unread: none of them is taken.
        std::vector<FileParseResult> results = readFiles(reads, calendar, workers);
        const bool whole = !isCancelled();
        for (std::size_t at = 0; whole && at < results.size(); ++at) {
            integrate(reads[at], std::move(results[at]), tally);
        }
    } else {
        // One file at a time, each read taking the place of what was kept of its file before the
        // next is read: a read of every transcript (their change times moved) holds one file's
        // state twice at a time, not the whole cache's. Each looks its entry up anew, as the
        // last insertion may have moved it.
        for (std::size_t at = 0; at < reads.size() && !isCancelled(); ++at) {
            reads[at].previous = entryOf(reads[at].file.path);
            integrate(reads[at],
                      m_reader.parseFileIfChanged(reads[at].file, reads[at].previous, calendar),
                      tally);
        }
    }
    if (workers > 1 || m_bytesRead >= kReleaseAfterBytes) {
        // A read of many files, on one thread or more, grew this reader's room to the largest
        // of them; the folds made next would settle among it, and the next reads are few.
        m_reader.releaseStorage();
    }
}

void ClaudeParseEngine::integrate(const PendingRead& pending, FileParseResult&& read,
                                  ReadTally& tally)
{
    const TranscriptFile& file = pending.file;
    // Only what was read counts: a continued read starts where the last one stopped.
    const qint64 from = read.continued && pending.previous ? pending.previous->parsedBytes : 0;
    m_bytesRead += std::max<qint64>(0, file.identity.size - from);
    CachedFile entry = CachedFile::of(file.modDate, file.identity, std::move(read));
    m_cacheDirty = true;
    m_unlabelled.remove(file.path); // its prompts may give labels now
    const auto cached = m_fileCache.find(file.path);
    if (!read.continued && cached != m_fileCache.end() && sameContents(*cached, entry)) {
        // Read again with nothing new in it (a chmod, a backup tool, a touch): the entry
        // stays where it is, and what the read made goes with the read.
        cached->modDate = entry.modDate;
        cached->identity = entry.identity;
        cached->parsedDigest = entry.parsedDigest; // the same lines in other bytes, maybe
        shareWorkingFolder(*cached, tally.folders);
        m_mergeStale = true;
        ++tally.wholeReads; // the folds are made again all the same
        return;
    }
    shareWorkingFolder(entry, tally.folders);
    if (read.continued && cached != m_fileCache.end()) {
        // Lines appended to a transcript fold into the last fold alone, which reads the
        // entry it was made with until then.
        m_appended.emplace_back(file.path, std::move(cached.value()));
        cached.value() = std::move(entry);
        return;
    }
    // emplace() moves the entry in; insert() would copy every reply.
    m_fileCache.emplace(file.path, std::move(entry));
    ++tally.wholeReads;
    m_mergeStale = true;
    tally.entriesMoved = true;
}

bool ClaudeParseEngine::dropUnlisted(const QSet<QString>& listed)
{
    if (m_fileCache.size() == listed.size() &&
        std::none_of(m_fileCache.keyBegin(), m_fileCache.keyEnd(),
                     [&listed](const QString& path) { return !listed.contains(path); })) {
        return false;
    }
    m_fileCache.removeIf([&listed](const auto& entry) { return !listed.contains(entry.key()); });
    m_cacheDirty = true;
    m_mergeStale = true;
    return true;
}

void ClaudeParseEngine::takeWindow(const QList<TranscriptFile>& files,
                                   const std::vector<TranscriptIdentity>& sessions,
                                   WindowScan& scan, bool keptEntries, bool entriesMoved)
{
    if (keptEntries && !entriesMoved && scan.inWindow == m_windowPositions) {
        // The same files in the window, each entry where it was: only those looked at change.
        for (const std::size_t place : scan.checked) {
            m_window[place].file = files[scan.inWindow[place]];
            m_window[place].entry = scan.entries[place];
        }
        return;
    }
    // Taken again after an insertion or removal: both move the entries of a QHash.
    m_window.clear();
    m_window.reserve(scan.inWindow.size());
    for (std::size_t place = 0; place < scan.inWindow.size(); ++place) {
        const TranscriptFile& file = files[scan.inWindow[place]];
        const CachedFile* entry = scan.entries[place];
        if (entriesMoved || !entry) {
            entry = &*m_fileCache.constFind(file.path);
        }
        m_window.push_back({file, sessions[static_cast<std::size_t>(scan.inWindow[place])], entry});
    }
    m_windowPositions = std::move(scan.inWindow);
}

void ClaudeParseEngine::keepListingEntries(const QList<TranscriptFile>& files,
                                           const std::vector<std::size_t>& readPositions,
                                           bool findAgain)
{
    if (!findAgain) {
        for (const std::size_t position : readPositions) {
            m_listingUsable[position] = madeFrom(m_listingEntries[position], files.at(position));
        }
        return;
    }
    // Each key takes the path of the listing, which the walk holds too, so a path is kept once:
    // after a load the keys are the cache file's own texts, and a folder read again gives its
    // files new ones. Not while the table is shared (the cache writer's copy): a key set there
    // would change under its reader.
    const bool shareKeys = m_fileCache.isDetached();
    m_keysFromFile = m_keysFromFile && !shareKeys;
    m_listingEntries.resize(static_cast<std::size_t>(files.size()));
    m_listingUsable.resize(static_cast<std::size_t>(files.size()));
    for (qsizetype at = 0; at < files.size(); ++at) {
        const auto position = static_cast<std::size_t>(at);
        const QString& path = files.at(at).path;
        const auto found = m_fileCache.constFind(path);
        m_listingEntries[position] = found != m_fileCache.cend() ? &found.value() : nullptr;
        if (shareKeys && found != m_fileCache.cend()) {
            // The same text, so the same hash and place: only the copy it is kept in changes.
            const_cast<QString&>(found.key()) = path;
        }
        m_listingUsable[position] = madeFrom(m_listingEntries[position], files.at(at));
    }
}

} // namespace quillmere::providers::claude
