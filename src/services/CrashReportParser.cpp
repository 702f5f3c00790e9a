/*
 * Turns the bytes of one report file into a CrashReport that holds only short, scrubbed text.
 * parse() splits off the header line and uses it to reject foreign files before the body is read,
 * then picks one list of frames and lets small helpers build the fields. Free text from the file
 * passes through scrub() on its way into the report, while the capture time is rebuilt from a
 * parsed instant. A missing body field gives an empty or placeholder value, but a bad header or
 * body gives no report at all.
 */
#include "services/CrashReportParser.h"

#include "base/Characters.h"
#include "base/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>

namespace quillmere::services::CrashReportParser {

namespace {

// Has the type of QJsonArray::size(), since std::min() in parse() needs both arguments of one
// type.
constexpr qsizetype kMaxFrames = 40;
constexpr int kMaxCharacters = 200;

const QString kAppCrashBugType = QStringLiteral("309");

std::optional<QString> text(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // Whole numbers a signed 64-bit integer holds; any other is no integer.
    constexpr double kPastLargest = 9223372036854775808.0; // 2^63
    // Converting a double outside the range of qint64 is undefined, so the range is checked before
    // the cast: 3.0 gives 3, 3.5 gives none, and 2^63 itself is already too large while -2^63
    // still fits.
    if (!std::isfinite(number) || std::trunc(number) != number || number >= kPastLargest ||
        number < -kPastLargest) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

// The decimal text of a JSON number: whole numbers without a fraction.
QString numberText(double number)
{
    // Below 9.0e15 a double holds each whole number exactly, so the cast loses nothing and 6.0
    // reads "6"; other values are written with up to 17 significant digits.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15) {
        return QString::number(static_cast<qint64>(number));
    }
    return QString::number(number, 'g', 17);
}

// Prefers the index in "faultingThread"; when that is missing, not whole or out of range, the
// first thread whose "triggered" is exactly true is taken. A value of 1 does not count as true.
std::optional<QJsonObject> crashedThread(const QJsonObject& body, const QJsonArray& threads)
{
    const std::optional<qint64> faulting = integer(body.value(QStringLiteral("faultingThread")));
    if (faulting && *faulting >= 0 && *faulting < threads.size()) {
        return threads.at(static_cast<qsizetype>(*faulting)).toObject();
    }
    for (const QJsonValue& thread : threads) {
        if (thread.toObject().value(QStringLiteral("triggered")) == QJsonValue(true)) {
            return thread.toObject();
        }
    }
    return std::nullopt;
}

QString kindOf(const QJsonObject& exception)
{
    QString kind = text(exception, QStringLiteral("type")).value_or(QStringLiteral("unknown"));
    if (const std::optional<QString> signal = text(exception, QStringLiteral("signal"))) {
        kind += QStringLiteral(" (") + *signal + u')';
    }
    return scrub(kind);
}

// Joins whichever parts are present, so namespace "SIGNAL", code 6 and indicator "Abort trap: 6"
// give "SIGNAL, Code 6, Abort trap: 6", and a termination with none of them gives an empty text.
QString reasonOf(const QJsonObject& termination)
{
    QStringList parts;
    if (const std::optional<QString> space = text(termination, QStringLiteral("namespace"))) {
        parts.append(*space);
    }
    const QJsonValue code = termination.value(QStringLiteral("code"));
    if (code.isDouble()) {
        parts.append(QStringLiteral("Code ") + numberText(code.toDouble()));
    }
    if (const std::optional<QString> indicator = text(termination, QStringLiteral("indicator"))) {
        parts.append(*indicator);
    }
    return scrub(parts.join(QStringLiteral(", ")));
}

std::optional<QString> binaryOf(const QJsonArray& images, const QString& bundleID)
{
    for (const QJsonValue& image : images) {
        const QJsonObject object = image.toObject();
        if (!object.isEmpty() &&
            text(object, QStringLiteral("CFBundleIdentifier")) == std::optional(bundleID)) {
            // The first image with our identifier settles the result: if it has no uuid, the
            // search ends with none instead of trying later images.
            const std::optional<QString> uuid = text(object, QStringLiteral("uuid"));
            return uuid ? std::optional(scrub(*uuid)) : std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

QString scrub(const QString& text)
{
    static const QRegularExpression macUsers(QStringLiteral(R"(/Users/[^/\s]+)"));
    static const QRegularExpression driveUsers(QStringLiteral(R"([a-z]:\\Users\\[^\\\s]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression homes(QStringLiteral(R"(/home/[^/\s]+)"));
    // Keys, tokens and session ids: long runs of letters and digits mixed.
    static const QRegularExpression tokens(
        QStringLiteral(R"(\b(?=[A-Za-z_]*[0-9])(?=[0-9_]*[A-Za-z])[A-Za-z0-9_]{24,}\b)"));
    QString scrubbed = text;
    scrubbed.replace(u'\n', u' ');
    scrubbed.replace(u'\r', u' ');
    scrubbed.replace(macUsers, QStringLiteral("/Users/~"));
    scrubbed.replace(driveUsers, QStringLiteral("C:\\Users\\~"));
    // A home folder outside /home (root's, a service account's) is named by $HOME.
    const QString home = qEnvironmentVariable("HOME");
    // An empty HOME would insert "~" between all characters and "/" would turn each slash into
    // one, so both are passed over. This runs before the general /home pattern, which would
    // rewrite a deeper home such as /home/staff/user1 to /home/~/user1, where $HOME no longer
    // matches.
    if (home.size() > 1) {
        scrubbed.replace(home, QStringLiteral("~"));
    }
    scrubbed.replace(homes, QStringLiteral("/home/~"));
    // Needs at least 24 characters with both a letter and a digit, so long plain words and numbers
    // stay, and so does a hyphenated UUID, whose longest group has 12.
    scrubbed.replace(tokens, QStringLiteral("<redacted>"));
    // Cut last: a token shortened by an earlier cut could fall below 24 characters and slip past
    // the pattern.
    return base::leftCharacters(scrubbed, kMaxCharacters);
}

std::optional<Header> readHeader(const QByteArray& line)
{
    const std::optional<QJsonObject> json = base::json::parseObject(line);
    if (!json) {
        return std::nullopt;
    }
    Header header;
    const std::pair<const char*, std::optional<QString>*> fields[] = {
        {"bug_type", &header.bug_type},       {"bundleID", &header.bundleID},
        {"app_version", &header.app_version}, {"build_version", &header.build_version},
        {"os_version", &header.os_version},   {"incident_id", &header.incident_id},
    };
    // Unknown keys are ignored, but one known key of the wrong type rejects the whole header.
    for (const auto& [key, field] : fields) {
        const QJsonValue value = json->value(QLatin1StringView(key));
        if (value.isUndefined() || value.isNull()) {
            continue;
        }
        if (!value.isString()) {
            return std::nullopt;
        }
        *field = value.toString();
    }
    return header;
}

QString frameLine(const QJsonObject& frame, const QJsonArray& images)
{
    QString image = QStringLiteral("???");
    const std::optional<qint64> index = integer(frame.value(QStringLiteral("imageIndex")));
    if (index && *index >= 0 && *index < images.size()) {
        image = text(images.at(static_cast<qsizetype>(*index)).toObject(), QStringLiteral("name"))
                    .value_or(image);
    }
    const QJsonValue offsetValue = frame.value(QStringLiteral("imageOffset"));
    const double offsetNumber = offsetValue.isDouble() ? offsetValue.toDouble() : 0.0;
    // A number no unsigned 64-bit offset holds reads as 0, like a missing one.
    constexpr double kPastLargestOffset = 18446744073709551616.0; // 2^64
    // The range is checked first because casting a double that does not fit an unsigned integer is
    // undefined. An offset of 31358 prints as "+0x7a7e"; a fraction is cut off.
    const quint64 offset =
        std::isfinite(offsetNumber) && offsetNumber > 0 && offsetNumber < kPastLargestOffset
            ? static_cast<quint64>(offsetNumber)
            : 0;
    QString line = image + QStringLiteral(" +0x") + QString::number(offset, 16);
    if (const std::optional<QString> symbol = text(frame, QStringLiteral("symbol"))) {
        const std::optional<qint64> location =
            integer(frame.value(QStringLiteral("symbolLocation")));
        line += u' ' + *symbol + QStringLiteral(" + ") + QString::number(location.value_or(0));
    }
    return scrub(line);
}

std::optional<base::Instant> captureDate(const std::optional<QString>& captured)
{
    if (!captured) {
        return std::nullopt;
    }
    static const QRegularExpression fraction(QStringLiteral(R"(\.[0-9]+)"));
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2}) ([+-]\d{4})$)"));
    // The fraction is dropped, not rounded: "2024-05-01 12:34:56.7890 +0200" becomes
    // "2024-05-01T12:34:56+0200" for the ISO reader.
    QString rest = *captured;
    rest.remove(fraction);
    const QRegularExpressionMatch match = pattern.match(rest);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return base::Instant::fromIso8601(match.captured(1) + u'T' + match.captured(2) +
                                      match.captured(3));
}

QString architecture(const std::optional<QString>& cpuType)
{
    if (!cpuType) {
        return QString();
    }
    if (*cpuType == u"ARM-64") {
        return QStringLiteral("arm64");
    }
    if (*cpuType == u"X86-64") {
        return QStringLiteral("x64");
    }
    return scrub(*cpuType);
}

std::optional<Parsed> parse(const QByteArray& bytes, const QString& bundleID)
{
    const qsizetype lineEnd = bytes.indexOf('\n');
    const std::optional<Header> header = readHeader(lineEnd < 0 ? bytes : bytes.left(lineEnd));
    // A header lacking either key also fails here, since an empty optional differs from any value.
    // A file without a line break has no body and is refused even when its header is good.
    if (!header || header->bug_type != kAppCrashBugType || header->bundleID != bundleID ||
        lineEnd < 0) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> body = base::json::parseObject(bytes.mid(lineEnd + 1));
    if (!body) {
        return std::nullopt;
    }
    const QJsonObject exception = body->value(QStringLiteral("exception")).toObject();
    const QJsonObject termination = body->value(QStringLiteral("termination")).toObject();
    const QJsonArray images =
        base::json::objectArray(body->value(QStringLiteral("usedImages"))).value_or(QJsonArray());
    const QJsonArray threads =
        base::json::objectArray(body->value(QStringLiteral("threads"))).value_or(QJsonArray());

    QJsonArray frames;
    // The exception's own backtrace wins over the crashed thread; with neither, the report is
    // built without frames.
    if (const std::optional<QJsonArray> backtrace =
            base::json::objectArray(body->value(QStringLiteral("lastExceptionBacktrace")))) {
        frames = *backtrace;
    } else if (const std::optional<QJsonObject> thread = crashedThread(*body, threads)) {
        frames =
            base::json::objectArray(thread->value(QStringLiteral("frames"))).value_or(QJsonArray());
    }

    Parsed parsed;
    parsed.identifier =
        header->incident_id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Left empty when unreadable; the uploader then dates the crash by the file's modification
    // time, while the report's own crashedAt stays "".
    parsed.crashedAt = captureDate(text(*body, QStringLiteral("captureTime")));
    CrashReport& report = parsed.report;
    report.version = scrub(header->app_version.value_or(QString()));
    report.build = scrub(header->build_version.value_or(QString()));
    report.os = scrub(header->os_version.value_or(QString()));
    report.arch = architecture(text(*body, QStringLiteral("cpuType")));
    report.crashedAt = parsed.crashedAt ? parsed.crashedAt->toIso8601() : QString();
    report.kind = kindOf(exception);
    report.reason = reasonOf(termination);
    for (qsizetype i = 0; i < std::min(frames.size(), kMaxFrames); ++i) {
        report.frames.append(frameLine(frames.at(i).toObject(), images));
    }
    report.binary = binaryOf(images, bundleID);
    return parsed;
}

} // namespace quillmere::services::CrashReportParser
