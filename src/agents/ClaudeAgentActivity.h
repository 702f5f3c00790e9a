#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere::agents {

// What Claude Code writes about its running sessions, read only: the small status file of each
// session ("<configDir>/sessions/*.json") and the tail of its transcript
// ("<configDir>/projects/<project>/<sessionId>.jsonl"). Stateless readers; any thread.
class ClaudeAgentActivity {
public:
    // One session status file.
    struct SessionDescriptor {
        qint32 pid = 0; // always > 0 once parsed
        QString sessionId;
        QString cwd; // may be empty
        std::optional<QString> name;
        std::optional<double> startedAt;
        std::optional<QString> status;
        std::optional<QString> waitingFor;
        std::optional<double> statusUpdatedAt; // milliseconds since 1970

        bool operator==(const SessionDescriptor&) const = default;

        // std::nullopt when `bytes` is not a JSON object or has no usable "pid" or "sessionId".
        static std::optional<SessionDescriptor> parse(const QByteArray& bytes);
    };

    // Whether a transcript record shows the agent's turn as over.
    enum class TurnVerdict {
        none,  // no record, or not a conversation record
        open,  // still running, or not shown to have ended
        ended, // an assistant message that stopped for a terminal reason
    };

    static constexpr qint64 kTailBytes = 65'536;

    // `cwd` with every UTF-16 unit other than an ASCII letter or digit replaced by "-".
    static QString encodedProjectFolderName(const QString& cwd);
    // The session's transcript under `<configDir>/projects/`: the encoded project folder first,
    // then `cwd` with "/" replaced by "-"; the first that exists. std::nullopt when `cwd` is
    // empty, neither exists, or `sessionId` or the folder name would lead out of "projects".
    static std::optional<QString> transcriptURL(const QString& configDir, const QString& cwd,
                                                const QString& sessionId);
    // The last `maxBytes` of the file as UTF-8 text (invalid sequences replaced); std::nullopt
    // when it cannot be opened or read, or is empty.
    static std::optional<QString> readTail(const QString& path, qint64 maxBytes);
    // The newest "assistant" or "user" record of the main conversation in `text` (JSON Lines);
    // only when there is none, the newest side-conversation one.
    static std::optional<QJsonObject> lastConversationRecord(const QString& text);
    static TurnVerdict turnVerdict(const std::optional<QJsonObject>& record);

    ClaudeAgentActivity() = delete;
};

} // namespace quillmere::agents
