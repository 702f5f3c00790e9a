#include "insights/ClaudeAutomation.h"

#include "base/Calendar.h"
#include "base/DateKeyedJson.h"
#include "base/Json.h"
#include "base/JsonTextWriter.h"
#include "insights/PromptClassification.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <set>
#include <span>
#include <string_view>
#include <vector>

namespace quillmere::insights::ClaudeAutomation {
namespace {

constexpr qsizetype kMaxGroups = 2000;
constexpr qsizetype kMaxSentKeys = 500;
constexpr qsizetype kFirstRoom = 32; // groups

constexpr QLatin1StringView kCount{"count"};
constexpr QLatin1StringView kFirst{"first"};
constexpr QLatin1StringView kLast{"last"};
constexpr QLatin1StringView kCost{"cost"};
constexpr QLatin1StringView kLabel{"label"};
constexpr QLatin1StringView kRuns{"runs"};
constexpr QLatin1StringView kGroups{"groups"};
constexpr QLatin1StringView kCurrent{"current"};
constexpr QLatin1StringView kStarter{"starter"};
constexpr QLatin1StringView kHeadless{"headless"};
constexpr QLatin1StringView kSent{"sent"};
constexpr QLatin1StringView kAutomatedCost{"automatedCost"};
constexpr QLatin1StringView kHumanCost{"humanCost"};
constexpr QLatin1StringView kAutomatedSessions{"automatedSessions"};
constexpr QLatin1StringView kHumanSessions{"humanSessions"};

std::optional<double> decodeNumber(const QJsonValue& value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return value.toDouble();
}

std::optional<qint64> decodeInteger(const QJsonValue& value)
{
    const std::optional<double> number = decodeNumber(value);
    if (!number || std::trunc(*number) != *number) {
        return std::nullopt;
    }
    return value.toInteger();
}

QJsonArray encodeCosts(const DayCosts& costs)
{
    return base::json::encodeDateKeyed(costs, [](double value) { return QJsonValue(value); });
}

QJsonArray encodeCounts(const DayCounts& counts)
{
    return base::json::encodeDateKeyed(counts, [](qint64 value) { return QJsonValue(value); });
}

// The date-keyed array of DateKeyedJson.h, written from a group's amounts.
template <typename T, typename Write>
void writeAmounts(base::json::JsonTextWriter& writer, const DayAmounts<T>& amounts, Write write)
{
    writer.beginArray();
    for (const auto& [day, value] : amounts) {
        writer.number(day.secondsSince2001());
        write(value);
    }
    writer.endArray();
}

// A template key as a JSON text.
void writeKeyText(base::json::JsonTextWriter& writer, TemplateKey key)
{
    TemplateKey::Digits digits;
    writer.string(key.view(digits));
}

// The entries of a table keyed by template key (its iterators), in the order an object's
// members are written: the keys' text order. The iterators are valid while the table is
// unchanged.
template <typename Table>
std::vector<typename Table::const_iterator> sortedByKey(const Table& table)
{
    // Each key is copied beside its entry: most comparisons are one of two numbers.
    struct Sortable {
        TemplateKey key;
        typename Table::const_iterator entry;
    };
    std::vector<Sortable> sortables;
    sortables.reserve(static_cast<std::size_t>(table.size()));
    for (auto entry = table.cbegin(); entry != table.cend(); ++entry) {
        sortables.push_back({entry.key(), entry});
    }
    std::sort(sortables.begin(), sortables.end(),
              [](const Sortable& a, const Sortable& b) { return a.key < b.key; });
    std::vector<typename Table::const_iterator> entries;
    entries.reserve(sortables.size());
    for (const Sortable& sortable : sortables) {
        entries.push_back(sortable.entry);
    }
    return entries;
}

} // namespace

void PromptGroup::writeJson(base::json::JsonTextWriter& writer) const
{
    writer.beginObject();
    writer.key(kCost);
    writeAmounts(writer, cost, [&writer](double value) { writer.number(value); });
    writer.member(kCount, count);
    if (first) {
        writer.member(kFirst, first->secondsSince2001());
    }
    if (label) {
        writer.key(kLabel);
        writer.utf8String(*label);
    }
    if (last) {
        writer.member(kLast, last->secondsSince2001());
    }
    if (runs) {
        writer.key(kRuns);
        writeAmounts(writer, *runs, [&writer](qint64 value) { writer.integer(value); });
    }
    writer.endObject();
}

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

void SessionOrigins::writeJson(base::json::JsonTextWriter& writer) const
{
    writer.beginObject();
    writer.key(kCurrent);
    writeKeyText(writer, current);
    writer.key(kGroups);
    writer.beginObject();
    // Groups are read in key order, not in the order they lie in memory, and each label lies
    // elsewhere on the heap: asking for the next ones while one is written hides the wait.
    const auto sorted = sortedByKey(groups);
    for (std::size_t at = 0; at < sorted.size(); ++at) {
        if (at + 2 < sorted.size()) {
            __builtin_prefetch(&sorted[at + 2].value().label);
        }
        if (at + 1 < sorted.size() && sorted[at + 1].value().label) {
            __builtin_prefetch(sorted[at + 1].value().label->constData());
        }
        TemplateKey::Digits digits;
        writer.key(sorted[at].key().view(digits));
        sorted[at].value().writeJson(writer);
    }
    writer.endObject();
    writer.member(kHeadless, headless);
    if (sent) {
        writer.key(kSent);
        writer.beginObject();
        for (const auto& earliest : sortedByKey(*sent)) {
            TemplateKey::Digits digits;
            writer.key(earliest.key().view(digits));
            writer.number(earliest.value().secondsSince2001());
        }
        writer.endObject();
    }
    if (starter) {
        writer.key(kStarter);
        writeKeyText(writer, *starter);
    }
    writer.endObject();
}

QJsonObject Day::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kAutomatedCost, automatedCost);
    writer.set(kHumanCost, humanCost);
    writer.set(kAutomatedSessions, automatedSessions);
    writer.set(kHumanSessions, humanSessions);
    return writer.object();
}

std::optional<Day> Day::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    Day day;
    day.automatedCost = reader.requiredDouble(kAutomatedCost);
    day.humanCost = reader.requiredDouble(kHumanCost);
    day.automatedSessions = reader.requiredInteger(kAutomatedSessions);
    day.humanSessions = reader.requiredInteger(kHumanSessions);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return day;
}

QJsonObject Template::toJson() const
{
    base::json::JsonWriter writer;
    writer.set(kLabel, label);
    writer.set(kCost, encodeCosts(cost));
    writer.set(kRuns, encodeCounts(runs));
    return writer.object();
}

std::optional<Template> Template::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    Template result;
    result.label = reader.requiredString(kLabel);
    const QJsonArray cost = reader.requiredArray(kCost);
    const QJsonArray runs = reader.requiredArray(kRuns);
    if (!reader.ok()) {
        return std::nullopt;
    }
    std::optional<DayCosts> costs = base::json::decodeDateKeyed<double>(cost, decodeNumber);
    std::optional<DayCounts> counts = base::json::decodeDateKeyed<qint64>(runs, decodeInteger);
    if (!costs || !counts) {
        return std::nullopt;
    }
    result.cost = std::move(*costs);
    result.runs = std::move(*counts);
    return result;
}

namespace {

constexpr qint64 kRepeatCount = 2;
constexpr double kRepeatSpan = 3600.0;
const QString kAutomatedPrompt = QStringLiteral("Automated prompt");
const QString kHeadlessLabel = QStringLiteral("Headless runs (claude -p)");

// A cost worth counting: a stale or edited cache may hold NaN, infinities or negatives.
bool isCountable(double amount)
{
    return std::isfinite(amount) && amount > 0.0;
}

qint64 saturatingSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

bool isRepeatedHistory(const KeyHistory& history)
{
    return history.count >= kRepeatCount && history.last - history.first >= kRepeatSpan;
}

bool isRepeated(TemplateKey key, const KeyHistoryMap& history)
{
    const auto found = history.constFind(key);
    return found != history.cend() && isRepeatedHistory(*found);
}

// A group with a copy of its key: keys are ordered without a visit to the group.
struct OrderedGroup {
    TemplateKey key;
    PromptGroups::const_iterator entry;
    std::size_t position; // in the transcript's list
};

// A transcript's groups in key order, so sums and label ties never follow hash order: the
// keys' text order, code unit by code unit. `groups` is a buffer the calls share.
const std::vector<OrderedGroup>& orderedGroups(const SessionOrigins& origins,
                                               std::vector<OrderedGroup>& groups)
{
    groups.clear();
    groups.reserve(static_cast<std::size_t>(origins.groups.size()));
    std::size_t position = 0;
    for (auto entry = origins.groups.cbegin(); entry != origins.groups.cend(); ++entry) {
        groups.push_back({entry.key(), entry, position++});
    }
    std::sort(groups.begin(), groups.end(),
              [](const OrderedGroup& a, const OrderedGroup& b) { return a.key < b.key; });
    return groups;
}

// The template of headless runs' prompts without a key.
TemplateKey headlessKey()
{
    static const TemplateKey key(kHeadlessTemplate);
    return key;
}

TemplateKey templateKeyOf(TemplateKey key, const SessionOrigins& origins)
{
    return origins.headless && key.isEmpty() ? headlessKey() : key;
}

// One session's cost on one day: all of it, and the automated part per template key.
struct LedgerEntry {
    double total = 0.0;
    std::map<TemplateKey, double> automated;
};
using SessionLedger = QHash<QString, std::map<base::Instant, LedgerEntry>>;

// The histories of the repeated keys: only they make a prompt automated, and most keys stand
// once. Every key's history is gathered first in a flat table of positions that lasts the
// call, so the fold holds a few entries instead of one per prompt. `repeatedGroups` gets, for
// each group of the main transcripts in list order, whether its key is repeated: the fold
// looks no key up for them.
// Adds a main transcript's group of a key, one with instants, to the key's history.
void widenHistory(KeyHistory& history, const PromptGroup& group)
{
    history.count = saturatingSum(history.count, std::max<qint64>(group.count, 0));
    if (*group.first < history.first) {
        history.first = *group.first;
    }
    if (*group.last >= history.last) {
        history.last = *group.last;
    }
}

KeyHistoryMap keyHistory(const QList<FileInput>& inputs, std::vector<bool>& repeatedGroups)
{
    qsizetype groups = 0;
    for (const FileInput& input : inputs) {
        groups += input.isSubagent ? 0 : input.origins.groups.size();
    }
    struct Gathered {
        TemplateKey key;
        KeyHistory history;
    };
    std::vector<Gathered> gathered;
    gathered.reserve(static_cast<std::size_t>(groups));
    std::size_t slotCount = 16;
    while (slotCount < static_cast<std::size_t>(groups) * 2 + 2) {
        slotCount *= 2;
    }
    std::vector<quint32> slots(slotCount, 0); // a position in `gathered` + 1; 0 when free
    const std::size_t mask = slotCount - 1;
    // The slot of `key`, or the free one where it would go.
    const auto slotOf = [&](TemplateKey key) {
        std::size_t slot = tableHash(key) & mask;
        while (slots[slot] != 0 && gathered[slots[slot] - 1].key != key) {
            slot = (slot + 1) & mask;
        }
        return slot;
    };
    // Per group in list order: a position in `gathered` + 1, or 0 for the empty key and for now
    // for the key of a group without instants, which a later group may bring: `later` holds
    // those.
    std::vector<quint32> positions;
    positions.reserve(static_cast<std::size_t>(groups));
    std::vector<std::pair<std::size_t, TemplateKey>> later;
    for (const FileInput& input : inputs) {
        if (input.isSubagent) {
            continue;
        }
        for (auto entry = input.origins.groups.cbegin(); entry != input.origins.groups.cend();
             ++entry) {
            const PromptGroup& group = entry.value();
            if (entry.key().isEmpty() || !group.first || !group.last) {
                if (!entry.key().isEmpty()) {
                    later.emplace_back(positions.size(), entry.key());
                }
                positions.push_back(0);
                continue;
            }
            const qint64 count = std::max<qint64>(group.count, 0);
            const std::size_t slot = slotOf(entry.key());
            if (slots[slot] == 0) {
                gathered.push_back({entry.key(), {count, *group.first, *group.last}});
                slots[slot] = static_cast<quint32>(gathered.size());
                positions.push_back(slots[slot]);
                continue;
            }
            positions.push_back(slots[slot]);
            widenHistory(gathered[slots[slot] - 1].history, group);
        }
    }
    for (const auto& [at, key] : later) {
        positions[at] = slots[slotOf(key)];
    }
    // A flag per key first: the groups' look-ups then stay in a small table.
    std::vector<bool> repeatedKeys(gathered.size());
    for (std::size_t at = 0; at < gathered.size(); ++at) {
        repeatedKeys[at] = isRepeatedHistory(gathered[at].history);
    }
    repeatedGroups.resize(positions.size());
    for (std::size_t at = 0; at < positions.size(); ++at) {
        repeatedGroups[at] = positions[at] != 0 && repeatedKeys[positions[at] - 1];
    }
    // Gone before the map is made: the fold runs beside the cache write, at the peak of memory.
    positions = {};
    slots = {};
    KeyHistoryMap repeated;
    for (std::size_t at = 0; at < gathered.size(); ++at) {
        if (repeatedKeys[at]) {
            repeated.insert(gathered[at].key, gathered[at].history);
        }
    }
    return repeated;
}

SentTimes firstSentTimes(const QList<FileInput>& inputs)
{
    SentTimes first;
    for (const FileInput& input : inputs) {
        if (!input.origins.sent) {
            continue;
        }
        for (auto entry = input.origins.sent->cbegin(); entry != input.origins.sent->cend();
             ++entry) {
            const auto found = first.find(entry.key());
            if (found == first.end()) {
                first.insert(entry.key(), entry.value());
            } else if (entry.value() < found.value()) {
                found.value() = entry.value();
            }
        }
    }
    return first;
}

const PromptGroup* groupOf(const SessionOrigins& origins, TemplateKey key)
{
    const auto found = origins.groups.constFind(key);
    return found == origins.groups.cend() ? nullptr : &found.value();
}

} // namespace

bool isDelegated(TemplateKey key, const PromptGroup* group, const SentTimes& firstSent)
{
    if (key.isEmpty() || !group || !group->first) {
        return false;
    }
    const auto found = firstSent.constFind(key);
    return found != firstSent.cend() && found.value() <= *group->first;
}

bool isAutomatedKey(TemplateKey key, const SessionOrigins& origins, const KeyHistoryMap& history,
                    const SentTimes& firstSent)
{
    return origins.headless || isRepeated(key, history) ||
           isDelegated(key, groupOf(origins, key), firstSent);
}

namespace {

using DayLedger = std::map<base::Instant, LedgerEntry>;

// One amount a transcript adds to one figure of a day, as the fold makes them.
struct DayPart {
    enum class Figure : quint8 { AutomatedCost, HumanCost, AutomatedSession, HumanSession };

    base::Instant day;
    double amount = 0.0; // a cost; 1 for a session
    Figure figure = Figure::HumanCost;
};

// A template's cost as the fold adds it.
struct PendingCost {
    TemplateKey key;
    base::Instant day;
    double cost;
};

// What the calls that make shares reuse from one to the next.
struct ShareBuffers {
    std::vector<OrderedGroup> order;
    std::vector<DayPart> parts;        // of the share being made
    std::vector<PendingCost> costs;    // of its templates, in the order added
    std::vector<quint32> costTemplate; // the place of each cost's template
    std::vector<quint32> costOrder;    // the costs by template
};

// What the fold adds to the template `key` for `group`: its runs from `since` on, its cost on
// `day` (when countable) and its label.
void addToShare(FileShare& share, ShareBuffers& buffers, TemplateKey key, const PromptGroup& group,
                base::Instant day, const GroupCounts& runs, double cost, base::Instant since)
{
    TemplateShare& target = share.templates[key];
    if (isCountable(cost)) {
        buffers.costs.push_back({key, day, cost});
    }
    for (auto entry = runs.lower_bound(since); entry != runs.end(); ++entry) {
        if (entry->second > 0) {
            qint64& count = target.runs[entry->first];
            count = saturatingSum(count, entry->second);
        }
    }
    // A transcript holds one group per key: its label is the one candidate.
    if (key != headlessKey() && group.label && !target.label) {
        target.label.emplace(group.last.value_or(base::Instant::distantPast()), *group.label);
    }
}

// Lays the templates' costs out in `share`, template by template in key order, each in the
// order added and in runs of one day. Leaves the buffers' costs empty.
void finishTemplateCosts(FileShare& share, ShareBuffers& buffers)
{
    const std::vector<PendingCost>& costs = buffers.costs;
    std::vector<TemplateKey> keys;
    keys.reserve(static_cast<std::size_t>(share.templates.size()));
    for (auto entry = share.templates.cbegin(); entry != share.templates.cend(); ++entry) {
        keys.push_back(entry.key());
    }
    // A stable sort of the costs by their template's place, counted.
    std::vector<quint32>& place = buffers.costTemplate;
    std::vector<quint32>& order = buffers.costOrder;
    std::vector<quint32> starts(keys.size() + 1, 0);
    place.resize(costs.size());
    for (std::size_t at = 0; at < costs.size(); ++at) {
        const auto found = std::lower_bound(keys.begin(), keys.end(), costs[at].key);
        place[at] = static_cast<quint32>(found - keys.begin());
        ++starts[place[at] + 1];
    }
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    order.resize(costs.size());
    for (std::size_t at = 0; at < costs.size(); ++at) {
        order[starts[place[at]]++] = static_cast<quint32>(at);
    }
    // `starts` now holds each template's end among the sorted costs.
    std::size_t runs = 0;
    for (std::size_t at = 0; at < order.size(); ++at) {
        const bool newTemplate = at == 0 || place[order[at]] != place[order[at - 1]];
        runs += newTemplate || costs[order[at]].day != costs[order[at - 1]].day ? 1 : 0;
    }
    share.templateDays.reserve(runs);
    share.templateCosts.reserve(costs.size());
    std::size_t next = 0;
    std::size_t keyAt = 0;
    for (TemplateShare& target : share.templates) {
        target.firstDay = static_cast<quint32>(share.templateDays.size());
        for (; next < starts[keyAt]; ++next) {
            const PendingCost& cost = costs[order[next]];
            if (share.templateDays.size() == target.firstDay ||
                share.templateDays.back().day != cost.day) {
                share.templateDays.push_back({cost.day, 0});
            }
            share.templateCosts.push_back(cost.cost);
            share.templateDays.back().end = static_cast<quint32>(share.templateCosts.size());
        }
        target.endDay = static_cast<quint32>(share.templateDays.size());
        ++keyAt;
    }
    buffers.costs.clear();
}

// Ends `share` with the buffers' parts, taken by day into its days and amounts, and their
// template costs, and squeezes it: shares are kept as long as the fold. Leaves the parts and
// costs empty.
void finishShare(FileShare& share, ShareBuffers& buffers)
{
    std::vector<DayPart>& parts = buffers.parts;
    std::stable_sort(parts.begin(), parts.end(),
                     [](const DayPart& a, const DayPart& b) { return a.day < b.day; });
    std::size_t dayCount = 0;
    std::size_t costCount = 0;
    for (std::size_t at = 0; at < parts.size(); ++at) {
        if (at == 0 || parts[at].day != parts[at - 1].day) {
            ++dayCount;
        }
        if (parts[at].figure == DayPart::Figure::AutomatedCost ||
            parts[at].figure == DayPart::Figure::HumanCost) {
            ++costCount;
        }
    }
    share.days.reserve(dayCount);
    share.amounts.reserve(costCount);
    for (auto first = parts.cbegin(); first != parts.cend();) {
        const base::Instant day = first->day;
        const auto last = std::find_if(first, parts.cend(),
                                       [day](const DayPart& part) { return part.day != day; });
        DayShare& target = share.days.emplace_back();
        target.day = day;
        for (auto part = first; part != last; ++part) {
            switch (part->figure) {
            case DayPart::Figure::AutomatedCost:
                share.amounts.push_back(part->amount);
                ++target.automatedCosts;
                break;
            case DayPart::Figure::HumanCost:
                break;
            case DayPart::Figure::AutomatedSession:
                ++target.automatedSessions;
                break;
            case DayPart::Figure::HumanSession:
                ++target.humanSessions;
                break;
            }
        }
        for (auto part = first; part != last; ++part) {
            if (part->figure == DayPart::Figure::HumanCost) {
                share.amounts.push_back(part->amount);
            }
        }
        target.end = static_cast<quint32>(share.amounts.size());
        first = last;
    }
    parts.clear();
    share.templates.squeeze();
    finishTemplateCosts(share, buffers);
}

// The costs of `share`'s day at `at`: its automated ones, then its human ones.
std::span<const double> costsOf(const FileShare& share, std::size_t at)
{
    const quint32 begin = at == 0 ? 0 : share.days[at - 1].end;
    return std::span<const double>(share.amounts).subspan(begin, share.days[at].end - begin);
}

// The share of the main transcript `input`, whose cost per day goes into `ledger` too.
// `repeated(group)` tells whether the key of an OrderedGroup repeats.
template <typename Repeated>
FileShare mainShare(const FileInput& input, const Repeated& repeated, const KeyHistoryMap& history,
                    const SentTimes& firstSent, base::Instant since, const base::Calendar& calendar,
                    DayLedger& ledger, ShareBuffers& buffers)
{
    static const GroupCounts noRuns;
    FileShare share;
    std::vector<DayPart>& parts = buffers.parts;
    const SessionOrigins& origins = input.origins;
    for (const OrderedGroup& item : orderedGroups(origins, buffers.order)) {
        const TemplateKey key = item.key;
        const PromptGroup& group = item.entry.value();
        const bool automated =
            origins.headless || repeated(item) || isDelegated(key, &group, firstSent);
        const TemplateKey templateKey = templateKeyOf(key, origins);
        if (automated) {
            addToShare(share, buffers, templateKey, group, since, group.runs ? *group.runs : noRuns,
                       0.0, since);
        }
        for (auto cost = group.cost.lower_bound(since); cost != group.cost.end(); ++cost) {
            const auto& [day, amount] = *cost;
            if (!isCountable(amount)) {
                continue;
            }
            LedgerEntry& ledgerEntry = ledger[day];
            ledgerEntry.total += amount;
            if (automated) {
                parts.push_back({day, amount, DayPart::Figure::AutomatedCost});
                addToShare(share, buffers, templateKey, group, day, noRuns, amount, since);
                ledgerEntry.automated[templateKey] += amount;
            } else {
                parts.push_back({day, amount, DayPart::Figure::HumanCost});
            }
        }
    }
    if (origins.starter && input.firstActivity) {
        const base::Instant day = calendar.startOfDay(*input.firstActivity);
        if (day >= since) {
            const bool automated = isAutomatedKey(*origins.starter, origins, history, firstSent);
            parts.push_back(
                {day, 1.0,
                 automated ? DayPart::Figure::AutomatedSession : DayPart::Figure::HumanSession});
        }
    }
    finishShare(share, buffers);
    return share;
}

// The share of the sub-agent transcript `input`; `session` is its session's cost per day, when
// the session has any.
FileShare subagentShare(const FileInput& input, const KeyHistoryMap& history,
                        const SentTimes& firstSent, base::Instant since, const DayLedger* session,
                        ShareBuffers& buffers)
{
    static const GroupCounts noRuns;
    static const PromptGroup noGroup;
    FileShare share;
    std::vector<DayPart>& parts = buffers.parts;
    for (const OrderedGroup& item : orderedGroups(input.origins, buffers.order)) {
        const TemplateKey key = item.key;
        const PromptGroup& group = item.entry.value();
        for (auto cost = group.cost.lower_bound(since); cost != group.cost.end(); ++cost) {
            const auto& [day, amount] = *cost;
            if (!isCountable(amount)) {
                continue;
            }
            const LedgerEntry* starting = nullptr;
            if (session) {
                const auto found = session->find(day);
                if (found != session->end() && found->second.total > 0.0) {
                    starting = &found->second;
                }
            }
            if (starting) {
                // The sub-agent's cost splits as its starting session's cost that day did.
                double sum = 0.0;
                for (const auto& [templateKey, automated] : starting->automated) {
                    const double part = automated * amount / starting->total;
                    sum += part;
                    addToShare(share, buffers, templateKey, noGroup, day, noRuns, part, since);
                }
                parts.push_back({day, sum, DayPart::Figure::AutomatedCost});
                parts.push_back({day, std::max(0.0, amount - sum), DayPart::Figure::HumanCost});
            } else if (isAutomatedKey(key, input.origins, history, firstSent)) {
                parts.push_back({day, amount, DayPart::Figure::AutomatedCost});
                addToShare(share, buffers, templateKeyOf(key, input.origins), group, day, noRuns,
                           amount, since);
            } else {
                parts.push_back({day, amount, DayPart::Figure::HumanCost});
            }
        }
    }
    finishShare(share, buffers);
    return share;
}

// The runs of `share`'s costs in `file`.
std::span<const TemplateDay> templateDaysOf(const FileShare& file, const TemplateShare& share)
{
    return std::span<const TemplateDay>(file.templateDays)
        .subspan(share.firstDay, share.endDay - share.firstDay);
}

// Where `share`'s costs start in `file`.
const double* firstTemplateCost(const FileShare& file, const TemplateShare& share)
{
    return file.templateCosts.data() +
           (share.firstDay == 0 ? 0 : file.templateDays[share.firstDay - 1].end);
}

// Whether the shares of `key` in `a` and `b` add the same; a missing share adds nothing.
bool sameTemplate(const FileShare& a, const FileShare& b, TemplateKey key)
{
    static const TemplateShare none;
    const auto foundA = a.templates.constFind(key);
    const auto foundB = b.templates.constFind(key);
    const TemplateShare& x = foundA != a.templates.cend() ? foundA.value() : none;
    const TemplateShare& y = foundB != b.templates.cend() ? foundB.value() : none;
    if (x.runs != y.runs || x.label != y.label) {
        return false;
    }
    const std::span<const TemplateDay> xDays = templateDaysOf(a, x);
    const std::span<const TemplateDay> yDays = templateDaysOf(b, y);
    if (xDays.size() != yDays.size()) {
        return false;
    }
    // Runs of the same days and lengths, then the same costs.
    const std::size_t xFirst =
        static_cast<std::size_t>(firstTemplateCost(a, x) - a.templateCosts.data());
    const std::size_t yFirst =
        static_cast<std::size_t>(firstTemplateCost(b, y) - b.templateCosts.data());
    for (std::size_t at = 0; at < xDays.size(); ++at) {
        if (xDays[at].day != yDays[at].day || xDays[at].end - xFirst != yDays[at].end - yFirst) {
            return false;
        }
    }
    const std::size_t count = xDays.empty() ? 0 : xDays.back().end - xFirst;
    return std::equal(a.templateCosts.begin() + static_cast<std::ptrdiff_t>(xFirst),
                      a.templateCosts.begin() + static_cast<std::ptrdiff_t>(xFirst + count),
                      b.templateCosts.begin() + static_cast<std::ptrdiff_t>(yFirst));
}

// Adds what `share` adds to the day at `at` to `target`.
void addDay(Day& target, const FileShare& share, std::size_t at)
{
    const DayShare& day = share.days[at];
    const std::span<const double> costs = costsOf(share, at);
    for (const double amount : costs.first(day.automatedCosts)) {
        target.automatedCost += amount;
    }
    for (const double amount : costs.subspan(day.automatedCosts)) {
        target.humanCost += amount;
    }
    target.automatedSessions += day.automatedSessions;
    target.humanSessions += day.humanSessions;
}

// A template summed from its shares in fold order.
struct TemplateSum {
    Template sum;
    std::optional<base::Instant> labelled; // the `last` of the group the label came from

    explicit TemplateSum(TemplateKey key)
    {
        sum.label = key == headlessKey() ? kHeadlessLabel : kAutomatedPrompt;
    }
    void add(const FileShare& file, const TemplateShare& share)
    {
        const std::span<const TemplateDay> days = templateDaysOf(file, share);
        const double* cost = firstTemplateCost(file, share);
        for (const TemplateDay& day : days) {
            double& target = sum.cost[day.day];
            for (const double* end = file.templateCosts.data() + day.end; cost != end; ++cost) {
                target += *cost;
            }
        }
        for (const auto& [day, runs] : share.runs) {
            qint64& count = sum.runs[day];
            count = saturatingSum(count, runs);
        }
        // The latest group's label; a template still named like the default takes any.
        if (share.label && (sum.label == kAutomatedPrompt ||
                            share.label->first > labelled.value_or(base::Instant::distantPast()))) {
            sum.label = QString::fromUtf8(share.label->second);
            labelled = share.label->first;
        }
    }
};

// Calls `visit` with the position of each input in the order the fold adds their shares: the
// main transcripts first, whose costs the sub-agents' split follows.
template <typename Visit>
void inFoldOrder(const QList<FileInput>& inputs, const Visit& visit)
{
    for (const bool subagents : {false, true}) {
        for (qsizetype at = 0; at < inputs.size(); ++at) {
            if (inputs[at].isSubagent == subagents) {
                visit(static_cast<std::size_t>(at));
            }
        }
    }
}

// The history of `key` over the main transcripts, or nothing when no group of it has instants.
std::optional<KeyHistory> historyOf(TemplateKey key, const QList<FileInput>& inputs)
{
    std::optional<KeyHistory> history;
    for (const FileInput& input : inputs) {
        if (input.isSubagent) {
            continue;
        }
        const PromptGroup* group = groupOf(input.origins, key);
        if (!group || !group->first || !group->last) {
            continue;
        }
        if (!history) {
            history = KeyHistory{std::max<qint64>(group->count, 0), *group->first, *group->last};
        } else {
            widenHistory(*history, *group);
        }
    }
    return history;
}

// The keys of `was` and `now` (two tables of one transcript) whose values differ by `same`, or
// that only one of them holds.
template <typename Table, typename Same>
QSet<TemplateKey> differingKeys(const Table& was, const Table& now, const Same& same)
{
    QSet<TemplateKey> keys;
    for (auto entry = now.cbegin(); entry != now.cend(); ++entry) {
        const auto found = was.constFind(entry.key());
        if (found == was.cend() || !same(found.value(), entry.value())) {
            keys.insert(entry.key());
        }
    }
    for (auto entry = was.cbegin(); entry != was.cend(); ++entry) {
        if (!now.contains(entry.key())) {
            keys.insert(entry.key());
        }
    }
    return keys;
}

// The keys whose groups differ between `before` and `after` in what a key's history reads.
QSet<TemplateKey> changedGroupKeys(const SessionOrigins& before, const SessionOrigins& after)
{
    QSet<TemplateKey> keys = differingKeys(
        before.groups, after.groups, [](const PromptGroup& was, const PromptGroup& now) {
            return was.count == now.count && was.first == now.first && was.last == now.last;
        });
    keys.remove(TemplateKey());
    return keys;
}

QSet<TemplateKey> changedSentKeys(const SessionOrigins& before, const SessionOrigins& after)
{
    static const QHash<TemplateKey, base::Instant> none;
    return differingKeys(before.sent ? *before.sent : none, after.sent ? *after.sent : none,
                         std::equal_to<base::Instant>());
}

std::optional<base::Instant> firstSentOf(TemplateKey key, const QList<FileInput>& inputs)
{
    std::optional<base::Instant> first;
    for (const FileInput& input : inputs) {
        if (input.origins.sent) {
            const auto found = input.origins.sent->constFind(key);
            if (found != input.origins.sent->cend() && (!first || found.value() < *first)) {
                first = found.value();
            }
        }
    }
    return first;
}

// Adds to `days` and `templates` those where `before` and `after`, two shares of one
// transcript, differ.
void noteDifferences(const FileShare& before, const FileShare& after, std::set<base::Instant>& days,
                     QSet<TemplateKey>& templates)
{
    const auto same = [&before, &after](std::size_t was, std::size_t now) {
        const DayShare& a = before.days[was];
        const DayShare& b = after.days[now];
        const std::span<const double> wasCosts = costsOf(before, was);
        const std::span<const double> nowCosts = costsOf(after, now);
        return a.automatedCosts == b.automatedCosts && a.automatedSessions == b.automatedSessions &&
               a.humanSessions == b.humanSessions &&
               std::equal(wasCosts.begin(), wasCosts.end(), nowCosts.begin(), nowCosts.end());
    };
    std::size_t was = 0;
    std::size_t now = 0;
    while (was < before.days.size() || now < after.days.size()) {
        if (now == after.days.size() ||
            (was < before.days.size() && before.days[was].day < after.days[now].day)) {
            days.insert(before.days[was++].day);
        } else if (was == before.days.size() || after.days[now].day < before.days[was].day) {
            days.insert(after.days[now++].day);
        } else {
            if (!same(was, now)) {
                days.insert(after.days[now].day);
            }
            ++was;
            ++now;
        }
    }
    for (const FileShare* share : {&before, &after}) {
        for (auto entry = share->templates.cbegin(); entry != share->templates.cend(); ++entry) {
            if (!sameTemplate(before, after, entry.key())) {
                templates.insert(entry.key());
            }
        }
    }
}

} // namespace

KeptFold foldKept(const QList<FileInput>& inputs, base::Instant since,
                  const base::Calendar& calendar)
{
    KeptFold kept{since, {}, {}, {}, {}};
    std::vector<bool> repeatedGroups;
    kept.repeated = keyHistory(inputs, repeatedGroups);
    kept.firstSent = firstSentTimes(inputs);
    kept.shares.resize(static_cast<std::size_t>(inputs.size()));
    QHash<QString, DayLedger> ledger;
    ShareBuffers buffers;
    std::size_t firstGroup = 0; // of the transcript in `repeatedGroups`
    inFoldOrder(inputs, [&](std::size_t at) {
        const FileInput& input = inputs[static_cast<qsizetype>(at)];
        if (!input.isSubagent) {
            const auto repeated = [&](const OrderedGroup& item) {
                return bool(repeatedGroups[firstGroup + item.position]);
            };
            kept.shares[at] = mainShare(input, repeated, kept.repeated, kept.firstSent, since,
                                        calendar, ledger[input.sessionID], buffers);
            firstGroup += static_cast<std::size_t>(input.origins.groups.size());
            return;
        }
        const auto session = ledger.constFind(input.sessionID);
        kept.shares[at] =
            subagentShare(input, kept.repeated, kept.firstSent, since,
                          session != ledger.cend() ? &session.value() : nullptr, buffers);
    });

    QHash<TemplateKey, TemplateSum> templates;
    inFoldOrder(inputs, [&](std::size_t at) {
        const FileShare& share = kept.shares[at];
        for (std::size_t day = 0; day < share.days.size(); ++day) {
            addDay(kept.result.days[share.days[day].day], share, day);
        }
        for (auto entry = share.templates.cbegin(); entry != share.templates.cend(); ++entry) {
            auto found = templates.find(entry.key());
            if (found == templates.end()) {
                found = templates.insert(entry.key(), TemplateSum(entry.key()));
            }
            found->add(share, entry.value());
        }
    });
    for (auto entry = templates.begin(); entry != templates.end(); ++entry) {
        if (!entry->sum.cost.empty()) {
            kept.result.templates.emplace(entry.key().toString(), std::move(entry->sum));
        }
    }
    return kept;
}

bool foldChanged(KeptFold& fold, const QList<FileInput>& inputs, qsizetype changed,
                 const SessionOrigins& before, const base::Calendar& calendar)
{
    if (static_cast<std::size_t>(inputs.size()) != fold.shares.size() || changed < 0 ||
        changed >= inputs.size()) {
        return false;
    }
    const FileInput& input = inputs[changed];
    // Other sessions keep their shares only while their judgments stay.
    if (!input.isSubagent) {
        for (const TemplateKey key : changedGroupKeys(before, input.origins)) {
            const std::optional<KeyHistory> history = historyOf(key, inputs);
            const bool repeats = history && isRepeatedHistory(*history);
            if (repeats != fold.repeated.contains(key)) {
                return false;
            }
            if (repeats) {
                fold.repeated.insert(key, *history);
            }
        }
    }
    for (const TemplateKey key : changedSentKeys(before, input.origins)) {
        const std::optional<base::Instant> first = firstSentOf(key, inputs);
        const auto kept = fold.firstSent.constFind(key);
        if (first == (kept != fold.firstSent.cend() ? std::optional(kept.value()) : std::nullopt)) {
            continue;
        }
        const bool heldElsewhere =
            std::any_of(inputs.cbegin(), inputs.cend(), [&](const FileInput& other) {
                return other.sessionID != input.sessionID && other.origins.groups.contains(key);
            });
        if (heldElsewhere) {
            return false;
        }
        if (first) {
            fold.firstSent.insert(key, *first);
        } else {
            fold.firstSent.remove(key);
        }
    }

    // The session's shares again, and the days and templates where they differ from before.
    std::set<base::Instant> days;
    QSet<TemplateKey> templates;
    DayLedger ledger;
    bool hasMain = false;
    ShareBuffers buffers;
    const auto repeated = [&fold](const OrderedGroup& item) {
        return isRepeated(item.key, fold.repeated);
    };
    inFoldOrder(inputs, [&](std::size_t at) {
        const FileInput& file = inputs[static_cast<qsizetype>(at)];
        if (file.sessionID != input.sessionID) {
            return;
        }
        FileShare& share = fold.shares[at];
        FileShare made;
        if (!file.isSubagent) {
            hasMain = true;
            made = mainShare(file, repeated, fold.repeated, fold.firstSent, fold.since, calendar,
                             ledger, buffers);
        } else {
            made = subagentShare(file, fold.repeated, fold.firstSent, fold.since,
                                 hasMain ? &ledger : nullptr, buffers);
        }
        noteDifferences(share, made, days, templates);
        share = std::move(made);
    });

    for (const base::Instant day : days) {
        std::optional<Day> sum;
        inFoldOrder(inputs, [&](std::size_t at) {
            const FileShare& share = fold.shares[at];
            const auto found = std::lower_bound(
                share.days.begin(), share.days.end(), day,
                [](const DayShare& item, base::Instant wanted) { return item.day < wanted; });
            if (found != share.days.end() && found->day == day) {
                addDay(sum ? *sum : sum.emplace(), share,
                       static_cast<std::size_t>(found - share.days.begin()));
            }
        });
        if (sum) {
            fold.result.days[day] = *sum;
        } else {
            fold.result.days.erase(day);
        }
    }
    for (const TemplateKey key : templates) {
        TemplateSum sum(key);
        inFoldOrder(inputs, [&](std::size_t at) {
            const auto found = fold.shares[at].templates.constFind(key);
            if (found != fold.shares[at].templates.cend()) {
                sum.add(fold.shares[at], found.value());
            }
        });
        // Written only when it changed: the table is shared with the result last published,
        // and a write copies all of it.
        const QString name = key.toString();
        const auto kept = fold.result.templates.constFind(name);
        if (sum.sum.cost.empty()) {
            if (kept != fold.result.templates.cend()) {
                fold.result.templates.remove(name);
            }
        } else if (kept == fold.result.templates.cend() || kept.value() != sum.sum) {
            fold.result.templates.insert(name, sum.sum);
        }
    }
    return true;
}

void mergeDays(DayMap& target, const DayMap& source)
{
    for (const auto& [date, day] : source) {
        Day& sum = target[date];
        sum.automatedCost += day.automatedCost;
        sum.humanCost += day.humanCost;
        sum.automatedSessions += day.automatedSessions;
        sum.humanSessions += day.humanSessions;
    }
}

void mergePromptGroups(TemplateMap& target, const TemplateMap& source)
{
    for (auto entry = source.cbegin(); entry != source.cend(); ++entry) {
        const auto found = target.find(entry.key());
        if (found == target.end()) {
            target.insert(entry.key(), entry.value());
            continue;
        }
        for (const auto& [date, cost] : entry.value().cost) {
            found.value().cost[date] += cost;
        }
        for (const auto& [date, runs] : entry.value().runs) {
            found.value().runs[date] += runs;
        }
    }
}

} // namespace quillmere::insights::ClaudeAutomation
