/*
 * Maps a cache name to one JSON file in the support folder and reads, writes or deletes it there.
 * Reads and writes of a key's refresh time use the same helpers under a suffixed name, so that
 * time lives in its own file and can be absent while the file named after the key exists.
 */
#include "core/UsageCacheFiles.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace quillmere::core::cache {
namespace {

// 4 MiB, the size limit handed to each cache read.
constexpr qint64 kMaxCacheBytes = 4 << 20;

QString lastRefreshName(const QString& key)
{
    return key + QStringLiteral("-lastRefresh");
}

} // namespace

QString applicationSupportDirectory()
{
    return base::paths::supportFolder();
}

QString cacheFilePath(const QString& name)
{
    return applicationSupportDirectory() + QStringLiteral("/cache-") + name +
           QStringLiteral(".json");
}

void writeCacheFile(const QJsonValue& value, const QString& name)
{
    // A cache that cannot be written stays stale, and says nothing: the next reading tries again.
    (void)base::writeFileAtomically(cacheFilePath(name), base::json::compact(value));
}

void writeLastRefresh(const QString& key, base::Instant now)
{
    writeCacheFile(QJsonValue(now.secondsSince1970), lastRefreshName(key));
}

void removeCacheFile(const QString& name)
{
    // Only the file of exactly this name goes; a key's refresh time stays unless its suffixed name
    // is passed.
    QFile::remove(cacheFilePath(name));
}

std::optional<QByteArray> readCacheFile(const QString& name)
{
    return base::readFile(cacheFilePath(name), kMaxCacheBytes);
}

std::optional<base::Instant> readLastRefresh(const QString& key)
{
    const std::optional<QByteArray> bytes = readCacheFile(lastRefreshName(key));
    if (!bytes) {
        return std::nullopt;
    }
    QJsonParseError error;
    // A bare number is a valid JSON text; QJsonDocument does not take one, so wrap it.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + *bytes + QByteArray("]"), &error);
    // The wrapping makes the size check necessary: an empty file becomes "[]" and "1,2" becomes
    // "[1,2]", both valid arrays that do not hold one number.
    if (error.error != QJsonParseError::NoError || !document.isArray() ||
        document.array().size() != 1 || !document.array().first().isDouble()) {
        return std::nullopt;
    }
    return base::Instant::fromSecondsSince1970(document.array().first().toDouble());
}

} // namespace quillmere::core::cache
