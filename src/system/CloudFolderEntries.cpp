/*
 * Translates between keys and file names, and turns what stands in the sync folder into entries. A
 * listing gives the files newest first, each name is decoded back to its key, and the file is then
 * read into a value or a reason why it can't be. The folder's identity is taken separately, so
 * that a caller can compare it with an earlier one.
 */
#include "system/CloudFolderEntries.h"

#include "base/Files.h"
#include "base/Json.h"
#include "system/CloudKeyValueStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <sys/stat.h>

#include <algorithm>

namespace quillmere::system::cloudfolder {

namespace {

constexpr QLatin1StringView kSuffix{".json"};
// The URL alphabet has no "/", which a file name could not hold.
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

bool isValidKey(const QString& key)
{
    // Counted in UTF-8 bytes, not QString's UTF-16 units: "é" is 2.
    const qsizetype bytes = key.toUtf8().size();
    return bytes > 0 && bytes <= CloudKeyValueStore::kMaximumKeyBytes;
}

QString fileNameForKey(const QString& key)
{
    return QString::fromLatin1(key.toUtf8().toBase64(kBase64Url)) + kSuffix;
}

std::optional<QString> keyForFileName(const QString& name)
{
    if (!name.endsWith(kSuffix) || name.size() == kSuffix.size()) {
        return std::nullopt;
    }
    const QByteArray stem = name.chopped(kSuffix.size()).toLatin1();
    const auto decoded =
        QByteArray::fromBase64Encoding(stem, kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const QString key = QString::fromUtf8(*decoded);
    // Encoding again must give the very same name, so no two files stand for one key. "YQ.json" is
    // "a"; "YR.json", which differs only in spare bits, is refused, as are bytes that aren't valid
    // UTF-8.
    if (key.toUtf8() != *decoded || !isValidKey(key) || fileNameForKey(key) != name) {
        return std::nullopt;
    }
    return key;
}

Entry readEntry(const QString& path, qint64 maximumFileBytes)
{
    const QFileInfo info(path);
    // exists() follows links, so a link to nothing needs the second test or it would pass for a
    // missing entry.
    if (!info.exists() && !info.isSymLink()) {
        return {};
    }
    QString error;
    // Whoever writes the folder must not choose which of the user's files is read through a link.
    // The open refuses a link and the descriptor's own status a FIFO or a device, so nothing
    // swapped in after a check is read instead.
    const std::optional<QByteArray> bytes =
        base::readFile(path, maximumFileBytes, &error, base::Links::refuse);
    const std::optional<QJsonObject> json =
        bytes ? base::json::parseObject(*bytes, &error) : std::nullopt;
    std::optional<CloudValue> value = json ? cloudValueFromJson(*json) : std::nullopt;
    if (!value) {
        return Entry{Entry::State::Unreadable,
                     {},
                     error.isEmpty() ? QStringLiteral("It holds no stored value.") : error};
    }
    return Entry{Entry::State::Present, std::move(*value), {}};
}

std::optional<FolderIdentity> folderIdentity(const QString& folder)
{
    struct stat info {};
    // stat follows links, so a link to a folder has the identity of its target.
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    const QDateTime born = QFileInfo(folder).birthTime();
    return FolderIdentity{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
                          born.isValid() ? born.toMSecsSinceEpoch() : 0};
}

QFileInfoList newestFirst(const QString& folder)
{
    QFileInfoList files = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // Files of the same time stay in name order, so the listing doesn't shuffle them between
    // looks.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    return files;
}

} // namespace quillmere::system::cloudfolder
