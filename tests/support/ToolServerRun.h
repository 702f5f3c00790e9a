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

// What an agent sends first: "initialize" (id 1), the "initialized" notice and "tools/list"
// (id 2), one line each.
inline constexpr char kAgentHandshake[] =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n"
    R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
    "\n";

// Starts the built program (or `program`) as a coding agent would, in this process's
// environment, writes `input`, closes the agent's end and waits for the server to end.
ToolServerRun runToolServer(const QByteArray& input);
ToolServerRun runToolServer(const QByteArray& input, const QString& program);

} // namespace quillmere::testing
