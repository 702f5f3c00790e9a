#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::widgets {
struct WidgetPayload;
}

namespace quillmere::agents {

// What reading the payload file gave. Every case but `read` leaves the empty payload.
enum class PayloadRead {
    read,
    unavailable, // no container, no file, unreadable or undecodable
    notAFile,    // something other than a regular file (a FIFO, a device) sits in its place
    tooLarge,    // larger than the reader takes
};

// A request's "id" as JSON text, written back as it came, whatever its type. A number keeps the
// request's own digits (18446744073709551615 does not become a double); other values are
// written compact, the keys of an object in ascending order as in the rest of the reply.
struct RequestId {
    QByteArray json = QByteArrayLiteral("null");

    // The id of a parsed request: `value` as parsed, `requestText` the line it was parsed from.
    static RequestId of(const QJsonValue& value, QByteArrayView requestText);
};

// What every line's handling may use. Built once by runToolServer(); tests build their own.
struct ToolServerContext {
    std::function<base::Instant()> now; // asked once per answered tool call
    // Fills `payload` from the payload file.
    std::function<PayloadRead(widgets::WidgetPayload& payload)> readPayload;
    QString sourceLabel; // "Quillmere for Linux " + appVersion
    QString appVersion;  // the build's version

    // The real clock, the real payload file and the build's version.
    static ToolServerContext standard();
};

// Serves the agent tool protocol (JSON-RPC 2.0, one message per line, in the shape of the Model
// Context Protocol) on standard input and output until the input ends or a reply cannot be
// written. Starts no GUI and no service, writes nothing to standard error, ignores SIGPIPE.
// Returns the process exit status (0).
int runToolServer();

// The loop of runToolServer() on any pair of descriptors: reads `input` line by line and writes
// each reply to `output` before reading on. Returns at end of input or at the first failed write.
void serveToolProtocol(int input, int output, const ToolServerContext& context);

// One input line (without its line feed); the reply line without its line feed, or std::nullopt
// when nothing is to be written (blank lines, notifications).
std::optional<QByteArray> handleToolServerLine(const QByteArray& line,
                                               const ToolServerContext& context);
// The parse error reply, also the answer to a line too long to read.
QByteArray parseErrorReply();

QJsonArray toolServerToolList();
// The reply line to a "tools/call" request: tool failures are results with "isError" true; a
// member of the wrong type ("name" not a string, "arguments" not an object, "provider" not a
// string) is a JSON-RPC invalid-params error.
QByteArray toolServerCallReply(const QJsonObject& params, const ToolServerContext& context,
                               const RequestId& id);

QByteArray jsonRPCResult(const QJsonObject& result, const RequestId& id);
QByteArray jsonRPCError(int code, const QString& message, const RequestId& id);
QJsonObject toolResultContent(const QString& message);
// Keys of every object sorted, "/" not escaped, UTF-8; indented when `pretty`.
QByteArray serializedJSONText(const QJsonObject& object, bool pretty);
// Writes `reply` and a line feed with write(2), repeating partial writes; false when a write
// fails (the reader went away).
bool writeToolServerLine(const QByteArray& reply, int fd);

} // namespace quillmere::agents
