#include "providers/claude/ParseRecords.h"

#include "base/Json.h"
#include "base/JsonTextWriter.h"

namespace quillmere::providers::claude {
namespace {

constexpr QLatin1StringView kInputTokens{"inputTokens"};
constexpr QLatin1StringView kOutputTokens{"outputTokens"};
constexpr QLatin1StringView kCacheCreationTokens{"cacheCreationTokens"};
constexpr QLatin1StringView kCacheReadTokens{"cacheReadTokens"};
constexpr QLatin1StringView kCacheCreation5mTokens{"cacheCreation5mTokens"};
constexpr QLatin1StringView kCacheCreation1hTokens{"cacheCreation1hTokens"};
constexpr QLatin1StringView kPremiumCost{"premiumCost"};

qint64 flooredDifference(qint64 a, qint64 b)
{
    const qint64 difference = a - b;
    return difference >= 1 ? difference : 0;
}

} // namespace

ClaudeTokenUsage& ClaudeTokenUsage::operator+=(const ClaudeTokenUsage& other)
{
    inputTokens += other.inputTokens;
    outputTokens += other.outputTokens;
    cacheCreationTokens += other.cacheCreationTokens;
    cacheReadTokens += other.cacheReadTokens;
    cacheCreation5mTokens += other.cacheCreation5mTokens;
    cacheCreation1hTokens += other.cacheCreation1hTokens;
    premiumCost += other.premiumCost;
    return *this;
}

ClaudeTokenUsage ClaudeTokenUsage::clampedMinus(const ClaudeTokenUsage& other) const
{
    const double premium = premiumCost - other.premiumCost;
    return {
        flooredDifference(inputTokens, other.inputTokens),
        flooredDifference(outputTokens, other.outputTokens),
        flooredDifference(cacheCreationTokens, other.cacheCreationTokens),
        flooredDifference(cacheReadTokens, other.cacheReadTokens),
        flooredDifference(cacheCreation5mTokens, other.cacheCreation5mTokens),
        flooredDifference(cacheCreation1hTokens, other.cacheCreation1hTokens),
        premium >= 0.0 ? premium : 0.0, // also drops a NaN
    };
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
        {kInputTokens, inputTokens},
        {kOutputTokens, outputTokens},
        {kCacheCreationTokens, cacheCreationTokens},
        {kCacheReadTokens, cacheReadTokens},
        {kCacheCreation5mTokens, cacheCreation5mTokens},
        {kCacheCreation1hTokens, cacheCreation1hTokens},
        {kPremiumCost, premiumCost},
    };
}

std::optional<ClaudeTokenUsage> ClaudeTokenUsage::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    ClaudeTokenUsage usage;
    usage.inputTokens = reader.requiredInteger(kInputTokens);
    usage.outputTokens = reader.requiredInteger(kOutputTokens);
    usage.cacheCreationTokens = reader.requiredInteger(kCacheCreationTokens);
    usage.cacheReadTokens = reader.requiredInteger(kCacheReadTokens);
    usage.cacheCreation5mTokens = reader.optionalInteger(kCacheCreation5mTokens).value_or(0);
    usage.cacheCreation1hTokens = reader.optionalInteger(kCacheCreation1hTokens).value_or(0);
    usage.premiumCost = reader.optionalDouble(kPremiumCost).value_or(0.0);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return usage;
}

void mergeTokenUsageByModel(TokensByModel& target, const TokensByModel& other)
{
    for (auto entry = other.cbegin(); entry != other.cend(); ++entry) {
        target[entry.key()] += entry.value();
    }
}

} // namespace quillmere::providers::claude
