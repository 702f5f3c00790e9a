#pragma once

#include "base/Instant.h"
#include "core/ProviderUsageSnapshot.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::providers::kimi {

// The Kimi Code CLI's session logs ("wire.jsonl" below its session folders) read into tokens
// of the last five hours and seven days. Blocking file work: call it on a worker thread. The
// free functions keep nothing between calls; a LogCache keeps what its readings found.
namespace KimiCodeLogs {

struct UsageEvent {
    double time = 0.0; // seconds since 1970
    double tokens = 0.0;

    bool operator==(const UsageEvent&) const = default;
};

QStringList sessionRoots();
bool hasSessionRoot();
// Log files modified within `maxAge` seconds of `now`, at most `limit`; hidden entries and
// symbolic links are not followed.
QStringList recentFiles(int limit, double maxAge, base::Instant now);
// The file's usage records in order; lines cut short or malformed are skipped.
QList<UsageEvent> events(const QString& path);
// One usage object's tokens; a quantity given under several spellings counts once.
double tokenCount(const QJsonObject& usage);
std::optional<core::ProviderUsageSnapshot> localSnapshot(base::Instant now);

// What readings keep of each log between calls, so a reading costs what changed: a log with the
// same place, size and modification time is not read again, a grown one is read on from the
// end of its last complete line, and one cut short, rewritten (also in place and longer, the
// bytes read before changed) or replaced (another inode) is read again from its start. A last line
// without its newline (still being written) is read every time and never kept. Not thread-safe: one
// owner, one thread at a time (the service's log worker).
class LogCache {
public:
    // events() through the cache.
    QList<UsageEvent> events(const QString& path);
    // localSnapshot() through the cache; logs that are no longer listed are forgotten.
    std::optional<core::ProviderUsageSnapshot> localSnapshot(base::Instant now);

    qsizetype size() const { return m_logs.size(); }
    // Bytes read from logs since construction.
    qint64 bytesRead() const { return m_bytesRead; }

private:
    struct Log {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds since 1970
        qint64 offset = 0;   // just after the last complete line read
        quint64 digest = 0;  // platform::LogFile::edgeDigest(offset)
        QList<UsageEvent> events;
        QList<UsageEvent> tail; // of the line after `offset`, read again every time
    };
    // The log's entry brought up to date; nullptr when it cannot be read.
    const Log* refresh(const QString& path);

    QHash<QString, Log> m_logs; // by path
    qint64 m_bytesRead = 0;
};

} // namespace KimiCodeLogs

} // namespace quillmere::providers::kimi
