// A transcript's prompt groups and what the parser records into them as it reads lines.
#include "insights/ClaudeAutomation.h"

#include "insights/PromptClassification.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>

namespace quillmere::insights::ClaudeAutomation {
namespace {

constexpr qsizetype kMaxGroups = 2000;
constexpr qsizetype kMaxSentKeys = 500;
constexpr qsizetype kFirstRoom = 32; // groups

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
    Data& data = *d;
    const std::size_t hash = tableHash(key);
    std::size_t slot = 0;
    if (!data.slots.empty()) {
        const std::size_t mask = data.slots.size() - 1;
        for (slot = hash & mask; data.slots[slot] != 0; slot = (slot + 1) & mask) {
            Entry& entry = data.entries[data.slots[slot] - 1];
            if (entry.key == key) {
                return iterator(&entry);
            }
        }
    }
    if (size() >= limit) {
        return end();
    }
    data.entries.push_back({key, PromptGroup()});
    if (data.entries.size() * 2 > data.slots.size()) {
        reindex();
    } else {
        // The probe stopped at the free slot the key takes.
        data.slots[slot] = static_cast<quint32>(data.entries.size());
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
    from.entries.clear();
    from.slots.clear();
    return taken;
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

qsizetype PromptGroups::position(TemplateKey key) const
{
    const Data& data = *d;
    if (data.slots.empty()) {
        return -1;
    }
    const std::size_t mask = data.slots.size() - 1;
    for (std::size_t slot = tableHash(key) & mask; data.slots[slot] != 0;
         slot = (slot + 1) & mask) {
        const std::size_t at = data.slots[slot] - 1;
        if (data.entries[at].key == key) {
            return static_cast<qsizetype>(at);
        }
    }
    return -1;
}

void PromptGroups::reindex()
{
    Data& data = *d;
    std::size_t size = 8;
    while (size < data.entries.size() * 2 + 2) {
        size *= 2;
    }
    data.slots.assign(size, 0);
    data.slots.shrink_to_fit();
    const std::size_t mask = size - 1;
    for (std::size_t at = 0; at < data.entries.size(); ++at) {
        std::size_t slot = tableHash(data.entries[at].key) & mask;
        while (data.slots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        data.slots[slot] = static_cast<quint32>(at + 1);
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
