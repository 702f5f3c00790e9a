/*
 * Turns info cards, with the rows and reset groups inside them, into JSON and back, and into hash
 * values. Both directions use one set of key constants, so a key is spelled the same when written
 * and when read. A card passes its lists to the writer whole and asks the reader for lists of the
 * nested types, which have their own write and fromJson. Each fromJson reads all its fields first
 * and asks the reader once, at the end, whether they were sound.
 */
#include "widgets/contract/WidgetInfoCard.h"

#include "widgets/contract/ContractHash.h"
#include "widgets/contract/ContractJson.h"

namespace quillmere::widgets {

namespace {
constexpr QLatin1StringView kInfoCardLabel{"label"};
constexpr QLatin1StringView kValue{"value"};
// Rows and reset groups share this key, and cards and reset groups share "id" and "title", so
// changing one of these strings changes two record formats at once.
constexpr QLatin1StringView kDetail{"detail"};
constexpr QLatin1StringView kStartsGroup{"startsGroup"};
constexpr QLatin1StringView kInfoCardId{"id"};
constexpr QLatin1StringView kTitle{"title"};
constexpr QLatin1StringView kCount{"count"};
constexpr QLatin1StringView kExpiresAt{"expiresAt"};
constexpr QLatin1StringView kIcon{"icon"};
constexpr QLatin1StringView kShowsTitle{"showsTitle"};
constexpr QLatin1StringView kRows{"rows"};
constexpr QLatin1StringView kResetGroups{"resetGroups"};
} // namespace

void WidgetInfoRow::write(ContractWriter& writer) const
{
    writer.set(kInfoCardLabel, label);
    writer.set(kValue, value);
    writer.setOptional(kDetail, detail);
    writer.set(kStartsGroup, startsGroup);
}

std::optional<WidgetInfoRow> WidgetInfoRow::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetInfoRow value;
    value.label = reader.requiredString(kInfoCardLabel);
    value.value = reader.requiredString(kValue);
    value.detail = reader.optionalString(kDetail);
    value.startsGroup = reader.requiredBool(kStartsGroup);
    // The check has to follow the last read, because the reader is what remembers a failure. A row
    // without "startsGroup" gives std::nullopt, even though the member itself defaults to false.
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

void WidgetResetGroup::write(ContractWriter& writer) const
{
    writer.set(kInfoCardId, id);
    writer.set(kTitle, title);
    writer.setInteger(kCount, count);
    writer.setOptionalDate(kExpiresAt, expiresAt);
    writer.setOptional(kDetail, detail);
}

std::optional<WidgetResetGroup> WidgetResetGroup::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetResetGroup value;
    value.id = reader.requiredString(kInfoCardId);
    value.title = reader.requiredString(kTitle);
    value.count = reader.requiredInteger(kCount);
    value.expiresAt = reader.optionalDate(kExpiresAt);
    value.detail = reader.optionalString(kDetail);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

void WidgetInfoCard::write(ContractWriter& writer) const
{
    writer.set(kInfoCardId, id);
    writer.set(kTitle, title);
    writer.set(kIcon, icon);
    writer.set(kShowsTitle, showsTitle);
    writer.setRecords(kRows, rows);
    // An absent list and an empty list are different values to operator==, hence the optional
    // calls here and in fromJson; rows is a plain list and has no absent state.
    writer.setOptionalRecords(kResetGroups, resetGroups);
}

std::optional<WidgetInfoCard> WidgetInfoCard::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetInfoCard value;
    value.id = reader.requiredString(kInfoCardId);
    value.title = reader.requiredString(kTitle);
    value.icon = reader.requiredString(kIcon);
    value.showsTitle = reader.requiredBool(kShowsTitle);
    value.rows = reader.requiredRecords<WidgetInfoRow>(kRows);
    value.resetGroups = reader.optionalRecords<WidgetResetGroup>(kResetGroups);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

// Equal values must give equal hashes, so only fields that operator== compares may be added here.
// A field left out would only cause more collisions, while one outside the comparison would break
// lookups.
size_t qHash(const WidgetInfoRow& row, size_t seed)
{
    return ContractHasher(seed)
        .add(row.label)
        .add(row.value)
        .add(row.detail)
        .add(row.startsGroup)
        .value();
}

size_t qHash(const WidgetResetGroup& group, size_t seed)
{
    return ContractHasher(seed)
        .add(group.id)
        .add(group.title)
        .add(group.count)
        .add(group.expiresAt)
        .add(group.detail)
        .value();
}

size_t qHash(const WidgetInfoCard& card, size_t seed)
{
    return ContractHasher(seed)
        .add(card.id)
        .add(card.title)
        .add(card.icon)
        .add(card.showsTitle)
        .add(card.rows)
        .add(card.resetGroups)
        .value();
}

} // namespace quillmere::widgets
