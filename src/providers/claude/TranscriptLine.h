#pragma once

#include "base/Instant.h"
#include "providers/claude/ParseRecords.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmere::providers::claude {

// The fields of one transcript line that the parser reads; every other key is skipped
// unread. Texts point into the line or the decoder's buffers and stay valid until its next
// decode(), while the line does.
struct TranscriptLine {
    enum class Type { Absent, User, Assistant, AiTitle, Other };

    // A "tool_use" part of an assistant reply whose "input" is an object. Its input's texts are
    // decoded only for a tool that hands its prompts on (ClaudeAutomation::handsOnPrompts()):
    // another's are unset, however long they are.
    struct ToolUse {
        std::string_view name; // empty when not a text
        std::optional<std::string_view> prompt;
        std::optional<std::string_view> message;
        std::optional<std::string_view> task;
    };

    Type type = Type::Absent;
    std::optional<base::Instant> timestamp; // text or milliseconds, within years 1 to 9999
    std::optional<std::string_view> cwd;
    std::optional<std::string_view> entrypoint;
    std::optional<std::string_view> aiTitle;
    std::optional<std::string_view> requestId; // an empty text counts as none

    bool hasToolUseResult = false;
    bool isMeta = false; // the boolean true, nothing else
    bool isCompactSummary = false;
    bool isVisibleInTranscriptOnly = false;
    bool promptSourceIsSystem = false;
    bool originIsTaskNotification = false;

    bool messageIsObject = false;
    std::optional<std::string_view> messageId; // an empty text counts as none
    std::optional<std::string_view> model;     // empty names count as none
    bool hasUsage = false;                     // "usage" is an object
    ClaudeTokenUsage usage;                    // premium not set here
    std::optional<std::string_view> speed;
    std::optional<std::string_view> inferenceGeo;
    // A user line's "content" text, or its first "text" part; other lines leave it unset.
    std::optional<std::string_view> promptText;
    std::vector<ToolUse> toolUses;
};

// Decodes transcript lines with simdjson's on-demand parser, touching only the keys of
// TranscriptLine. Keeps its buffers between lines. Not thread-safe: one per worker.
class TranscriptLineDecoder {
public:
    TranscriptLineDecoder();
    ~TranscriptLineDecoder();
    TranscriptLineDecoder(const TranscriptLineDecoder&) = delete;
    TranscriptLineDecoder& operator=(const TranscriptLineDecoder&) = delete;

    // REQUIRES: `capacity` - line.size() readable bytes follow the line (at least
    // simdjson's padding). false when the line is not one well-formed JSON object; `out` is
    // then unspecified.
    bool decode(std::string_view line, std::size_t capacity, TranscriptLine& out);
    // Frees the buffers, which the longest line read grew; the next line makes them again.
    void releaseBuffers();

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
};

// A transcript timestamp given as text: the log reader's fast form first, then any other
// ISO 8601 date-time with a zone.
std::optional<base::Instant> parseTimestampText(std::string_view text);

} // namespace quillmere::providers::claude
