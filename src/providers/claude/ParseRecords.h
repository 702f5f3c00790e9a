#pragma once

#include "base/CompactOptional.h"
#include "base/Digest128.h"
#include "base/Instant.h"
#include "base/SmallMap.h"
#include "insights/ClaudeAutomation.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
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

// Descriptive data of one transcript, kept in every transcript's entry: its optional parts go
// without a flag's word where they can.
struct SessionMeta {
    base::OptionalText aiTitle;
    base::OptionalText firstPrompt;
    std::optional<QString> cwd;
    base::OptionalInstant firstActivity;
    base::OptionalInstant lastActivity;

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

// One transcript's replies, in the order their first copies stand, packed as the parse keeps
// them: a month holds hundreds of thousands. A reply takes 32 bytes: its day and model stand once
// in a table of the transcript's own (its replies fall on a few days under a model or two), its
// group as its place among the transcript's prompt groups (their list shared; a group the list
// lacks stands once in a short table beside), both places in one word while they fit, its cache
// reads in 32 bits, its other counters in 16, the cache creation's one-hour part as what the
// five-minute part leaves (or none when neither is given), and a premium beside the list only
// when it has one. A reply whose counters do not fit that form keeps its whole usage beside the
// list, so every value reads back as it was given, bit for bit. All but the groups' list stands
// in one block. A plain value.
class CountedReplies {
public:
    // Reads the replies one by one, each made afresh.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = CountedReply;
        using difference_type = std::ptrdiff_t;
        using reference = CountedReply;
        using pointer = void;

        const_iterator() = default;
        CountedReply operator*() const { return (*m_replies)[m_at]; }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_at;
            return was;
        }
        bool operator==(const const_iterator& other) const { return m_at == other.m_at; }

    private:
        friend class CountedReplies;
        const_iterator(const CountedReplies* replies, std::size_t at)
            : m_replies(replies)
            , m_at(at)
        {
        }

        const CountedReplies* m_replies = nullptr;
        std::size_t m_at = 0;
    };
    using iterator = const_iterator;

    CountedReplies() = default;
    CountedReplies(std::initializer_list<CountedReply> replies);
    explicit CountedReplies(const std::vector<CountedReply>& replies);
    // The replies of a transcript whose prompt groups are `groups`: a reply names its group by
    // its place among them, and the list is kept (shared) for as long as the replies.
    CountedReplies(const std::vector<CountedReply>& replies,
                   const insights::ClaudeAutomation::PromptGroups& groups);
    CountedReplies(const CountedReplies& other);
    CountedReplies(CountedReplies&& other) noexcept;
    CountedReplies& operator=(const CountedReplies& other);
    CountedReplies& operator=(CountedReplies&& other) noexcept;
    ~CountedReplies() = default;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // REQUIRES: at < size(), for these and every reader of one reply.
    CountedReply operator[](std::size_t at) const;
    CountedReply front() const { return (*this)[0]; }
    CountedReply back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // One field of a reply, without making the others.
    const ReplyKey& key(std::size_t at) const { return packed()[at].key; }
    base::Instant day(std::size_t at) const { return contextOf(at).day; }
    ModelName model(std::size_t at) const { return contextOf(at).model; }
    insights::ClaudeAutomation::OptionalTemplateKey group(std::size_t at) const;
    ClaudeTokenUsage usage(std::size_t at) const;
    qint64 total(std::size_t at) const; // usage(at).total()

    // Reply by reply.
    bool operator==(const CountedReplies& other) const;

private:
    // How a reply's counters are kept.
    enum class Form : quint8 {
        Split = 0,   // the one-hour part of the cache creation is what the five-minute part leaves
        Unsplit = 1, // neither part of the cache creation is given
        Wide = 2,    // the usage stands whole beside the list
    };
    // What many replies of a transcript share.
    struct Context {
        base::Instant day;
        ModelName model;
    };
    struct Packed {
        ReplyKey key;
        quint32 cacheRead = 0;
        std::array<quint16, 4> counters{}; // input, output, cache creation, its 5-minute part
        // Its Form in the top two bits, whether a Split or Unsplit reply's premium stands beside
        // the list in the next, and in the others its place among the contexts (the low
        // m_placeBits of them) with, while both fit, its group's reference above.
        quint32 context = 0;

        Form form() const { return static_cast<Form>(context >> 30); }
        bool hasPremium() const { return (context & kPremium) != 0; }
        quint32 places() const { return context & kPlaces; }
    };
    static constexpr quint32 kPremium = 1U << 29;
    static constexpr quint32 kPlaces = kPremium - 1;
    static constexpr int kPlaceBits = 29;
    static_assert(sizeof(Packed) == 32);
    using OptionalGroup = insights::ClaudeAutomation::OptionalTemplateKey;
    // Where a reply's extra words start, for each reply that has some, by reply.
    struct Extra {
        quint32 reply = 0;
        quint32 word = 0;
    };
    static_assert(std::is_trivially_copyable_v<Packed> && std::is_trivially_copyable_v<Context> &&
                  std::is_trivially_copyable_v<Extra> &&
                  std::is_trivially_copyable_v<OptionalGroup>);

    // The block holds the replies, then the contexts, then where each reply's extra words are,
    // then the extra words: a premium's bits, or for a wide reply its six counters and premium;
    // then the groups the transcript's list lacks, then, when the places do not fit one word,
    // each reply's group reference.
    const Packed* packed() const { return reinterpret_cast<const Packed*>(m_block.get()); }
    const Context* contexts() const
    {
        return reinterpret_cast<const Context*>(m_block.get() + m_size * sizeof(Packed));
    }
    const Extra* extras() const
    {
        return reinterpret_cast<const Extra*>(m_block.get() + m_size * sizeof(Packed) +
                                              m_contextCount * sizeof(Context));
    }
    const quint64* extraWords() const
    {
        return reinterpret_cast<const quint64*>(m_block.get() + m_size * sizeof(Packed) +
                                                m_contextCount * sizeof(Context) +
                                                m_extraCount * sizeof(Extra));
    }
    const OptionalGroup* besideGroups() const
    {
        return reinterpret_cast<const OptionalGroup*>(extraWords() + m_extraWordCount);
    }
    const quint32* groupRefs() const
    {
        return reinterpret_cast<const quint32*>(besideGroups() + m_besideCount);
    }
    std::size_t blockSize() const
    {
        return m_size * sizeof(Packed) + m_contextCount * sizeof(Context) +
               m_extraCount * sizeof(Extra) + m_extraWordCount * sizeof(quint64) +
               m_besideCount * sizeof(OptionalGroup) +
               (m_refsBeside ? m_size * sizeof(quint32) : 0);
    }
    const Context& contextOf(std::size_t at) const
    {
        return contexts()[packed()[at].places() & m_placeMask];
    }
    // Reply `at`'s group: its place in m_groups, or past their count its place beside.
    quint32 groupRef(std::size_t at) const
    {
        return m_refsBeside ? groupRefs()[at] : packed()[at].places() >> m_placeBits;
    }
    // The extra words of reply `at`. REQUIRES: it has some.
    const quint64* extraOf(std::size_t at) const;
    void pack(const CountedReply* replies, std::size_t count,
              const insights::ClaudeAutomation::PromptGroups* groups);

    std::unique_ptr<std::byte[]> m_block;
    // The transcript's groups the replies name by place; none when no reply does.
    std::optional<insights::ClaudeAutomation::PromptGroups> m_groups;
    // No more contexts or replies with extra words than replies, and seven extra words a reply
    // at most: 29 bits count the contexts of 500 million replies, and 32 bits their extra words;
    // their reading would hold 50 GB first. 32 bits count the replies, whose places the extra
    // words' list keeps in as many.
    quint32 m_size = 0;
    quint32 m_contextCount = 0;
    quint32 m_extraCount = 0;
    quint32 m_extraWordCount = 0;
    quint32 m_groupCount = 0;  // m_groups's size
    quint32 m_besideCount = 0; // groups m_groups lacks
    quint32 m_placeMask = 0;
    quint8 m_placeBits = 0;
    bool m_refsBeside = false; // the group references stand in a list of their own
};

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
    qint64 parsedBytes = 0;   // just after the last complete line
    quint64 parsedDigest = 0; // platform::LogFile::edgeDigest(parsedBytes); 0 when unknown
    SessionMeta sessionMeta;
    insights::ClaudeAutomation::SessionOrigins origins; // `sent` absent after a failed read
    // Whether the read went on from the cached entry's end (an append) rather than the start.
    bool continued = false;
};

// A DayUsageMap in one word while it is empty, as a transcript's days of lines without a
// message id nearly always are: an empty map took six in every entry. A plain value.
class SparseDayUsageMap {
public:
    SparseDayUsageMap() = default;
    SparseDayUsageMap(DayUsageMap days);
    SparseDayUsageMap(const SparseDayUsageMap& other);
    SparseDayUsageMap(SparseDayUsageMap&& other) noexcept = default;
    SparseDayUsageMap& operator=(const SparseDayUsageMap& other);
    SparseDayUsageMap& operator=(SparseDayUsageMap&& other) noexcept = default;
    ~SparseDayUsageMap() = default;

    const DayUsageMap& get() const;
    operator const DayUsageMap&() const { return get(); }
    bool empty() const { return !m_days || m_days->empty(); }
    DayUsageMap::const_iterator begin() const { return get().begin(); }
    DayUsageMap::const_iterator end() const { return get().end(); }
    // The map to change, made when missing.
    DayUsageMap& toChange();

    bool operator==(const SparseDayUsageMap& other) const { return get() == other.get(); }

private:
    std::unique_ptr<DayUsageMap> m_days; // none while empty
};

// One transcript's entry in the parse cache.
struct CachedFile {
    base::Instant modDate;
    FileIdentity identity;
    SparseDayUsageMap days; // lines without a message id only
    CountedReplies replies;
    qint64 parsedBytes = 0;
    // Tells an append from a rewrite of what was read; 0 in entries of older caches, which a read
    // therefore never continues.
    quint64 parsedDigest = 0;
    std::optional<SessionMeta> sessionMeta; // absent only in entries of older caches
    std::optional<insights::ClaudeAutomation::SessionOrigins> origins;

    bool operator==(const CachedFile&) const = default;

    // Entries of older caches lack data: a read never continues them.
    bool isComplete() const { return sessionMeta && origins && origins->sent; }

    // The entry of a read of the file as it was listed, taking what the read made.
    static CachedFile of(base::Instant modDate, const FileIdentity& identity,
                         FileParseResult&& read);
};

// The transcripts of a project name one working folder: a text met before among `folders` is
// kept once.
void shareWorkingFolder(CachedFile& entry, QSet<QString>& folders);

} // namespace quillmere::providers::claude
