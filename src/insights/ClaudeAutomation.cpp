// A transcript's prompt groups and what the parser records into them as it reads lines.
#include "insights/ClaudeAutomation.h"

#include "insights/PromptClassification.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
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
    return at >= 0 ? d->entries[static_cast<std::size_t>(at)].group : PromptGroup();
}

QList<TemplateKey> PromptGroups::keys() const
{
    QList<TemplateKey> keys;
    keys.reserve(size());
    for (const Entry& entry : d->entries) {
        keys.append(entry.key);
    }
    return keys;
}

PromptGroups::const_iterator PromptGroups::constFind(TemplateKey key) const
{
    const qsizetype at = position(key);
    return at >= 0 ? const_iterator(d->entries.data() + at) : cend();
}

PromptGroups::iterator PromptGroups::find(TemplateKey key)
{
    const qsizetype at = position(key);
    return at >= 0 ? iterator(d->entries.data() + at) : end();
}

PromptGroups::iterator PromptGroups::insert(TemplateKey key, PromptGroup group)
{
    const iterator found = findOrMake(key, std::numeric_limits<qsizetype>::max());
    found.value() = std::move(group);
    return found;
}

PromptGroups::iterator PromptGroups::findOrMake(TemplateKey key, qsizetype limit)
{
    const qsizetype found = position(key);
    if (found >= 0) {
        return iterator(d->entries.data() + found);
    }
    if (size() >= limit) {
        return end();
    }
    Data& data = *d;
    data.entries.push_back({key, PromptGroup()});
    const std::size_t room = std::max(data.slots.size(), data.wideSlots.size());
    if (data.entries.size() * 2 > room || data.entries.size() == kNarrowLimit) {
        reindex();
    } else if (data.wideSlots.empty()) {
        data.slots[slotOf(data.slots, key)] = static_cast<quint16>(data.entries.size());
    } else {
        data.wideSlots[slotOf(data.wideSlots, key)] = static_cast<quint32>(data.entries.size());
    }
    return iterator(&data.entries.back());
}

PromptGroup& PromptGroups::operator[](TemplateKey key)
{
    return findOrMake(key, std::numeric_limits<qsizetype>::max()).value();
}

void PromptGroups::reserve(qsizetype groups)
{
    // A transcript makes a group for nearly every prompt: the first steps of growth moved them
    // for little room.
    const auto room =
        static_cast<std::size_t>(std::clamp<qsizetype>(groups, kFirstRoom, kMaxGroups));
    if (room > d->entries.capacity()) {
        d->entries.reserve(room);
    }
}

void PromptGroups::squeeze()
{
    // The table holds positions, which stay: only the list moves.
    if (d->entries.capacity() > d->entries.size()) {
        d->entries.shrink_to_fit();
    }
}

PromptGroups PromptGroups::takeSqueezed()
{
    PromptGroups taken;
    Data& from = *d;
    taken.d->entries.assign(std::make_move_iterator(from.entries.begin()),
                            std::make_move_iterator(from.entries.end()));
    // The positions stay: so does the table.
    taken.d->slots = std::move(from.slots);
    taken.d->wideSlots = std::move(from.wideSlots);
    from.entries.clear();
    from.slots.clear();
    from.wideSlots.clear();
    return taken;
}

PromptGroups PromptGroups::fromDistinct(std::vector<Entry>& entries)
{
    PromptGroups groups;
    groups.d->entries.assign(std::make_move_iterator(entries.begin()),
                             std::make_move_iterator(entries.end()));
    entries.clear();
    groups.reindex();
    return groups;
}

bool PromptGroups::operator==(const PromptGroups& other) const
{
    if (size() != other.size()) {
        return false;
    }
    return std::all_of(d->entries.begin(), d->entries.end(), [&other](const Entry& entry) {
        const const_iterator found = other.constFind(entry.key);
        return found != other.cend() && found.value() == entry.group;
    });
}

template <typename Slot>
std::size_t PromptGroups::slotOf(const std::vector<Slot>& slots, TemplateKey key) const
{
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = tableHash(key) & mask;
    while (slots[slot] != 0 && d->entries[slots[slot] - 1].key != key) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

qsizetype PromptGroups::position(TemplateKey key) const
{
    const Data& data = *d;
    const auto at = [](std::size_t slot) { return static_cast<qsizetype>(slot) - 1; };
    if (!data.wideSlots.empty()) {
        return at(data.wideSlots[slotOf(data.wideSlots, key)]);
    }
    return data.slots.empty() ? -1 : at(data.slots[slotOf(data.slots, key)]);
}

void PromptGroups::reindex()
{
    Data& data = *d;
    std::size_t size = 8;
    while (size < data.entries.size() * 2 + 2) {
        size *= 2;
    }
    const auto fill = [this, &data](auto& slots, std::size_t count) {
        using Slot = typename std::decay_t<decltype(slots)>::value_type;
        slots.assign(count, 0);
        slots.shrink_to_fit();
        for (std::size_t at = 0; at < data.entries.size(); ++at) {
            slots[slotOf(slots, data.entries[at].key)] = static_cast<Slot>(at + 1);
        }
    };
    if (data.entries.size() < kNarrowLimit) {
        data.wideSlots = {};
        fill(data.slots, size);
    } else {
        data.slots = {};
        fill(data.wideSlots, size);
    }
}

void SessionOrigins::recordPrompt(TemplateKey key, std::optional<base::Instant> at,
                                  std::optional<base::Instant> day,
                                  std::optional<QAnyStringView> promptText, base::TextArena* texts)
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
