#pragma once

#include "base/Digest128.h"
#include "base/Instant.h"
#include "base/SmallMap.h"
#include "insights/ClaudeAutomation.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <string_view>
#include <vector>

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
    // Field by field; each counter stops at the largest 64-bit value instead of wrapping.
    ClaudeTokenUsage& operator+=(const ClaudeTokenUsage& other);
    // The four counters summed, stopping at the largest 64-bit value.
    qint64 total() const;

    // The object fromJson() reads, written as text or as an object.
    void writeJson(base::json::JsonTextWriter& writer) const;
    QJsonObject toJson() const;
    // The breakdown and the premium may be missing (0); the four counters are required.
    static std::optional<ClaudeTokenUsage> fromJson(const QJsonObject& json);
};

using TokensByModel = QHash<QString, ClaudeTokenUsage>;
using ModelCounts = QHash<QString, qint64>;

// A day's usage by model, sorted by name: a day holds a model or two, for which each hash took
// kilobytes in every transcript's every day.
using DayTokensByModel = base::SmallMap<QString, ClaudeTokenUsage>;
using DayModelCounts = base::SmallMap<QString, qint64>;

// Adds every entry of `other` into `target`; nothing is removed.
template <typename Target, typename Source>
void mergeTokenUsageByModel(Target& target, const Source& other)
{
    for (auto entry = other.cbegin(); entry != other.cend(); ++entry) {
        target[entry.key()] += entry.value();
    }
}

// One transcript's usage on one day.
struct DayUsage {
    ClaudeTokenUsage tokens;
    DayTokensByModel tokensByModel; // replies without a model under kUnattributed
    DayModelCounts modelCounts;     // counted replies per named model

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

// A reply's model name, or none: one word, shared by every reply that names the same model. A
// program meets few model names, so each is kept once for its life.
class ModelName {
public:
    ModelName() = default; // no model
    ModelName(std::nullopt_t) {}
    ModelName(const QString& name);
    ModelName(const std::optional<QString>& name);

    bool has_value() const { return m_name->has_value(); }
    explicit operator bool() const { return has_value(); }
    const QString& operator*() const { return **m_name; }
    const QString* operator->() const { return &**m_name; }
    QString value_or(const QString& fallback) const { return m_name->value_or(fallback); }
    operator const std::optional<QString>&() const { return *m_name; }

    // One kept name per text: equal names are the same word.
    bool operator==(const ModelName&) const = default;

private:
    static const std::optional<QString> kNone;

    const std::optional<QString>* m_name = &kNone;
};

// A reply's message id and request id (when its lines have one) as one digest, all that tells
// replies apart. Two replies whose ids differ share a digest with a chance of 2^-128 per pair,
// for ids not made to collide on purpose; a message id alone never reads as one with a request id.
using ReplyKey = base::Digest128;

// A reply counted by its message id, with the request id when the line has one. One reply can
// stand on several lines (one per content block, streamed updates, late replays) and in several
// transcripts (resumed sessions, sidechains); it counts once, on the day and model of its first
// copy, with the usage of its largest.
struct CountedReply {
    ReplyKey key;
    base::Instant day;
    ModelName model;
    ClaudeTokenUsage usage; // premium included
    // The prompt group its cost was charged to; absent when read from an older cache.
    insights::ClaudeAutomation::OptionalTemplateKey group;

    bool operator==(const CountedReply&) const = default;

    // The key of a line's reply.
    static ReplyKey keyOf(std::string_view messageID, std::optional<std::string_view> requestID);
};

// One transcript's replies, in the order their first copies stand.
using CountedReplies = std::vector<CountedReply>;

// Folds a copy of the same reply, read on `day` with `model` and `usage`, into `kept`: an
// earlier day brings its day and model; a usage whose token total is at least the kept one
// replaces it, so among equals the later copy wins. Returns whether the usage changed. Callers
// fold copies in a fixed order, so the outcome never depends on the order of a directory
// listing.
bool absorbCopy(CountedReply& kept, base::Instant day, ModelName model,
                const ClaudeTokenUsage& usage);
// Whether absorbCopy() of a copy with `usage` changes the kept usage.
bool replacesUsage(const ClaudeTokenUsage& kept, const ClaudeTokenUsage& usage);

// Adds one counted reply's `usage` to `days` on `day` under `model` (kUnattributed when absent),
// and one message to a named model's count.
void addUsage(DayUsageMap& days, base::Instant day, const std::optional<QString>& model,
              const ClaudeTokenUsage& usage);

// A transcript's place on disk: a file replaced by another (new inode) or rewritten at the same
// size is read again from its start, never continued. The change time catches a rewrite at the
// same size with its modification time put back.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    base::Instant changeDate; // 0 in entries of older caches, which never match a file

    bool operator==(const FileIdentity&) const = default;
};

// What one read of a transcript yields.
struct FileParseResult {
    DayUsageMap days; // lines without a message id only
    CountedReplies replies;
    qint64 parsedBytes = 0; // just after the last complete line
    SessionMeta sessionMeta;
    insights::ClaudeAutomation::SessionOrigins origins; // `sent` absent after a failed read
    // Whether the read went on from the cached entry's end (an append) rather than the start.
    bool continued = false;
};

// One transcript's entry in the parse cache.
struct CachedFile {
    base::Instant modDate;
    FileIdentity identity;
    DayUsageMap days; // lines without a message id only
    CountedReplies replies;
    qint64 parsedBytes = 0;
    std::optional<SessionMeta> sessionMeta; // absent only in entries of older caches
    std::optional<insights::ClaudeAutomation::SessionOrigins> origins;

    bool operator==(const CachedFile&) const = default;

    // Entries of older caches lack data: a read never continues them.
    bool isComplete() const { return sessionMeta && origins && origins->sent; }
};

} // namespace quillmere::providers::claude
