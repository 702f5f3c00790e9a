#pragma once

#include "base/Instant.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quillmere::providers::codex {

// What the Codex agent is doing in one rollout file, read from the file's own lines. Pure
// functions except readSessionMeta, which reads the head of one file; any thread.
namespace CodexAgentActivity {

enum class TurnState { Working, Idle, Unknown };

struct SessionDescriptor {
    QString sessionId;
    QString cwd;
    std::optional<base::Instant> startedAt;
    std::optional<QString> source;

    bool operator==(const SessionDescriptor&) const = default;
};

// The descriptor of a "session_meta" line; nullopt for any other line or one without a text
// "cwd". Without an identifier a new random one is made on every call.
std::optional<SessionDescriptor> parseSessionMeta(QByteArrayView line);
// The payload type of an "event_msg" line.
std::optional<QString> parseEventRecord(QByteArrayView line);
// The last turn marker among the lines of `tail` (a rollout file's last bytes, lines in file
// order) decides; Unknown without one. The lines are walked in place, newest first.
TurnState turnState(QByteArrayView tail);
// The descriptor of the file's first non-empty line, decoded with invalid UTF-8 sequences
// replaced by U+FFFD. A first line longer than 64 KiB is read to its end, up to 1 MiB, rather
// than cut and lost.
std::optional<SessionDescriptor> readSessionMeta(const QString& file);

} // namespace CodexAgentActivity

} // namespace quillmere::providers::codex
