#pragma once

// The parts of OpenCodeStorageService that its readers share: the caches they keep between
// reads and the number rules both apply. Only the service's own files include this.
#include "base/Instant.h"
#include "providers/opencode/OpenCodeFolderStamp.h"
#include "providers/opencode/OpenCodeHosts.h"
#include "providers/opencode/OpenCodeStorageService.h"
#include "providers/opencode/OpenCodeV2SignIn.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cmath>
#include <ctime>
#include <optional>
#include <utility>

namespace quillmere::providers::opencode {

// What the readers keep between reads: per database its last good records and sign-in, per
// legacy session folder its parsed messages. Touched only on the service's worker.
struct OpenCodeStorageService::Caches {
    struct DBCacheEntry {
        base::Instant mtime;
        qint64 size = 0;
        QList<UsageRecord> records;
        std::optional<OpenCodeV2SignIn> signIn;
        int unread = 0; // reads in a row that missed their records or sign-in
    };
    struct JSONCacheEntry {
        base::Instant mtime;
        qint64 entryCount = 0;
        QList<UsageRecord> records;
        // The folder as it was just before the listing that counted entryCount, when that look
        // can vouch for it: while the folder still looks so, the count stands unlisted.
        std::optional<OpenCodeFolderStamp> listed;
        quint64 seenInWalk = 0; // the walk that last found the folder
    };

    explicit Caches(OpenCodeHosts openCodeHosts)
        : hosts(std::move(openCodeHosts))
    {
    }

    // The database's records: from the cache while its stamp holds (OpenCodeDatabaseReader.cpp).
    QList<UsageRecord> databaseRecords(const QString& path);
    // The sign-in last read from the database; `unreadable` when none was.
    std::optional<OpenCodeV2SignIn> signInOf(const QString& path) const;
    // Each session folder's records, settled folders from the cache (OpenCodeMessageFiles.cpp).
    QList<QList<UsageRecord>> legacyMessageRecords(const QStringList& folders, base::Instant now);

    const OpenCodeHosts hosts;
    QHash<QString, DBCacheEntry> dbCache;
    std::optional<OpenCodeV2SignIn> v2SignIn;
    QHash<QString, JSONCacheEntry> jsonCache;
    quint64 walks = 0; // legacy walks so far
};

namespace store {

inline base::Instant instantOf(const timespec& time)
{
    return base::Instant::fromSecondsSince1970(static_cast<double>(time.tv_sec) +
                                               static_cast<double>(time.tv_nsec) / 1e9);
}

// Milliseconds since 1970; the distant past for 0, a negative or a non-finite value.
inline base::Instant fromMilliseconds(double milliseconds)
{
    return milliseconds > 0.0 && std::isfinite(milliseconds)
               ? base::Instant::fromMilliseconds(milliseconds)
               : base::Instant::distantPast();
}

// A cost of 0 or more; a negative or non-finite one counts as 0.
inline double cost(double dollars)
{
    return std::isfinite(dollars) && dollars > 0.0 ? dollars : 0.0;
}

} // namespace store

} // namespace quillmere::providers::opencode
