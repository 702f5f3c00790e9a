// The stored form: the parse cache's text of a transcript's origins, and the JSON of the fold's
// days and templates.
#include "base/DateKeyedJson.h"
#include "base/Json.h"
#include "base/JsonTextWriter.h"
#include "insights/ClaudeAutomation.h"
#include "insights/ClaudeAutomationInternal.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace quillmere::insights::ClaudeAutomation {
namespace {

// The streamed writers below emit members in the text order of these names: cost, count, first,
// label, last, runs within a group, and current, groups, headless, sent, starter around them. A
// new member has to go in at its sorted place.
constexpr base::json::JsonKey kCount{"count"};
constexpr base::json::JsonKey kFirst{"first"};
constexpr base::json::JsonKey kLast{"last"};
constexpr base::json::JsonKey kCost{"cost"};
constexpr base::json::JsonKey kLabel{"label"};
constexpr base::json::JsonKey kRuns{"runs"};
constexpr base::json::JsonKey kGroups{"groups"};
constexpr base::json::JsonKey kCurrent{"current"};
constexpr base::json::JsonKey kStarter{"starter"};
constexpr base::json::JsonKey kHeadless{"headless"};
constexpr base::json::JsonKey kSent{"sent"};
constexpr QLatin1StringView kAutomatedCost{"automatedCost"};
constexpr QLatin1StringView kHumanCost{"humanCost"};
constexpr QLatin1StringView kAutomatedSessions{"automatedSessions"};
constexpr QLatin1StringView kHumanSessions{"humanSessions"};

std::optional<double> decodeNumber(const QJsonValue& value)
{
    // Strings, nulls and numbers that are not finite give nothing, so they are refused rather than
    // read as zero.
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return value.toDouble();
}

std::optional<qint64> decodeInteger(const QJsonValue& value)
{
    const std::optional<double> number = decodeNumber(value);
    // A whole number written with a fraction part, such as 3.0, passes, while 3.5 is refused.
    if (!number || std::trunc(*number) != *number) {
        return std::nullopt;
    }
    // Read from the value itself, not from the double: a double cannot hold each integer past
    // 2^53, so 9007199254740993 would come back as 9007199254740992.
    return value.toInteger();
}

QJsonArray encodeCosts(const DayCosts& costs)
{
    return base::json::encodeDateKeyed(costs, [](double value) { return QJsonValue(value); });
}

QJsonArray encodeCounts(const DayCounts& counts)
{
    // The count goes in as an integer, not a double, so large counts keep their last digits.
    return base::json::encodeDateKeyed(counts, [](qint64 value) { return QJsonValue(value); });
}

// The date-keyed array of DateKeyedJson.h, written from a group's amounts.
template <typename T, typename Write>
void writeAmounts(base::json::JsonTextWriter& writer, const DayAmounts<T>& amounts, Write write)
{
    // Days and values alternate in one flat array: two days give [day1, value1, day2, value2], and
    // no amounts give [].
    writer.beginArray();
    for (const auto& [day, value] : amounts) {
        writer.number(day.secondsSince2001());
        write(value);
    }
    writer.endArray();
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
    // A hash table's order may differ from run to run, so without the sort the same origins could
    // be written as different text.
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

// Cost and count are always written, the cost as [] when there is none. The optional members are
// left out when unset, which keeps a group without runs apart from one whose list of runs is
// empty.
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

namespace {

// A group as PromptGroup::writeJson() writes it, a packed one written as it stands: a cache
// holds hundreds of thousands of them, nearly all packed.
void writeGroup(base::json::JsonTextWriter& writer, const PromptGroups::const_iterator& entry)
{
    const GroupReading reading = entry.reading();
    // Only a group that is not packed has a full PromptGroup to write. The packed form below has
    // to give the same members in the same order, so a change to one writer belongs in the other
    // too.
    if (reading.full) {
        reading.full->writeJson(writer);
        return;
    }
    writer.beginObject();
    writer.key(kCost);
    writer.beginArray();
    // A packed group holds at most one day's cost; without it the array is still written, empty.
    if (reading.hasCost) {
        writer.number(reading.cost.first.secondsSince2001());
        writer.number(reading.cost.second);
    }
    writer.endArray();
    // A packed group stands for one prompt, so its count is always 1 and its one instant serves as
    // both first and last. A prompt at 90000 gives "count" 1, "first" 90000 and "last" 90000.
    writer.member(kCount, qint64{1});
    const double at = reading.at.secondsSince2001();
    writer.member(kFirst, at);
    if (const base::OptionalBytes label = entry.label()) {
        writer.key(kLabel);
        writer.utf8String(*label);
    }
    writer.member(kLast, at);
    // Unlike the cost, the single run is written without a check, so a packed group always has
    // this member.
    writer.key(kRuns);
    writer.beginArray();
    writer.number(reading.run.first.secondsSince2001());
    writer.integer(reading.run.second);
    writer.endArray();
    writer.endObject();
}

} // namespace

void SessionOrigins::writeJson(base::json::JsonTextWriter& writer) const
{
    writer.beginObject();
    writer.key(kCurrent);
    writeKeyText(writer, current);
    writer.key(kGroups);
    writer.beginObject();
    // The groups in key order, the members' order; the packed ones stand so already.
    thread_local std::vector<OrderedGroup> order;
    // The buffer outlives the call and is reused for the next transcript, and each thread has its
    // own, so calls on different threads do not share it. The entries point into the groups, which
    // must not change during the loop.
    for (const OrderedGroup& entry : orderedGroups(*this, order)) {
        writeKeyName(writer, entry.key);
        writeGroup(writer, entry.entry);
    }
    writer.endObject();
    writer.member(kHeadless, headless);
    // An unset table is left out, while an empty one is written as {}.
    if (sent) {
        writer.key(kSent);
        writer.beginObject();
        // sortedByKey() returns iterators into the table, not copies, so the table must stay
        // unchanged until the loop ends.
        for (const auto& earliest : sortedByKey(*sent)) {
            writeKeyName(writer, earliest.key());
            writer.number(earliest.value().secondsSince2001());
        }
        writer.endObject();
    }
    // Left out when unset, unlike the current key, which is written in any case.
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
    // The reader notes a failed read and is asked once, after all four. A missing or mistyped
    // figure therefore gives no day at all, rather than one with a zero in it.
    if (!reader.ok()) {
        return std::nullopt;
    }
    return day;
}

QJsonObject Template::toJson() const
{
    base::json::JsonWriter writer;
    // These forms are built as Qt objects and not streamed, so the shared keys are used by their
    // plain names.
    writer.set(kLabel.name(), label);
    writer.set(kCost.name(), encodeCosts(cost));
    writer.set(kRuns.name(), encodeCounts(runs));
    return writer.object();
}

std::optional<Template> Template::fromJson(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    Template result;
    result.label = reader.requiredString(kLabel.name());
    const QJsonArray cost = reader.requiredArray(kCost.name());
    const QJsonArray runs = reader.requiredArray(kRuns.name());
    // Checked before the lists are decoded, so a missing list gives nothing instead of passing for
    // an empty one.
    if (!reader.ok()) {
        return std::nullopt;
    }
    const std::optional<std::map<base::Instant, double>> costs =
        base::json::decodeDateKeyed<double>(cost, decodeNumber);
    const std::optional<std::map<base::Instant, qint64>> counts =
        base::json::decodeDateKeyed<qint64>(runs, decodeInteger);
    // One list that cannot be decoded drops the whole template, so costs never come back without
    // their runs. The two lists may cover different days, as nothing here matches them up.
    if (!costs || !counts) {
        return std::nullopt;
    }
    // In day order, so each day goes on the end.
    for (const auto& [day, value] : *costs) {
        result.cost[day] = value;
    }
    for (const auto& [day, value] : *counts) {
        result.runs[day] = value;
    }
    return result;
}

} // namespace quillmere::insights::ClaudeAutomation
