#include "providers/claude/ParseRecords.h"

#include "base/Json.h"
#include "base/JsonTextWriter.h"
#include "base/Saturating.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>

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

namespace {

constexpr std::size_t kWideWords = 7; // six counters and the premium

qint64 narrowTotal(const std::array<quint32, 6>& counters)
{
    return qint64(counters[0]) + qint64(counters[1]) + qint64(counters[2]) + qint64(counters[3]);
}

bool fitsNarrow(const ClaudeTokenUsage& usage)
{
    constexpr qint64 kMost = std::numeric_limits<quint32>::max();
    for (const qint64 counter :
         {usage.inputTokens, usage.outputTokens, usage.cacheCreationTokens, usage.cacheReadTokens,
          usage.cacheCreation5mTokens, usage.cacheCreation1hTokens}) {
        if (counter < 0 || counter > kMost) {
            return false;
        }
    }
    return true;
}

// A reply's context, as the table is searched for it: days by their bits, so that every day
// given reads back as it was.
struct ContextKey {
    quint64 day;
    ModelName model;
    bool textGroup;
    bool wide;

    bool operator==(const ContextKey&) const = default;
};

std::size_t qHash(const ContextKey& key, std::size_t seed = 0)
{
    return qHashMulti(seed, key.day, key.model.has_value() ? qHash(*key.model) : 0, key.textGroup,
                      key.wide);
}

} // namespace

CountedReplies::CountedReplies(std::initializer_list<CountedReply> replies)
{
    pack(replies.begin(), replies.size());
}

CountedReplies::CountedReplies(const std::vector<CountedReply>& replies)
{
    pack(replies.data(), replies.size());
}

CountedReplies::CountedReplies(const CountedReplies& other)
    : m_size(other.m_size)
    , m_contextCount(other.m_contextCount)
    , m_extraCount(other.m_extraCount)
{
    if (other.m_block) {
        m_block = std::make_unique_for_overwrite<std::byte[]>(blockSize());
        std::memcpy(m_block.get(), other.m_block.get(), blockSize());
    }
}

CountedReplies::CountedReplies(CountedReplies&& other) noexcept
    : m_block(std::move(other.m_block))
    , m_size(std::exchange(other.m_size, 0))
    , m_contextCount(std::exchange(other.m_contextCount, 0))
    , m_extraCount(std::exchange(other.m_extraCount, 0))
{
}

CountedReplies& CountedReplies::operator=(const CountedReplies& other)
{
    if (this != &other) {
        *this = CountedReplies(other);
    }
    return *this;
}

CountedReplies& CountedReplies::operator=(CountedReplies&& other) noexcept
{
    m_block = std::move(other.m_block);
    m_size = std::exchange(other.m_size, 0);
    m_contextCount = std::exchange(other.m_contextCount, 0);
    m_extraCount = std::exchange(other.m_extraCount, 0);
    return *this;
}

void CountedReplies::pack(const CountedReply* replies, std::size_t count)
{
    // A transcript meets a few contexts, mostly in runs: the last one is tried first, the
    // table searched while it is short and through a hash once it grows.
    constexpr std::size_t kSearched = 16;
    std::vector<Packed> packedReplies;
    std::vector<Context> contextList;
    std::vector<quint64> extraWords;
    QHash<ContextKey, quint32> places;
    std::optional<ContextKey> last;
    quint32 lastPlace = 0;
    const auto placeOf = [&](const ContextKey& key) {
        if (last && *last == key) {
            return lastPlace;
        }
        std::size_t place = contextList.size();
        if (contextList.size() <= kSearched) {
            for (std::size_t at = 0; at < contextList.size(); ++at) {
                const Context& known = contextList[at];
                if (ContextKey{std::bit_cast<quint64>(known.day.secondsSince1970), known.model,
                               known.textGroup, known.wide} == key) {
                    place = at;
                    break;
                }
            }
        } else {
            if (places.isEmpty()) {
                for (std::size_t at = 0; at < contextList.size(); ++at) {
                    const Context& known = contextList[at];
                    places.insert({std::bit_cast<quint64>(known.day.secondsSince1970), known.model,
                                   known.textGroup, known.wide},
                                  static_cast<quint32>(at));
                }
            }
            const auto found = places.constFind(key);
            if (found != places.cend()) {
                place = found.value();
            }
        }
        if (place == contextList.size()) {
            contextList.push_back({base::Instant{std::bit_cast<double>(key.day)}, key.model,
                                   key.textGroup, key.wide});
            if (!places.isEmpty()) {
                places.insert(key, static_cast<quint32>(place));
            }
        }
        last = key;
        lastPlace = static_cast<quint32>(place);
        return lastPlace;
    };

    packedReplies.reserve(count);
    for (const CountedReply& reply : std::span(replies, count)) {
        const ClaudeTokenUsage& usage = reply.usage;
        const bool wide = !fitsNarrow(usage);
        const quint64 premium = std::bit_cast<quint64>(usage.premiumCost);
        Packed packed;
        packed.key = reply.key;
        const bool textGroup = !reply.group || reply.group->isText();
        packed.group = reply.group ? reply.group->word() : 0;
        packed.context = placeOf(
            {std::bit_cast<quint64>(reply.day.secondsSince1970), reply.model, textGroup, wide});
        if (wide || premium != 0) {
            packed.extra = static_cast<quint32>(extraWords.size() + 1);
        }
        if (wide) {
            for (const qint64 counter :
                 {usage.inputTokens, usage.outputTokens, usage.cacheCreationTokens,
                  usage.cacheReadTokens, usage.cacheCreation5mTokens,
                  usage.cacheCreation1hTokens}) {
                extraWords.push_back(static_cast<quint64>(counter));
            }
            extraWords.push_back(premium);
        } else {
            packed.counters = {static_cast<quint32>(usage.inputTokens),
                               static_cast<quint32>(usage.outputTokens),
                               static_cast<quint32>(usage.cacheCreationTokens),
                               static_cast<quint32>(usage.cacheReadTokens),
                               static_cast<quint32>(usage.cacheCreation5mTokens),
                               static_cast<quint32>(usage.cacheCreation1hTokens)};
            if (premium != 0) {
                extraWords.push_back(premium);
            }
        }
        packedReplies.push_back(packed);
    }
    // The replies are gathered first, as their count of contexts and extra words is only known
    // at the end; the copy into one block costs little beside reading them.
    m_size = count;
    m_contextCount = static_cast<quint32>(contextList.size());
    m_extraCount = static_cast<quint32>(extraWords.size());
    if (blockSize() == 0) {
        return;
    }
    m_block = std::make_unique_for_overwrite<std::byte[]>(blockSize());
    std::byte* into = m_block.get();
    std::memcpy(into, packedReplies.data(), m_size * sizeof(Packed));
    into += m_size * sizeof(Packed);
    if (m_contextCount != 0) {
        std::memcpy(into, contextList.data(), m_contextCount * sizeof(Context));
        into += m_contextCount * sizeof(Context);
    }
    if (m_extraCount != 0) {
        std::memcpy(into, extraWords.data(), m_extraCount * sizeof(quint64));
    }
}

CountedReply CountedReplies::operator[](std::size_t at) const
{
    const Packed& packed = this->packed()[at];
    const Context& context = contexts()[packed.context];
    CountedReply reply{packed.key, context.day, context.model, usage(at), std::nullopt};
    if (!context.textGroup || packed.group != 0) {
        reply.group =
            insights::ClaudeAutomation::TemplateKey::fromWord(packed.group, context.textGroup);
    }
    return reply;
}

ClaudeTokenUsage CountedReplies::usage(std::size_t at) const
{
    const Packed& packed = this->packed()[at];
    if (contextOf(at).wide) {
        const quint64* words = extra() + (packed.extra - 1);
        return {static_cast<qint64>(words[0]),
                static_cast<qint64>(words[1]),
                static_cast<qint64>(words[2]),
                static_cast<qint64>(words[3]),
                static_cast<qint64>(words[4]),
                static_cast<qint64>(words[5]),
                std::bit_cast<double>(words[kWideWords - 1])};
    }
    const std::array<quint32, 6>& counters = packed.counters;
    return {counters[0],
            counters[1],
            counters[2],
            counters[3],
            counters[4],
            counters[5],
            packed.extra != 0 ? std::bit_cast<double>(extra()[packed.extra - 1]) : 0.0};
}

qint64 CountedReplies::total(std::size_t at) const
{
    return contextOf(at).wide ? usage(at).total() : narrowTotal(packed()[at].counters);
}

bool CountedReplies::operator==(const CountedReplies& other) const
{
    if (size() != other.size()) {
        return false;
    }
    for (std::size_t at = 0; at < size(); ++at) {
        if ((*this)[at] != other[at]) {
            return false;
        }
    }
    return true;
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
