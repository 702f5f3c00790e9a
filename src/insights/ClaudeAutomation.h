#pragma once

#include "base/CompactOptional.h"
#include "base/EntryIterator.h"
#include "base/Instant.h"
#include "base/SmallMap.h"
#include "insights/TemplateKey.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere::base {
class Calendar;
class TextArena;
} // namespace quillmere::base
namespace quillmere::base::json {
class JsonTextWriter;
}

// What Claude Code transcripts show about where their prompts came from: typed by a person or
// sent by automation. The transcript parser updates one SessionOrigins per transcript while it
// reads lines, keeps it in its parse cache, and folds all of them into per-day results.
// Plain values and pure functions; safe on any thread (the parser calls them on its worker).
namespace quillmere::insights::ClaudeAutomation {

// Amounts per local day start, in day order, read like a map. A prompt group's costs and runs
// nearly always fall on one day, which is kept inline: recording a prompt allocates nothing for
// them, and a transcript of many prompts holds no tree nodes. More days go to the heap; the
// inline day shares its room with the heap pointer, so the whole is three words.
template <typename T>
class DayAmounts {
public:
    using value_type = std::pair<base::Instant, T>;
    using iterator = value_type*;
    using const_iterator = const value_type*;
    static_assert(std::is_trivially_copy_constructible_v<value_type> &&
                  std::is_trivially_destructible_v<value_type>);

    DayAmounts() {} // the inline room is set by the first day added
    // One day's amount, in the inline room.
    DayAmounts(base::Instant day, T amount)
    {
        ::new (static_cast<void*>(m_inline)) value_type{day, amount};
        m_size = 1;
    }
    DayAmounts(std::initializer_list<value_type> items)
    {
        for (const value_type& item : items) {
            (*this)[item.first] = item.second;
        }
    }
    DayAmounts(const DayAmounts& other)
    {
        reserve(other.m_size);
        std::uninitialized_copy(other.begin(), other.end(), data());
        m_size = other.m_size;
    }
    DayAmounts(DayAmounts&& other) noexcept { take(other); }
    DayAmounts& operator=(const DayAmounts& other)
    {
        if (this != &other) {
            DayAmounts copy(other);
            release();
            take(copy);
        }
        return *this;
    }
    DayAmounts& operator=(DayAmounts&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~DayAmounts() { release(); }

    bool empty() const { return m_size == 0; }
    qsizetype size() const { return m_size; }
    iterator begin() { return data(); }
    iterator end() { return data() + m_size; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + m_size; }

    const_iterator lower_bound(base::Instant day) const { return lowerBound(begin(), end(), day); }
    iterator lower_bound(base::Instant day) { return lowerBound(begin(), end(), day); }
    const_iterator upper_bound(base::Instant day) const
    {
        return std::upper_bound(begin(), end(), day, [](base::Instant at, const value_type& item) {
            return at < item.first;
        });
    }
    const_iterator find(base::Instant day) const
    {
        const const_iterator item = lower_bound(day);
        return item != end() && item->first == day ? item : end();
    }
    iterator find(base::Instant day)
    {
        const iterator item = lower_bound(day);
        return item != end() && item->first == day ? item : end();
    }
    // REQUIRES: `day` is present.
    const T& at(base::Instant day) const
    {
        const const_iterator item = find(day);
        Q_ASSERT(item != end());
        return item->second;
    }
    // The amount of `day`, added as T() when missing.
    T& operator[](base::Instant day)
    {
        iterator item = lower_bound(day);
        if (item != end() && item->first == day) {
            return item->second;
        }
        const quint32 at = static_cast<quint32>(item - begin());
        reserve(m_size + 1);
        value_type* items = data();
        for (quint32 next = m_size; next > at; --next) {
            ::new (items + next) value_type(items[next - 1]);
        }
        ::new (items + at) value_type{day, T()};
        ++m_size;
        return items[at].second;
    }
    bool operator==(const DayAmounts& other) const
    {
        return std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    template <typename>
    friend class OptionalDayAmounts;

    template <typename Iterator>
    static Iterator lowerBound(Iterator first, Iterator last, base::Instant day)
    {
        return std::lower_bound(first, last, day, [](const value_type& item, base::Instant at) {
            return item.first < at;
        });
    }
    bool isOnHeap() const { return m_capacity > 1; }
    value_type* data()
    {
        return isOnHeap() ? m_heap : std::launder(reinterpret_cast<value_type*>(m_inline));
    }
    const value_type* data() const
    {
        return isOnHeap() ? m_heap : std::launder(reinterpret_cast<const value_type*>(m_inline));
    }
    // Room for `count` items, the present ones kept.
    void reserve(quint32 count)
    {
        if (count <= m_capacity) {
            return;
        }
        const quint32 capacity = std::max(count, m_capacity * 2);
        auto* items = static_cast<value_type*>(::operator new(capacity * sizeof(value_type)));
        std::uninitialized_copy(begin(), end(), items);
        if (isOnHeap()) {
            ::operator delete(m_heap);
        }
        m_heap = items;
        m_capacity = capacity;
    }
    void release()
    {
        if (isOnHeap()) {
            ::operator delete(m_heap);
        }
        m_capacity = 1;
        m_size = 0;
    }
    // REQUIRES: this holds nothing on the heap. Leaves `other` empty.
    void take(DayAmounts& other)
    {
        if (other.isOnHeap()) {
            m_heap = other.m_heap;
        } else {
            std::uninitialized_copy(other.begin(), other.end(), data());
        }
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_size = 0;
        other.m_capacity = 1;
    }

    union {
        value_type* m_heap;
        alignas(value_type) unsigned char m_inline[sizeof(value_type)];
    };
    quint32 m_size = 0;
    quint32 m_capacity = 1; // 1: the inline room; more: items on the heap; 0: see below
};

// Costs and counts per local day start: a template's days, kept flat, as its groups' are.
using DayCosts = DayAmounts<double>;
using DayCounts = DayAmounts<qint64>;

// DayAmounts that may be absent, read like a std::optional, in the room of the amounts alone:
// absence is a capacity of 0, which present amounts never have. No flag's word per group.
template <typename T>
class OptionalDayAmounts {
public:
    OptionalDayAmounts() { m_amounts.m_capacity = kNone; }
    OptionalDayAmounts(std::nullopt_t)
        : OptionalDayAmounts()
    {
    }
    OptionalDayAmounts(DayAmounts<T> amounts)
        : m_amounts(std::move(amounts))
    {
    }
    OptionalDayAmounts(const OptionalDayAmounts& other)
        : m_amounts(other.m_amounts)
    {
        if (!other) {
            m_amounts.m_capacity = kNone;
        }
    }
    OptionalDayAmounts(OptionalDayAmounts&& other) noexcept = default; // the capacity moves too
    OptionalDayAmounts& operator=(const OptionalDayAmounts& other)
    {
        m_amounts = other.m_amounts;
        if (!other) {
            m_amounts.m_capacity = kNone;
        }
        return *this;
    }
    OptionalDayAmounts& operator=(OptionalDayAmounts&& other) noexcept = default;

    bool has_value() const { return m_amounts.m_capacity != kNone; }
    explicit operator bool() const { return has_value(); }
    // REQUIRES: has_value().
    const DayAmounts<T>& operator*() const { return m_amounts; }
    DayAmounts<T>& operator*()
    {
        Q_ASSERT(has_value()); // a day added to absent amounts would not know its room
        return m_amounts;
    }
    const DayAmounts<T>* operator->() const { return &m_amounts; }
    DayAmounts<T>* operator->() { return &**this; }

    // Present and empty, whatever it held.
    DayAmounts<T>& emplace()
    {
        m_amounts = DayAmounts<T>();
        return m_amounts;
    }
    void reset()
    {
        m_amounts = DayAmounts<T>();
        m_amounts.m_capacity = kNone;
    }

    bool operator==(const OptionalDayAmounts& other) const
    {
        return has_value() == other.has_value() && (!has_value() || m_amounts == other.m_amounts);
    }

private:
    static constexpr quint32 kNone = 0;

    DayAmounts<T> m_amounts; // empty in the inline room while absent
};

using GroupCosts = DayAmounts<double>;
using GroupCounts = DayAmounts<qint64>;

// What a key's history reads of a prompt group.
struct GroupSpan {
    qint64 count = 0;
    base::OptionalInstant first;
    base::OptionalInstant last;
};

// The prompts of one template key within one transcript.
// Kept by the hundred thousand: its optional parts go without a flag's word where they can.
struct PromptGroup {
    qint64 count = 0;
    base::OptionalInstant first;
    base::OptionalInstant last;
    GroupCosts cost;                 // charged while the group was current
    base::OptionalBytes label;       // UTF-8: a transcript holds one per prompt
    OptionalDayAmounts<qint64> runs; // prompts recorded per day
    // Where the line of its first prompt starts in the transcript, when the parser read it (-1:
    // not known): its label is read from there when a view needs it. Not part of the group's
    // value: two reads of one transcript make equal groups, wherever its lines stand.
    qint64 firstLine = -1;

    bool operator==(const PromptGroup& other) const
    {
        return count == other.count && first == other.first && last == other.last &&
               cost == other.cost && label == other.label && runs == other.runs;
    }

    GroupSpan span() const { return {count, first, last}; }

    // The object the parse cache keeps.
    void writeJson(base::json::JsonTextWriter& writer) const;
};

// What a fold reads of a prompt group, made without a copy of it: the group kept in full, or a
// packed group's instant, cost and run. Lasts as long as the groups read.
struct GroupReading {
    const PromptGroup* full = nullptr;
    base::Instant at;            // a packed group's one prompt
    GroupCosts::value_type cost; // its cost, when `hasCost`
    GroupCounts::value_type run; // its one run
    bool hasCost = false;

    base::OptionalInstant first() const { return full ? full->first : base::OptionalInstant(at); }
    base::OptionalInstant last() const { return full ? full->last : base::OptionalInstant(at); }
    // By day.
    std::span<const GroupCosts::value_type> costs() const
    {
        if (full) {
            return {full->cost.begin(), full->cost.end()};
        }
        return hasCost ? std::span(&cost, 1) : std::span<const GroupCosts::value_type>();
    }
    std::span<const GroupCounts::value_type> runs() const
    {
        if (!full) {
            return std::span(&run, 1);
        }
        return full->runs ? std::span<const GroupCounts::value_type>(full->runs->begin(),
                                                                     full->runs->end())
                          : std::span<const GroupCounts::value_type>();
    }
};

// One transcript's prompt groups by template key, read like a QHash: a flat list in the order
// the groups were made, with a table of positions. A hash of nodes kept about half its room
// empty for the hundred or so groups of a transcript. Copies share the list until one of them
// changes; a change may move every group, so iterators and references end with it.
// A transcript read to its end keeps its groups packed (takePacked()): nearly every group is a
// prompt seen once, which is kept in a fixed record of a third of a group's room, sorted by key,
// its label in one block the transcript's labels share. The packed groups are read whole (a
// const_iterator makes each group it reads); a change unpacks them first.
class PromptGroups {
    struct Data;

public:
    struct Entry {
        TemplateKey key;
        PromptGroup group;

        bool operator==(const Entry&) const = default;
    };

    using iterator = base::EntryIterator<Entry, PromptGroup, &Entry::group, false>;
    // Reads the groups in either form: value() makes the group, so it is a copy.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = PromptGroup;
        using pointer = const PromptGroup*;
        using reference = PromptGroup;

        // What operator-> points into: the group made.
        struct Arrow {
            PromptGroup group;
            const PromptGroup* operator->() const { return &group; }
        };

        const_iterator() = default;
        TemplateKey key() const
        {
            const std::size_t full = m_data->fullCount();
            return m_at < full ? m_data->entries()[m_at].key
                               : TemplateKey::fromValue(m_data->packed()[m_at - full].key);
        }
        PromptGroup value() const
        {
            const std::size_t full = m_data->fullCount();
            return m_at < full ? m_data->entries()[m_at].group
                               : groupOf(*m_data, m_data->packed()[m_at - full]);
        }
        // The group as a fold reads it, its label left to label().
        GroupReading reading() const
        {
            const std::size_t full = m_data->fullCount();
            if (m_at < full) {
                return {&m_data->entries()[m_at].group, {}, {}, {}, false};
            }
            return readingOf(*m_data, m_data->packed()[m_at - full]);
        }
        base::OptionalBytes label() const
        {
            const std::size_t full = m_data->fullCount();
            return m_at < full ? m_data->entries()[m_at].group.label
                               : labelOf(*m_data, m_data->packed()[m_at - full]);
        }
        // PromptGroup::firstLine of the group.
        qint64 firstLine() const
        {
            const std::size_t full = m_data->fullCount();
            return m_at < full ? m_data->entries()[m_at].group.firstLine
                               : lineOf(m_data->packed()[m_at - full]);
        }
        // The group's span, without making the group.
        GroupSpan span() const
        {
            const std::size_t full = m_data->fullCount();
            if (m_at < full) {
                return m_data->entries()[m_at].group.span();
            }
            const base::Instant at = m_data->atOf(m_data->packed()[m_at - full]);
            return {1, at, at};
        }
        PromptGroup operator*() const { return value(); }
        Arrow operator->() const { return {value()}; }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_at;
            return before;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        friend class PromptGroups;
        const_iterator(const Data* data, std::size_t at)
            : m_data(data)
            , m_at(at)
        {
        }

        const Data* m_data = nullptr;
        std::size_t m_at = 0; // in the groups in full, then in the packed ones
    };

    PromptGroups();
    PromptGroups(std::initializer_list<std::pair<TemplateKey, PromptGroup>> groups);

    qsizetype size() const { return static_cast<qsizetype>(d->fullCount() + d->packedCount); }
    // How many groups come before those in key order: the packed ones, read after the groups in
    // full, are sorted by key.
    qsizetype unsortedCount() const { return static_cast<qsizetype>(d->fullCount()); }
    bool isEmpty() const { return size() == 0; }
    bool contains(TemplateKey key) const { return position(key) >= 0; }
    // The place of `key`'s group in list order (as at() takes it), or -1.
    qsizetype indexOf(TemplateKey key) const { return position(key); }
    // The group of `key`, or an empty group when there is none.
    PromptGroup value(TemplateKey key) const;
    QList<TemplateKey> keys() const;

    const_iterator constFind(TemplateKey key) const;
    const_iterator find(TemplateKey key) const { return constFind(key); }
    iterator find(TemplateKey key);
    // Sets the group of `key`, made when missing.
    iterator insert(TemplateKey key, PromptGroup group);
    iterator emplace(TemplateKey key, PromptGroup group) { return insert(key, std::move(group)); }
    // The group of `key`, made empty when missing.
    PromptGroup& operator[](TemplateKey key);
    // The group of `key`, made empty when missing and fewer than `limit` groups are kept; end()
    // when it is missing at the limit. One look in the table.
    iterator findOrMake(TemplateKey key, qsizetype limit);
    // Drops the groups `predicate` (given an iterator) holds true for; returns how many.
    template <typename Predicate>
    qsizetype removeIf(Predicate predicate)
    {
        unpack();
        if (d.constData()->fullCount() == 0) {
            return 0;
        }
        std::vector<Entry>& entries = d->looseToChange().entries;
        const auto kept = std::remove_if(entries.begin(), entries.end(),
                                         [&](Entry& entry) { return predicate(iterator(&entry)); });
        const auto removed = static_cast<qsizetype>(entries.end() - kept);
        if (removed > 0) {
            entries.erase(kept, entries.end());
            reindex();
        }
        return removed;
    }
    // Gives the group of `key`, if present, `label`, in this list and in every copy that shares
    // it: a label read from a transcript after its groups were made is that group's label
    // wherever they are held. The groups stay where they are, packed or not.
    // REQUIRES: no other thread reads a copy meanwhile.
    void labelInPlace(TemplateKey key, const QByteArray& label) const;
    // Makes room for about `groups` groups (a few at least, no more than a transcript keeps), so
    // a read that makes them moves none.
    void reserve(qsizetype groups);
    // Gives back the room left by growth: a transcript read to its end keeps its groups a while.
    void squeeze();
    // The groups packed, kept as long as their transcript's entry; this one is left empty with
    // its room, which the next transcript's groups fill without allocating.
    PromptGroups takePacked();
    // The groups of `entries` in their order, in a list of their size, the table made once.
    // REQUIRES: no two have one key. `entries` is left empty with its room.
    static PromptGroups fromDistinct(std::vector<Entry>& entries);
    // The room a packing works in, kept from one transcript's groups to the next.
    class PackRoom;
    // The groups of `entries` packed, as takePacked() leaves them, with no table made first:
    // the groups keep one block, and a list only for those of a shape a packed one lacks.
    // REQUIRES: no two have one key. `entries` is left empty with its room.
    static PromptGroups packedFrom(std::vector<Entry>& entries, PackRoom& room);

    // Calls `visit(key, span)` for each group in list order, reading the packed ones in place:
    // a whole fold's look at every group, with no group made.
    template <typename Visit>
    void visitSpans(const Visit& visit) const
    {
        const Data& data = *d.constData();
        for (const Entry& entry : data.entries()) {
            visit(entry.key, entry.group.span());
        }
        const PackedGroup* const packed = data.packed();
        for (quint32 at = 0; at < data.packedCount; ++at) {
            const base::Instant first = data.atOf(packed[at]);
            visit(TemplateKey::fromValue(packed[at].key), GroupSpan{1, first, first});
        }
    }

    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator cbegin() const { return const_iterator(d.constData(), 0); }
    const_iterator cend() const
    {
        return const_iterator(d.constData(), static_cast<std::size_t>(size()));
    }
    // The group at `position` in list order.
    const_iterator at(std::size_t position) const
    {
        return const_iterator(d.constData(), position);
    }
    // The cost on `day` of the group at `position` in list order, which has a cost that day.
    double costAt(std::size_t position, base::Instant day) const
    {
        const Data& data = *d.constData();
        const std::size_t full = data.fullCount();
        return position < full ? data.entries()[position].group.cost.at(day)
                               : data.packed()[position - full].cost;
    }
    // These unpack the groups: they may be changed through the iterators.
    iterator begin();
    iterator end();

    // The same keys with the same groups, in any order.
    bool operator==(const PromptGroups& other) const;

private:
    // A group seen once, the shape of nearly every one: a key of hex digits, one instant, one
    // day of runs, a cost on at most one day. Aligned to four bytes: 28 bytes, not 32.
#pragma pack(push, 4)
    struct PackedGroup {
        quint64 key; // the digits' value
        double cost; // on `days[costDay]`
        quint32 at;  // ms from `firstAt` in 31 bits, or kInstantBeside | its place among whole ones
        // In the block's labels, kPooledLabel and the text pool's id, or with kStoredLabel in
        // the size, the label's place in the file store; with kLineOnly, the first line; with
        // kLaterLabel, its place in the list's later labels.
        quint32 labelAt;
        quint16 labelSize; // kNoLabel, kLineOnly: none
        quint8 runDay;     // the day of its one run, in the block's days
        quint8 costDay;    // kNoDay: never charged
    };
#pragma pack(pop)
    static_assert(std::is_trivially_copyable_v<PackedGroup> && sizeof(PackedGroup) == 28);
    static constexpr quint32 kInstantBeside = 0x80000000;
    static constexpr quint16 kNoLabel = 0xFFFF;
    static constexpr quint16 kLineOnly = 0xFFFE;   // no label; `labelAt` is the first line
    static constexpr quint16 kLaterLabel = 0xFFFD; // labelInPlace() gave it
    static constexpr quint32 kPooledLabel = 0x80000000;
    static constexpr quint16 kStoredLabel = 0x8000;
    // A packed label's size leaves the bit of kStoredLabel free, and kNoLabel unmet.
    static constexpr qsizetype kLongestPackedLabel = kStoredLabel - 1;
    static constexpr quint8 kNoDay = 0xFF;

public:
    class PackRoom {
        friend class PromptGroups;
        std::vector<std::pair<quint64, std::size_t>> packable; // key, position in the list
        std::vector<PackedGroup> packed;
        std::vector<quint8> isPacked;      // by position in the list
        std::vector<qsizetype> fullLabels; // where each full group's label starts, or -1
        std::vector<quint32> pooledLabels; // by position in the list: the pool's id, or kNone
        std::vector<quint32> storedLabels; // by position: the place in the file store, or none
        std::vector<base::Instant> beside; // the instants no offset holds
    };

private:
    // What a list packed whole lacks: its groups in full with their table, and labels given to
    // packed groups later. A transcript read to its end keeps its groups packed, nearly always
    // all of them, so its list holds none of this.
    struct Loose {
        std::vector<Entry> entries; // the groups in full
        // A position in `entries` + 1; 0 when free. Two bytes while the list is short enough, as
        // every transcript's is (a read keeps 2,001 groups at most); a longer list, which only a
        // cache edited by hand holds, takes the four-byte table instead.
        std::vector<quint16> slots;
        std::vector<quint32> wideSlots;
        // Labels given to packed groups once packed (labelInPlace()): a few of a transcript's.
        std::vector<QByteArray> laterLabels;
    };
    struct Data : QSharedData {
        Data() = default;
        Data(const Data& other)
            : QSharedData(other)
            , packedCount(other.packedCount)
            , dayCount(other.dayCount)
            , besideCount(other.besideCount)
            , block(other.block)
            , firstAt(other.firstAt)
            , loose(other.loose ? std::make_unique<Loose>(*other.loose) : nullptr)
        {
        }
        Data& operator=(const Data&) = delete;

        // The counts first, beside the base's word: every transcript keeps a list.
        quint32 packedCount = 0;
        quint32 dayCount = 0;
        quint32 besideCount = 0;
        // The packed groups by key, from the next eight bytes on the days they name and the
        // instants kept whole, then the labels, each ended by a zero: one allocation, not three.
        QByteArray block;
        qint64 firstAt = 0;           // milliseconds since 1970 the packed instants count from
        std::unique_ptr<Loose> loose; // made when first needed

        std::span<const Entry> entries() const
        {
            return loose ? std::span<const Entry>(loose->entries) : std::span<const Entry>();
        }
        std::size_t fullCount() const { return loose ? loose->entries.size() : 0; }
        Loose& looseToChange()
        {
            if (!loose) {
                loose = std::make_unique<Loose>();
            }
            return *loose;
        }

        // The block's data is aligned for the groups and days (QArrayData's own alignment).
        const PackedGroup* packed() const
        {
            return std::launder(reinterpret_cast<const PackedGroup*>(block.constData()));
        }
        std::size_t daysAt() const
        {
            return (packedCount * sizeof(PackedGroup) + 7) & ~std::size_t{7};
        }
        const base::Instant* days() const
        {
            return std::launder(
                reinterpret_cast<const base::Instant*>(block.constData() + daysAt()));
        }
        // Where the labels start in the block.
        qsizetype labelsAt() const
        {
            return static_cast<qsizetype>(daysAt() +
                                          (dayCount + besideCount) * sizeof(base::Instant));
        }
        base::Instant atOf(const PackedGroup& group) const
        {
            const auto offset = static_cast<qint32>(group.at << 1) >> 1; // the sign's bit back
            return (group.at & kInstantBeside) != 0
                       ? days()[dayCount + (group.at & ~kInstantBeside)]
                       : base::Instant{static_cast<double>(firstAt + offset) / 1000.0};
        }
    };
    // The slot of `key` in `slots`, or the free one where it would go. REQUIRES: a free slot.
    template <typename Slot>
    std::size_t slotOf(const std::vector<Slot>& slots, TemplateKey key) const;
    // The position of `key` in the list (the packed groups after the others), or -1.
    qsizetype position(TemplateKey key) const;
    // Builds the table again for the present list.
    void reindex();
    // Turns the packed groups back into groups in full.
    void unpack();
    // The group the packed `group` stands for.
    static PromptGroup groupOf(const Data& data, const PackedGroup& group);
    // Packs the groups of `entries` into `taken`, which holds none; `entries` is left empty.
    static void pack(std::vector<Entry>& entries, PromptGroups& taken, PackRoom& room);
    static GroupReading readingOf(const Data& data, const PackedGroup& group)
    {
        const base::Instant* const days = data.days();
        GroupReading reading;
        reading.at = data.atOf(group);
        reading.run = {days[group.runDay], 1};
        reading.hasCost = group.costDay != kNoDay;
        if (reading.hasCost) {
            reading.cost = {days[group.costDay], double(group.cost)}; // no reference to it
        }
        return reading;
    }
    static base::OptionalBytes labelOf(const Data& data, const PackedGroup& group);
    static qint64 lineOf(const PackedGroup& group)
    {
        return group.labelSize == kLineOnly ? qint64{group.labelAt} : -1;
    }

    QSharedDataPointer<Data> d;
};

// One transcript's prompt origins.
struct SessionOrigins {
    PromptGroups groups;         // by template key ("" for prompts without one)
    TemplateKey current;         // key of the latest typed prompt
    OptionalTemplateKey starter; // key of the first typed prompt; set once
    bool headless = false;
    std::optional<QHash<TemplateKey, base::Instant>> sent; // handed-on keys, earliest instant

    bool operator==(const SessionOrigins&) const = default;

    // Records one typed prompt. `promptText` is the line's prompt text, read only for the
    // group's label when it has none yet; without it the group gets none. A label made is kept
    // in `texts` when given. `line` is where the prompt's line starts in its transcript, which
    // a group notes of its first prompt (-1: not known).
    void recordPrompt(TemplateKey key, std::optional<base::Instant> at,
                      std::optional<base::Instant> day, std::optional<QAnyStringView> promptText,
                      base::TextArena* texts = nullptr, qint64 line = -1);
    // Notes that prompts with these keys were handed on at `at`; nothing when `at` is absent.
    void noteEarliest(const QList<TemplateKey>& keys, std::optional<base::Instant> at);
    // Charges `amount` (negative when a streamed reply is taken back) to the current group; a
    // day's cost never drops below 0.
    void addCost(base::Instant day, double amount);
    // Takes back `amount` of an earlier reading from the group `key` that was charged with it,
    // which a prompt since may have made no longer current; nothing when that group is gone.
    void takeBack(TemplateKey key, base::Instant day, double amount);

    // The object the parse cache keeps, written as text.
    void writeJson(base::json::JsonTextWriter& writer) const;
};

// One day of the fold's result.
struct Day {
    double automatedCost = 0.0;
    double humanCost = 0.0;
    qint64 automatedSessions = 0;
    qint64 humanSessions = 0;

    bool operator==(const Day&) const = default;

    QJsonObject toJson() const;
    static std::optional<Day> fromJson(const QJsonObject& json);
};

// One automation of the fold's result, keyed by template key or "headless".
struct Template {
    QString label;
    DayCosts cost;
    DayCounts runs;

    bool operator==(const Template&) const = default;

    QJsonObject toJson() const;
    static std::optional<Template> fromJson(const QJsonObject& json);
};

using DayMap = std::map<base::Instant, Day>;
using TemplateMap = QHash<QString, Template>;

// Per-transcript input of the fold, kept for every transcript of the window.
struct FileInput {
    QString sessionID;
    bool isSubagent = false;
    SessionOrigins origins;
    base::OptionalInstant firstActivity;
};

struct FoldResult {
    DayMap days;
    TemplateMap templates;
};

// What the fold knows of a template key across all main transcripts.
struct KeyHistory {
    qint64 count = 0;
    base::Instant first;
    base::Instant last;
};
using KeyHistoryMap = QHash<TemplateKey, KeyHistory>;
// The earliest instant any transcript handed on a prompt of each key.
using SentTimes = QHash<TemplateKey, base::Instant>;

// The template key of headless runs whose prompts have none.
inline const QString kHeadlessTemplate = QStringLiteral("headless");

// Whether `group` was handed on by another session: `key` is not empty, was handed on, and was
// handed on no later than the group's first prompt.
bool isDelegated(TemplateKey key, const PromptGroup* group, const SentTimes& firstSent);
// Whether `key` is automated in the transcript of `origins`: a headless run, a template repeated
// (twice or more, an hour or more apart), or a delegated prompt.
bool isAutomatedKey(TemplateKey key, const SessionOrigins& origins, const KeyHistoryMap& history,
                    const SentTimes& firstSent);

// Adds `source` into `target`, day by day and field by field.
void mergeDays(DayMap& target, const DayMap& source);
// Adds `source` into `target`: a key in both keeps the target's label and sums cost and runs.
void mergePromptGroups(TemplateMap& target, const TemplateMap& source);

} // namespace quillmere::insights::ClaudeAutomation
