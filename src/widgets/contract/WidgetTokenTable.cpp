/*
 * Encodes, strictly decodes and hashes the token table and the periods inside it. A table hands
 * its periods to the writer and reader as nested records, which brings each period's own write()
 * and fromJson() rules into play. The key names are shared by both directions, and a field has to
 * be treated as optional or required alike in both, or a written table would not decode again.
 */
#include "widgets/contract/WidgetTokenTable.h"

#include "widgets/contract/ContractHash.h"
#include "widgets/contract/ContractJson.h"

namespace quillmere::widgets {

namespace {
// These names are the stored format. Renaming one that is read as required makes existing data
// undecodable, while renaming an optional one makes its old value read as absent.
constexpr QLatin1StringView kInput{"input"};
constexpr QLatin1StringView kOutput{"output"};
constexpr QLatin1StringView kCache{"cache"};
constexpr QLatin1StringView kTokenTableCost{"cost"};
constexpr QLatin1StringView kTokenTableToday{"today"};
constexpr QLatin1StringView kLast7{"last7"};
constexpr QLatin1StringView kMonth{"month"};
constexpr QLatin1StringView kLast30{"last30"};
constexpr QLatin1StringView kModel{"model"};
constexpr QLatin1StringView kModelBreakdown{"modelBreakdown"};
constexpr QLatin1StringView kScopeLabel{"scopeLabel"};
} // namespace

void WidgetTokenPeriod::write(ContractWriter& writer) const
{
    writer.setInteger(kInput, input);
    writer.setInteger(kOutput, output);
    writer.setInteger(kCache, cache);
    writer.setNumber(kTokenTableCost, cost);
}

std::optional<WidgetTokenPeriod> WidgetTokenPeriod::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetTokenPeriod value;
    value.input = reader.requiredInteger(kInput);
    value.output = reader.requiredInteger(kOutput);
    value.cache = reader.requiredInteger(kCache);
    value.cost = reader.requiredNumber(kTokenTableCost);
    // The reader is asked once, after all the reads, so a single bad field rejects the whole
    // period: an object with input, output and cache but no cost gives std::nullopt, not a cost of
    // 0.
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

void WidgetTokenTable::write(ContractWriter& writer) const
{
    writer.setRecord(kTokenTableToday, today);
    writer.setOptionalRecord(kLast7, last7);
    writer.setRecord(kMonth, month);
    writer.setOptionalRecord(kLast30, last30);
    writer.setOptional(kModel, model);
    writer.setIntegerMap(kModelBreakdown, modelBreakdown);
    writer.setOptional(kScopeLabel, scopeLabel);
}

std::optional<WidgetTokenTable> WidgetTokenTable::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetTokenTable value;
    value.today = reader.requiredRecord<WidgetTokenPeriod>(kTokenTableToday);
    // An absent last7 or last30 stays std::nullopt, which differs from a period of zeros in both
    // comparison and hash.
    value.last7 = reader.optionalRecord<WidgetTokenPeriod>(kLast7);
    value.month = reader.requiredRecord<WidgetTokenPeriod>(kMonth);
    value.last30 = reader.optionalRecord<WidgetTokenPeriod>(kLast30);
    value.model = reader.optionalString(kModel);
    // The key must be present even when no model is listed; only the map itself may be empty.
    value.modelBreakdown = reader.requiredIntegerMap(kModelBreakdown);
    value.scopeLabel = reader.optionalString(kScopeLabel);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

// Covers the same fields as the defaulted operator==, so equal periods hash alike. A field taken
// out of the comparison must be taken out here as well.
size_t qHash(const WidgetTokenPeriod& period, size_t seed)
{
    return ContractHasher(seed)
        .add(period.input)
        .add(period.output)
        .add(period.cache)
        .add(period.cost)
        .value();
}

size_t qHash(const WidgetTokenTable& table, size_t seed)
{
    return ContractHasher(seed)
        .add(table.today)
        .add(table.last7)
        .add(table.month)
        .add(table.last30)
        .add(table.model)
        .add(table.modelBreakdown)
        .add(table.scopeLabel)
        .value();
}

} // namespace quillmere::widgets
