// A transcript's prompt groups and what the parser records into them as it reads lines.
#include "insights/ClaudeAutomation.h"

#include "base/FileTextStore.h"
#include "base/TextPool.h"
#include "insights/PromptClassification.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere::insights::ClaudeAutomation {
namespace {

constexpr qsizetype kMaxGroups = 2000;
constexpr qsizetype kMaxSentKeys = 500;
constexpr qsizetype kFirstRoom = 32; // groups
// Lists this long take the four-byte table: a two-byte slot holds a position + 1 below it.
constexpr std::size_t kNarrowLimit = 65535;

} // namespace

PromptGroups::PromptGroups()
    : d(new Data)
{
}

PromptGroups::PromptGroups(std::initializer_list<std::pair<TemplateKey, PromptGroup>> groups)
    : d(new Data)
{
    for (const auto& [key, group] : groups) {
        insert(key, group);
    }
}

PromptGroup PromptGroups::value(TemplateKey key) const
{
    const qsizetype at = position(key);
    return at >= 0 ? const_iterator(d.constData(), static_cast<std::size_t>(at)).value()
                   : PromptGroup();
}

QList<TemplateKey> PromptGroups::keys() const
{
    QList<TemplateKey> keys;
    keys.reserve(size());
    for (auto entry = cbegin(); entry != cend(); ++entry) {
        keys.append(entry.key());
    }
    return keys;
}

PromptGroups::const_iterator PromptGroups::constFind(TemplateKey key) const
{
    const qsizetype at = position(key);
    return at >= 0 ? const_iterator(d.constData(), static_cast<std::size_t>(at)) : cend();
}

PromptGroups::iterator PromptGroups::find(TemplateKey key)
{
    unpack();
    const qsizetype at = position(key);
    return at >= 0 ? iterator(d->loose->entries.data() + at) : end();
}

PromptGroups::iterator PromptGroups::begin()
{
    unpack();
    Data& data = *d;
    return iterator(data.loose ? data.loose->entries.data() : nullptr);
}

PromptGroups::iterator PromptGroups::end()
{
    unpack();
    Data& data = *d;
    return iterator(data.loose ? data.loose->entries.data() + data.loose->entries.size() : nullptr);
}

PromptGroups::iterator PromptGroups::insert(TemplateKey key, PromptGroup group)
{
    const iterator found = findOrMake(key, std::numeric_limits<qsizetype>::max());
    found.value() = std::move(group);
    return found;
}

PromptGroups::iterator PromptGroups::findOrMake(TemplateKey key, qsizetype limit)
{
    unpack();
    const qsizetype found = position(key);
    if (found >= 0) {
        return iterator(d->loose->entries.data() + found);
    }
    if (size() >= limit) {
        return end();
    }
    Loose& loose = d->looseToChange();
    loose.entries.push_back({key, PromptGroup()});
    const std::size_t room = std::max(loose.slots.size(), loose.wideSlots.size());
    if (loose.entries.size() * 2 > room || loose.entries.size() == kNarrowLimit) {
        reindex();
    } else if (loose.wideSlots.empty()) {
        loose.slots[slotOf(loose.slots, key)] = static_cast<quint16>(loose.entries.size());
    } else {
        loose.wideSlots[slotOf(loose.wideSlots, key)] = static_cast<quint32>(loose.entries.size());
    }
    return iterator(&loose.entries.back());
}

PromptGroup& PromptGroups::operator[](TemplateKey key)
{
    return findOrMake(key, std::numeric_limits<qsizetype>::max()).value();
}

void PromptGroups::reserve(qsizetype groups)
{
    unpack();
    // A transcript makes a group for nearly every prompt: the first steps of growth moved them
    // for little room.
    const auto room =
        static_cast<std::size_t>(std::clamp<qsizetype>(groups, kFirstRoom, kMaxGroups));
    std::vector<Entry>& entries = d->looseToChange().entries;
    if (room > entries.capacity()) {
        entries.reserve(room);
    }
}

void PromptGroups::squeeze()
{
    // The table holds positions, which stay: only the list moves.
    Data& data = *d;
    if (data.loose && data.loose->entries.capacity() > data.loose->entries.size()) {
        data.loose->entries.shrink_to_fit();
    }
}

namespace {

// The place of `day` among the first `count` of `days`, added when missing; `none` when they
// are full.
template <std::size_t Room>
quint8 dayIndex(std::array<base::Instant, Room>& days, std::size_t& count, base::Instant day,
                quint8 none)
{
    for (std::size_t at = 0; at < count; ++at) {
        if (days[at] == day) {
            return static_cast<quint8>(at);
        }
    }
    if (count >= none) {
        return none;
    }
    days[count] = day;
    return static_cast<quint8>(count++);
}

// `size` bytes of `block` from `at` on: a view, which holds a reference of the block. A label
// read is kept apart from its list (a fold keeps it past the list's end).
QByteArray sliceOf(const QByteArray& block, qsizetype at, qsizetype size)
{
    if (size == 0) {
        return QByteArray("", 0);
    }
    QByteArray::DataPointer& data = const_cast<QByteArray&>(block).data_ptr();
    data.d_ptr()->ref();
    return QByteArray(
        QByteArray::DataPointer(data.d_ptr(), const_cast<char*>(block.constData()) + at, size));
}

constexpr quint32 kNotStored = 0xFFFFFFFF;

// The place of `label` in the file store, kept there now when it was not; kNotStored when it
// cannot be.
quint32 storedPlace(const QByteArray& label)
{
    if (const std::optional<quint32> place = base::FileTextStore::placeOf(label)) {
        return *place;
    }
    const std::optional<QByteArray> kept = base::FileTextStore::keep(label);
    return kept ? *base::FileTextStore::placeOf(*kept) : kNotStored;
}

// The pool's text of `id`, `size` bytes: a view of bytes that last as long as the process.
QByteArray pooledLabel(quint32 id, qsizetype size)
{
    return QByteArray::fromRawData(base::TextPool::textOf(id), size);
}

bool sameBits(base::Instant a, base::Instant b)
{
    return std::bit_cast<quint64>(a.secondsSince1970) == std::bit_cast<quint64>(b.secondsSince1970);
}

constexpr qint64 kNoMilliseconds = std::numeric_limits<qint64>::max();

// The milliseconds since 1970 whose thousandth is `at` bit for bit; kNoMilliseconds for an
// instant that no whole number of them gives (a finer one) and for one no transcript holds
// (before 1970, far ahead).
qint64 wholeMilliseconds(base::Instant at)
{
    const double seconds = at.secondsSince1970;
    if (!(seconds > 0 && seconds < 1e12)) {
        return kNoMilliseconds;
    }
    const auto milliseconds = static_cast<qint64>(seconds * 1000.0 + 0.5);
    return sameBits(base::Instant{static_cast<double>(milliseconds) / 1000.0}, at)
               ? milliseconds
               : kNoMilliseconds;
}

} // namespace

void PromptGroups::labelInPlace(TemplateKey key, const QByteArray& label) const
{
    const qsizetype at = position(key);
    if (at < 0) {
        return;
    }
    // Written through the list all copies share, so that none holds its groups twice.
    Data& data = const_cast<Data&>(*d.constData());
    const auto place = static_cast<std::size_t>(at);
    if (place < data.fullCount()) {
        data.loose->entries[place].group.label = label;
        return;
    }
    // A block shared with another list (a copy of the groups made apart) is this list's own
    // before it changes: that list has no later labels.
    data.block.detach();
    auto* const packed = std::launder(reinterpret_cast<PackedGroup*>(data.block.data()));
    PackedGroup& group = packed[place - data.fullCount()];
    std::vector<QByteArray>& laterLabels = data.looseToChange().laterLabels;
    group.labelAt = static_cast<quint32>(laterLabels.size());
    group.labelSize = kLaterLabel;
    laterLabels.push_back(label);
}

PromptGroups PromptGroups::takePacked()
{
    unpack();
    PromptGroups taken;
    Data& data = *d;
    if (data.loose) {
        PackRoom room;
        pack(data.loose->entries, taken, room);
        data.loose->slots.clear();
        data.loose->wideSlots.clear();
    }
    return taken;
}

void PromptGroups::pack(std::vector<Entry>& entries, PromptGroups& taken, PackRoom& room)
{
    Data& to = *taken.d;
    // The groups of the shape a packed one holds, in key order: their labels are written in the
    // order the cache writes them. The others' labels go in the block too, after them, so that
    // no group holds on to the room the read shared among transcripts.
    // A label many transcripts repeat is kept once, in the text pool, and not in the block.
    std::vector<std::pair<quint64, std::size_t>>& packable = room.packable;
    packable.clear();
    std::vector<quint32>& pooled = room.pooledLabels;
    pooled.resize(entries.size());
    std::vector<quint32>& stored = room.storedLabels;
    stored.resize(entries.size());
    qsizetype labelBytes = 0;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const Entry& entry = entries[at];
        const PromptGroup& group = entry.group;
        if (entry.key.isDigits() && group.count == 1 && group.first && group.last &&
            sameBits(*group.first, *group.last) && group.runs && group.runs->size() == 1 &&
            group.runs->begin()->second == 1 && group.cost.size() <= 1 &&
            (!group.label || group.label->size() < kLongestPackedLabel)) {
            packable.emplace_back(entry.key.word(), at);
        }
        pooled[at] = base::TextPool::kNone;
        stored[at] = kNotStored;
        if (group.label) {
            stored[at] = storedPlace(*group.label);
            if (stored[at] == kNotStored) {
                pooled[at] = base::TextPool::offer(*group.label);
            }
            if (stored[at] == kNotStored && pooled[at] == base::TextPool::kNone) {
                labelBytes += group.label->size() + 1;
            }
        }
    }
    if (!std::is_sorted(packable.begin(), packable.end())) { // as the cache writes them
        std::sort(packable.begin(), packable.end());
    }
    // The packed groups and their days are made first: the block holds them before the labels.
    constexpr std::size_t kNotPacked = std::numeric_limits<std::size_t>::max();
    std::vector<PackedGroup>& packed = room.packed;
    packed.clear();
    std::array<base::Instant, kNoDay> days;
    std::size_t dayCount = 0;
    qsizetype packedLabels = 0;
    // Each instant as milliseconds from the first whole one, or kept whole when it is not a
    // whole number of them or lies twelve days or more from that one.
    constexpr qint64 kReach = kInstantBeside / 2;
    std::vector<base::Instant>& beside = room.beside;
    beside.clear();
    qint64 firstAt = kNoMilliseconds;
    for (auto& [key, at] : packable) {
        const PromptGroup& group = entries[at].group;
        const quint8 runDay = dayIndex(days, dayCount, group.runs->begin()->first, kNoDay);
        const quint8 costDay = group.cost.empty()
                                   ? kNoDay
                                   : dayIndex(days, dayCount, group.cost.begin()->first, kNoDay);
        if (runDay == kNoDay || (costDay == kNoDay && !group.cost.empty())) {
            at = kNotPacked; // more days than a packed group names
            continue;
        }
        PackedGroup& made = packed.emplace_back();
        made.key = key;
        made.cost = group.cost.empty() ? 0.0 : group.cost.begin()->second;
        const qint64 milliseconds = wholeMilliseconds(*group.first);
        if (firstAt == kNoMilliseconds) {
            firstAt = milliseconds;
        }
        const qint64 offset = milliseconds != kNoMilliseconds ? milliseconds - firstAt : kReach;
        if (offset >= -kReach && offset < kReach) {
            made.at = static_cast<quint32>(offset) & ~kInstantBeside;
        } else {
            made.at = kInstantBeside | static_cast<quint32>(beside.size());
            beside.push_back(*group.first);
        }
        const bool inPool = pooled[at] != base::TextPool::kNone;
        const bool inStore = stored[at] != kNotStored;
        made.labelAt = inStore  ? stored[at]
                       : inPool ? kPooledLabel | pooled[at]
                                : static_cast<quint32>(packedLabels);
        made.labelSize = !group.label ? kNoLabel
                         : inStore    ? static_cast<quint16>(kStoredLabel | group.label->size())
                                      : static_cast<quint16>(group.label->size());
        // Without a label, the room holds where the first prompt stands, when 32 bits do.
        if (!group.label && group.firstLine >= 0 &&
            group.firstLine <= std::numeric_limits<quint32>::max()) {
            made.labelAt = static_cast<quint32>(group.firstLine);
            made.labelSize = kLineOnly;
        }
        made.runDay = runDay;
        made.costDay = costDay;
        packedLabels += group.label && !inPool && !inStore ? group.label->size() + 1 : 0;
    }
    to.packedCount = static_cast<quint32>(packed.size());
    to.dayCount = static_cast<quint32>(dayCount);
    to.besideCount = static_cast<quint32>(beside.size());
    to.firstAt = firstAt == kNoMilliseconds ? 0 : firstAt;
    const qsizetype labelsAt = to.labelsAt();
    const qsizetype blockBytes = labelsAt + labelBytes;
    if (blockBytes > 0) {
        to.block.reserve(blockBytes); // to the byte: resize() alone rounds the room up
        to.block.resize(blockBytes);
        Q_ASSERT(reinterpret_cast<quintptr>(to.block.constData()) % alignof(base::Instant) == 0);
        if (!packed.empty()) {
            std::memcpy(to.block.data(), packed.data(), packed.size() * sizeof(PackedGroup));
            char* const into = to.block.data() + to.daysAt();
            std::memcpy(into, days.data(), dayCount * sizeof(base::Instant));
            if (!beside.empty()) {
                std::memcpy(into + dayCount * sizeof(base::Instant), beside.data(),
                            beside.size() * sizeof(base::Instant));
            }
        }
    }
    char* const block = blockBytes > 0 ? to.block.data() : nullptr;
    qsizetype used = labelsAt;
    // Each label ends in a zero, as a text of its own does.
    const auto appendLabel = [block, &used](const QByteArray& label) {
        std::memcpy(block + used, label.constData(), static_cast<std::size_t>(label.size()));
        used += label.size();
        block[used++] = '\0';
    };
    std::vector<quint8>& isPacked = room.isPacked;
    isPacked.assign(entries.size(), 0);
    for (const auto& [key, at] : packable) {
        if (at == kNotPacked) {
            continue;
        }
        const PromptGroup& group = entries[at].group;
        if (group.label && pooled[at] == base::TextPool::kNone && stored[at] == kNotStored) {
            appendLabel(*group.label);
        }
        isPacked[at] = 1;
    }
    const std::size_t full = entries.size() - packed.size();
    std::vector<qsizetype>& fullLabels = room.fullLabels;
    fullLabels.clear();
    for (std::size_t at = 0; full > 0 && at < entries.size(); ++at) {
        const PromptGroup& group = entries[at].group;
        const bool inBlock =
            group.label && pooled[at] == base::TextPool::kNone && stored[at] == kNotStored;
        if (isPacked[at] == 0) {
            fullLabels.push_back(inBlock ? used : -1);
        }
        if (isPacked[at] == 0 && inBlock) {
            appendLabel(*group.label);
        }
    }
    Q_ASSERT(used == blockBytes);
    std::vector<Entry>* const into = full > 0 ? &to.looseToChange().entries : nullptr;
    if (into) {
        into->reserve(full);
    }
    for (std::size_t at = 0; full > 0 && at < entries.size(); ++at) {
        if (isPacked[at] == 0) {
            Entry& entry = into->emplace_back(std::move(entries[at]));
            const qsizetype labelAt = fullLabels[into->size() - 1];
            if (labelAt >= 0) {
                entry.group.label = sliceOf(to.block, labelAt, entry.group.label->size());
            } else if (stored[at] != kNotStored) {
                entry.group.label =
                    base::FileTextStore::textAt(stored[at], entry.group.label->size());
            } else if (pooled[at] != base::TextPool::kNone) {
                entry.group.label = pooledLabel(pooled[at], entry.group.label->size());
            }
        }
    }
    if (full > 0) {
        taken.reindex();
    }
    entries.clear();
}

void PromptGroups::unpack()
{
    if (d.constData()->packedCount == 0) {
        return;
    }
    Data& data = *d;
    Loose& loose = data.looseToChange();
    loose.entries.reserve(loose.entries.size() + data.packedCount);
    const PackedGroup* const packed = data.packed();
    for (quint32 at = 0; at < data.packedCount; ++at) {
        loose.entries.push_back(
            {TemplateKey::fromValue(packed[at].key), groupOf(data, packed[at])});
    }
    data.packedCount = 0;
    data.dayCount = 0;
    data.besideCount = 0;
    loose.laterLabels.clear(); // the groups hold theirs
    data.block = QByteArray(); // the groups' labels keep the block while they need it
    reindex();
}

PromptGroup PromptGroups::groupOf(const Data& data, const PackedGroup& packed)
{
    const base::Instant at = data.atOf(packed);
    return PromptGroup{
        1,
        at,
        at,
        packed.costDay != kNoDay ? GroupCosts(data.days()[packed.costDay], packed.cost)
                                 : GroupCosts(),
        labelOf(data, packed),
        GroupCounts(data.days()[packed.runDay], 1),
        lineOf(packed),
    };
}

base::OptionalBytes PromptGroups::labelOf(const Data& data, const PackedGroup& packed)
{
    if (packed.labelSize == kNoLabel || packed.labelSize == kLineOnly) {
        return {};
    }
    if (packed.labelSize == kLaterLabel) {
        return data.loose->laterLabels[packed.labelAt];
    }
    if ((packed.labelSize & kStoredLabel) != 0) {
        return base::FileTextStore::textAt(packed.labelAt, packed.labelSize & ~kStoredLabel);
    }
    if ((packed.labelAt & kPooledLabel) != 0) {
        return pooledLabel(packed.labelAt & ~kPooledLabel, packed.labelSize);
    }
    return sliceOf(data.block, data.labelsAt() + packed.labelAt, packed.labelSize);
}

PromptGroups PromptGroups::fromDistinct(std::vector<Entry>& entries)
{
    PromptGroups groups;
    groups.d->looseToChange().entries.assign(std::make_move_iterator(entries.begin()),
                                             std::make_move_iterator(entries.end()));
    entries.clear();
    groups.reindex();
    return groups;
}

PromptGroups PromptGroups::packedFrom(std::vector<Entry>& entries, PackRoom& room)
{
    PromptGroups packed;
    pack(entries, packed, room);
    return packed;
}

bool PromptGroups::operator==(const PromptGroups& other) const
{
    if (size() != other.size()) {
        return false;
    }
    for (auto entry = cbegin(); entry != cend(); ++entry) {
        const qsizetype at = other.position(entry.key());
        if (at < 0 || const_iterator(other.d.constData(), static_cast<std::size_t>(at)).value() !=
                          entry.value()) {
            return false;
        }
    }
    return true;
}

template <typename Slot>
std::size_t PromptGroups::slotOf(const std::vector<Slot>& slots, TemplateKey key) const
{
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = tableHash(key) & mask;
    const std::vector<Entry>& entries = d->loose->entries; // a table stands for its groups
    while (slots[slot] != 0 && entries[slots[slot] - 1].key != key) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

qsizetype PromptGroups::position(TemplateKey key) const
{
    const Data& data = *d;
    const auto at = [](std::size_t slot) { return static_cast<qsizetype>(slot) - 1; };
    qsizetype found = -1;
    if (const Loose* const loose = data.loose.get(); loose && !loose->wideSlots.empty()) {
        found = at(loose->wideSlots[slotOf(loose->wideSlots, key)]);
    } else if (loose && !loose->slots.empty()) {
        found = at(loose->slots[slotOf(loose->slots, key)]);
    }
    if (found >= 0 || data.packedCount == 0 || !key.isDigits()) {
        return found;
    }
    const quint64 word = key.word();
    const PackedGroup* const first = data.packed();
    const PackedGroup* const last = first + data.packedCount;
    const PackedGroup* const packed =
        std::lower_bound(first, last, word,
                         [](const PackedGroup& group, quint64 value) { return group.key < value; });
    if (packed == last || packed->key != word) {
        return -1;
    }
    return static_cast<qsizetype>(data.fullCount()) + (packed - first);
}

void PromptGroups::reindex()
{
    Loose& loose = d->looseToChange();
    std::size_t size = 8;
    while (size < loose.entries.size() * 2 + 2) {
        size *= 2;
    }
    const auto fill = [this, &loose](auto& slots, std::size_t count) {
        using Slot = typename std::decay_t<decltype(slots)>::value_type;
        slots.assign(count, 0);
        slots.shrink_to_fit();
        for (std::size_t at = 0; at < loose.entries.size(); ++at) {
            slots[slotOf(slots, loose.entries[at].key)] = static_cast<Slot>(at + 1);
        }
    };
    if (loose.entries.size() < kNarrowLimit) {
        loose.wideSlots = {};
        fill(loose.slots, size);
    } else {
        loose.slots = {};
        fill(loose.wideSlots, size);
    }
}

void SessionOrigins::recordPrompt(TemplateKey key, std::optional<base::Instant> at,
                                  std::optional<base::Instant> day,
                                  std::optional<QAnyStringView> promptText, base::TextArena* texts,
                                  qint64 line)
{
    // One look in the table for the common case, a key met before or a new one below the limit.
    auto found = groups.findOrMake(key, kMaxGroups);
    if (found == groups.end()) {
        found = groups.findOrMake(TemplateKey(), std::numeric_limits<qsizetype>::max());
    }
    const TemplateKey groupKey = found.key();
    PromptGroup& group = found.value();
    group.count += 1;
    if (at) {
        if (!group.first || *at < *group.first) {
            group.first = at;
        }
        if (!group.last || *at > *group.last) {
            group.last = at;
        }
    }
    if (day) {
        if (!group.runs) {
            group.runs.emplace();
        }
        (*group.runs)[*day] += 1;
    }
    if (!group.label && (!groupKey.isEmpty() || headless) && promptText) {
        group.label = promptLabelUtf8(*promptText, texts);
    }
    if (group.count == 1) {
        group.firstLine = line;
    }
    current = groupKey;
    if (!starter) {
        starter = groupKey;
    }
}

void SessionOrigins::noteEarliest(const QList<TemplateKey>& keys, std::optional<base::Instant> at)
{
    if (keys.isEmpty() || !at) {
        return;
    }
    if (!sent) {
        sent.emplace();
    }
    for (const TemplateKey key : keys) {
        const auto found = sent->find(key);
        if (found != sent->end()) {
            if (*at < found.value()) {
                found.value() = *at;
            }
        } else if (sent->size() < kMaxSentKeys) {
            sent->insert(key, *at);
        }
    }
}

void SessionOrigins::addCost(base::Instant day, double amount)
{
    if (amount == 0.0) {
        return;
    }
    double& dayCost = groups[current].cost[day];
    const double sum = dayCost + amount;
    // A take-back may meet a cost pruned or rounded away: never leave a negative day.
    dayCost = sum >= 0.0 ? sum : 0.0;
}

void SessionOrigins::takeBack(TemplateKey key, base::Instant day, double amount)
{
    const auto group = groups.find(key);
    if (group == groups.end() || !(amount > 0.0)) {
        return;
    }
    const auto dayCost = group->cost.find(day);
    if (dayCost != group->cost.end()) {
        // Never below 0: the reading may have been pruned or rounded away meanwhile.
        dayCost->second = std::max(0.0, dayCost->second - amount);
    }
}

} // namespace quillmere::insights::ClaudeAutomation
