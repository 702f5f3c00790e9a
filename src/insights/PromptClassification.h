#pragma once

#include "insights/TemplateKey.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Reading single Claude Code transcript lines for automation insights: is a user line a typed
// prompt, what is its template key and label, which prompts does an assistant line hand on.
// The transcript parser decodes each line once and passes the few fields these tests read, as
// views of the decoded UTF-8 text, so text that is thrown away is never copied. Texts given as
// UTF-8 must be valid UTF-8. Pure functions; safe on any thread.
namespace quillmere::base {
class TextArena;
}

namespace quillmere::insights::ClaudeAutomation {

// The fields of a "user" line that decide whether a person typed it.
struct UserLine {
    bool hasToolUseResult = false;            // a "toolUseResult" key, any value
    bool isMeta = false;                      // "isMeta" is the boolean true
    bool isCompactSummary = false;            // "isCompactSummary" is true
    bool isVisibleInTranscriptOnly = false;   // "isVisibleInTranscriptOnly" is true
    bool promptSourceIsSystem = false;        // "promptSource" is "system"
    bool originIsTaskNotification = false;    // "origin" → "kind" is "task-notification"
    std::optional<QAnyStringView> promptText; // the line's "message" text, viewed
};

// One "tool_use" part of an assistant reply whose "input" is an object, viewed.
struct ToolCall {
    QAnyStringView name; // empty when not a text
    std::optional<QAnyStringView> prompt;
    std::optional<QAnyStringView> message;
    std::optional<QAnyStringView> task;
};

// Entry points whose sessions are headless runs.
bool isHeadlessEntrypoint(QAnyStringView entrypoint);

// nullopt when the line is not a typed prompt; "" for a prompt without a usable template
// (short, or an attachment notice); else its template key.
std::optional<TemplateKey> classifyUserLine(const UserLine& line);

// 16 lower-case hex digits of the FNV-1a hash of the normalised text, or "" when the
// normalised text is shorter than 40 scalars. Reads no further than the 64 scalars it keeps.
TemplateKey templateKey(QAnyStringView text);

// A short label (at most 80 characters) from the first non-empty line of a prompt, with words
// that look like keys ("sk-…", or 20 or more letters, digits, "-" and "_" with a digit among
// them) written "…". Reads no further into that line than the label can reach.
std::optional<QString> promptLabel(QAnyStringView text);
// promptLabel(text) as UTF-8, as QString::toUtf8() writes it, without room to spare; kept
// through `texts` when given (TextArena::rarelyRead: out of memory where it can be).
std::optional<QByteArray> promptLabelUtf8(QAnyStringView text, base::TextArena* texts = nullptr);

// Whether a tool call of this name hands on its prompts: delegatedPrompts() reads no others.
bool handsOnPrompts(QAnyStringView toolName);

// Template keys of the prompts handed on through tool calls, in order, duplicates kept.
QList<TemplateKey> delegatedPrompts(const QList<ToolCall>& calls);

} // namespace quillmere::insights::ClaudeAutomation
