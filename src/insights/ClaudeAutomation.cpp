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
#include <set>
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

// A label as a group keeps it: the conversion leaves room for three bytes a character.
QByteArray utf8Label(const QString& label)
{
    QByteArray utf8 = label.toUtf8();
    utf8.squeeze();
    return utf8;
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

template <typename T>
DayAmounts<T> amountsOf(const std::map<base::Instant, T>& map)
{
    DayAmounts<T> amounts;
    for (const auto& [day, value] : map) {
        amounts[day] = value;
    }
    return amounts;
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

std::optional<PromptGroup> PromptGroup::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    PromptGroup group;
    group.count = reader.requiredInteger(kCount);
    group.first = reader.optionalInstant2001(kFirst);
    group.last = reader.optionalInstant2001(kLast);
    const QJsonArray cost = reader.requiredArray(kCost);
    const std::optional<QString> label = reader.optionalString(kLabel);
    const std::optional<QJsonArray> runs = reader.optionalArray(kRuns);
    if (!reader.ok()) {
        return std::nullopt;
    }
    if (label) {
        group.label = utf8Label(*label);
    }
    std::optional<DayCosts> costs = base::json::decodeDateKeyed<double>(cost, decodeNumber);
    if (!costs) {
        return std::nullopt;
    }
    group.cost = amountsOf(*costs);
    if (runs) {
        const std::optional<DayCounts> counts =
            base::json::decodeDateKeyed<qint64>(*runs, decodeInteger);
        if (!counts) {
            return std::nullopt;
        }
        group.runs = amountsOf(*counts);
    }
    return group;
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

void SessionOrigins::prune(base::Instant cutoff)
{
    if (sent) {
        sent->removeIf([cutoff](const auto& entry) { return entry.value() < cutoff; });
    }
    groups.removeIf([this, cutoff](PromptGroups::iterator entry) {
        PromptGroup& group = entry.value();
        group.cost.eraseBefore(cutoff);
        if (group.runs) {
            group.runs->eraseBefore(cutoff);
        }
        const TemplateKey key = entry.key();
        return group.cost.empty() && (!group.last || *group.last < cutoff) && key != current &&
               (!starter || *starter != key);
    });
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

std::optional<SessionOrigins> SessionOrigins::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    const QJsonObject groupsJson = reader.requiredObject(kGroups);
    SessionOrigins origins;
    origins.current = reader.requiredString(kCurrent);
    origins.starter = reader.optionalString(kStarter);
    origins.headless = reader.requiredBool(kHeadless);
    const std::optional<QJsonObject> sentJson = reader.optionalObject(kSent);
    if (!reader.ok()) {
        return std::nullopt;
    }
    for (auto entry = groupsJson.begin(); entry != groupsJson.end(); ++entry) {
        if (!entry.value().isObject()) {
            return std::nullopt;
        }
        std::optional<PromptGroup> group = PromptGroup::fromJson(entry.value().toObject());
        if (!group) {
            return std::nullopt;
        }
        origins.groups.emplace(entry.key(), std::move(*group));
    }
    origins.groups.squeeze();
    if (sentJson) {
        origins.sent.emplace();
        for (auto entry = sentJson->begin(); entry != sentJson->end(); ++entry) {
            const std::optional<double> seconds = decodeNumber(entry.value());
            if (!seconds) {
                return std::nullopt;
            }
            origins.sent->insert(entry.key(), base::Instant::fromSecondsSince2001(*seconds));
        }
    }
    return origins;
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

// What the fold adds to the template `key` for `group`: its runs from `since` on, its cost on
// `day` (when countable) and its label.
void addToShare(FileShare& share, TemplateKey key, const PromptGroup& group, base::Instant day,
                const GroupCounts& runs, double cost, base::Instant since)
{
    TemplateShare& target = share.templates[key];
    if (isCountable(cost)) {
        target.costs.emplace_back(day, cost);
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

void sortByDay(FileShare& share)
{
    std::stable_sort(share.days.begin(), share.days.end(),
                     [](const DayPart& a, const DayPart& b) { return a.day < b.day; });
    share.days.shrink_to_fit(); // kept as long as the fold
    share.templates.squeeze();
}

// The share of the main transcript `input`, whose cost per day goes into `ledger` too.
// `repeated(group)` tells whether the key of an OrderedGroup repeats.
template <typename Repeated>
FileShare mainShare(const FileInput& input, const Repeated& repeated, const KeyHistoryMap& history,
                    const SentTimes& firstSent, base::Instant since, const base::Calendar& calendar,
                    DayLedger& ledger, std::vector<OrderedGroup>& orderBuffer)
{
    static const GroupCounts noRuns;
    FileShare share;
    const SessionOrigins& origins = input.origins;
    for (const OrderedGroup& item : orderedGroups(origins, orderBuffer)) {
        const TemplateKey key = item.key;
        const PromptGroup& group = item.entry.value();
        const bool automated =
            origins.headless || repeated(item) || isDelegated(key, &group, firstSent);
        const TemplateKey templateKey = templateKeyOf(key, origins);
        if (automated) {
            addToShare(share, templateKey, group, since, group.runs ? *group.runs : noRuns, 0.0,
                       since);
        }
        for (auto cost = group.cost.lower_bound(since); cost != group.cost.end(); ++cost) {
            const auto& [day, amount] = *cost;
            if (!isCountable(amount)) {
                continue;
            }
            LedgerEntry& ledgerEntry = ledger[day];
            ledgerEntry.total += amount;
            if (automated) {
                share.days.push_back({day, amount, DayPart::Figure::AutomatedCost});
                addToShare(share, templateKey, group, day, noRuns, amount, since);
                ledgerEntry.automated[templateKey] += amount;
            } else {
                share.days.push_back({day, amount, DayPart::Figure::HumanCost});
            }
        }
    }
    if (origins.starter && input.firstActivity) {
        const base::Instant day = calendar.startOfDay(*input.firstActivity);
        if (day >= since) {
            const bool automated = isAutomatedKey(*origins.starter, origins, history, firstSent);
            share.days.push_back(
                {day, 1.0,
                 automated ? DayPart::Figure::AutomatedSession : DayPart::Figure::HumanSession});
        }
    }
    sortByDay(share);
    return share;
}

// The share of the sub-agent transcript `input`; `session` is its session's cost per day, when
// the session has any.
FileShare subagentShare(const FileInput& input, const KeyHistoryMap& history,
                        const SentTimes& firstSent, base::Instant since, const DayLedger* session,
                        std::vector<OrderedGroup>& orderBuffer)
{
    static const GroupCounts noRuns;
    static const PromptGroup noGroup;
    FileShare share;
    for (const OrderedGroup& item : orderedGroups(input.origins, orderBuffer)) {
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
                    addToShare(share, templateKey, noGroup, day, noRuns, part, since);
                }
                share.days.push_back({day, sum, DayPart::Figure::AutomatedCost});
                share.days.push_back(
                    {day, std::max(0.0, amount - sum), DayPart::Figure::HumanCost});
            } else if (isAutomatedKey(key, input.origins, history, firstSent)) {
                share.days.push_back({day, amount, DayPart::Figure::AutomatedCost});
                addToShare(share, templateKeyOf(key, input.origins), group, day, noRuns, amount,
                           since);
            } else {
                share.days.push_back({day, amount, DayPart::Figure::HumanCost});
            }
        }
    }
    sortByDay(share);
    return share;
}

void addDay(Day& target, const DayPart& part)
{
    switch (part.figure) {
    case DayPart::Figure::AutomatedCost:
        target.automatedCost += part.amount;
        return;
    case DayPart::Figure::HumanCost:
        target.humanCost += part.amount;
        return;
    case DayPart::Figure::AutomatedSession:
        target.automatedSessions += 1;
        return;
    case DayPart::Figure::HumanSession:
        target.humanSessions += 1;
        return;
    }
}

// A template summed from its shares in fold order.
struct TemplateSum {
    Template sum;
    std::optional<base::Instant> labelled; // the `last` of the group the label came from

    explicit TemplateSum(TemplateKey key)
    {
        sum.label = key == headlessKey() ? kHeadlessLabel : kAutomatedPrompt;
    }
    void add(const TemplateShare& share)
    {
        for (const auto& [day, cost] : share.costs) {
            sum.cost[day] += cost;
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
    auto was = before.days.begin();
    auto now = after.days.begin();
    while (was != before.days.end() || now != after.days.end()) {
        const base::Instant day = was == before.days.end()  ? now->day
                                  : now == after.days.end() ? was->day
                                                            : std::min(was->day, now->day);
        const auto dayEnds = [day](const DayPart& part) { return part.day != day; };
        const auto wasEnd = std::find_if(was, before.days.end(), dayEnds);
        const auto nowEnd = std::find_if(now, after.days.end(), dayEnds);
        if (!std::equal(was, wasEnd, now, nowEnd)) {
            days.insert(day);
        }
        was = wasEnd;
        now = nowEnd;
    }
    for (const FileShare* share : {&before, &after}) {
        for (auto entry = share->templates.cbegin(); entry != share->templates.cend(); ++entry) {
            if (before.templates.value(entry.key()) != after.templates.value(entry.key())) {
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
    std::vector<OrderedGroup> orderBuffer;
    std::size_t firstGroup = 0; // of the transcript in `repeatedGroups`
    inFoldOrder(inputs, [&](std::size_t at) {
        const FileInput& input = inputs[static_cast<qsizetype>(at)];
        if (!input.isSubagent) {
            const auto repeated = [&](const OrderedGroup& item) {
                return bool(repeatedGroups[firstGroup + item.position]);
            };
            kept.shares[at] = mainShare(input, repeated, kept.repeated, kept.firstSent, since,
                                        calendar, ledger[input.sessionID], orderBuffer);
            firstGroup += static_cast<std::size_t>(input.origins.groups.size());
            return;
        }
        const auto session = ledger.constFind(input.sessionID);
        kept.shares[at] =
            subagentShare(input, kept.repeated, kept.firstSent, since,
                          session != ledger.cend() ? &session.value() : nullptr, orderBuffer);
    });

    QHash<TemplateKey, TemplateSum> templates;
    inFoldOrder(inputs, [&](std::size_t at) {
        const FileShare& share = kept.shares[at];
        for (const DayPart& part : share.days) {
            addDay(kept.result.days[part.day], part);
        }
        for (auto entry = share.templates.cbegin(); entry != share.templates.cend(); ++entry) {
            auto found = templates.find(entry.key());
            if (found == templates.end()) {
                found = templates.insert(entry.key(), TemplateSum(entry.key()));
            }
            found->add(entry.value());
        }
    });
    for (auto entry = templates.cbegin(); entry != templates.cend(); ++entry) {
        if (!entry->sum.cost.empty()) {
            kept.result.templates.insert(entry.key().toString(), entry->sum);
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
    std::vector<OrderedGroup> orderBuffer;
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
                             ledger, orderBuffer);
        } else {
            made = subagentShare(file, fold.repeated, fold.firstSent, fold.since,
                                 hasMain ? &ledger : nullptr, orderBuffer);
        }
        noteDifferences(share, made, days, templates);
        share = std::move(made);
    });

    for (const base::Instant day : days) {
        std::optional<Day> sum;
        inFoldOrder(inputs, [&](std::size_t at) {
            const auto& parts = fold.shares[at].days;
            auto part = std::lower_bound(
                parts.begin(), parts.end(), day,
                [](const DayPart& item, base::Instant wanted) { return item.day < wanted; });
            for (; part != parts.end() && part->day == day; ++part) {
                addDay(sum ? *sum : sum.emplace(), *part);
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
                sum.add(found.value());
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
