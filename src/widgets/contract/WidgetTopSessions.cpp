/*
 * Turns lists of session rows into JSON records and back, and hashes both record types. Writing
 * and decoding share one set of keys, so the two directions stay in step as long as a field is
 * handled in both. Decoding reads field after field and asks the reader once at the end whether
 * all went well, so a caller gets a complete value or nullopt. The outer record passes its five
 * row lists to the writer and the reader as nested records.
 */
#include "widgets/contract/WidgetTopSessions.h"

#include "widgets/contract/ContractHash.h"
#include "widgets/contract/ContractJson.h"

namespace quillmere::widgets {

namespace {
constexpr QLatin1StringView kTopSessionsTitle{"title"};
constexpr QLatin1StringView kProject{"project"};
constexpr QLatin1StringView kDevice{"device"};
constexpr QLatin1StringView kStart{"start"};
constexpr QLatin1StringView kTopSessionsEnd{"end"};
constexpr QLatin1StringView kCost{"cost"};
constexpr QLatin1StringView kTopSessionsTokens{"tokens"};
constexpr QLatin1StringView kToday{"today"};
constexpr QLatin1StringView kTodayWhole{"todayWhole"};
constexpr QLatin1StringView kWeek{"week"};
constexpr QLatin1StringView kWeekWhole{"weekWhole"};
constexpr QLatin1StringView kAll{"all"};
constexpr QLatin1StringView kTopSessionsUsual{"usual"};
} // namespace

void WidgetSessionRow::write(ContractWriter& writer) const
{
    writer.setOptional(kTopSessionsTitle, title);
    writer.setOptional(kProject, project);
    writer.setOptional(kDevice, device);
    writer.setDate(kStart, start);
    writer.setDate(kTopSessionsEnd, end);
    writer.setNumber(kCost, cost);
    writer.setInteger(kTopSessionsTokens, tokens);
}

// Title, project and device may be missing, but both dates, the cost and the tokens are required.
// A row without "tokens" is therefore rejected instead of decoding with the default 0.
std::optional<WidgetSessionRow> WidgetSessionRow::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetSessionRow value;
    value.title = reader.optionalString(kTopSessionsTitle);
    value.project = reader.optionalString(kProject);
    value.device = reader.optionalString(kDevice);
    value.start = reader.requiredDate(kStart);
    value.end = reader.requiredDate(kTopSessionsEnd);
    value.cost = reader.requiredNumber(kCost);
    value.tokens = reader.requiredInteger(kTopSessionsTokens);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

void WidgetTopSessions::write(ContractWriter& writer) const
{
    writer.setRecords(kToday, today);
    writer.setRecords(kTodayWhole, todayWhole);
    writer.setRecords(kWeek, week);
    writer.setRecords(kWeekWhole, weekWhole);
    writer.setRecords(kAll, all);
    writer.setOptionalNumber(kTopSessionsUsual, usual);
}

// The five lists are required even when there is nothing to show in them; only the usual cost may
// be absent.
std::optional<WidgetTopSessions> WidgetTopSessions::fromJson(const QJsonObject& json)
{
    ContractReader reader(json);
    WidgetTopSessions value;
    value.today = reader.requiredRecords<WidgetSessionRow>(kToday);
    value.todayWhole = reader.requiredRecords<WidgetSessionRow>(kTodayWhole);
    value.week = reader.requiredRecords<WidgetSessionRow>(kWeek);
    value.weekWhole = reader.requiredRecords<WidgetSessionRow>(kWeekWhole);
    value.all = reader.requiredRecords<WidgetSessionRow>(kAll);
    value.usual = reader.optionalNumber(kTopSessionsUsual);
    return reader.ok() ? std::optional(std::move(value)) : std::nullopt;
}

// Covers the same seven fields as the defaulted operator==, so equal rows hash equally under the
// same seed. A field left out here would only cause more collisions, but one that is hashed and
// not compared would break lookups in hashed containers.
size_t qHash(const WidgetSessionRow& row, size_t seed)
{
    return ContractHasher(seed)
        .add(row.title)
        .add(row.project)
        .add(row.device)
        .add(row.start)
        .add(row.end)
        .add(row.cost)
        .add(row.tokens)
        .value();
}

size_t qHash(const WidgetTopSessions& sessions, size_t seed)
{
    return ContractHasher(seed)
        .add(sessions.today)
        .add(sessions.todayWhole)
        .add(sessions.week)
        .add(sessions.weekWhole)
        .add(sessions.all)
        .add(sessions.usual)
        .value();
}

} // namespace quillmere::widgets
