/*
 * Converts finished weeks and the list that holds them to JSON and back, and hashes them. The list
 * type wraps one key, "weeks", and leaves the elements to the single-week type, so one week that
 * does not decode fails the whole list.
 */
#include "widgets/contract/WidgetPastWeeks.h"

#include "widgets/contract/ContractHash.h"
#include "widgets/contract/ContractJson.h"

namespace quillmere::widgets {

namespace {
constexpr QLatin1StringView kEndedAt{"endedAt"};
constexpr QLatin1StringView kPastWeeksPercent{"percent"};
constexpr QLatin1StringView kLastSeen{"lastSeen"};
constexpr QLatin1StringView kIsLowerBound{"isLowerBound"};
constexpr QLatin1StringView kIsRebuilt{"isRebuilt"};
constexpr QLatin1StringView kWeeks{"weeks"};
} // namespace

void WidgetPastWeek::write(ContractWriter& writer) const
{
    writer.setDate(kEndedAt, endedAt);
    // No rounding happens here or in fromJson: the value must already have its one decimal, and a
    // 87.46 set by a caller is handed on as 87.46.
    writer.setNumber(kPastWeeksPercent, percent);
    writer.setOptionalDate(kLastSeen, lastSeen);
    writer.set(kIsLowerBound, isLowerBound);
    writer.set(kIsRebuilt, isRebuilt);
}

std::optional<WidgetPastWeek> WidgetPastWeek::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetPastWeek value;
    value.endedAt = reader.requiredDate(kEndedAt);
    value.percent = reader.requiredNumber(kPastWeeksPercent);
    value.lastSeen = reader.optionalDate(kLastSeen);
    value.isLowerBound = reader.requiredBool(kIsLowerBound);
    value.isRebuilt = reader.requiredBool(kIsRebuilt);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

void WidgetPastWeeks::write(ContractWriter& writer) const
{
    writer.setRecords(kWeeks, weeks);
}

std::optional<WidgetPastWeeks> WidgetPastWeeks::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetPastWeeks value;
    // The list keeps the order of the JSON array; nothing here sorts it, so oldest first is up to
    // whoever fills it.
    value.weeks = reader.requiredRecords<WidgetPastWeek>(kWeeks);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

size_t qHash(const WidgetPastWeek& week, size_t seed)
{
    return ContractHasher(seed)
        .add(week.endedAt)
        .add(week.percent)
        .add(week.lastSeen)
        .add(week.isLowerBound)
        .add(week.isRebuilt)
        .value();
}

// Weeks are hashed in list order, matching operator==, to which the same weeks in another order
// are a different value.
size_t qHash(const WidgetPastWeeks& weeks, size_t seed)
{
    return ContractHasher(seed).add(weeks.weeks).value();
}

} // namespace quillmere::widgets
