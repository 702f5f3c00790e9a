#include "insights/ClaudeAutomation.h"

#include "base/Calendar.h"
#include "base/DateKeyedJson.h"
#include "base/Json.h"
#include "base/JsonTextWriter.h"
#include "insights/PromptClassification.h"

#include <QJsonArray>

#include <cmath>

namespace quillmere::insights::ClaudeAutomation {
namespace {

constexpr qsizetype kMaxGroups = 2000;
constexpr qsizetype kMaxSentKeys = 500;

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

template <typename Map>
void dropBefore(Map& map, base::Instant cutoff)
{
    map.erase(map.begin(), map.lower_bound(cutoff));
}

} // namespace

void PromptGroup::writeJson(base::json::JsonTextWriter& writer) const
{
    writer.beginObject();
    writer.key(kCost);
    base::json::writeDateKeyed(writer, cost, [&writer](double value) { writer.number(value); });
    writer.member(kCount, count);
    if (first) {
        writer.member(kFirst, first->secondsSince2001());
    }
    if (label) {
        writer.member(kLabel, *label);
    }
    if (last) {
        writer.member(kLast, last->secondsSince2001());
    }
    if (runs) {
        writer.key(kRuns);
        base::json::writeDateKeyed(writer, *runs,
                                   [&writer](qint64 value) { writer.integer(value); });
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
    group.label = reader.optionalString(kLabel);
    const std::optional<QJsonArray> runs = reader.optionalArray(kRuns);
    if (!reader.ok()) {
        return std::nullopt;
    }
    std::optional<DayCosts> costs = base::json::decodeDateKeyed<double>(cost, decodeNumber);
    if (!costs) {
        return std::nullopt;
    }
    group.cost = std::move(*costs);
    if (runs) {
        group.runs = base::json::decodeDateKeyed<qint64>(*runs, decodeInteger);
        if (!group.runs) {
            return std::nullopt;
        }
    }
    return group;
}

void SessionOrigins::recordPrompt(const QString& key, std::optional<base::Instant> at,
                                  std::optional<base::Instant> day,
                                  std::optional<QAnyStringView> promptText)
{
    // One lookup for the common case, a key met before or a new one below the limit.
    auto found = groups.find(key);
    QString groupKey = key;
    if (found == groups.end() && groups.size() >= kMaxGroups) {
        groupKey = QString();
        found = groups.find(groupKey);
    }
    if (found == groups.end()) {
        found = groups.insert(groupKey, PromptGroup());
    }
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
        group.label = promptLabel(*promptText);
    }
    current = groupKey;
    if (!starter) {
        starter = groupKey;
    }
}

void SessionOrigins::noteEarliest(const QStringList& keys, std::optional<base::Instant> at)
{
    if (keys.isEmpty() || !at) {
        return;
    }
    if (!sent) {
        sent.emplace();
    }
    for (const QString& key : keys) {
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

void SessionOrigins::prune(base::Instant cutoff)
{
    if (sent) {
        sent->removeIf([cutoff](const auto& entry) { return entry.value() < cutoff; });
    }
    groups.removeIf([this, cutoff](QHash<QString, PromptGroup>::iterator entry) {
        PromptGroup& group = entry.value();
        dropBefore(group.cost, cutoff);
        if (group.runs) {
            dropBefore(*group.runs, cutoff);
        }
        const QString& key = entry.key();
        return group.cost.empty() && (!group.last || *group.last < cutoff) && key != current &&
               (!starter || *starter != key);
    });
}

void SessionOrigins::writeJson(base::json::JsonTextWriter& writer) const
{
    writer.beginObject();
    writer.member(kCurrent, current);
    writer.key(kGroups);
    writer.beginObject();
    for (const QString& key : base::json::sortedKeys(groups)) {
        writer.key(key);
        groups.find(key)->writeJson(writer);
    }
    writer.endObject();
    writer.member(kHeadless, headless);
    if (sent) {
        writer.key(kSent);
        writer.beginObject();
        for (const QString& key : base::json::sortedKeys(*sent)) {
            writer.key(key);
            writer.number(sent->value(key).secondsSince2001());
        }
        writer.endObject();
    }
    if (starter) {
        writer.member(kStarter, *starter);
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
        origins.groups.insert(entry.key(), std::move(*group));
    }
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

FoldResult fold(const QList<FileInput>& inputs, base::Instant start, const base::Calendar& calendar)
{
    Q_UNUSED(inputs)
    Q_UNUSED(start)
    Q_UNUSED(calendar)
    return {};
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
