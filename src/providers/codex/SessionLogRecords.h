#pragma once

#include "base/Instant.h"
#include "providers/codex/CodexLimitRecords.h"
#include "providers/codex/CodexPricing.h"
#include "providers/codex/CodexRateLimits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>

namespace quillmere::providers::codex {

// Token usage by local day start.
using CodexDayUsage = std::map<base::Instant, CodexTokenUsage>;
// How often a rollout named each model (turns and session headers).
using CodexModelCounts = QHash<QString, qint64>;

// What a rollout file says about its session. A plain value; all fields optional.
struct CodexSessionMeta {
    std::optional<QString> id;
    std::optional<QString> cwd;
    std::optional<QString> firstPrompt;
    std::optional<base::Instant> firstActivity;
    std::optional<base::Instant> lastActivity;

    bool operator==(const CodexSessionMeta&) const = default;

    QJsonObject toJson() const;
    static std::optional<CodexSessionMeta> fromJson(const QJsonObject& json);
};

// A named limit with the time its line was logged.
struct LoggedNamedLimit {
    CodexNamedLimit limit;
    std::optional<base::Instant> at;

    bool operator==(const LoggedNamedLimit&) const = default;

    QJsonObject toJson() const;
    static std::optional<LoggedNamedLimit> fromJson(const QJsonObject& json);
};

// What one rollout file gave up to where it was read. A plain value; only `tokens` is always
// there. `tokens` are the file's totals since its counters last restarted.
struct FileParseResult {
    CodexTokenUsage tokens;
    std::optional<CodexRateLimits> rateLimits;
    std::optional<QString> planType;
    std::optional<base::Instant> latestTimestamp;
    std::optional<base::Instant> rateLimitsAt;
    std::optional<QList<LoggedNamedLimit>> namedLimits; // sorted by name
    std::optional<QString> lastTurnModel;
    std::optional<CodexServiceTier> lastServiceTier;
    std::optional<CodexDayUsage> sessionDays;
    std::optional<CodexSessionMeta> sessionMeta;
    std::optional<base::Instant> restartDay;
    std::optional<CodexTokenUsage> restartDayTokens;

    bool operator==(const FileParseResult&) const = default;

    // The days whose sum is `tokens`: after a counter restart only the restart day (with what
    // was counted since the restart) and the days after it. Empty without per-day data.
    CodexDayUsage effectiveDays() const;

    QJsonObject toJson() const;
    static std::optional<FileParseResult> fromJson(const QJsonObject& json);
};

// The parse cache's entry for one rollout file.
struct CachedFile {
    base::Instant modDate;
    quint64 fileSize = 0;
    FileParseResult result;
    CodexModelCounts modelCounts;
    qint64 parsedBytes = 0; // just past the last complete line read
    // platform::LogFile::edgeDigest(parsedBytes), which tells an append from a rewrite of what
    // was read; 0 in entries written before it was kept, which a read never continues.
    quint64 parsedDigest = 0;
    // The file read; 0 and the distant past in entries written before they were kept, which
    // therefore never match a file on disk.
    quint64 device = 0;
    quint64 inode = 0;
    base::Instant changeDate;

    bool operator==(const CachedFile&) const = default;

    QJsonObject toJson() const;
    static std::optional<CachedFile> fromJson(const QJsonObject& json);
};

// The parse cache document {"schemaVersion":5,"entries":{logical name: CachedFile}}. Times are
// seconds since 2001; "sessionDays" alternates day and usage; an entry's "parsedDigest", left out
// when 0, is 16 lowercase hex digits, as a JSON number would lose its low bits. A plain value.
struct SessionCacheFile {
    static constexpr int kSchemaVersion = 5;

    int schemaVersion = kSchemaVersion;
    QHash<QString, CachedFile> entries;

    bool operator==(const SessionCacheFile&) const = default;

    // Compact JSON; nullopt when a number is not finite.
    std::optional<QByteArray> encode() const;
    // nullopt when any required key anywhere is missing or mistyped: no entry is kept alone.
    // The version is the caller's to check.
    static std::optional<SessionCacheFile> decode(QByteArrayView bytes);
};

} // namespace quillmere::providers::codex
