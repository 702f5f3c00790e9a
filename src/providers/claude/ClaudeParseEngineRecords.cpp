// The session records of the parse window's transcripts, made whole or again for one session.
#include "insights/SessionUsageRanking.h"
#include "providers/claude/ClaudeParseEngine.h"

#include <algorithm>

namespace quillmere::providers::claude {

namespace {

namespace Ranking = insights::SessionUsageRanking;
using insights::SessionUsage;

} // namespace

// Turns each transcript of the window into a record (a digest of its days, its change date, how it
// shares its session) and merges the sessions the records give by id. A full pass takes over from
// the previous records what still holds, while the pass for one session edits existing records in
// place. Both make a record through the same function and visit main transcripts before subagent
// ones. The sessions, the order value of each one's first record and the days by id are kept in
// step, so a change to one has to reach the others.
const ClaudeParseEngine::FileRecord* ClaudeParseEngine::WindowRecords::find(const QString& path,
                                                                            std::size_t at) const
{
    // The position in the window is only a hint: it hits at once while the window lists the same
    // files, and a wrong or too large one costs just the search below.
    if (at < files.size() && files[at].path == path) {
        return &files[at];
    }
    // The search needs the files in path order. They have it because windowRecords() gives each
    // record the index of its file in the window, which is taken from the sorted listing.
    const auto found = std::lower_bound(
        files.cbegin(), files.cend(), path,
        [](const FileRecord& record, const QString& wanted) { return record.path < wanted; });
    return found != files.cend() && found->path == path ? &*found : nullptr;
}

ClaudeParseEngine::FileRecord* ClaudeParseEngine::WindowRecords::find(const QString& path,
                                                                      std::size_t at)
{
    // std::as_const picks the const overload; without it this would call itself without end.
    // Casting the const away is sound because this object is not const here.
    return const_cast<FileRecord*>(std::as_const(*this).find(path, at));
}

ClaudeParseEngine::WindowRecords
ClaudeParseEngine::windowRecords(const std::vector<WindowFile>& inWindow, base::Instant last30,
                                 const WindowRecords* previous) const
{
    WindowRecords records;
    records.last30 = last30;
    // Sized once and never grown after, since the merge below keeps pointers to these elements.
    records.files.resize(inWindow.size());
    // The sessions of `previous` by id, made when a file that was its session's only record is
    // met unchanged.
    QHash<QString, const SessionUsage*> previousSessions;
    // The sessions are merged from the records as they are made, main transcripts first. Each
    // session stands where its first record stands; a session of one record is moved there.
    struct Merged {
        // An index stays right because sessions are only appended during the merge.
        qsizetype place;   // in records.sessions
        FileRecord* alone; // its only record so far
    };
    QHash<QString, Merged> merged;
    merged.reserve(static_cast<qsizetype>(inWindow.size()));
    records.sessions.reserve(static_cast<qsizetype>(inWindow.size()));
    records.firsts.reserve(inWindow.size());
    for (const bool subagents : {false, true}) {
        for (std::size_t at = 0; at < inWindow.size(); ++at) {
            const WindowFile& file = inWindow[at];
            if (file.identity.isSubagent != subagents) {
                continue;
            }
            const FileRecord* before = nullptr;
            const SessionUsage* beforeSession = nullptr;
            // Sessions are made for one value of last30, so records made for another give nothing
            // to take over and each file is made anew.
            if (previous && previous->last30 == last30) {
                before = previous->find(file.file.path, at);
                const bool alone = before && before->session == FileRecord::Session::Alone;
                // A record that stands alone implies at least one previous session, so the table
                // is filled once at most.
                if (alone && previousSessions.isEmpty()) {
                    previousSessions.reserve(previous->sessions.size());
                    for (const SessionUsage& session : previous->sessions) {
                        previousSessions.insert(session.id, &session);
                    }
                }
                beforeSession = alone ? previousSessions.value(file.identity.sessionID) : nullptr;
            }
            MadeRecord made = fileRecord(inWindow, at, last30, before, beforeSession);
            FileRecord& record = records.files[at];
            record = std::move(made.record);
            if (!made.session) {
                continue;
            }
            const auto found = merged.find(made.session->id);
            if (found == merged.end()) {
                // The size before the append is the index the session is about to get, and the id
                // has to be read before the session is moved out.
                merged.insert(made.session->id, {records.sessions.size(), &record});
                // Files are visited in ascending recordOrder(), so this list comes out sorted, as
                // recordSessionAgain() needs for its search.
                records.firsts.push_back(recordOrder(inWindow, at));
                records.sessions.append(std::move(*made.session));
                record.session = FileRecord::Session::Alone;
                continue;
            }
            // The second record of an id also turns the first from Alone to Shared. With three
            // files of one id, the first starts as Alone, the second makes both Shared, and the
            // third finds no pointer left and marks only itself.
            if (found->alone) {
                found->alone->session = FileRecord::Session::Shared;
                found->alone = nullptr;
            }
            records.sessions[found->place].merge(*made.session);
            record.session = FileRecord::Session::Shared;
        }
    }
    // Room was reserved for one session per file; sessions with several transcripts leave some of
    // it unused.
    records.sessions.squeeze();
    records.firsts.shrink_to_fit();
    // Done after the merge, as a later record can still add to a session's days.
    for (const SessionUsage& session : std::as_const(records.sessions)) {
        records.sessionDays.insert(session.id, session.days);
    }
    return records;
}

// Ranks a file as the two passes visit it. In a window of 5 files, a main transcript at 3 gets 3
// and a subagent's at 0 gets 5. Values of subagents depend on the window's size, so they compare
// only within windows of the same size.
std::size_t ClaudeParseEngine::recordOrder(const std::vector<WindowFile>& inWindow, std::size_t at)
{
    return (inWindow[at].identity.isSubagent ? inWindow.size() : 0) + at;
}

// Takes the earlier result when date, digest and shown meta still agree. A Shared record comes
// without an earlier session, because the merged one no longer tells its own part, and so is made
// again.
ClaudeParseEngine::MadeRecord ClaudeParseEngine::fileRecord(const std::vector<WindowFile>& inWindow,
                                                            std::size_t at, base::Instant last30,
                                                            const FileRecord* before,
                                                            const SessionUsage* beforeSession) const
{
    const TranscriptFile& file = inWindow[at].file;
    const CachedFile& entry = *inWindow[at].entry;
    const TranscriptIdentity& identity = inWindow[at].identity;
    // The merged days are indexed like the window, so both have to come from the same files in the
    // same order.
    const DayModelUsages& days = m_merged.sessionDays[at];
    // A digest of the days, not a copy: the records of every file are kept between parses.
    MadeRecord made{{file.path, digestOf(days), file.modDate}, std::nullopt};
    // Whether a record has a session depends on its days alone.
    if (before && before->modDate == file.modDate && before->days == made.record.days &&
        (beforeSession
             ? showsMeta(*beforeSession, identity.isSubagent, entry.sessionMeta, file.modDate)
             : before->session == FileRecord::Session::None)) {
        made.session = beforeSession ? std::optional<SessionUsage>(*beforeSession) : std::nullopt;
    } else {
        made.session = makeSessionUsage(identity.sessionID, identity.isSubagent, days, last30,
                                        entry.sessionMeta, file.modDate);
    }
    return made;
}

// Expects the records to have been made for the same window files. Returns false, with nothing
// changed, when a transcript of the session has no record; a session left without any usage is
// removed and still gives true.
bool ClaudeParseEngine::recordSessionAgain(WindowRecords& records,
                                           const std::vector<WindowFile>& inWindow,
                                           const QString& sessionID) const
{
    // The session's records in the order windowRecords() merges them: main transcripts first.
    std::vector<std::pair<FileRecord*, MadeRecord>> made; // each record's place, its new one
    std::vector<const SessionUsage*> pairs;
    std::optional<std::size_t> first; // recordOrder() of the first record with a session
    const auto kept =
        std::find_if(records.sessions.cbegin(), records.sessions.cend(),
                     [&sessionID](const SessionUsage& other) { return other.id == sessionID; });
    for (const bool subagents : {false, true}) {
        for (std::size_t at = 0; at < inWindow.size(); ++at) {
            const WindowFile& file = inWindow[at];
            if (file.identity.isSubagent != subagents || file.identity.sessionID != sessionID) {
                continue;
            }
            FileRecord* const found = records.find(file.file.path, at);
            if (!found) {
                return false;
            }
            const bool alone = found->session == FileRecord::Session::Alone;
            const SessionUsage* beforeSession =
                alone && kept != records.sessions.cend() ? &*kept : nullptr;
            MadeRecord record = fileRecord(inWindow, at, records.last30, found, beforeSession);
            if (record.session && !first) {
                first = recordOrder(inWindow, at);
            }
            made.emplace_back(found, std::move(record));
        }
    }
    MadeRecord* alone = nullptr; // the session's only record with a session
    // Pointers are taken only now that the vector has stopped growing, as an append could move its
    // elements.
    for (auto& item : made) {
        if (item.second.session) {
            pairs.push_back(&*item.second.session);
            alone = &item.second;
        }
    }
    std::optional<SessionUsage> session;
    if (pairs.size() == 1) {
        session = std::move(alone->session);
        alone->record.session = FileRecord::Session::Alone;
    } else if (!pairs.empty()) {
        session = std::move(Ranking::uniqueByID(pairs).front());
        for (auto& item : made) {
            if (item.second.session) {
                item.second.record.session = FileRecord::Session::Shared;
            }
        }
    }
    // The session leaves its place and takes the one its first record gives it, which is the
    // same unless that record changed.
    auto place = static_cast<std::size_t>(kept - records.sessions.cbegin());
    // When the session was not kept, the place equals the size of the list, so this has to be
    // tested before the place is used as an index.
    const bool wasKept = kept != records.sessions.cend();
    const bool stays = wasKept && first && records.firsts[place] == *first;
    if (wasKept && !stays) {
        records.sessions.removeAt(static_cast<qsizetype>(place));
        records.firsts.erase(records.firsts.begin() + static_cast<std::ptrdiff_t>(place));
        records.sessionDays.remove(sessionID);
    }
    if (session) {
        if (stays) {
            records.sessions[static_cast<qsizetype>(place)] = std::move(*session);
        } else {
            // With firsts 0, 2, 7 and a session moving from 2 to 8, the removal leaves 0, 7 and
            // the search gives place 2, the end. The same place serves both lists.
            place = static_cast<std::size_t>(
                std::lower_bound(records.firsts.begin(), records.firsts.end(), *first) -
                records.firsts.begin());
            records.sessions.insert(static_cast<qsizetype>(place), std::move(*session));
            records.firsts.insert(records.firsts.begin() + static_cast<std::ptrdiff_t>(place),
                                  *first);
        }
        // The session has been moved into the list by now, so its days are read from there.
        records.sessionDays.insert(sessionID,
                                   records.sessions.at(static_cast<qsizetype>(place)).days);
    }
    // Written last, since the old records were the input for the new ones.
    for (auto& [target, record] : made) {
        *target = std::move(record.record);
    }
    return true;
}

} // namespace quillmere::providers::claude
