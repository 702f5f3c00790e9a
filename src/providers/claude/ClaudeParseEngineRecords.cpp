// The session records of the parse window's transcripts, made whole or again for one session.
#include "insights/SessionUsageRanking.h"
#include "providers/claude/ClaudeParseEngine.h"

#include <algorithm>

namespace quillmere::providers::claude {

namespace {

namespace Ranking = insights::SessionUsageRanking;
using insights::SessionUsage;

} // namespace

ClaudeParseEngine::WindowRecords
ClaudeParseEngine::windowRecords(const std::vector<WindowFile>& inWindow, base::Instant last30,
                                 const WindowRecords* previous) const
{
    WindowRecords records;
    records.last30 = last30;
    records.files.reserve(static_cast<qsizetype>(inWindow.size()));
    for (std::size_t at = 0; at < inWindow.size(); ++at) {
        const TranscriptFile& file = inWindow[at].file;
        const FileRecord* before = nullptr;
        if (previous && previous->last30 == last30) {
            const auto found = previous->files.constFind(file.path);
            before = found != previous->files.cend() ? &found.value() : nullptr;
        }
        records.files.emplace(file.path, fileRecord(inWindow, at, last30, before));
    }
    // The sessions are merged from the records in place, main transcripts first, so that
    // only the merged list copies them. Each session stands where its first record stands.
    std::vector<const SessionUsage*> sessions;
    sessions.reserve(inWindow.size());
    QHash<QString, std::size_t> firsts;
    firsts.reserve(static_cast<qsizetype>(inWindow.size()));
    for (const bool subagents : {false, true}) {
        for (std::size_t at = 0; at < inWindow.size(); ++at) {
            const WindowFile& file = inWindow[at];
            if (file.identity.isSubagent != subagents) {
                continue;
            }
            const FileRecord& record = *records.files.constFind(file.file.path);
            if (record.session) {
                sessions.push_back(&*record.session);
                if (!firsts.contains(record.session->id)) {
                    firsts.insert(record.session->id, recordOrder(inWindow, at));
                }
            }
        }
    }
    records.sessions = Ranking::uniqueByID(sessions);
    records.firsts.reserve(static_cast<std::size_t>(records.sessions.size()));
    for (const SessionUsage& session : records.sessions) {
        records.sessionDays.insert(session.id, session.days);
        records.firsts.push_back(firsts.value(session.id));
    }
    return records;
}

std::size_t ClaudeParseEngine::recordOrder(const std::vector<WindowFile>& inWindow, std::size_t at)
{
    return (inWindow[at].identity.isSubagent ? inWindow.size() : 0) + at;
}

ClaudeParseEngine::FileRecord ClaudeParseEngine::fileRecord(const std::vector<WindowFile>& inWindow,
                                                            std::size_t at, base::Instant last30,
                                                            const FileRecord* before) const
{
    const TranscriptFile& file = inWindow[at].file;
    const CachedFile& entry = *inWindow[at].entry;
    const TranscriptIdentity& identity = inWindow[at].identity;
    const DayModelUsages& days = m_merged.sessionDays[at];
    // A digest of the days, not a copy: the records of every file are kept between parses.
    FileRecord record{digestOf(days), entry.sessionMeta, file.modDate, std::nullopt};
    if (before && before->modDate == file.modDate && before->days == record.days &&
        before->meta == entry.sessionMeta) {
        record.session = before->session;
    } else {
        record.session = makeSessionUsage(identity.sessionID, identity.isSubagent, days, last30,
                                          entry.sessionMeta, file.modDate);
    }
    return record;
}

bool ClaudeParseEngine::recordSessionAgain(WindowRecords& records,
                                           const std::vector<WindowFile>& inWindow,
                                           const QString& sessionID) const
{
    // The session's records in the order windowRecords() merges them: main transcripts first.
    std::vector<std::pair<QString, FileRecord>> made;
    std::vector<const SessionUsage*> pairs;
    std::optional<std::size_t> first; // recordOrder() of the first record with a session
    for (const bool subagents : {false, true}) {
        for (std::size_t at = 0; at < inWindow.size(); ++at) {
            const WindowFile& file = inWindow[at];
            if (file.identity.isSubagent != subagents || file.identity.sessionID != sessionID) {
                continue;
            }
            const auto found = records.files.constFind(file.file.path);
            if (found == records.files.cend()) {
                return false;
            }
            FileRecord record = fileRecord(inWindow, at, records.last30, &found.value());
            if (record.session && !first) {
                first = recordOrder(inWindow, at);
            }
            made.emplace_back(file.file.path, std::move(record));
        }
    }
    for (const auto& item : made) {
        if (item.second.session) {
            pairs.push_back(&*item.second.session);
        }
    }
    std::optional<SessionUsage> session;
    if (!pairs.empty()) {
        session = std::move(Ranking::uniqueByID(pairs).front());
    }
    // The session leaves its place and takes the one its first record gives it, which is the
    // same unless that record changed.
    const auto kept =
        std::find_if(records.sessions.cbegin(), records.sessions.cend(),
                     [&sessionID](const SessionUsage& other) { return other.id == sessionID; });
    auto place = static_cast<std::size_t>(kept - records.sessions.cbegin());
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
            place = static_cast<std::size_t>(
                std::lower_bound(records.firsts.begin(), records.firsts.end(), *first) -
                records.firsts.begin());
            records.sessions.insert(static_cast<qsizetype>(place), std::move(*session));
            records.firsts.insert(records.firsts.begin() + static_cast<std::ptrdiff_t>(place),
                                  *first);
        }
        records.sessionDays.insert(sessionID,
                                   records.sessions.at(static_cast<qsizetype>(place)).days);
    }
    for (auto& [path, record] : made) {
        records.files[path] = std::move(record);
    }
    return true;
}

} // namespace quillmere::providers::claude
