#pragma once

#include "base/Instant.h"
#include "insights/ClaudeAutomation.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>

namespace quillmere::base::json {
class JsonTextWriter;
}

namespace quillmere::providers::claude {

// The model key of usage from replies that name no model.
inline constexpr QLatin1StringView kUnattributed{"<unattributed>"};

// Token counters of Claude replies, with the premium above the standard price. A plain value.
struct ClaudeTokenUsage {
    qint64 inputTokens = 0; // neither read from nor written to the prompt cache
    qint64 outputTokens = 0;
    qint64 cacheCreationTokens = 0; // all cache lifetimes together
    qint64 cacheReadTokens = 0;
    qint64 cacheCreation5mTokens = 0; // breakdown of cacheCreationTokens; may be missing
    qint64 cacheCreation1hTokens = 0;
    double premiumCost = 0.0; // dollars above the standard price

    bool operator==(const ClaudeTokenUsage&) const = default;
    ClaudeTokenUsage& operator+=(const ClaudeTokenUsage& other);
    // this − other, each counter and the premium floored at 0.
    ClaudeTokenUsage clampedMinus(const ClaudeTokenUsage& other) const;

    // The object fromJson() reads, written as text or as an object.
    void writeJson(base::json::JsonTextWriter& writer) const;
    QJsonObject toJson() const;
    // The breakdown and the premium may be missing (0); the four counters are required.
    static std::optional<ClaudeTokenUsage> fromJson(const QJsonObject& json);
};

using TokensByModel = QHash<QString, ClaudeTokenUsage>;
using ModelCounts = QHash<QString, qint64>;

// Adds every entry of `other` into `target`; nothing is removed.
void mergeTokenUsageByModel(TokensByModel& target, const TokensByModel& other);

// One transcript's usage on one day.
struct DayUsage {
    ClaudeTokenUsage tokens;
    TokensByModel tokensByModel; // replies without a model under kUnattributed
    ModelCounts modelCounts;     // counted replies per named model

    bool operator==(const DayUsage&) const = default;
};

using DayUsageMap = std::map<base::Instant, DayUsage>; // by local day start

// Descriptive data of one transcript.
struct SessionMeta {
    std::optional<QString> aiTitle;
    std::optional<QString> firstPrompt;
    std::optional<QString> cwd;
    std::optional<base::Instant> firstActivity;
    std::optional<base::Instant> lastActivity;

    bool operator==(const SessionMeta&) const = default;
};

// The last reply counted in a transcript, so later lines of it replace its count.
struct StreamingRun {
    QString messageID;
    QString requestID;
    ClaudeTokenUsage counted; // exactly what was added to the days, premium included
    std::optional<QString> model;
    base::Instant day;

    bool operator==(const StreamingRun&) const = default;
};

// What one read of a transcript yields.
struct FileParseResult {
    DayUsageMap days;
    qint64 parsedBytes = 0; // just after the last complete line
    std::optional<StreamingRun> openRun;
    SessionMeta sessionMeta;
    insights::ClaudeAutomation::SessionOrigins origins; // `sent` absent after a failed read
};

// One transcript's entry in the parse cache.
struct CachedFile {
    base::Instant modDate;
    DayUsageMap days;
    qint64 parsedBytes = 0;
    std::optional<StreamingRun> openRun;
    std::optional<SessionMeta> sessionMeta; // absent only in entries of older caches
    std::optional<insights::ClaudeAutomation::SessionOrigins> origins;

    bool operator==(const CachedFile&) const = default;

    // Entries of older caches lack data: a read never continues them.
    bool isComplete() const { return sessionMeta && origins && origins->sent; }
};

} // namespace quillmere::providers::claude
