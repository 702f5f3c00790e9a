#pragma once

#include "base/Calendar.h"
#include "base/DayMemo.h"
#include "base/Instant.h"
#include "insights/PromptClassification.h"
#include "providers/claude/ClaudePricing.h"
#include "providers/claude/ParseRecords.h"
#include "providers/claude/TranscriptFiles.h"
#include "providers/claude/TranscriptLine.h"
#include "providers/claude/TranscriptStampDays.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::platform {
class LogFile;
}

namespace quillmere::providers::claude {

// A transcript's session identifier: sub-agent transcripts (in a "subagents" folder) carry
// the id of the session that started them.
struct TranscriptIdentity {
    QString sessionID;
    bool isSubagent = false;
};

TranscriptIdentity isSubagentTranscript(const QString& path);

// Reads transcripts into per-day token counts, the replies counted by message id, session data
// and prompt origins, continuing a grown file from its cached entry. Within a file each reply
// counts once (CountedReply); across files, the caller folds the replies. Keeps the line
// decoder's buffers between files.
// Not thread-safe: one per worker.
class TranscriptReader {
public:
    // The state of one file read, handed to every line.
    struct ReadState {
        base::Calendar calendar;
        base::Instant modDate;                   // the day of lines without a usable timestamp
        DayUsageMap days;                        // lines without a message id
        std::vector<CountedReply> replies;       // packed when the read ends
        QHash<ReplyKey, std::size_t> replyIndex; // key → position in `replies`
        SessionMeta meta;
        insights::ClaudeAutomation::SessionOrigins origins;
        PriceMemo prices;
        base::DayMemo day; // most lines skip the time zone lookup
        // Lines without a timestamp (titles, summaries) fall between dated ones: their own memo
        // keeps both runs.
        base::DayMemo undatedDay;
        qint64 lineAt = -1; // where the line at hand starts in the file; -1: not known
    };

    // Never fails: an unreadable file gives an empty result whose origins lack `sent`. A cached
    // entry is continued only for the same file (device and inode) grown past its cached size
    // with the bytes read before as they were (its `parsedDigest`), and keeps what a read from
    // the start keeps, days before any window included: the fold then takes in the appended
    // replies alone.
    FileParseResult parseFileIfChanged(const TranscriptFile& file, const CachedFile* cached,
                                       const base::Calendar& calendar);

    // One line without its newline; `capacity` as TranscriptLineDecoder::decode. A line that
    // is not a JSON object changes nothing. REQUIRES: `state.calendar` is in the zone of the
    // lines read since the last parseFileIfChanged(), which starts the days met anew when the
    // zone changes.
    void parseLine(std::string_view line, std::size_t capacity, ReadState& state);

    // The label of the prompt group of `key` in the transcript at `path`: that of the first of
    // its prompts that gives one, among the lines before `end`, the group's parsedBytes. Its
    // first prompt is looked for at `firstLine` first when known (PromptGroup::firstLine), else
    // every line is read. nullopt when none gives one, when the file cannot be read, and when its
    // bytes before `end` no longer give `digest` (its parsedDigest, when not 0): it changed
    // since the group was made. Lines read here count in no figure.
    std::optional<QByteArray> promptLabel(const QString& path,
                                          insights::ClaudeAutomation::TemplateKey key, qint64 end,
                                          quint64 digest, qint64 firstLine);

    // Lines handed to parseLine() since construction.
    qint64 linesRead() const { return m_linesRead; }
    // Frees the room kept for the next read, and the calling thread's read buffer: after a read
    // of many files, which grew them to the largest, while the next reads are few and small.
    void releaseStorage();

private:
    // `stamps`, when given, notes every line read.
    std::optional<FileParseResult> read(const platform::LogFile& log, qint64 offset,
                                        ReadState& state, TranscriptStampDays::Collector* stamps);
    void handleAssistant(const TranscriptLine& line, base::Instant day, ReadState& state);
    // Keeps a read's emptied reply list for the next read, unless it grew very large.
    void keepReplyStorage(std::vector<CountedReply>&& replies);

    // The model's name, shared with the last line that named the same one.
    ModelName modelOf(std::optional<std::string_view> model);
    // The price row of a line's model; modelOf() must have seen the same model just before.
    const PricingRow& rowOf(std::optional<std::string_view> model) const;

    TranscriptLineDecoder m_decoder;
    TranscriptLine m_line; // reused so its tool-use list keeps its storage
    // Reused so the common line allocates nothing.
    QList<insights::ClaudeAutomation::ToolCall> m_toolCalls;
    std::string m_lineBuffer;                          // the line promptLabel() reads first
    std::vector<CountedReply> m_replies;               // empty; its room serves the next read
    insights::ClaudeAutomation::PromptGroups m_groups; // the same
    // The last few models named, as the decoder gave them: the lines of a file name one model
    // or a few, often in turns.
    struct KnownModel {
        std::string utf8;
        ModelName name;
        const PricingRow* row = nullptr; // pricing() of the name
    };
    std::array<KnownModel, 4> m_models;
    std::size_t m_nextModel = 0;           // the place the next new model takes
    const PricingRow* m_lastRow = nullptr; // of the model modelOf() gave last
    qint64 m_linesRead = 0;
    // The days the files read so far fall on, in the zone of m_daysZone: a file's first line
    // and each change of day find theirs here rather than in the time zone.
    base::DayMemos m_days;
    QTimeZone m_daysZone;
};

} // namespace quillmere::providers::claude
