/*
 * Packs a transcript's counted replies into one memory block, reads them back unchanged, and holds
 * the adding, JSON and merging rules for their token usage. The constructors hand their replies to
 * pack(), which gathers them into lists and leaves the counts and bit widths in the members;
 * usage(), group() and operator[] find their data from those alone, so layout, counts and readers
 * must change together. Model names go through one table for the whole process, under a mutex,
 * which lets a reply hold and compare its model as a pointer. The functions at the end fold copies
 * of a reply together, add usage to days and build cache entries.
 */
#include "providers/claude/ParseRecords.h"

#include "base/Json.h"
#include "base/JsonTextWriter.h"
#include "base/Saturating.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace quillmere::providers::claude {
namespace {

// The two writers and fromJson() share these keys. Under a changed key, older data would fail in
// fromJson() for the first four and read as 0 for the last three.
constexpr base::json::JsonKey kInputTokens{"inputTokens"};
constexpr base::json::JsonKey kOutputTokens{"outputTokens"};
constexpr base::json::JsonKey kCacheCreationTokens{"cacheCreationTokens"};
constexpr base::json::JsonKey kCacheReadTokens{"cacheReadTokens"};
constexpr base::json::JsonKey kCacheCreation5mTokens{"cacheCreation5mTokens"};
constexpr base::json::JsonKey kCacheCreation1hTokens{"cacheCreation1hTokens"};
constexpr base::json::JsonKey kPremiumCost{"premiumCost"};

// The names met so far; never dropped, so a kept name's address holds.
struct ModelNames {
    // Guards the hash only. A kept name never changes once made, so a ModelName reads its text
    // without the lock.
    QMutex mutex;
    QHash<QString, const std::optional<QString>*> names;
};

ModelNames& modelNames()
{
    // Never destroyed, so a ModelName in an object torn down at exit can still read its text.
    static ModelNames* const names = new ModelNames; // left for the process's end
    return *names;
}

} // namespace

// What a ModelName without a name points to. An empty text is a name like any other and gets its
// own entry, so it never equals this.
const std::optional<QString> ModelName::kNone;

ModelName::ModelName(const QString& name)
{
    ModelNames& names = modelNames();
    const QMutexLocker lock(&names.mutex);
    // A name not met before gets a null pointer here. The reference points into the hash and holds
    // only while nothing else is inserted, so the lock stays until m_name has been copied from it.
    const std::optional<QString>*& kept = names.names[name];
    if (!kept) {
        // Allocated apart from the hash: when the hash grows it moves this pointer, not the name
        // that other ModelNames point to.
        kept = new std::optional<QString>(name);
    }
    m_name = kept;
}

ModelName::ModelName(const std::optional<QString>& name)
{
    // Without a name, m_name keeps its default, the address of kNone, and the lock is not taken.
    if (name) {
        *this = ModelName(*name);
    }
}

ClaudeTokenUsage& ClaudeTokenUsage::operator+=(const ClaudeTokenUsage& other)
{
    using base::saturatingAdd;
    // Each field is summed for itself, so the breakdown can come to less than its total: 100
    // created with a 5-minute part of 100, plus 50 with no breakdown, gives 150 with a part of
    // 100.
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
    // The 5-minute and 1-hour counters are left out: they are parts of cacheCreationTokens and
    // would count twice.
    return saturatingAdd(saturatingAdd(inputTokens, outputTokens),
                         saturatingAdd(cacheCreationTokens, cacheReadTokens));
}

void ClaudeTokenUsage::writeJson(base::json::JsonTextWriter& writer) const
{
    writer.beginObject();
    // The keys go in ascending order, the order a QJsonObject keeps its own in, so both forms list
    // their members alike. A new key belongs at its sorted place.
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
    // One check after all the reads: a failure in any field drops the whole usage, so no
    // half-filled one gets out.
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
    // Eight bytes for the leading word, then the ids. A message id of 28 bytes and a request id of
    // 28 make 64, which fits the array; only ids of more than 120 bytes together need the string.
    const std::size_t size = 8 + messageID.size() + request.size();
    std::array<char, 128> room; // ids are some thirty bytes each
    std::string longer;
    char* bytes = room.data();
    if (size > room.size()) {
        longer.resize(size);
        bytes = longer.data();
    }
    // Written in a fixed byte order, so the digest does not depend on the machine. A message id of
    // 28 bytes gives 57 with a request id (28 * 2 + 1) and 56 without.
    qToLittleEndian<quint64>(static_cast<quint64>(messageID.size()) << 1 | (requestID ? 1 : 0),
                             bytes);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!messageID.empty()) {
        std::memcpy(bytes + 8, messageID.data(), messageID.size());
    }
    if (!request.empty()) {
        std::memcpy(bytes + 8 + messageID.size(), request.data(), request.size());
    }
    // Only the first `size` bytes are hashed; the rest of the array was never set.
    return base::murmurHash3x64_128(QByteArrayView(bytes, static_cast<qsizetype>(size)));
}

namespace {

constexpr std::size_t kWideWords = 7; // six counters and the premium

// How `usage` is kept, as CountedReplies::Form: 0 Split, 1 Unsplit, 2 Wide. A negative counter
// reads as a large unsigned one, which fits no narrow field.
quint8 formOf(const ClaudeTokenUsage& usage)
{
    constexpr quint64 kMost16 = std::numeric_limits<quint16>::max();
    constexpr quint64 kMost32 = std::numeric_limits<quint32>::max();
    // The OR of the counters passes 65535 exactly when one of them does, so one comparison tests
    // all four: 65535 and 1 still fit, 65536 does not.
    if ((quint64(usage.inputTokens) | quint64(usage.outputTokens) |
         quint64(usage.cacheCreationTokens) | quint64(usage.cacheCreation5mTokens)) > kMost16 ||
        quint64(usage.cacheReadTokens) > kMost32) {
        return 2;
    }
    // The 1-hour part needs no range check, as it is derived, 0 or kept whole. Of 1000 created,
    // parts of 400 and 600 are Split, 0 and 0 Unsplit, 400 and 0 Wide. With nothing created and no
    // parts, the reply is Split.
    if (usage.cacheCreation1hTokens == usage.cacheCreationTokens - usage.cacheCreation5mTokens) {
        return 0;
    }
    return usage.cacheCreation5mTokens == 0 && usage.cacheCreation1hTokens == 0 ? 1 : 2;
}

// A reply's context, as the table is searched for it: days by their bits, so that every day
// given reads back as it was.
struct ContextKey {
    quint64 day;
    ModelName model;

    // Compares the day's bits and the model's pointer: 0.0 and -0.0 are two contexts, and a NaN
    // day equals itself, so it does not add a context for each reply.
    bool operator==(const ContextKey&) const = default;
};

std::size_t qHash(const ContextKey& key, std::size_t seed = 0)
{
    // Hashes the model's text where equality compares its pointer. The two agree because equal
    // pointers lead to the same text.
    return qHashMulti(seed, key.day, key.model.has_value() ? qHash(*key.model) : 0);
}

} // namespace

CountedReplies::CountedReplies(std::initializer_list<CountedReply> replies)
{
    // With no list of groups, every reply's group, an absent one included, goes into the table
    // beside.
    pack(replies.begin(), replies.size(), nullptr);
}

CountedReplies::CountedReplies(const std::vector<CountedReply>& replies)
{
    pack(replies.data(), replies.size(), nullptr);
}

CountedReplies::CountedReplies(const std::vector<CountedReply>& replies,
                               const insights::ClaudeAutomation::PromptGroups& groups)
{
    pack(replies.data(), replies.size(), &groups);
}

CountedReplies::CountedReplies(const CountedReplies& other)
    : m_groups(other.m_groups)
    , m_size(other.m_size)
    , m_contextCount(other.m_contextCount)
    , m_extraCount(other.m_extraCount)
    , m_extraWordCount(other.m_extraWordCount)
    , m_groupCount(other.m_groupCount)
    , m_besideCount(other.m_besideCount)
    , m_placeMask(other.m_placeMask)
    , m_placeBits(other.m_placeBits)
    , m_refsBeside(other.m_refsBeside)
{
    // blockSize() already works here, as the counts were copied first. A plain byte copy is
    // enough: the block's types are trivially copyable, and the model pointers in it lead to names
    // that are never dropped.
    if (other.m_block) {
        m_block = std::make_unique_for_overwrite<std::byte[]>(blockSize());
        std::memcpy(m_block.get(), other.m_block.get(), blockSize());
    }
}

// The counts are reset along with the block, as a moved-from object that kept its size would send
// readers to a null block. The moved-from groups are cleared too, since a moved-from optional
// still holds a value.
CountedReplies::CountedReplies(CountedReplies&& other) noexcept
    : m_block(std::move(other.m_block))
    , m_groups(std::exchange(other.m_groups, std::nullopt))
    , m_size(std::exchange(other.m_size, 0))
    , m_contextCount(std::exchange(other.m_contextCount, 0))
    , m_extraCount(std::exchange(other.m_extraCount, 0))
    , m_extraWordCount(std::exchange(other.m_extraWordCount, 0))
    , m_groupCount(std::exchange(other.m_groupCount, 0))
    , m_besideCount(std::exchange(other.m_besideCount, 0))
    , m_placeMask(std::exchange(other.m_placeMask, 0))
    , m_placeBits(std::exchange(other.m_placeBits, 0))
    , m_refsBeside(std::exchange(other.m_refsBeside, false))
{
}

CountedReplies& CountedReplies::operator=(const CountedReplies& other)
{
    // The copy is complete before the move touches this object, so a failed allocation leaves the
    // old replies in place.
    if (this != &other) {
        *this = CountedReplies(other);
    }
    return *this;
}

CountedReplies& CountedReplies::operator=(CountedReplies&& other) noexcept
{
    // Assigning an object to itself changes nothing: each exchange hands out the old value before
    // it is stored back.
    m_block = std::move(other.m_block);
    m_groups = std::exchange(other.m_groups, std::nullopt);
    m_size = std::exchange(other.m_size, 0);
    m_contextCount = std::exchange(other.m_contextCount, 0);
    m_extraCount = std::exchange(other.m_extraCount, 0);
    m_extraWordCount = std::exchange(other.m_extraWordCount, 0);
    m_groupCount = std::exchange(other.m_groupCount, 0);
    m_besideCount = std::exchange(other.m_besideCount, 0);
    m_placeMask = std::exchange(other.m_placeMask, 0);
    m_placeBits = std::exchange(other.m_placeBits, 0);
    m_refsBeside = std::exchange(other.m_refsBeside, false);
    return *this;
}

// Runs once, from a constructor. One pass sorts the replies' parts into separate lists, then the
// bit widths are chosen from the largest places met, and last the lists are copied into the block.
void CountedReplies::pack(const CountedReply* replies, std::size_t count,
                          const insights::ClaudeAutomation::PromptGroups* groups)
{
    // A transcript meets a few contexts, mostly in runs: the last one is tried first, the
    // table searched while it is short and through a hash once it grows.
    constexpr std::size_t kSearched = 16;
    std::vector<Packed> packedReplies;
    std::vector<Context> contextList;
    std::vector<Extra> extraList;
    std::vector<quint64> words;
    // Empty until the contexts outgrow the plain search; being empty is also the sign that it has
    // not been filled yet.
    QHash<ContextKey, quint32> places;
    std::optional<ContextKey> last;
    quint32 lastPlace = 0;
    const auto keyOf = [](const Context& known) {
        return ContextKey{std::bit_cast<quint64>(known.day.secondsSince1970), known.model};
    };
    const auto placeOf = [&](const ContextKey& key) {
        if (last && *last == key) {
            return lastPlace;
        }
        // The list's size stands for "not found", and is also the place a new context will take.
        std::size_t place = contextList.size();
        if (contextList.size() <= kSearched) {
            for (std::size_t at = 0; at < contextList.size(); ++at) {
                if (keyOf(contextList[at]) == key) {
                    place = at;
                    break;
                }
            }
        } else {
            // The 17th context is still added by the plain search, which ran over 16. The next
            // lookup that misses `last` enters all 17 here.
            if (places.isEmpty()) {
                for (std::size_t at = 0; at < contextList.size(); ++at) {
                    places.insert(keyOf(contextList[at]), static_cast<quint32>(at));
                }
            }
            const auto found = places.constFind(key);
            if (found != places.cend()) {
                place = found.value();
            }
        }
        if (place == contextList.size()) {
            contextList.push_back({base::Instant{std::bit_cast<double>(key.day)}, key.model});
            // Once the hash is in use it must learn of every new context, or a later lookup would
            // miss it and add it again.
            if (!places.isEmpty()) {
                places.insert(key, static_cast<quint32>(place));
            }
        }
        last = key;
        Q_ASSERT(place <= kPlaces); // no more contexts than replies
        lastPlace = static_cast<quint32>(place);
        return lastPlace;
    };

    // A reply names a group the transcript's list holds by its place there; one the list lacks
    // (none, from an older cache; a key the list did not keep) stands beside, once. Replies of
    // one prompt follow each other: the last group is tried first.
    const quint32 groupCount = groups ? static_cast<quint32>(groups->size()) : 0;
    std::vector<OptionalGroup> beside;
    std::vector<quint32> refs;
    refs.reserve(count);
    std::optional<OptionalGroup> lastGroup;
    quint32 lastRef = 0;
    quint32 mostRef = 0;
    const auto refOf = [&](const OptionalGroup& group) {
        if (lastGroup && *lastGroup == group) {
            return lastRef;
        }
        // -1 for an absent group, for no list, and for a key the list lacks; all three go to the
        // table beside.
        const qsizetype found = group && groups ? groups->indexOf(*group) : -1;
        quint32 ref = 0;
        if (found >= 0) {
            ref = static_cast<quint32>(found);
        } else {
            const auto known = std::find(beside.begin(), beside.end(), group);
            // Taken before push_back(), which may invalidate `known`. With 3 groups in the list
            // and 2 beside, a new one gets 3 + 2 = 5, the place it is about to fill.
            ref = groupCount + static_cast<quint32>(known - beside.begin());
            if (known == beside.end()) {
                beside.push_back(group);
            }
        }
        lastGroup = group;
        lastRef = ref;
        // A repeated group returns early above, its reference having been counted here the first
        // time.
        mostRef = std::max(mostRef, ref);
        return ref;
    };

    packedReplies.reserve(count);
    for (std::size_t at = 0; at < count; ++at) {
        const CountedReply& reply = replies[at];
        const ClaudeTokenUsage& usage = reply.usage;
        const auto form = static_cast<Form>(formOf(usage));
        const quint64 premium = std::bit_cast<quint64>(usage.premiumCost);
        // Tests the bits, not the number: -0.0 counts as a premium and so keeps its sign. A Wide
        // reply leaves the flag clear because its premium stands among its seven words.
        const bool hasPremium = form != Form::Wide && premium != 0;
        Packed packed;
        packed.key = reply.key;
        refs.push_back(refOf(reply.group));
        // An Unsplit reply (1) with a premium in context 2 gives 1 << 30 | 1 << 29 | 2, or
        // 0x60000002. The group's reference is added below, once the width of the places is known.
        packed.context =
            placeOf({std::bit_cast<quint64>(reply.day.secondsSince1970), reply.model}) |
            static_cast<quint32>(form) << 30 | (hasPremium ? kPremium : 0);
        // Noted before the words are pushed, so that it names the first of them. As `at` only
        // rises, the list comes out sorted by reply, which extraOf()'s binary search needs.
        if (form == Form::Wide || hasPremium) {
            extraList.push_back({static_cast<quint32>(at), static_cast<quint32>(words.size())});
        }
        if (form == Form::Wide) {
            // usage() reads these words back by index, so the order here and there must stay the
            // same.
            for (const qint64 counter :
                 {usage.inputTokens, usage.outputTokens, usage.cacheCreationTokens,
                  usage.cacheReadTokens, usage.cacheCreation5mTokens,
                  usage.cacheCreation1hTokens}) {
                words.push_back(static_cast<quint64>(counter));
            }
            words.push_back(premium);
        } else {
            // Nothing is lost in these casts, as formOf() sent every larger or negative counter to
            // Wide.
            packed.cacheRead = static_cast<quint32>(usage.cacheReadTokens);
            packed.counters = {static_cast<quint16>(usage.inputTokens),
                               static_cast<quint16>(usage.outputTokens),
                               static_cast<quint16>(usage.cacheCreationTokens),
                               static_cast<quint16>(usage.cacheCreation5mTokens)};
            if (hasPremium) {
                words.push_back(premium);
            }
        }
        packedReplies.push_back(packed);
    }
    // The group references join the places in one word when both fit its 29 bits, as they do
    // for any transcript a read keeps (some thousands of groups, a few contexts).
    const auto widthOf = [](quint32 most) { return static_cast<int>(std::bit_width(most)); };
    const int placeBits =
        contextList.empty() ? 0 : widthOf(static_cast<quint32>(contextList.size() - 1));
    // Three contexts have 2 as their last place, so 2 bits; a largest reference of 5000 takes 13.
    // Together 15 bits, well within 29, so both go into one word.
    m_refsBeside = placeBits + widthOf(mostRef) > kPlaceBits;
    m_placeBits = static_cast<quint8>(m_refsBeside ? kPlaceBits : placeBits);
    // A single context needs 0 bits: the mask is then 0, every reply reads context 0, and all 29
    // bits are left to the group.
    m_placeMask = m_refsBeside ? kPlaces : (1U << placeBits) - 1;
    if (!m_refsBeside) {
        for (std::size_t at = 0; at < count; ++at) {
            // With 2 place bits, group 5 and context 2 give 5 << 2 | 2 = 22. Read back, 22 & 3 is
            // 2 and 22 >> 2 is 5.
            packedReplies[at].context |= refs[at] << placeBits;
        }
    }
    if (groupCount > 0) {
        m_groups = *groups; // shared with the transcript's own
    }
    m_groupCount = groupCount;
    // The replies are gathered first, as their count of contexts and extra words is only known
    // at the end; the copy into one block costs little beside reading them.
    m_size = static_cast<quint32>(count);
    // All the counts, and m_refsBeside above, must be set before blockSize() is asked, as it is
    // computed from them.
    m_contextCount = static_cast<quint32>(contextList.size());
    m_extraCount = static_cast<quint32>(extraList.size());
    m_extraWordCount = static_cast<quint32>(words.size());
    m_besideCount = static_cast<quint32>(beside.size());
    // Only without replies: m_block then stays null.
    if (blockSize() == 0) {
        return;
    }
    m_block = std::make_unique_for_overwrite<std::byte[]>(blockSize());
    std::byte* into = m_block.get();
    const auto append = [&into](const auto& list) {
        if (!list.empty()) {
            const std::size_t bytes = list.size() * sizeof(list.front());
            std::memcpy(into, list.data(), bytes);
            into += bytes;
        }
    };
    // The same order in which the header's accessors add up the sizes. The 4-byte references go
    // last, where an odd number of them puts nothing after them out of alignment.
    append(packedReplies);
    append(contextList);
    append(extraList);
    append(words);
    append(beside);
    if (m_refsBeside) {
        append(refs);
    }
}

const quint64* CountedReplies::extraOf(std::size_t at) const
{
    const Extra* const first = extras();
    // The list holds only replies with extra words, so a reply's entry is searched for by its
    // number rather than indexed. Callers first check for the Wide form or a premium.
    const Extra* const found =
        std::lower_bound(first, first + m_extraCount, at,
                         [](const Extra& extra, std::size_t reply) { return extra.reply < reply; });
    Q_ASSERT(found != first + m_extraCount && found->reply == at);
    return extraWords() + found->word;
}

CountedReply CountedReplies::operator[](std::size_t at) const
{
    const Context& context = contextOf(at);
    // Builds the whole reply, with a search for its extra words if it has any. A loop that needs
    // one field does less work through key(), day() or total().
    return {packed()[at].key, context.day, context.model, usage(at), group(at)};
}

CountedReplies::OptionalGroup CountedReplies::group(std::size_t at) const
{
    const quint32 ref = groupRef(at);
    // References below m_groupCount are places in the shared list, the others places beside: with
    // 3 groups, reference 5 is entry 2 beside. Without a list the count is 0, so m_groups is not
    // touched.
    if (ref < m_groupCount) {
        return m_groups->at(ref).key();
    }
    return besideGroups()[ref - m_groupCount];
}

ClaudeTokenUsage CountedReplies::usage(std::size_t at) const
{
    const Packed& packed = this->packed()[at];
    const Form form = packed.form();
    if (form == Form::Wide) {
        const quint64* words = extraOf(at);
        // Filled by position, so the words must follow the order in which ClaudeTokenUsage
        // declares its fields.
        return {static_cast<qint64>(words[0]),
                static_cast<qint64>(words[1]),
                static_cast<qint64>(words[2]),
                static_cast<qint64>(words[3]),
                static_cast<qint64>(words[4]),
                static_cast<qint64>(words[5]),
                std::bit_cast<double>(words[kWideWords - 1])};
    }
    // An Unsplit reply keeps a five-minute part of 0.
    const std::array<quint16, 4>& counters = packed.counters;
    // A Split reply with 1000 created and a 5-minute part of 400 gets its 1-hour part back as 600;
    // an Unsplit one gets 0, not 1000.
    return {counters[0],
            counters[1],
            counters[2],
            packed.cacheRead,
            counters[3],
            form == Form::Split ? qint64(counters[2]) - counters[3] : 0,
            packed.hasPremium() ? std::bit_cast<double>(*extraOf(at)) : 0.0};
}

qint64 CountedReplies::total(std::size_t at) const
{
    const Packed& packed = this->packed()[at];
    // Only a Wide reply's counters can overflow a plain sum, so only they take the saturating one.
    // The narrow ones come to 4295163900 at most, and are added without looking up a premium.
    if (packed.form() == Form::Wide) {
        return usage(at).total();
    }
    return qint64(packed.counters[0]) + packed.counters[1] + packed.counters[2] + packed.cacheRead;
}

bool CountedReplies::operator==(const CountedReplies& other) const
{
    if (size() != other.size()) {
        return false;
    }
    // Compares the replies as read, not the blocks: equal replies can be packed differently, say
    // with a group named by its place in one and standing beside in the other.
    for (std::size_t at = 0; at < size(); ++at) {
        if ((*this)[at] != other[at]) {
            return false;
        }
    }
    return true;
}

bool replacesUsage(const ClaudeTokenUsage& kept, const ClaudeTokenUsage& usage)
{
    // Must keep to the same rule as absorbCopy(). Equal totals are enough if the fields differ: 10
    // in and 5 out gives way to 5 in and 10 out.
    return usage.total() >= kept.total() && usage != kept;
}

bool absorbCopy(CountedReply& kept, base::Instant day, ModelName model,
                const ClaudeTokenUsage& usage)
{
    // Strictly earlier: a copy from the same day leaves the kept model alone.
    if (day < kept.day) {
        kept.day = day;
        kept.model = model;
    }
    if (usage.total() < kept.usage.total()) {
        // Speaks for the usage only; the day and model may have changed just above.
        return false;
    }
    // Compared before the assignment, after which the two would be equal.
    const bool changed = usage != kept.usage;
    kept.usage = usage;
    return changed;
}

SparseDayUsageMap::SparseDayUsageMap(DayUsageMap days)
    : m_days(days.empty() ? nullptr : std::make_unique<DayUsageMap>(std::move(days)))
{
}

SparseDayUsageMap::SparseDayUsageMap(const SparseDayUsageMap& other)
    : SparseDayUsageMap(other.get())
{
}

SparseDayUsageMap& SparseDayUsageMap::operator=(const SparseDayUsageMap& other)
{
    if (this != &other) {
        *this = SparseDayUsageMap(other);
    }
    return *this;
}

const DayUsageMap& SparseDayUsageMap::get() const
{
    // One empty map shared by all objects without their own, so that get() can return a reference
    // in either case.
    static const DayUsageMap kNone;
    return m_days ? *m_days : kNone;
}

DayUsageMap& SparseDayUsageMap::toChange()
{
    // A caller may leave the new map empty; empty() and operator== look at the contents, so such
    // an object still counts as empty.
    if (!m_days) {
        m_days = std::make_unique<DayUsageMap>();
    }
    return *m_days;
}

CachedFile CachedFile::of(base::Instant modDate, const FileIdentity& identity,
                          FileParseResult&& read)
{
    // Filled in the order of CachedFile's fields. The larger parts are moved out of `read`, which
    // should not be used afterwards; its `continued` flag is not kept.
    return {
        modDate,          identity,          std::move(read.days),        std::move(read.replies),
        read.parsedBytes, read.parsedDigest, std::move(read.sessionMeta), std::move(read.origins)};
}

void addUsage(DayUsageMap& days, base::Instant day, const std::optional<QString>& model,
              const ClaudeTokenUsage& usage)
{
    DayUsage& counted = days[day];
    // A reply without a model raises no message count, but its tokens still go under kUnattributed
    // below, so the usage by model covers all of the day's tokens.
    if (model) {
        counted.modelCounts[*model] += 1;
    }
    counted.tokens += usage;
    counted.tokensByModel[model.value_or(kUnattributed)] += usage;
}

void shareWorkingFolder(CachedFile& entry, QSet<QString>& folders)
{
    if (!entry.sessionMeta || !entry.sessionMeta->cwd) {
        return;
    }
    // A reference into the entry, so the assignment below changes the entry itself.
    QString& folder = *entry.sessionMeta->cwd;
    const auto known = folders.constFind(folder);
    if (known != folders.cend()) {
        // Assigning a QString shares its text rather than copying it, so this entry lets go of its
        // own equal copy.
        folder = *known;
    } else {
        folders.insert(folder);
    }
}

} // namespace quillmere::providers::claude
