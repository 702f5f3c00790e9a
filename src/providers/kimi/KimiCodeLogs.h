#pragma once

#include "base/Instant.h"
#include "core/ProviderUsageSnapshot.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::providers::kimi {

// The Kimi Code CLI's session logs ("wire.jsonl" below its session folders) read into tokens
// of the last five hours and seven days. Blocking file work: call it on a worker thread. Keeps
// nothing between calls.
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

} // namespace KimiCodeLogs

} // namespace quillmere::providers::kimi
