#pragma once

#include "base/Instant.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace quillmere::core {

// Small "cache-<name>.json" files that let a restarted program show every tool's last reading
// at once. They live directly in the support folder. Every writer and remover swallows file
// errors: a cache that cannot be written simply stays stale or absent. Any thread.
namespace cache {

// The folder the cache files live in; not created here.
QString applicationSupportDirectory();
// Full path of "cache-" + name + ".json".
QString cacheFilePath(const QString& name);

// Writes `value` (already in its cached JSON form) to "cache-" + name + ".json" atomically,
// creating the folder first.
void writeCacheFile(const QJsonValue& value, const QString& name);
// Writes `now` as one bare JSON number of seconds since 1970 to "cache-" + key +
// "-lastRefresh.json".
void writeLastRefresh(const QString& key, base::Instant now);
// Deletes "cache-" + name + ".json"; a missing file is fine.
void removeCacheFile(const QString& name);

// The bytes of "cache-" + name + ".json"; nullopt when missing or unreadable.
std::optional<QByteArray> readCacheFile(const QString& name);
// The time in "cache-" + key + "-lastRefresh.json"; nullopt when missing or not one number.
std::optional<base::Instant> readLastRefresh(const QString& key);

} // namespace cache
} // namespace quillmere::core
