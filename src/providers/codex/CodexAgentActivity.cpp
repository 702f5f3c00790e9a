/*
 * Turns the JSON lines of a rollout file into typed facts: which session it belongs to and whether
 * its latest turn is still running. Both line parsers go through codexPayloadOf, which checks the
 * outer "type" and hands back the payload object. turnState applies the event parser to a block of
 * bytes from its end backwards, while readSessionMeta cuts the first non-empty line from the start
 * of a file and gives it to the header parser. Nothing is kept between calls; input that does not
 * fit ends as nullopt or Unknown.
 */
#include "providers/codex/CodexAgentActivity.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/LinesNewestFirst.h"

#include <QFile>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <algorithm>

namespace quillmere::providers::codex::CodexAgentActivity {

namespace {

constexpr qint64 kCodexHeadChunk = 65536;
constexpr qint64 kCodexHeadLimit = 1 << 20;

// The object of a line whose "type" is `type` and whose "payload" is an object.
std::optional<QJsonObject> codexPayloadOf(QByteArrayView line, QLatin1StringView type)
{
    QByteArray trimmed = line.toByteArray().trimmed();
    // White space beyond ASCII (a no-break space, a line separator) is dropped as well.
    if (!trimmed.isEmpty() && (static_cast<uchar>(trimmed.front()) >= 0x80 ||
                               static_cast<uchar>(trimmed.back()) >= 0x80)) {
        // QByteArray::trimmed knows only ASCII white space, so the costlier trip through UTF-16 is
        // made just for lines that start or end with a non-ASCII byte.
        trimmed = QString::fromUtf8(trimmed).trimmed().toUtf8();
    }
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> object = base::json::parseObject(trimmed);
    // A missing "type" reads as an undefined value, which equals no string, so such a line is
    // refused here too.
    if (!object || object->value(QLatin1StringView("type")) != QJsonValue(QString(type))) {
        return std::nullopt;
    }
    const QJsonValue payload = object->value(QLatin1StringView("payload"));
    return payload.isObject() ? std::optional<QJsonObject>(payload.toObject()) : std::nullopt;
}

} // namespace

std::optional<SessionDescriptor> parseSessionMeta(QByteArrayView line)
{
    const std::optional<QJsonObject> payload =
        codexPayloadOf(line, QLatin1StringView("session_meta"));
    if (!payload) {
        return std::nullopt;
    }
    const QJsonValue cwd = payload->value(QLatin1StringView("cwd"));
    if (!cwd.isString()) {
        return std::nullopt;
    }
    SessionDescriptor descriptor;
    descriptor.cwd = cwd.toString();
    const QJsonValue sessionId = payload->value(QLatin1StringView("session_id"));
    const QJsonValue id = payload->value(QLatin1StringView("id"));
    // "session_id" wins when both are text; a number in either field counts as missing.
    if (sessionId.isString()) {
        descriptor.sessionId = sessionId.toString();
    } else if (id.isString()) {
        descriptor.sessionId = id.toString();
    } else {
        // Two parses of such a header compare unequal. The monitor keeps the identifier steady by
        // caching the descriptor per file.
        descriptor.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    const QJsonValue timestamp = payload->value(QLatin1StringView("timestamp"));
    if (timestamp.isString()) {
        descriptor.startedAt = base::Instant::fromIso8601(timestamp.toString());
    }
    const QJsonValue source = payload->value(QLatin1StringView("source"));
    if (source.isString()) {
        descriptor.source = source.toString();
    } else if (source.isObject()) {
        // An object is reduced to its alphabetically first key: {"subagent": {...}} gives
        // "subagent". An empty object leaves the source unset.
        QStringList keys = source.toObject().keys();
        std::sort(keys.begin(), keys.end());
        if (!keys.isEmpty()) {
            descriptor.source = keys.first();
        }
    }
    return descriptor;
}

std::optional<QString> parseEventRecord(QByteArrayView line)
{
    const std::optional<QJsonObject> payload = codexPayloadOf(line, QLatin1StringView("event_msg"));
    if (!payload) {
        return std::nullopt;
    }
    const QJsonValue type = payload->value(QLatin1StringView("type"));
    return type.isString() ? std::optional<QString>(type.toString()) : std::nullopt;
}

TurnState turnState(QByteArrayView tail)
{
    TurnState state = TurnState::Unknown;
    // Returning true moves on to the next older line, false ends the walk. With task_started,
    // task_complete, task_started in file order, the last one is met first and gives Working.
    base::forEachLineNewestFirst(tail, [&state](QByteArrayView line) {
        // Only event lines can decide; the rest are skipped without parsing.
        if (!line.contains("event_msg")) {
            return true;
        }
        const std::optional<QString> type = parseEventRecord(line);
        // The text may also occur inside another record, or in a line cut off at the start of the
        // tail; neither decides anything.
        if (!type) {
            return true;
        }
        if (*type == QLatin1StringView("task_started")) {
            state = TurnState::Working;
            return false;
        }
        if (*type == QLatin1StringView("task_complete") ||
            *type == QLatin1StringView("turn_aborted")) {
            state = TurnState::Idle;
            return false;
        }
        return true;
    });
    return state;
}

std::optional<SessionDescriptor> readSessionMeta(const QString& file)
{
    QFile input;
    if (!base::openRegularFile(input, file, base::Links::follow)) {
        return std::nullopt;
    }
    QByteArray head;
    while (head.size() < kCodexHeadLimit) {
        const QByteArray chunk = input.read(kCodexHeadChunk);
        if (chunk.isEmpty()) {
            break;
        }
        head.append(chunk);
        // The first non-empty line is complete once a line feed follows its start.
        qsizetype start = 0;
        // For "\n\n{..." the start is 2, so the line feeds of leading blank lines are not taken
        // for the end of the header.
        while (start < head.size() && head.at(start) == '\n') {
            ++start;
        }
        if (head.indexOf('\n', start) >= 0) {
            break;
        }
    }
    // The header may lack a closing line feed at the end of the file or at the limit. It is parsed
    // as it stands, and one cut by the limit fails as JSON.
    const QList<QByteArray> pieces = head.split('\n');
    for (const QByteArray& piece : pieces) {
        if (!piece.isEmpty()) {
            // A stray invalid byte becomes U+FFFD rather than making the JSON unreadable, which
            // would lose the whole session for one byte.
            return parseSessionMeta(QString::fromUtf8(piece).toUtf8());
        }
    }
    return std::nullopt;
}

} // namespace quillmere::providers::codex::CodexAgentActivity
