#pragma once

#include <QByteArray>
#include <QString>

namespace quillmere::testing {

// What the built `quillmere --mcp` printed for one conversation.
struct ToolServerRun {
    bool finished = false; // false when it did not start or end within a minute each
    bool normalExit = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Starts the built program (or `program`) as a coding agent would, in this process's
// environment, writes `input`, closes the agent's end and waits for the server to end.
ToolServerRun runToolServer(const QByteArray& input);
ToolServerRun runToolServer(const QByteArray& input, const QString& program);

} // namespace quillmere::testing
