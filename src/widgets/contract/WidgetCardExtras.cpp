/*
 * Moves the optional dashboard card sections of one account to and from JSON and hashes them. The
 * extras record is the root: limit cards, breakdown rows and the Hermes totals are defined here,
 * while the other sections come from their own headers and are nested through the same record
 * calls. Each decoder reads its fields through one ContractReader and returns a value only if the
 * reader is ok after the last field. The write, decode and hash functions of a type list the same
 * fields and have to be changed together.
 */
#include "widgets/contract/WidgetCardExtras.h"

#include "widgets/contract/ContractHash.h"
#include "widgets/contract/ContractJson.h"

namespace quillmere::widgets {

namespace {
constexpr QLatin1StringView kLine{"line"};
constexpr QLatin1StringView kPendingLine{"pendingLine"};
constexpr QLatin1StringView kWillExceed{"willExceed"};
constexpr QLatin1StringView kIsUnder{"isUnder"};
constexpr QLatin1StringView kProjectedPercent{"projectedPercent"};
// Serves two types at different nesting levels: the forecast requires it, while the limit card
// treats its own value as optional.
constexpr QLatin1StringView kElapsedPercent{"elapsedPercent"};
constexpr QLatin1StringView kCardExtrasId{"id"};
constexpr QLatin1StringView kCardExtrasTitle{"title"};
constexpr QLatin1StringView kCardExtrasIcon{"icon"};
constexpr QLatin1StringView kCardExtrasUsedPercent{"usedPercent"};
constexpr QLatin1StringView kCardExtrasResetText{"resetText"};
constexpr QLatin1StringView kCardExtrasResetAt{"resetAt"};
constexpr QLatin1StringView kCardExtrasRateDeltaText{"rateDeltaText"};
constexpr QLatin1StringView kRateColor{"rateColor"};
constexpr QLatin1StringView kCardExtrasBurnRateETA{"burnRateETA"};
constexpr QLatin1StringView kCardExtrasDangerLevel{"dangerLevel"};
constexpr QLatin1StringView kCardExtrasIsIdle{"isIdle"};
constexpr QLatin1StringView kDetailText{"detailText"};
constexpr QLatin1StringView kNoteText{"noteText"};
constexpr QLatin1StringView kCardExtrasRegenerates{"regenerates"};
constexpr QLatin1StringView kCardExtrasForecast{"forecast"};
constexpr QLatin1StringView kPrecisePercent{"precisePercent"};
constexpr QLatin1StringView kName{"name"};
constexpr QLatin1StringView kShare{"share"};
constexpr QLatin1StringView kLimitShare{"limitShare"};
constexpr QLatin1StringView kCardExtrasInput{"input"};
constexpr QLatin1StringView kCardExtrasOutput{"output"};
constexpr QLatin1StringView kCardExtrasCache{"cache"};
constexpr QLatin1StringView kCardExtrasCost{"cost"};
// Used for two unrelated shapes: an integer total inside the Hermes record, and the nested token
// table at the top level of the extras. They do not clash because they sit in different JSON
// objects.
constexpr QLatin1StringView kTokens{"tokens"};
constexpr QLatin1StringView kCardOrder{"cardOrder"};
constexpr QLatin1StringView kResetDisplayMode{"resetDisplayMode"};
constexpr QLatin1StringView kLimits{"limits"};
constexpr QLatin1StringView kBreakdown{"breakdown"};
constexpr QLatin1StringView kUsageRateLabel{"usageRateLabel"};
constexpr QLatin1StringView kWeekVsUsual{"weekVsUsual"};
constexpr QLatin1StringView kPastWeeks{"pastWeeks"};
constexpr QLatin1StringView kFiveHourUsual{"fiveHourUsual"};
constexpr QLatin1StringView kCardExtrasDaily{"daily"};
constexpr QLatin1StringView kTopSessions{"topSessions"};
constexpr QLatin1StringView kInfoCards{"infoCards"};
constexpr QLatin1StringView kAutomation{"automation"};
constexpr QLatin1StringView kHermes{"hermes"};
} // namespace

// The two flags and the elapsed percentage are written unconditionally because decoding requires
// them; the texts and the projection go through the optional setters.
void WidgetCardForecast::write(ContractWriter& writer) const
{
    writer.setOptional(kLine, line);
    writer.setOptional(kPendingLine, pendingLine);
    writer.set(kWillExceed, willExceed);
    writer.set(kIsUnder, isUnder);
    writer.setOptionalNumber(kProjectedPercent, projectedPercent);
    writer.setNumber(kElapsedPercent, elapsedPercent);
}

// Needs just the two flags and the elapsed percentage. For example, willExceed false, isUnder true
// and elapsedPercent 40 decode to a forecast whose line, pendingLine and projectedPercent have no
// value.
std::optional<WidgetCardForecast> WidgetCardForecast::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetCardForecast value;
    value.line = reader.optionalString(kLine);
    value.pendingLine = reader.optionalString(kPendingLine);
    // Both flags are taken as sent and not worked out again from `projectedPercent`, so whoever
    // fills the record has to keep them in step with the projection.
    value.willExceed = reader.requiredBool(kWillExceed);
    value.isUnder = reader.requiredBool(kIsUnder);
    value.projectedPercent = reader.optionalNumber(kProjectedPercent);
    value.elapsedPercent = reader.requiredNumber(kElapsedPercent);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

void WidgetLimitCard::write(ContractWriter& writer) const
{
    writer.set(kCardExtrasId, id);
    writer.set(kCardExtrasTitle, title);
    writer.set(kCardExtrasIcon, icon);
    writer.setNumber(kCardExtrasUsedPercent, usedPercent);
    // The reset text is written for every card, while the instant on the next line may be missing.
    // Code that reads the card cannot count on a time being there just because a text is.
    writer.set(kCardExtrasResetText, resetText);
    writer.setOptionalDate(kCardExtrasResetAt, resetAt);
    writer.setOptional(kCardExtrasRateDeltaText, rateDeltaText);
    writer.setOptional(kRateColor, rateColor);
    writer.setOptional(kCardExtrasBurnRateETA, burnRateETA);
    writer.setOptionalInteger(kCardExtrasDangerLevel, dangerLevel);
    writer.set(kCardExtrasIsIdle, isIdle);
    writer.setOptional(kDetailText, detailText);
    writer.setOptional(kNoteText, noteText);
    writer.set(kCardExtrasRegenerates, regenerates);
    writer.setOptionalRecord(kCardExtrasForecast, forecast);
    writer.setOptionalNumber(kElapsedPercent, elapsedPercent);
    writer.setOptionalNumber(kPrecisePercent, precisePercent);
}

// Seven of the seventeen fields are required: id, title, icon, usedPercent, resetText, isIdle and
// regenerates. A card lacking one of them is rejected as a whole, even if the rest is complete.
std::optional<WidgetLimitCard> WidgetLimitCard::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetLimitCard value;
    value.id = reader.requiredString(kCardExtrasId);
    value.title = reader.requiredString(kCardExtrasTitle);
    value.icon = reader.requiredString(kCardExtrasIcon);
    value.usedPercent = reader.requiredNumber(kCardExtrasUsedPercent);
    value.resetText = reader.requiredString(kCardExtrasResetText);
    value.resetAt = reader.optionalDate(kCardExtrasResetAt);
    value.rateDeltaText = reader.optionalString(kCardExtrasRateDeltaText);
    // Taken as plain text and not matched against the known colour names, so a new name passes
    // through decoding and has to be handled where the card is drawn.
    value.rateColor = reader.optionalString(kRateColor);
    value.burnRateETA = reader.optionalString(kCardExtrasBurnRateETA);
    // No range is applied here; the integer is passed on as read.
    value.dangerLevel = reader.optionalInteger(kCardExtrasDangerLevel);
    value.isIdle = reader.requiredBool(kCardExtrasIsIdle);
    value.detailText = reader.optionalString(kDetailText);
    value.noteText = reader.optionalString(kNoteText);
    value.regenerates = reader.requiredBool(kCardExtrasRegenerates);
    value.forecast = reader.optionalRecord<WidgetCardForecast>(kCardExtrasForecast);
    // Independent of the elapsed percentage inside `forecast`. A card may carry either one, both
    // or neither, and the two are not compared.
    value.elapsedPercent = reader.optionalNumber(kElapsedPercent);
    value.precisePercent = reader.optionalNumber(kPrecisePercent);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

// The share is mandatory and the limit share is not, which the decoder below mirrors; making
// either one stricter or looser means changing both functions.
void WidgetBreakdownRow::write(ContractWriter& writer) const
{
    writer.set(kName, name);
    writer.setNumber(kShare, share);
    writer.setOptionalNumber(kLimitShare, limitShare);
}

std::optional<WidgetBreakdownRow> WidgetBreakdownRow::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetBreakdownRow value;
    value.name = reader.requiredString(kName);
    value.share = reader.requiredNumber(kShare);
    // A missing value stays empty and does not become 0.0, so a row with no limit share is not
    // equal to a row whose limit share is zero.
    value.limitShare = reader.optionalNumber(kLimitShare);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

void WidgetHermes::write(ContractWriter& writer) const
{
    writer.setInteger(kCardExtrasInput, input);
    writer.setInteger(kCardExtrasOutput, output);
    writer.setInteger(kCardExtrasCache, cache);
    writer.setNumber(kCardExtrasCost, cost);
    writer.setInteger(kTokens, tokens);
}

// All five numbers are required. `tokens` is read as its own field and is neither derived from nor
// checked against input, output and cache.
std::optional<WidgetHermes> WidgetHermes::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetHermes value;
    value.input = reader.requiredInteger(kCardExtrasInput);
    value.output = reader.requiredInteger(kCardExtrasOutput);
    value.cache = reader.requiredInteger(kCardExtrasCache);
    value.cost = reader.requiredNumber(kCardExtrasCost);
    value.tokens = reader.requiredInteger(kTokens);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

void WidgetCardExtras::write(ContractWriter& writer) const
{
    // Tests whether a list is present, not whether it has entries: a present but empty order is
    // still passed to the writer, and only an unset one is skipped. The check is spelled out
    // because setStrings is given the plain list.
    if (cardOrder) {
        writer.setStrings(kCardOrder, *cardOrder);
    }
    writer.setOptional(kResetDisplayMode, resetDisplayMode);
    writer.setOptionalRecords(kLimits, limits);
    writer.setOptionalRecords(kBreakdown, breakdown);
    writer.setOptional(kUsageRateLabel, usageRateLabel);
    writer.setOptionalRecord(kWeekVsUsual, weekVsUsual);
    writer.setOptionalRecord(kPastWeeks, pastWeeks);
    writer.setOptionalRecord(kFiveHourUsual, fiveHourUsual);
    writer.setOptionalRecord(kCardExtrasDaily, daily);
    // Here the key holds the token table record, not the integer that the Hermes section stores
    // under the same name.
    writer.setOptionalRecord(kTokens, tokens);
    writer.setOptionalRecord(kTopSessions, topSessions);
    writer.setOptionalRecords(kInfoCards, infoCards);
    writer.setOptionalRecord(kAutomation, automation);
    writer.setOptionalRecord(kHermes, hermes);
}

// No key is required, yet the reader is still asked at the end, because a section that is present
// can be malformed. An unset section therefore means it was not supplied, while a failed decode
// yields no extras at all.
std::optional<WidgetCardExtras> WidgetCardExtras::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetCardExtras value;
    // The identifiers are not matched against the decoded `limits` or other sections, so the order
    // may name a card that this record does not contain.
    value.cardOrder = reader.optionalStrings(kCardOrder);
    // Stored as free text; the mode names are not checked at this point.
    value.resetDisplayMode = reader.optionalString(kResetDisplayMode);
    value.limits = reader.optionalRecords<WidgetLimitCard>(kLimits);
    value.breakdown = reader.optionalRecords<WidgetBreakdownRow>(kBreakdown);
    value.usageRateLabel = reader.optionalString(kUsageRateLabel);
    value.weekVsUsual = reader.optionalRecord<WidgetWeekVsUsual>(kWeekVsUsual);
    value.pastWeeks = reader.optionalRecord<WidgetPastWeeks>(kPastWeeks);
    value.fiveHourUsual = reader.optionalRecord<WidgetFiveHourUsual>(kFiveHourUsual);
    value.daily = reader.optionalRecord<WidgetDailyColumns>(kCardExtrasDaily);
    value.tokens = reader.optionalRecord<WidgetTokenTable>(kTokens);
    value.topSessions = reader.optionalRecord<WidgetTopSessions>(kTopSessions);
    value.infoCards = reader.optionalRecords<WidgetInfoCard>(kInfoCards);
    // The section's strictness comes from its own type: once the key is present, the automation
    // summary has its own required fields, although the section itself is optional here.
    value.automation = reader.optionalRecord<WidgetAutomation>(kAutomation);
    value.hermes = reader.optionalRecord<WidgetHermes>(kHermes);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

size_t qHash(const WidgetCardForecast& value, size_t seed)
{
    return ContractHasher(seed)
        .add(value.line)
        .add(value.pendingLine)
        .add(value.willExceed)
        .add(value.isUnder)
        .add(value.projectedPercent)
        .add(value.elapsedPercent)
        .value();
}

// Covers all seventeen fields and not `id` alone. Two states of the same card, say at 40 and 41
// percent used, count as different values, so finding a card again after an update means comparing
// `id` and not using this hash.
size_t qHash(const WidgetLimitCard& card, size_t seed)
{
    return ContractHasher(seed)
        .add(card.id)
        .add(card.title)
        .add(card.icon)
        .add(card.usedPercent)
        .add(card.resetText)
        .add(card.resetAt)
        .add(card.rateDeltaText)
        .add(card.rateColor)
        .add(card.burnRateETA)
        .add(card.dangerLevel)
        .add(card.isIdle)
        .add(card.detailText)
        .add(card.noteText)
        .add(card.regenerates)
        .add(card.forecast)
        .add(card.elapsedPercent)
        .add(card.precisePercent)
        .value();
}

// The optional limit share is added as an optional, so its absence is part of what is hashed.
size_t qHash(const WidgetBreakdownRow& row, size_t seed)
{
    return ContractHasher(seed).add(row.name).add(row.share).add(row.limitShare).value();
}

size_t qHash(const WidgetHermes& hermes, size_t seed)
{
    return ContractHasher(seed)
        .add(hermes.input)
        .add(hermes.output)
        .add(hermes.cache)
        .add(hermes.cost)
        .add(hermes.tokens)
        .value();
}

// Unset sections are added in their place and not skipped, so the chain always has the same
// fourteen steps. Keep it in line with the struct when a section is added; otherwise extras that
// differ only in that section would hash alike.
size_t qHash(const WidgetCardExtras& extras, size_t seed)
{
    return ContractHasher(seed)
        .add(extras.cardOrder)
        .add(extras.resetDisplayMode)
        .add(extras.limits)
        .add(extras.breakdown)
        .add(extras.usageRateLabel)
        .add(extras.weekVsUsual)
        .add(extras.pastWeeks)
        .add(extras.fiveHourUsual)
        .add(extras.daily)
        .add(extras.tokens)
        .add(extras.topSessions)
        .add(extras.infoCards)
        .add(extras.automation)
        .add(extras.hermes)
        .value();
}

} // namespace quillmere::widgets
