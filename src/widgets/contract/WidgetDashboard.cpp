/*
 * Converts a dashboard and the records nested in it to JSON and back, and provides hashes that
 * match their comparison. The dashboard is the outer record: its write() passes cards, days,
 * tokens and extras to the writer as records, and its fromJson() asks the reader for the same
 * types again. Both directions use one set of key constants. The decoders make their reads first
 * and check the reader once before handing out a value, so a caller has to test the returned
 * optional before use.
 */
#include "widgets/contract/WidgetDashboard.h"

#include "widgets/contract/ContractHash.h"
#include "widgets/contract/ContractJson.h"

namespace quillmere::widgets {

namespace {
// These strings are the stored names. Changing one changes writing and reading together, so a
// fresh round trip still works, but JSON written earlier keeps the old name and is no longer found
// under the new one.
constexpr QLatin1StringView kDashboardTitle{"title"};
constexpr QLatin1StringView kDashboardIcon{"icon"};
constexpr QLatin1StringView kDashboardUsedPercent{"usedPercent"};
constexpr QLatin1StringView kResetText{"resetText"};
constexpr QLatin1StringView kRateDeltaText{"rateDeltaText"};
constexpr QLatin1StringView kOverRate{"overRate"};
constexpr QLatin1StringView kBurnRateETA{"burnRateETA"};
constexpr QLatin1StringView kDashboardDangerLevel{"dangerLevel"};
constexpr QLatin1StringView kIsIdle{"isIdle"};
constexpr QLatin1StringView kDashboardResetAt{"resetAt"};
constexpr QLatin1StringView kDate{"date"};
constexpr QLatin1StringView kPeakPercent{"peakPercent"};
constexpr QLatin1StringView kSessionCount{"sessionCount"};
constexpr QLatin1StringView kTotalUsage{"totalUsage"};
constexpr QLatin1StringView kTodayInput{"todayInput"};
constexpr QLatin1StringView kTodayOutput{"todayOutput"};
constexpr QLatin1StringView kTodayCache{"todayCache"};
constexpr QLatin1StringView kTodayCost{"todayCost"};
constexpr QLatin1StringView kMonthInput{"monthInput"};
constexpr QLatin1StringView kMonthOutput{"monthOutput"};
constexpr QLatin1StringView kMonthCache{"monthCache"};
constexpr QLatin1StringView kMonthCost{"monthCost"};
constexpr QLatin1StringView kDashboardModel{"model"};
constexpr QLatin1StringView kDashboardModelBreakdown{"modelBreakdown"};
constexpr QLatin1StringView kSubscriptionType{"subscriptionType"};
constexpr QLatin1StringView kCards{"cards"};
constexpr QLatin1StringView kDaily{"daily"};
constexpr QLatin1StringView kDashboardTokens{"tokens"};
constexpr QLatin1StringView kLastUpdated{"lastUpdated"};
constexpr QLatin1StringView kNextRefreshAt{"nextRefreshAt"};
constexpr QLatin1StringView kLastActivityAt{"lastActivityAt"};
constexpr QLatin1StringView kIsRateLimited{"isRateLimited"};
constexpr QLatin1StringView kRelayedFrom{"relayedFrom"};
constexpr QLatin1StringView kExtras{"extras"};
constexpr QLatin1StringView kPlanID{"planID"};
constexpr QLatin1StringView kPlanTier{"planTier"};
} // namespace

void WidgetUsageCard::write(ContractWriter& writer) const
{
    writer.set(kDashboardTitle, title);
    writer.set(kDashboardIcon, icon);
    writer.setNumber(kDashboardUsedPercent, usedPercent);
    writer.set(kResetText, resetText);
    writer.setOptional(kRateDeltaText, rateDeltaText);
    writer.set(kOverRate, overRate);
    writer.setOptional(kBurnRateETA, burnRateETA);
    // Written unconditionally, because fromJson() requires the key. A card without a level of its
    // own therefore travels as the number -1, not as a missing entry.
    writer.setInteger(kDashboardDangerLevel, dangerLevel);
    writer.set(kIsIdle, isIdle);
    writer.setOptionalDate(kDashboardResetAt, resetAt);
}

std::optional<WidgetUsageCard> WidgetUsageCard::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    // The values are matched to members by position, so this list has to follow the declaration
    // order in the struct. A braced list is evaluated from left to right, which also fixes the
    // order of the reads. Inserting a member in the middle of the struct means inserting its read
    // at the same place here.
    WidgetUsageCard card{reader.requiredString(kDashboardTitle),
                         reader.requiredString(kDashboardIcon),
                         reader.requiredNumber(kDashboardUsedPercent),
                         reader.requiredString(kResetText),
                         reader.optionalString(kRateDeltaText),
                         reader.requiredBool(kOverRate),
                         reader.optionalString(kBurnRateETA),
                         reader.requiredInteger(kDashboardDangerLevel),
                         reader.requiredBool(kIsIdle),
                         reader.optionalDate(kDashboardResetAt)};
    // The card is complete as an object even when a read failed, so this check is what keeps such
    // a card from reaching the caller.
    return reader.ok() ? std::optional(std::move(card)) : std::nullopt;
}

void WidgetDailyEntry::write(ContractWriter& writer) const
{
    writer.set(kDate, date);
    writer.setNumber(kPeakPercent, peakPercent);
    writer.setInteger(kSessionCount, sessionCount);
    writer.setNumber(kTotalUsage, totalUsage);
}

std::optional<WidgetDailyEntry> WidgetDailyEntry::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    // Positional like the usage card: peakPercent and totalUsage are both doubles, so exchanging
    // their reads would still compile and would swap the two figures.
    WidgetDailyEntry entry{reader.requiredString(kDate), reader.requiredNumber(kPeakPercent),
                           reader.requiredInteger(kSessionCount),
                           reader.requiredNumber(kTotalUsage)};
    return reader.ok() ? std::optional(std::move(entry)) : std::nullopt;
}

void WidgetTokenSummary::write(ContractWriter& writer) const
{
    writer.setInteger(kTodayInput, todayInput);
    writer.setInteger(kTodayOutput, todayOutput);
    writer.setInteger(kTodayCache, todayCache);
    writer.setNumber(kTodayCost, todayCost);
    writer.setInteger(kMonthInput, monthInput);
    writer.setInteger(kMonthOutput, monthOutput);
    writer.setInteger(kMonthCache, monthCache);
    writer.setNumber(kMonthCost, monthCost);
    writer.setOptional(kDashboardModel, model);
    // The map is written even when it is empty, since the reader requires it. The model above is
    // different: it is optional on both sides, so a summary can have a breakdown without naming a
    // model.
    writer.setIntegerMap(kDashboardModelBreakdown, modelBreakdown);
}

std::optional<WidgetTokenSummary> WidgetTokenSummary::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    // Neighbouring members share a type here, so the compiler cannot notice a wrong order. With
    // todayInput 100 and todayOutput 20, exchanging the first two reads would yield 20 and 100
    // without any error.
    WidgetTokenSummary summary{reader.requiredInteger(kTodayInput),
                               reader.requiredInteger(kTodayOutput),
                               reader.requiredInteger(kTodayCache),
                               reader.requiredNumber(kTodayCost),
                               reader.requiredInteger(kMonthInput),
                               reader.requiredInteger(kMonthOutput),
                               reader.requiredInteger(kMonthCache),
                               reader.requiredNumber(kMonthCost),
                               reader.optionalString(kDashboardModel),
                               reader.requiredIntegerMap(kDashboardModelBreakdown)};
    return reader.ok() ? std::optional(std::move(summary)) : std::nullopt;
}

void WidgetDashboard::write(ContractWriter& writer) const
{
    writer.set(kSubscriptionType, subscriptionType);
    // Cards and days are required lists: an account with no cards or no recorded days still writes
    // both, because fromJson() does not treat them as optional.
    writer.setRecords(kCards, cards);
    writer.setRecords(kDaily, daily);
    writer.setOptionalRecord(kDashboardTokens, tokens);
    writer.setOptionalDate(kLastUpdated, lastUpdated);
    writer.setOptionalDate(kNextRefreshAt, nextRefreshAt);
    writer.setOptionalDate(kLastActivityAt, lastActivityAt);
    writer.set(kIsRateLimited, isRateLimited);
    writer.setOptional(kRelayedFrom, relayedFrom);
    writer.setOptionalRecord(kExtras, extras);
    writer.setOptional(kPlanID, planID);
    writer.setOptional(kPlanTier, planTier);
}

std::optional<WidgetDashboard> WidgetDashboard::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    // Starts from the member defaults and assigns by name, so the order of these statements need
    // not follow the struct. A new member that is not read here would silently keep its default
    // after decoding.
    WidgetDashboard dashboard;
    dashboard.subscriptionType = reader.requiredString(kSubscriptionType);
    dashboard.cards = reader.requiredRecords<WidgetUsageCard>(kCards);
    dashboard.daily = reader.requiredRecords<WidgetDailyEntry>(kDaily);
    dashboard.tokens = reader.optionalRecord<WidgetTokenSummary>(kDashboardTokens);
    dashboard.lastUpdated = reader.optionalDate(kLastUpdated);
    dashboard.nextRefreshAt = reader.optionalDate(kNextRefreshAt);
    dashboard.lastActivityAt = reader.optionalDate(kLastActivityAt);
    dashboard.isRateLimited = reader.requiredBool(kIsRateLimited);
    dashboard.relayedFrom = reader.optionalString(kRelayedFrom);
    // Extras are optional, so a dashboard without them decodes normally and leaves the member
    // unset.
    dashboard.extras = reader.optionalRecord<WidgetCardExtras>(kExtras);
    dashboard.planID = reader.optionalString(kPlanID);
    dashboard.planTier = reader.optionalString(kPlanTier);
    // One check covers the required and the optional reads above. When the reader reports a
    // failure, the whole dashboard is dropped, including the parts that were read successfully.
    return reader.ok() ? std::optional(std::move(dashboard)) : std::nullopt;
}

// Uses the fields that operator== compares, so equal cards get equal hashes for the same seed.
// Hashing something outside the comparison would break that and make lookups in a QHash or QSet
// miss.
size_t qHash(const WidgetUsageCard& card, size_t seed)
{
    return ContractHasher(seed)
        .add(card.title)
        .add(card.icon)
        .add(card.usedPercent)
        .add(card.resetText)
        .add(card.rateDeltaText)
        .add(card.overRate)
        .add(card.burnRateETA)
        .add(card.dangerLevel)
        .add(card.isIdle)
        .add(card.resetAt)
        .value();
}

size_t qHash(const WidgetDailyEntry& entry, size_t seed)
{
    return ContractHasher(seed)
        .add(entry.date)
        .add(entry.peakPercent)
        .add(entry.sessionCount)
        .add(entry.totalUsage)
        .value();
}

// The breakdown can be hashed directly because QMap keeps its keys sorted: two equal maps iterate
// in the same order, whatever order their models were inserted in.
size_t qHash(const WidgetTokenSummary& summary, size_t seed)
{
    return ContractHasher(seed)
        .add(summary.todayInput)
        .add(summary.todayOutput)
        .add(summary.todayCache)
        .add(summary.todayCost)
        .add(summary.monthInput)
        .add(summary.monthOutput)
        .add(summary.monthCache)
        .add(summary.monthCost)
        .add(summary.model)
        .add(summary.modelBreakdown)
        .value();
}

// Includes the nested records as well as the plain fields, so a change inside one card or day
// feeds into the dashboard's hash. A member added to a nested type has to be added to that type's
// own hash, not here.
size_t qHash(const WidgetDashboard& dashboard, size_t seed)
{
    return ContractHasher(seed)
        .add(dashboard.subscriptionType)
        .add(dashboard.cards)
        .add(dashboard.daily)
        .add(dashboard.tokens)
        .add(dashboard.lastUpdated)
        .add(dashboard.nextRefreshAt)
        .add(dashboard.lastActivityAt)
        .add(dashboard.isRateLimited)
        .add(dashboard.relayedFrom)
        .add(dashboard.extras)
        .add(dashboard.planID)
        .add(dashboard.planTier)
        .value();
}

} // namespace quillmere::widgets
