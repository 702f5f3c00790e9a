#include "providers/claude/ParseRecords.h"

#include "base/Json.h"
#include "base/JsonTextWriter.h"
#include "base/Saturating.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>

#include <array>
#include <cstring>
#include <string>

namespace quillmere::providers::claude {
namespace {

constexpr base::json::JsonKey kInputTokens{"inputTokens"};
constexpr base::json::JsonKey kOutputTokens{"outputTokens"};
constexpr base::json::JsonKey kCacheCreationTokens{"cacheCreationTokens"};
constexpr base::json::JsonKey kCacheReadTokens{"cacheReadTokens"};
constexpr base::json::JsonKey kCacheCreation5mTokens{"cacheCreation5mTokens"};
constexpr base::json::JsonKey kCacheCreation1hTokens{"cacheCreation1hTokens"};
constexpr base::json::JsonKey kPremiumCost{"premiumCost"};

// The names met so far; never dropped, so a kept name's address holds.
struct ModelNames {
    QMutex mutex;
    QHash<QString, const std::optional<QString>*> names;
};

ModelNames& modelNames()
{
    static ModelNames* const names = new ModelNames; // left for the process's end
    return *names;
}

} // namespace

const std::optional<QString> ModelName::kNone;

ModelName::ModelName(const QString& name)
{
    ModelNames& names = modelNames();
    const QMutexLocker lock(&names.mutex);
    const std::optional<QString>*& kept = names.names[name];
    if (!kept) {
        kept = new std::optional<QString>(name);
    }
    m_name = kept;
}

ModelName::ModelName(const std::optional<QString>& name)
{
    if (name) {
        *this = ModelName(*name);
    }
}

ClaudeTokenUsage& ClaudeTokenUsage::operator+=(const ClaudeTokenUsage& other)
{
    using base::saturatingAdd;
    inputTokens = saturatingAdd(inputTokens, other.inputTokens);
    outputTokens = saturatingAdd(outputTokens, other.outputTokens);
    cacheCreationTokens = saturatingAdd(cacheCreationTokens, other.cacheCreationTokens);
    cacheReadTokens = saturatingAdd(cacheReadTokens, other.cacheReadTokens);
    cacheCreation5mTokens = saturatingAdd(cacheCreation5mTokens, other.cacheCreation5mTokens);
    cacheCreation1hTokens = saturatingAdd(cacheCreation1hTokens, other.cacheCreation1hTokens);
    premiumCost += other.premiumCost;
    return *this;
}

qint64 ClaudeTokenUsage::total() const
{
    using base::saturatingAdd;
    return saturatingAdd(saturatingAdd(inputTokens, outputTokens),
                         saturatingAdd(cacheCreationTokens, cacheReadTokens));
}

void ClaudeTokenUsage::writeJson(base::json::JsonTextWriter& writer) const
{
    writer.beginObject();
    writer.member(kCacheCreation1hTokens, cacheCreation1hTokens);
    writer.member(kCacheCreation5mTokens, cacheCreation5mTokens);
    writer.member(kCacheCreationTokens, cacheCreationTokens);
    writer.member(kCacheReadTokens, cacheReadTokens);
    writer.member(kInputTokens, inputTokens);
    writer.member(kOutputTokens, outputTokens);
    writer.member(kPremiumCost, premiumCost);
    writer.endObject();
}

QJsonObject ClaudeTokenUsage::toJson() const
{
    return QJsonObject{
        {kInputTokens.name(), inputTokens},
        {kOutputTokens.name(), outputTokens},
        {kCacheCreationTokens.name(), cacheCreationTokens},
        {kCacheReadTokens.name(), cacheReadTokens},
        {kCacheCreation5mTokens.name(), cacheCreation5mTokens},
        {kCacheCreation1hTokens.name(), cacheCreation1hTokens},
        {kPremiumCost.name(), premiumCost},
    };
}

std::optional<ClaudeTokenUsage> ClaudeTokenUsage::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    ClaudeTokenUsage usage;
    usage.inputTokens = reader.requiredInteger(kInputTokens.name());
    usage.outputTokens = reader.requiredInteger(kOutputTokens.name());
    usage.cacheCreationTokens = reader.requiredInteger(kCacheCreationTokens.name());
    usage.cacheReadTokens = reader.requiredInteger(kCacheReadTokens.name());
    usage.cacheCreation5mTokens = reader.optionalInteger(kCacheCreation5mTokens.name()).value_or(0);
    usage.cacheCreation1hTokens = reader.optionalInteger(kCacheCreation1hTokens.name()).value_or(0);
    usage.premiumCost = reader.optionalDouble(kPremiumCost.name()).value_or(0.0);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return usage;
}

ReplyKey CountedReply::keyOf(std::string_view messageID, std::optional<std::string_view> requestID)
{
    // The message id's length and whether a request id follows, then both ids: no other pair of
    // ids gives the same bytes, and a missing request id differs from an empty one.
    const std::string_view request = requestID.value_or(std::string_view());
    const std::size_t size = 8 + messageID.size() + request.size();
    std::array<char, 128> room; // ids are some thirty bytes each
    std::string longer;
    char* bytes = room.data();
    if (size > room.size()) {
        longer.resize(size);
        bytes = longer.data();
    }
    qToLittleEndian<quint64>(static_cast<quint64>(messageID.size()) << 1 | (requestID ? 1 : 0),
                             bytes);
    if (!messageID.empty()) {
        std::memcpy(bytes + 8, messageID.data(), messageID.size());
    }
    if (!request.empty()) {
        std::memcpy(bytes + 8 + messageID.size(), request.data(), request.size());
    }
    return base::murmurHash3x64_128(QByteArrayView(bytes, static_cast<qsizetype>(size)));
}

bool replacesUsage(const ClaudeTokenUsage& kept, const ClaudeTokenUsage& usage)
{
    return usage.total() >= kept.total() && usage != kept;
}

bool absorbCopy(CountedReply& kept, base::Instant day, ModelName model,
                const ClaudeTokenUsage& usage)
{
    if (day < kept.day) {
        kept.day = day;
        kept.model = model;
    }
    if (usage.total() < kept.usage.total()) {
        return false;
    }
    const bool changed = usage != kept.usage;
    kept.usage = usage;
    return changed;
}

void addUsage(DayUsageMap& days, base::Instant day, const std::optional<QString>& model,
              const ClaudeTokenUsage& usage)
{
    DayUsage& counted = days[day];
    if (model) {
        counted.modelCounts[*model] += 1;
    }
    counted.tokens += usage;
    counted.tokensByModel[model.value_or(kUnattributed)] += usage;
}

} // namespace quillmere::providers::claude
