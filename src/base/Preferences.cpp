#include "base/Preferences.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Logging.h"
#include "base/Paths.h"
#include "base/StorageNotice.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>

#include <cerrno>
#include <cmath>

namespace quillmere::base {

namespace {

constexpr QLatin1StringView kType{"type"};
constexpr QLatin1StringView kValue{"value"};
constexpr QLatin1StringView kBool{"bool"};
constexpr QLatin1StringView kInteger{"integer"};
constexpr QLatin1StringView kDouble{"double"};
constexpr QLatin1StringView kString{"string"};
constexpr QLatin1StringView kData{"data"};
constexpr QLatin1StringView kDate{"date"};
constexpr QLatin1StringView kArray{"array"};
constexpr QLatin1StringView kDictionary{"dictionary"};
constexpr qint64 kMaxFileBytes = 16 << 20;

enum class FileState { Missing, Read, Corrupt };

struct FileContents {
    FileState state = FileState::Missing;
    QByteArray bytes;
    QJsonObject entries;
};

// The members of a damaged JSON object text that still parse one by one: the text is cut into
// top-level members at commas outside strings and brackets, and each is parsed alone. A line
// break ends a string (JSON text cannot hold a raw one), so a lost quote costs one line only.
QJsonObject salvageObjectMembers(QByteArrayView bytes)
{
    QJsonObject members;
    const qsizetype opening = bytes.indexOf('{');
    if (opening < 0) {
        return members;
    }
    const auto take = [&members, bytes](qsizetype from, qsizetype to) {
        const QByteArray single = '{' + bytes.sliced(from, to - from).toByteArray() + '}';
        if (const std::optional<QJsonObject> member = json::parseObject(single)) {
            for (auto it = member->constBegin(); it != member->constEnd(); ++it) {
                members.insert(it.key(), it.value());
            }
        }
    };
    qsizetype start = opening + 1;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = start; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            inString = false;
            escaped = false;
        } else if (escaped) {
            escaped = false;
        } else if (inString) {
            escaped = c == '\\';
            inString = c != '"';
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == '}' || c == ']')) {
            // At the top level: the end of a member (a stray closing bracket counts as one).
            take(start, i);
            start = i + 1;
        }
    }
    take(start, bytes.size());
    return members;
}

FileContents readStore(const QString& path)
{
    if (!QFile::exists(path)) {
        return {};
    }
    QString error;
    const std::optional<QByteArray> bytes = readFile(path, kMaxFileBytes, &error);
    if (!bytes) {
        qCWarning(lcBase).noquote() << "Preferences unreadable:" << error;
        return {FileState::Corrupt, {}, {}};
    }
    const std::optional<QJsonObject> entries = json::parseObject(*bytes, &error);
    if (!entries) {
        // Take over every setting that still reads; the file itself is kept aside on saving.
        const QJsonObject salvaged = salvageObjectMembers(*bytes);
        qCWarning(lcBase).noquote()
            << "Preferences file" << path << "is corrupt:" << error
            << QStringLiteral("(%1 settings still read)").arg(salvaged.size());
        return {FileState::Corrupt, *bytes, salvaged};
    }
    return {FileState::Read, *bytes, *entries};
}

// Keeps the unreadable file at `path` for the user to recover by hand, with the copies of
// earlier corruptions. Until it is kept nothing may replace it, so a failure is a failed save
// of the file: noted for the copy's cause, and said once per cause. False when not kept.
bool keepCorruptFileAside(const QString& path)
{
    StorageNotice& notice = StorageNotice::shared();
    const StorageNotice::Attempt kept = notice.attempt(path, [&path, &notice] {
        Status status = keepAside(path, u".corrupt");
        if (!status) {
            notice.noteWrite(path, errno != 0 ? errno : EIO);
        }
        return status;
    });
    if (!kept.status && kept.isNewFailure) {
        qCWarning(lcBase).noquote()
            << "Corrupt preferences file not kept aside, so not saving:" << kept.status.message();
    }
    return kept.status.isOk();
}

} // namespace

Preferences::Preferences(QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    // The folder must exist for changes made by other processes to be seen.
    if (const Status status = ensureFolder(QFileInfo(m_filePath).absolutePath()); !status) {
        qCWarning(lcBase).noquote() << "Preferences folder unavailable:" << status.message();
    }
    const FileContents contents = readStore(m_filePath);
    m_entries = contents.entries;
    m_lastBytes = contents.bytes;
    m_corrupt = contents.state == FileState::Corrupt;
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &Preferences::reloadFromDisk);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &Preferences::reloadFromDisk);
    watch();
}

Preferences& Preferences::shared()
{
    static Preferences* const preferences = [] {
        Q_ASSERT(QCoreApplication::instance() != nullptr);
        return new Preferences(paths::configFolder() + QStringLiteral("/preferences.json"),
                               QCoreApplication::instance());
    }();
    return *preferences;
}

std::optional<bool> Preferences::boolValue(const QString& key) const
{
    const QJsonValue value = storedValue(key, kBool);
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

std::optional<qint64> Preferences::integer(const QString& key) const
{
    // A fraction written by hand is not an integer; a text is not a number here.
    const QJsonValue value = storedValue(key, kInteger);
    return value.isDouble() ? json::looseInteger(value) : std::nullopt;
}

std::optional<double> Preferences::doubleValue(const QString& key) const
{
    // A number is a number: an integer reads as a double too.
    QJsonValue value = storedValue(key, kDouble);
    if (value.isUndefined()) {
        value = storedValue(key, kInteger);
    }
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return value.toDouble();
}

std::optional<QString> Preferences::string(const QString& key) const
{
    const QJsonValue value = storedValue(key, kString);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<QByteArray> Preferences::data(const QString& key) const
{
    const QJsonValue value = storedValue(key, kData);
    if (!value.isString()) {
        return std::nullopt;
    }
    QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(decoded.decoded);
}

std::optional<Instant> Preferences::date(const QString& key) const
{
    const QJsonValue value = storedValue(key, kDate);
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return Instant::fromSecondsSince1970(value.toDouble());
}

std::optional<QJsonArray> Preferences::array(const QString& key) const
{
    const QJsonValue value = storedValue(key, kArray);
    return value.isArray() ? std::optional<QJsonArray>(value.toArray()) : std::nullopt;
}

std::optional<QJsonObject> Preferences::dictionary(const QString& key) const
{
    const QJsonValue value = storedValue(key, kDictionary);
    return value.isObject() ? std::optional<QJsonObject>(value.toObject()) : std::nullopt;
}

bool Preferences::contains(const QString& key) const
{
    return m_entries.contains(key);
}

QStringList Preferences::keys() const
{
    return m_entries.keys();
}

void Preferences::setBool(const QString& key, bool value)
{
    store(key, kBool, value);
}

void Preferences::setInteger(const QString& key, qint64 value)
{
    store(key, kInteger, value);
}

void Preferences::setDouble(const QString& key, double value)
{
    if (!std::isfinite(value)) {
        qCWarning(lcBase) << "Refused a non-finite number for preference" << key;
        return;
    }
    store(key, kDouble, value);
}

void Preferences::setString(const QString& key, const QString& value)
{
    store(key, kString, value);
}

void Preferences::setData(const QString& key, const QByteArray& value)
{
    store(key, kData, QString::fromLatin1(value.toBase64()));
}

void Preferences::setDate(const QString& key, Instant value)
{
    if (!value.isFinite()) {
        qCWarning(lcBase) << "Refused an unbounded date for preference" << key;
        return;
    }
    store(key, kDate, value.secondsSince1970);
}

void Preferences::setArray(const QString& key, const QJsonArray& value)
{
    store(key, kArray, value);
}

void Preferences::setDictionary(const QString& key, const QJsonObject& value)
{
    store(key, kDictionary, value);
}

void Preferences::remove(const QString& key)
{
    if (!m_entries.contains(key)) {
        return;
    }
    m_entries.remove(key);
    save();
    Q_EMIT changed(key);
}

QJsonValue Preferences::storedValue(const QString& key, QLatin1StringView type) const
{
    const QJsonObject entry = m_entries.value(key).toObject();
    if (entry.value(kType).toString() != type) {
        return QJsonValue(QJsonValue::Undefined);
    }
    return entry.value(kValue);
}

void Preferences::store(const QString& key, QLatin1StringView type, const QJsonValue& value)
{
    const QJsonObject entry{{kType, type}, {kValue, value}};
    if (m_entries.value(key) == entry) {
        return;
    }
    m_entries.insert(key, entry);
    save();
    Q_EMIT changed(key);
}

void Preferences::save()
{
    if (m_corrupt) {
        if (QFile::exists(m_filePath) && !keepCorruptFileAside(m_filePath)) {
            return;
        }
        m_corrupt = false;
    }
    const QByteArray bytes = QJsonDocument(m_entries).toJson(QJsonDocument::Indented);
    const StorageNotice::Attempt written = StorageNotice::shared().attempt(
        m_filePath, [this, &bytes] { return writeFileAtomically(m_filePath, bytes); });
    if (!written.status) {
        // The value stays in memory for this run; the next change tries again.
        if (written.isNewFailure) {
            qCWarning(lcBase).noquote() << "Preferences not saved:" << written.status.message();
        }
        return;
    }
    m_lastBytes = bytes;
    watch();
}

void Preferences::reloadFromDisk()
{
    watch();
    const FileContents contents = readStore(m_filePath);
    if (contents.bytes == m_lastBytes && contents.state != FileState::Missing) {
        return; // our own write, or nothing new
    }
    if (contents.state == FileState::Corrupt) {
        // Keep what we know; the next write puts the bad file aside rather than losing values.
        m_corrupt = true;
        m_lastBytes = contents.bytes;
        return;
    }
    if (contents.state == FileState::Missing && m_lastBytes.isEmpty()) {
        return;
    }
    const QJsonObject before = m_entries;
    m_entries = contents.entries;
    m_lastBytes = contents.bytes;
    m_corrupt = false;
    announceDifferences(before);
}

void Preferences::watch()
{
    // inotify drops the watch on a file that is renamed over; the folder's watch tells us when
    // a new file appears.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir()) {
        m_watcher.addPath(folder);
    }
    if (!m_watcher.files().contains(m_filePath) && QFileInfo::exists(m_filePath)) {
        m_watcher.addPath(m_filePath);
    }
}

void Preferences::announceDifferences(const QJsonObject& before)
{
    QStringList keys = before.keys() + m_entries.keys();
    keys.removeDuplicates();
    keys.sort();
    for (const QString& key : keys) {
        if (before.value(key) != m_entries.value(key)) {
            Q_EMIT changed(key);
        }
    }
}

} // namespace quillmere::base
