/*
 * Turns the JSON that a session leaves on disk into values a caller can judge, keeping no state
 * between calls. Bytes of a status file go through Descriptor::parse(), which demands a usable pid
 * and session id and lets the other fields be absent. A transcript is handled in steps:
 * transcriptURL() locates it from a cwd and a session id, readTail() loads its end,
 * lastConversationRecord() picks one record from that text and turnVerdict() classifies the
 * record. Unusable input gives std::nullopt rather than an error, and turnVerdict() accepts that
 * as its argument.
 */
#include "agents/ClaudeAgentActivity.h"

#include "base/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>

namespace quillmere::agents {

namespace {

using Descriptor = ClaudeAgentActivity::SessionDescriptor;

const QString kType = QStringLiteral("type");
const QString kIsSidechain = QStringLiteral("isSidechain");

// A decimal text as Swift's Int32(text) takes it: an optional sign, then digits only.
std::optional<qint32> claudeActivityPidFromText(const QString& text)
{
    QByteArray digits = text.toUtf8();
    // std::from_chars takes a minus sign but no plus, so one plus is removed first. "+42" gives
    // 42; without the inner check "+-42" would pass as -42.
    if (digits.startsWith('+')) {
        digits.remove(0, 1);
        if (digits.startsWith('-')) {
            return std::nullopt;
        }
    }
    qint32 value = 0;
    const char* end = digits.constData() + digits.size();
    const auto [last, error] = std::from_chars(digits.constData(), end, value);
    // The whole text must be used up and fit: "42 " stops before the space and "2147483648"
    // overflows, so both are refused. A negative number passes here and is left to the caller.
    if (digits.isEmpty() || error != std::errc() || last != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<qint32> claudeActivityPid(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The range is tested before the cast, because casting a double that does not fit is
        // undefined behaviour. 1234.0 gives 1234, 12.5 is refused.
        if (std::trunc(number) != number || number < std::numeric_limits<qint32>::min() ||
            number > std::numeric_limits<qint32>::max()) {
            return std::nullopt;
        }
        return static_cast<qint32>(number);
    }
    if (value.isString()) {
        return claudeActivityPidFromText(value.toString());
    }
    return std::nullopt;
}

// A missing key, a null and a value of another type all give std::nullopt; an empty text is still
// a value.
std::optional<QString> claudeActivityText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<double> claudeActivityNumber(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

// A file name that stays inside its folder: not empty, no separator, not "." or "..".
bool isPlainFileName(const QString& name)
{
    // QChar() is the null character, at which a C path string would end early.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar()) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

std::optional<Descriptor> Descriptor::parse(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const std::optional<qint32> pid = claudeActivityPid(object.value(QStringLiteral("pid")));
    // Zero and negative ids are refused because kill() takes them as process groups, not as one
    // process.
    if (!pid || *pid <= 0) {
        return std::nullopt;
    }
    const std::optional<QString> sessionId =
        claudeActivityText(object, QStringLiteral("sessionId"));
    if (!sessionId || sessionId->isEmpty()) {
        return std::nullopt;
    }
    Descriptor descriptor;
    descriptor.pid = *pid;
    descriptor.sessionId = *sessionId;
    descriptor.cwd = claudeActivityText(object, QStringLiteral("cwd")).value_or(QString());
    descriptor.name = claudeActivityText(object, QStringLiteral("name"));
    descriptor.startedAt = claudeActivityNumber(object, QStringLiteral("startedAt"));
    descriptor.status = claudeActivityText(object, QStringLiteral("status"));
    descriptor.waitingFor = claudeActivityText(object, QStringLiteral("waitingFor"));
    descriptor.statusUpdatedAt = claudeActivityNumber(object, QStringLiteral("statusUpdatedAt"));
    return descriptor;
}

// Works unit by unit, so the length stays the same: "/w/my.app" becomes "-w-my-app", and a
// character stored as a surrogate pair becomes two dashes. It cannot be reversed, as "/a.b" and
// "/a/b" both give "-a-b".
QString ClaudeAgentActivity::encodedProjectFolderName(const QString& cwd)
{
    QString name = cwd;
    for (QChar& unit : name) {
        const char16_t c = unit.unicode();
        const bool kept =
            (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        if (!kept) {
            unit = QLatin1Char('-');
        }
    }
    return name;
}

std::optional<QString> ClaudeAgentActivity::transcriptURL(const QString& configDir,
                                                          const QString& cwd,
                                                          const QString& sessionId)
{
    // The session id comes from a file other programs may write: it must not climb out of the
    // project folder.
    if (cwd.isEmpty() || !isPlainFileName(sessionId) || sessionId.contains(QLatin1String(".."))) {
        return std::nullopt;
    }
    const QString projects = QDir::cleanPath(configDir + QLatin1String("/projects"));
    const QString fileName = sessionId + QLatin1String(".jsonl");
    QString plainName = cwd;
    plainName.replace(QLatin1Char('/'), QLatin1Char('-'));
    // For "/w/my.app" this tries "-w-my-app", then "-w-my.app". The check is needed for the second
    // form: a cwd of ".." encodes to "--", but its plain form stays ".." and would leave the
    // projects folder.
    for (const QString& folder : {encodedProjectFolderName(cwd), plainName}) {
        if (!isPlainFileName(folder)) {
            continue;
        }
        const QString path = projects + QLatin1Char('/') + folder + QLatin1Char('/') + fileName;
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<QString> ClaudeAgentActivity::readTail(const QString& path, qint64 maxBytes)
{
    QFile file;
    if (!base::openRegularFile(file, path, base::Links::follow)) {
        return std::nullopt;
    }
    const qint64 length = file.size();
    // With 100000 bytes and a maximum of 65536, reading starts at 34464. That can fall inside a
    // line or a multi-byte character; lastConversationRecord() skips a first line that no longer
    // parses.
    const qint64 start = maxBytes < length ? length - maxBytes : 0;
    if (!file.seek(start)) {
        return std::nullopt;
    }
    // Reads to the current end, so a file that grew after size() was taken can yield more than
    // maxBytes.
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

std::optional<QJsonObject> ClaudeAgentActivity::lastConversationRecord(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::optional<QJsonObject> sidechain;
    // Walks from the newest line back, so the first main-conversation record found is the answer
    // and older lines are not parsed. Lines that are cut off, half written or of another type are
    // passed over.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            continue;
        }
        const QJsonObject record = document.object();
        const QString type = record.value(kType).toString();
        if (type != QLatin1String("assistant") && type != QLatin1String("user")) {
            continue;
        }
        const QJsonValue isSidechain = record.value(kIsSidechain);
        if (!isSidechain.isBool() || !isSidechain.toBool()) {
            return record;
        }
        // Going backwards, the first side record met is the newest, so later finds must not
        // replace it.
        if (!sidechain) {
            sidechain = record;
        }
    }
    return sidechain;
}

// Leans towards open: a user record awaits an answer, and an assistant record counts as ended only
// for a listed stop reason. A stop_reason of "tool_use", a null one or a missing message therefore
// all give open.
ClaudeAgentActivity::TurnVerdict
ClaudeAgentActivity::turnVerdict(const std::optional<QJsonObject>& record)
{
    if (!record || record->isEmpty()) {
        return TurnVerdict::none;
    }
    const QString type = record->value(kType).toString(); // empty when not a text
    if (type != QLatin1String("assistant") && type != QLatin1String("user")) {
        return TurnVerdict::none;
    }
    if (type == QLatin1String("user")) {
        return TurnVerdict::open;
    }
    const QJsonValue message = record->value(QStringLiteral("message"));
    const QJsonValue stopReason = message.toObject().value(QStringLiteral("stop_reason"));
    if (!message.isObject() || !stopReason.isString()) {
        return TurnVerdict::open;
    }
    const QString reason = stopReason.toString();
    for (const char* terminal : {"end_turn", "stop_sequence", "max_tokens", "refusal"}) {
        if (reason == QLatin1String(terminal)) {
            return TurnVerdict::ended;
        }
    }
    return TurnVerdict::open;
}

} // namespace quillmere::agents
