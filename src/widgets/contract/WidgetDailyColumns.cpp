/*
 * Converts the daily usage chart and its early resets to JSON and back, and hashes both. write()
 * and fromJson() share the key constants below, so what one stores the other looks up under the
 * same name. Decoding performs all its reads first and asks the reader once, at the end, whether
 * they succeeded; on failure the caller gets nullopt instead of a partly filled value.
 */
#include "widgets/contract/WidgetDailyColumns.h"

#include "widgets/contract/ContractHash.h"
#include "widgets/contract/ContractJson.h"

namespace quillmere::widgets {

namespace {
constexpr QLatin1StringView kDetectedAt{"detectedAt"};
constexpr QLatin1StringView kPreviousPercent{"previousPercent"};
constexpr QLatin1StringView kNewPercent{"newPercent"};
constexpr QLatin1StringView kBankedPercent{"bankedPercent"};
constexpr QLatin1StringView kFirstDay{"firstDay"};
constexpr QLatin1StringView kTotals{"totals"};
constexpr QLatin1StringView kSessions{"sessions"};
constexpr QLatin1StringView kRecovered{"recovered"};
constexpr QLatin1StringView kExtended{"extended"};
constexpr QLatin1StringView kWeekStartsOnMonday{"weekStartsOnMonday"};
constexpr QLatin1StringView kMergedFrom{"mergedFrom"};
constexpr QLatin1StringView kResets{"resets"};
} // namespace

void WidgetDailyReset::write(ContractWriter& writer) const
{
    writer.setDate(kDetectedAt, detectedAt);
    writer.setNumber(kPreviousPercent, previousPercent);
    writer.setNumber(kNewPercent, newPercent);
    writer.setNumber(kBankedPercent, bankedPercent);
}

std::optional<WidgetDailyReset> WidgetDailyReset::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetDailyReset value;
    value.detectedAt = reader.requiredDate(kDetectedAt);
    value.previousPercent = reader.requiredNumber(kPreviousPercent);
    value.newPercent = reader.requiredNumber(kNewPercent);
    value.bankedPercent = reader.requiredNumber(kBankedPercent);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

void WidgetDailyColumns::write(ContractWriter& writer) const
{
    writer.set(kFirstDay, firstDay);
    writer.setNumbers(kTotals, totals);
    writer.setIntegers(kSessions, sessions);
    // An unset list hands nothing to the writer, while a set but empty list is still passed on.
    // operator== tells those two states apart, so merging them would make a chart differ from
    // itself after a round trip.
    if (recovered) {
        writer.setIntegers(kRecovered, *recovered);
    }
    writer.setOptional(kExtended, extended);
    writer.setOptional(kWeekStartsOnMonday, weekStartsOnMonday);
    if (mergedFrom) {
        writer.setStrings(kMergedFrom, *mergedFrom);
    }
    writer.setOptionalRecords(kResets, resets);
}

std::optional<WidgetDailyColumns> WidgetDailyColumns::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetDailyColumns value;
    value.firstDay = reader.requiredString(kFirstDay);
    // The lists are not compared with each other here. Entry i belongs to the day i days after
    // firstDay, so index 2 is the third column, and a 2 in recovered points at that same column.
    value.totals = reader.requiredNumbers(kTotals);
    value.sessions = reader.requiredIntegers(kSessions);
    value.recovered = reader.optionalIntegers(kRecovered);
    value.extended = reader.optionalBool(kExtended);
    value.weekStartsOnMonday = reader.optionalBool(kWeekStartsOnMonday);
    value.mergedFrom = reader.optionalStrings(kMergedFrom);
    value.resets = reader.optionalRecords<WidgetDailyReset>(kResets);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

size_t qHash(const WidgetDailyReset& reset, size_t seed)
{
    return ContractHasher(seed)
        .add(reset.detectedAt)
        .add(reset.previousPercent)
        .add(reset.newPercent)
        .add(reset.bankedPercent)
        .value();
}

// Covers the same fields as operator==. A new member joins that defaulted comparison by itself but
// has to be added here by hand.
size_t qHash(const WidgetDailyColumns& columns, size_t seed)
{
    return ContractHasher(seed)
        .add(columns.firstDay)
        .add(columns.totals)
        .add(columns.sessions)
        .add(columns.recovered)
        .add(columns.extended)
        .add(columns.weekStartsOnMonday)
        .add(columns.mergedFrom)
        .add(columns.resets)
        .value();
}

} // namespace quillmere::widgets
