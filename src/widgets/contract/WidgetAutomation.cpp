/*
 * Converts the automation summary, with its day records and automation rows, to and from JSON and
 * hashes all three. Writing and reading share one set of key constants, and the summary carries
 * the other two types as nested record lists. Decoding fills a value field by field from a
 * ContractReader and hands it out only if the reader still reports ok at the end. A new field
 * therefore has to be added in three places here: the writer, the decoder and the hash.
 */
#include "widgets/contract/WidgetAutomation.h"

#include "widgets/contract/ContractHash.h"
#include "widgets/contract/ContractJson.h"

namespace quillmere::widgets {

namespace {
// These strings are the JSON form itself. Both directions use the same constant, so renaming one
// keeps new output readable by this code but makes JSON written under the old key fail to decode
// wherever the field is required.
constexpr QLatin1StringView kAutomationDate{"date"};
constexpr QLatin1StringView kAutomated{"automated"};
constexpr QLatin1StringView kHuman{"human"};
constexpr QLatin1StringView kIsFuture{"isFuture"};
constexpr QLatin1StringView kKey{"key"};
constexpr QLatin1StringView kAutomationLabel{"label"};
constexpr QLatin1StringView kAutomationCost{"cost"};
constexpr QLatin1StringView kRuns{"runs"};
constexpr QLatin1StringView kCostByDay{"costByDay"};
constexpr QLatin1StringView kAutomatedCost{"automatedCost"};
constexpr QLatin1StringView kHumanCost{"humanCost"};
constexpr QLatin1StringView kAutomatedSessions{"automatedSessions"};
constexpr QLatin1StringView kHumanSessions{"humanSessions"};
constexpr QLatin1StringView kElapsedDays{"elapsedDays"};
constexpr QLatin1StringView kDays{"days"};
constexpr QLatin1StringView kTop{"top"};
constexpr QLatin1StringView kOtherCost{"otherCost"};
constexpr QLatin1StringView kOtherCount{"otherCount"};
constexpr QLatin1StringView kWeeklyUsedPercent{"weeklyUsedPercent"};
constexpr QLatin1StringView kPeriodLabel{"periodLabel"};
} // namespace

void WidgetAutomationDay::write(ContractWriter& writer) const
{
    writer.setDate(kAutomationDate, date);
    writer.setNumber(kAutomated, automated);
    writer.setNumber(kHuman, human);
    writer.set(kIsFuture, isFuture);
}

std::optional<WidgetAutomationDay> WidgetAutomationDay::fromJson(const QJsonObject& json)
{
    // Fields are read one after another without a check in between; the reader keeps the outcome
    // and is asked once at the end. A failure in any of these reads thus discards the whole day,
    // and the defaults in the struct do not stand in for missing required fields.
    ContractReader reader(json);
    WidgetAutomationDay value;
    value.date = reader.requiredDate(kAutomationDate);
    value.automated = reader.requiredNumber(kAutomated);
    value.human = reader.requiredNumber(kHuman);
    value.isFuture = reader.requiredBool(kIsFuture);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

void WidgetAutomationRow::write(ContractWriter& writer) const
{
    writer.set(kKey, key);
    writer.set(kAutomationLabel, label);
    writer.setNumber(kAutomationCost, cost);
    writer.setInteger(kRuns, runs);
    // Only bare numbers are written, without dates. The reader of the JSON finds the day by
    // position: the third number belongs to the third entry of the summary's `days`, so neither
    // list may be reordered or filtered alone.
    writer.setNumbers(kCostByDay, costByDay);
}

std::optional<WidgetAutomationRow> WidgetAutomationRow::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetAutomationRow value;
    value.key = reader.requiredString(kKey);
    value.label = reader.requiredString(kAutomationLabel);
    value.cost = reader.requiredNumber(kAutomationCost);
    value.runs = reader.requiredInteger(kRuns);
    // A row is decoded without sight of the enclosing summary, so the length of this list is not
    // compared with the number of days here.
    value.costByDay = reader.requiredNumbers(kCostByDay);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

void WidgetAutomation::write(ContractWriter& writer) const
{
    writer.setNumber(kAutomatedCost, automatedCost);
    writer.setNumber(kHumanCost, humanCost);
    writer.setInteger(kAutomatedSessions, automatedSessions);
    writer.setInteger(kHumanSessions, humanSessions);
    writer.setNumber(kElapsedDays, elapsedDays);
    writer.setRecords(kDays, days);
    writer.setRecords(kTop, top);
    writer.setNumber(kOtherCost, otherCost);
    writer.setInteger(kOtherCount, otherCount);
    writer.setOptionalNumber(kWeeklyUsedPercent, weeklyUsedPercent);
    writer.set(kPeriodLabel, periodLabel);
}

// Ten of the eleven fields are required, the two lists among them, so a summary without days or
// rows has to carry empty lists and not leave the keys out.
std::optional<WidgetAutomation> WidgetAutomation::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetAutomation value;
    value.automatedCost = reader.requiredNumber(kAutomatedCost);
    value.humanCost = reader.requiredNumber(kHumanCost);
    value.automatedSessions = reader.requiredInteger(kAutomatedSessions);
    value.humanSessions = reader.requiredInteger(kHumanSessions);
    value.elapsedDays = reader.requiredNumber(kElapsedDays);
    value.days = reader.requiredRecords<WidgetAutomationDay>(kDays);
    value.top = reader.requiredRecords<WidgetAutomationRow>(kTop);
    value.otherCost = reader.requiredNumber(kOtherCost);
    value.otherCount = reader.requiredInteger(kOtherCount);
    // The one field that may be absent. It then stays without a value, which equality tells apart
    // from a real 0 percent.
    value.weeklyUsedPercent = reader.optionalNumber(kWeeklyUsedPercent);
    value.periodLabel = reader.requiredString(kPeriodLabel);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

// Takes in the same fields that the defaulted equality compares. A field added to the struct joins
// the equality by itself but not this chain; leaving it out here would make values that differ
// only in that field collide.
size_t qHash(const WidgetAutomationDay& day, size_t seed)
{
    return ContractHasher(seed)
        .add(day.date)
        .add(day.automated)
        .add(day.human)
        .add(day.isFuture)
        .value();
}

size_t qHash(const WidgetAutomationRow& row, size_t seed)
{
    return ContractHasher(seed)
        .add(row.key)
        .add(row.label)
        .add(row.cost)
        .add(row.runs)
        .add(row.costByDay)
        .value();
}

// Both lists go in whole, so a change in one day or one row feeds the summary's hash as well as
// the totals do.
size_t qHash(const WidgetAutomation& automation, size_t seed)
{
    return ContractHasher(seed)
        .add(automation.automatedCost)
        .add(automation.humanCost)
        .add(automation.automatedSessions)
        .add(automation.humanSessions)
        .add(automation.elapsedDays)
        .add(automation.days)
        .add(automation.top)
        .add(automation.otherCost)
        .add(automation.otherCount)
        .add(automation.weeklyUsedPercent)
        .add(automation.periodLabel)
        .value();
}

} // namespace quillmere::widgets
