#include "agents/ToolServer.h"

#include "agents/AgentLimits.h"
#include "agents/ToolServerLineReader.h"
#include "agents/ToolServerPayloadReader.h"
#include "base/Json.h"
#include "base/JsonTextWriter.h"
#include "base/Logging.h"
#include "widgets/contract/WidgetPayload.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string_view>

namespace quillmere::agents {

namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Offsets into a JSON text already known to be valid: each gives the offset just past what it
// skips.
qsizetype skipSpace(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isJsonSpace(text[at])) {
        ++at;
    }
    return at;
}

qsizetype skipString(QByteArrayView text, qsizetype at) // `at` is on the opening quote
{
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            return at + 1;
        }
    }
    return at;
}

qsizetype skipValue(QByteArrayView text, qsizetype at)
{
    if (at >= text.size()) {
        return at;
    }
    if (text[at] == '"') {
        return skipString(text, at);
    }
    if (text[at] != '{' && text[at] != '[') {
        // A number or a literal runs to the next delimiter.
        while (at < text.size() && !isJsonSpace(text[at]) && text[at] != ',' && text[at] != '}' &&
               text[at] != ']') {
            ++at;
        }
        return at;
    }
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = skipString(text, at);
            continue;
        }
        ++at;
        if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            break;
        }
    }
    return at;
}

bool keyIs(QByteArrayView quotedKey, QLatin1StringView name)
{
    if (!quotedKey.contains('\\')) {
        return quotedKey.size() >= 2 && quotedKey.sliced(1, quotedKey.size() - 2) == name;
    }
    const QJsonDocument decoded =
        QJsonDocument::fromJson('[' + quotedKey.toByteArray() + ']', nullptr);
    return decoded.array().at(0).toString() == name;
}

// The text of the last top-level member called `name` in a valid JSON object text.
std::optional<QByteArrayView> rawMember(QByteArrayView text, QLatin1StringView name)
{
    std::optional<QByteArrayView> found;
    qsizetype at = skipSpace(text, skipSpace(text, 0) + 1); // past "{"
    while (at < text.size() && text[at] == '"') {
        const qsizetype keyEnd = skipString(text, at);
        const QByteArrayView key = text.sliced(at, keyEnd - at);
        const qsizetype valueStart = skipSpace(text, skipSpace(text, keyEnd) + 1); // past ":"
        const qsizetype valueEnd = std::min(skipValue(text, valueStart), text.size());
        if (keyIs(key, name)) {
            found = text.sliced(valueStart, valueEnd - valueStart);
        }
        at = skipSpace(text, valueEnd);
        if (at >= text.size() || text[at] != ',') {
            break;
        }
        at = skipSpace(text, at + 1);
    }
    return found;
}

const QStringList& knownProtocolVersions()
{
    static const QStringList versions{QStringLiteral("2025-11-25"), QStringLiteral("2025-06-18"),
                                      QStringLiteral("2025-03-26"), QStringLiteral("2024-11-05")};
    return versions;
}

QJsonObject initializeResult(const QJsonObject& params, const ToolServerContext& context)
{
    const QJsonValue requested = params.value(QLatin1StringView("protocolVersion"));
    const QString version =
        requested.isString() && knownProtocolVersions().contains(requested.toString())
            ? requested.toString()
            : knownProtocolVersions().constFirst();
    return QJsonObject{
        {QStringLiteral("protocolVersion"), version},
        {QStringLiteral("capabilities"),
         QJsonObject{
             {QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
        {QStringLiteral("serverInfo"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("quillmere")},
                     {QStringLiteral("title"), QStringLiteral("Quillmere")},
                     {QStringLiteral("version"), context.appVersion}}},
        {QStringLiteral("instructions"),
         QStringLiteral(
             "Read-only usage limits for the AI coding tools Quillmere tracks on this computer "
             "(Claude, Codex, Cursor and others). Call get_limits before a long or expensive "
             "task, time_to_reset when a limit is reached, and get_pace to see whether the "
             "current window will last until its reset. Numbers come from the Quillmere app, "
             "which must be running.")}};
}

// JSON text as agents expect it: keys in ascending order (QJsonObject keeps them sorted), "/" and
// non-ASCII text written as they are, numbers in their shortest form.
void appendJson(base::json::JsonTextWriter& writer, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        writer.null();
        break;
    case QJsonValue::Bool:
        writer.boolean(value.toBool());
        break;
    case QJsonValue::Double: {
        // Integers past 2^53 keep every digit the request gave them.
        constexpr qint64 kNotWhole = std::numeric_limits<qint64>::min();
        const qint64 whole = value.toInteger(kNotWhole);
        if (whole != kNotWhole) {
            writer.integer(whole);
        } else {
            writer.number(value.toDouble());
        }
        break;
    }
    case QJsonValue::String:
        writer.string(value.toString());
        break;
    case QJsonValue::Array:
        writer.beginArray();
        for (const QJsonValue& item : value.toArray()) {
            appendJson(writer, item);
        }
        writer.endArray();
        break;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        writer.beginObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            writer.key(it.key());
            appendJson(writer, it.value());
        }
        writer.endObject();
        break;
    }
    }
}

void writeId(base::json::JsonTextWriter& writer, const RequestId& id)
{
    writer.rawValue(std::string_view(id.json.constData(), static_cast<size_t>(id.json.size())));
}

// The reply to a tool call that answered: the answer pretty-printed as the text content and
// compact as the structured content, in the key order jsonRPCResult() gives.
QByteArray answerReply(AgentLimits::Tool tool, const QList<AgentLimits::Account>& accounts,
                       base::Instant updatedAt, const ToolServerContext& context,
                       const RequestId& id)
{
    const base::Instant now = context.now();
    // The answer is written once, compact, and laid out indented for the text from its text:
    // writing the values a second time cost three times as much. Both go into buffers kept for
    // the next call, whose memory is at hand where fresh memory cost more than the writing.
    thread_local base::json::JsonTextWriter answer(base::json::JsonTextWriter::Layout::Compact, 0);
    thread_local base::json::JsonTextWriter reply(base::json::JsonTextWriter::Layout::Compact, 0);
    answer.forget();
    reply.forget();
    AgentLimits::writeResult(answer, tool, accounts, updatedAt, now, context.sourceLabel);
    const QByteArrayView compact = answer.pending();
    reply.beginObject();
    reply.key("id");
    writeId(reply, id);
    reply.member("jsonrpc", QLatin1StringView("2.0"));
    reply.key("result");
    reply.beginObject();
    reply.key("content");
    reply.beginArray();
    reply.beginObject();
    reply.key("text");
    reply.indentedString(compact);
    reply.member("type", QLatin1StringView("text"));
    reply.endObject();
    reply.endArray();
    reply.member("isError", false);
    reply.key("structuredContent");
    reply.rawValue(std::string_view(compact.data(), static_cast<size_t>(compact.size())));
    reply.endObject();
    reply.endObject();
    // Shares the buffer: once the caller lets the reply go, the next call writes into it again.
    return reply.text();
}

// The accounts of `payload`, kept from the last call while its lists are the same: the payload
// reader hands out the payload it keeps, so every call between two publishes asks for the same
// accounts. The kept lists share their data, which can be neither freed nor changed in place
// while they do, so a list with the same data is the same list, unchanged. Used on one thread.
const QList<AgentLimits::Account>& accountsOf(const widgets::WidgetPayload& payload)
{
    struct Kept {
        QList<widgets::WidgetToolSnapshot> tools;
        QList<QString> enabledToolIDs;
        QList<AgentLimits::Account> accounts;
    };
    const auto same = [](const auto& kept, const auto& list) {
        return kept.size() == list.size() &&
               (list.isEmpty() || kept.constData() == list.constData());
    };
    thread_local std::optional<Kept> kept;
    if (!kept || !same(kept->tools, payload.tools) ||
        !same(kept->enabledToolIDs, payload.enabledToolIDs)) {
        kept = Kept{payload.tools, payload.enabledToolIDs, AgentLimits::accounts(payload)};
    }
    return kept->accounts;
}

QJsonObject toolDescriptor(const QString& name, const QString& title, const QString& description)
{
    const QString providerHelp = QStringLiteral(
        "Optional. A provider (\"claude\", \"codex\", \"cursor\"), an account id "
        "(\"claude:claude-pro\") or an account label (\"CL2\"). Leave out for every account.");
    const QJsonObject schema{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("provider"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                  {QStringLiteral("description"), providerHelp}}}}},
        {QStringLiteral("additionalProperties"), false}};
    const QJsonObject annotations{{QStringLiteral("readOnlyHint"), true},
                                  {QStringLiteral("destructiveHint"), false},
                                  {QStringLiteral("idempotentHint"), true},
                                  {QStringLiteral("openWorldHint"), false}};
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("inputSchema"), schema},
                       {QStringLiteral("annotations"), annotations}};
}

} // namespace

RequestId RequestId::of(const QJsonValue& value, QByteArrayView requestText)
{
    if (value.isDouble()) {
        // The parsed double would round 18446744073709551615 or rewrite 1.2e29; the request's
        // own digits go back instead, once they are known to be the number that was parsed.
        const std::optional<QByteArrayView> raw = rawMember(requestText, QLatin1StringView("id"));
        bool isNumber = false;
        if (raw && raw->toByteArray().toDouble(&isNumber) == value.toDouble() && isNumber) {
            return RequestId{raw->toByteArray()};
        }
    }
    base::json::JsonTextWriter writer;
    appendJson(writer, value);
    return RequestId{writer.take()};
}

ToolServerContext ToolServerContext::standard()
{
    const QString version = QStringLiteral(QUILLMERE_VERSION);
    return ToolServerContext{
        [] {
            return base::Instant::fromSecondsSince1970(
                static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        },
        [reader =
             std::make_shared<ToolServerPayloadReader>(widgets::WidgetStore::payloadFileURL())](
            widgets::WidgetPayload& payload) { return reader->read(payload); },
        QStringLiteral("Quillmere for Linux ") + version, version};
}

int runToolServer()
{
    // Anything Qt or our code would log must not reach the agent's standard error.
    base::silenceLogging();
    // A reader that went away makes write(2) fail instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    serveToolProtocol(STDIN_FILENO, STDOUT_FILENO, ToolServerContext::standard());
    return 0;
}

void serveToolProtocol(int input, int output, const ToolServerContext& context)
{
    ToolServerLineReader reader(input);
    while (const std::optional<ToolServerLineReader::Line> line = reader.next()) {
        const std::optional<QByteArray> reply =
            line->overlong ? parseErrorReply() : handleToolServerLine(line->bytes, context);
        if (reply && !writeToolServerLine(*reply, output)) {
            return;
        }
    }
}

QByteArray parseErrorReply()
{
    return jsonRPCError(kParseError, QStringLiteral("Parse error"), RequestId{});
}

std::optional<QByteArray> handleToolServerLine(const QByteArray& line,
                                               const ToolServerContext& context)
{
    // Invalid UTF-8 becomes U+FFFD before anything else looks at the text.
    const QString text = QString::fromUtf8(line).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QByteArray utf8 = text.toUtf8();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        return parseErrorReply();
    }
    if (!document.isObject()) {
        return jsonRPCError(kInvalidRequest, QStringLiteral("Invalid Request"), RequestId{});
    }
    const QJsonObject request = document.object();
    const bool hasId = request.contains(QLatin1StringView("id"));
    // Whatever the id's type, the caller gets it back to match the reply with its request.
    const RequestId id =
        hasId ? RequestId::of(request.value(QLatin1StringView("id")), utf8) : RequestId{};
    const QJsonValue method = request.value(QLatin1StringView("method"));
    if (!method.isString()) {
        if (hasId) {
            return jsonRPCError(kInvalidRequest, QStringLiteral("Invalid Request"), id);
        }
        return std::nullopt;
    }
    if (!hasId) {
        return std::nullopt; // a notification: nothing to answer, whatever it says
    }
    const QString name = method.toString();
    const bool known =
        name == QLatin1StringView("initialize") || name == QLatin1StringView("ping") ||
        name == QLatin1StringView("tools/list") || name == QLatin1StringView("tools/call");
    if (!known) {
        return jsonRPCError(kMethodNotFound, QStringLiteral("Method not found: ") + name, id);
    }
    // Params that are not an object count as none.
    const QJsonObject params = request.value(QLatin1StringView("params")).toObject();
    if (name == QLatin1StringView("initialize")) {
        return jsonRPCResult(initializeResult(params, context), id);
    }
    if (name == QLatin1StringView("ping")) {
        return jsonRPCResult(QJsonObject{}, id);
    }
    if (name == QLatin1StringView("tools/list")) {
        return jsonRPCResult(QJsonObject{{QStringLiteral("tools"), toolServerToolList()}}, id);
    }
    return toolServerCallReply(params, context, id);
}

QJsonArray toolServerToolList()
{
    return QJsonArray{
        toolDescriptor(QStringLiteral("get_limits"), QStringLiteral("Get limits"),
                       QStringLiteral("Every usage limit Quillmere tracks, per provider and "
                                      "account: percent used and left, the window (5 hours, "
                                      "week, month), when it resets, and the pace against an "
                                      "even spend.")),
        toolDescriptor(QStringLiteral("time_to_reset"), QStringLiteral("Time to reset"),
                       QStringLiteral("When each limit resets, as a time and a countdown, plus "
                                      "the soonest reset across every account.")),
        toolDescriptor(QStringLiteral("get_pace"), QStringLiteral("Get pace"),
                       QStringLiteral("Whether each limit is being spent faster or slower than "
                                      "an even pace to its reset, and, at the pace so far, when "
                                      "it would run out if that is before the reset."))};
}

QByteArray toolServerCallReply(const QJsonObject& params, const ToolServerContext& context,
                               const RequestId& id)
{
    // Members of another type count as absent: a name that is not a text names no tool, and a
    // provider that is not a text selects every account.
    const QJsonValue nameValue = params.value(QLatin1StringView("name"));
    const QString name = nameValue.isString() ? nameValue.toString() : QString();
    const std::optional<AgentLimits::Tool> tool = AgentLimits::toolFromName(name);
    if (!tool) {
        return jsonRPCResult(
            toolResultContent(QStringLiteral("Unknown tool: ") + name +
                              QStringLiteral(". Available: get_limits, time_to_reset, "
                                             "get_pace.")),
            id);
    }
    const QJsonValue providerValue = params.value(QLatin1StringView("arguments"))
                                         .toObject()
                                         .value(QLatin1StringView("provider"));
    const std::optional<QString> provider =
        providerValue.isString() ? std::optional(providerValue.toString()) : std::nullopt;

    widgets::WidgetPayload payload;
    const PayloadRead read = context.readPayload(payload);
    if (read == PayloadRead::notAFile) {
        return jsonRPCResult(toolResultContent(QStringLiteral(
                                 "Quillmere's readings file is not a regular file, so it was not "
                                 "read. Open Quillmere to write it again, then ask again.")),
                             id);
    }
    if (read == PayloadRead::tooLarge) {
        return jsonRPCResult(
            toolResultContent(QStringLiteral("Quillmere's readings file is larger than %1 MB, so "
                                             "it was not read. Open Quillmere to write it again, "
                                             "then ask again.")
                                  .arg(ToolServerPayloadReader::kMaxPayloadBytes >> 20)),
            id);
    }
    if (read != PayloadRead::read || !(payload.updatedAt > base::Instant::distantPast())) {
        return jsonRPCResult(
            toolResultContent(QStringLiteral("Quillmere has no readings yet. Open Quillmere "
                                             "and connect a provider, then ask again.")),
            id);
    }
    const QList<AgentLimits::Account> accounts = accountsOf(payload);
    const QList<AgentLimits::Account> selected = AgentLimits::filter(accounts, provider);
    if (!selected.isEmpty()) {
        return answerReply(*tool, selected, payload.updatedAt, context, id);
    }
    if (!accounts.isEmpty()) {
        QStringList ids;
        for (const AgentLimits::Account& account : accounts) {
            ids.append(account.id);
        }
        return jsonRPCResult(toolResultContent(QStringLiteral("No account matches \"") +
                                               provider.value_or(QString()) +
                                               QStringLiteral("\". Tracked: ") +
                                               ids.join(QStringLiteral(", ")) + QLatin1Char('.')),
                             id);
    }
    return jsonRPCResult(toolResultContent(QStringLiteral(
                             "Quillmere is not tracking any connected provider right now.")),
                         id);
}

QByteArray jsonRPCResult(const QJsonObject& result, const RequestId& id)
{
    base::json::JsonTextWriter writer;
    writer.beginObject();
    writer.key(QLatin1StringView("id"));
    writeId(writer, id);
    writer.member(QLatin1StringView("jsonrpc"), QLatin1StringView("2.0"));
    writer.key(QLatin1StringView("result"));
    appendJson(writer, result);
    writer.endObject();
    return writer.take();
}

QByteArray jsonRPCError(int code, const QString& message, const RequestId& id)
{
    base::json::JsonTextWriter writer;
    writer.beginObject();
    writer.key(QLatin1StringView("error"));
    writer.beginObject();
    writer.member(QLatin1StringView("code"), code);
    writer.member(QLatin1StringView("message"), message);
    writer.endObject();
    writer.key(QLatin1StringView("id"));
    writeId(writer, id);
    writer.member(QLatin1StringView("jsonrpc"), QLatin1StringView("2.0"));
    writer.endObject();
    return writer.take();
}

QJsonObject toolResultContent(const QString& message)
{
    const QJsonObject content{{QStringLiteral("type"), QStringLiteral("text")},
                              {QStringLiteral("text"), message}};
    return QJsonObject{{QStringLiteral("content"), QJsonArray{content}},
                       {QStringLiteral("isError"), true}};
}

QByteArray serializedJSONText(const QJsonObject& object, bool pretty)
{
    base::json::JsonTextWriter writer(pretty ? base::json::JsonTextWriter::Layout::Indented
                                             : base::json::JsonTextWriter::Layout::Compact);
    appendJson(writer, object);
    return writer.take();
}

bool writeToolServerLine(const QByteArray& reply, int fd)
{
    // The reply and its line feed in one call, without copying a large reply to append one.
    char lineFeed = '\n';
    iovec pieces[2] = {{const_cast<char*>(reply.constData()), static_cast<size_t>(reply.size())},
                       {&lineFeed, 1}};
    iovec* piece = pieces;
    int left = 2;
    while (left > 0) {
        const ssize_t written = ::writev(fd, piece, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        // Past what was written: whole pieces first, then into the one it ended in.
        auto done = static_cast<size_t>(written);
        while (left > 0 && done >= piece->iov_len) {
            done -= piece->iov_len;
            ++piece;
            --left;
        }
        if (left > 0) {
            piece->iov_base = static_cast<char*>(piece->iov_base) + done;
            piece->iov_len -= done;
        }
    }
    return true;
}

} // namespace quillmere::agents
