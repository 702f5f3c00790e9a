#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Reading single Claude Code transcript lines for automation insights: is a user line a typed
// prompt, what is its template key and label, which prompts does an assistant line hand on.
// The transcript parser decodes each line once and passes the few fields these tests read.
// Pure functions; safe on any thread.
namespace quillmere::insights::ClaudeAutomation {

// The fields of a "user" line that decide whether a person typed it.
struct UserLine {
    bool hasToolUseResult = false;          // a "toolUseResult" key, any value
    bool isMeta = false;                    // "isMeta" is the boolean true
    bool isCompactSummary = false;          // "isCompactSummary" is true
    bool isVisibleInTranscriptOnly = false; // "isVisibleInTranscriptOnly" is true
    bool promptSourceIsSystem = false;      // "promptSource" is "system"
    bool originIsTaskNotification = false;  // "origin" → "kind" is "task-notification"
    std::optional<QString> promptText;      // promptText() of the line's "message"
};

// One "tool_use" part of an assistant reply whose "input" is an object.
struct ToolCall {
    QString name; // empty when not a text
    std::optional<QString> prompt;
    std::optional<QString> message;
    std::optional<QString> task;
};

// Entry points whose sessions are headless runs.
bool isHeadlessEntrypoint(QStringView entrypoint);

// nullopt when the line is not a typed prompt; "" for a prompt without a usable template
// (short, or an attachment notice); else its template key.
std::optional<QString> classifyUserLine(const UserLine& line);

// 16 lower-case hex digits of the FNV-1a hash of the normalised text, or "" when the
// normalised text is shorter than 40 scalars.
QString templateKey(QStringView text);

// A short label (at most 80 characters) from the first non-empty line of a prompt.
std::optional<QString> promptLabel(QStringView text);

// Template keys of the prompts handed on through tool calls, in order, duplicates kept.
QStringList delegatedPrompts(const QList<ToolCall>& calls);

} // namespace quillmere::insights::ClaudeAutomation
