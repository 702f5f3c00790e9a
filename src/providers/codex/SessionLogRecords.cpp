/*
 * Converts the parse cache and the records inside it to JSON and back. SessionCacheFile::encode()
 * and decode() are the ends of the path, which goes down through CachedFile to FileParseResult and
 * then to the limits, usage and session records. A reader collects errors while keys are read, and
 * is asked once, after the reads, whether they all held. A failure at any depth comes back as
 * nullopt and rises to decode(), which then gives no document at all. effectiveDays() stands
 * apart: it works out which days make up a file's current totals.
 */
#include "providers/codex/SessionLogRecords.h"

#include "base/DateKeyedJson.h"
#include "base/Json.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::codex {
namespace {

using base::json::JsonReader;
using base::json::JsonWriter;

// These names are the stored format, shared by writer and reader. Changing one cuts the reader off
// from values stored under the old name; for a required one such as "tokens", decode() then
// refuses the whole file.
constexpr QLatin1StringView kSessionMetaId{"id"};
constexpr QLatin1StringView kCwd{"cwd"};
constexpr QLatin1StringView kFirstPrompt{"firstPrompt"};
constexpr QLatin1StringView kFirstActivity{"firstActivity"};
constexpr QLatin1StringView kLastActivity{"lastActivity"};
constexpr QLatin1StringView kLimit{"limit"};
constexpr QLatin1StringView kAt{"at"};
constexpr QLatin1StringView kTokens{"tokens"};
constexpr QLatin1StringView kRateLimits{"rateLimits"};
constexpr QLatin1StringView kSessionPlanType{"planType"};
constexpr QLatin1StringView kLatestTimestamp{"latestTimestamp"};
constexpr QLatin1StringView kRateLimitsAt{"rateLimitsAt"};
constexpr QLatin1StringView kSessionNamedLimits{"namedLimits"};
constexpr QLatin1StringView kLastTurnModel{"lastTurnModel"};
constexpr QLatin1StringView kLastServiceTier{"lastServiceTier"};
constexpr QLatin1StringView kSessionDays{"sessionDays"};
constexpr QLatin1StringView kSessionMeta{"sessionMeta"};
constexpr QLatin1StringView kRestartDay{"restartDay"};
constexpr QLatin1StringView kRestartDayTokens{"restartDayTokens"};
constexpr QLatin1StringView kModDate{"modDate"};
constexpr QLatin1StringView kFileSize{"fileSize"};
constexpr QLatin1StringView kResult{"result"};
constexpr QLatin1StringView kModelCounts{"modelCounts"};
constexpr QLatin1StringView kParsedBytes{"parsedBytes"};
constexpr QLatin1StringView kParsedDigest{"parsedDigest"};
constexpr QLatin1StringView kDevice{"device"};
constexpr QLatin1StringView kInode{"inode"};
constexpr QLatin1StringView kChangeDate{"changeDate"};
constexpr QLatin1StringView kSchemaVersionKey{"schemaVersion"};
constexpr QLatin1StringView kSessionEntries{"entries"};

// Leaves the key out for an absent value, which optionalInstant2001() reads back as absent.
void setOptionalInstant(JsonWriter& writer, QLatin1StringView key,
                        const std::optional<base::Instant>& value)
{
    if (value) {
        writer.setInstant2001(key, *value);
    }
}

// JSON has no way to write infinity or NaN, so encode() asks this before it converts an entry.
bool isFiniteUsage(const CodexTokenUsage& usage)
{
    return std::isfinite(usage.premiumCost);
}

std::optional<CodexTokenUsage> usageFrom(const QJsonValue& value)
{
    return value.isObject() ? CodexTokenUsage::fromJson(value.toObject()) : std::nullopt;
}

// The digest written as 16 lowercase hex digits; nullopt for any other text.
std::optional<quint64> digestOf(const QString& text)
{
    // Length and digits are checked first because toULongLong() alone would also take upper case
    // and shorter text. "00000000000000ff" gives 255, while "ff" and "00000000000000FF" give
    // nullopt. Sixteen digits are exactly 64 bits, so the conversion cannot overflow.
    const bool hex = text.size() == 16 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
                         return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
                     });
    // Stays false when no conversion runs, so a refused text does not pass as the digest 0.
    bool ok = false;
    const quint64 digest = hex ? text.toULongLong(&ok, 16) : 0;
    return ok ? std::optional<quint64>(digest) : std::nullopt;
}

} // namespace

QJsonObject CodexSessionMeta::toJson() const
{
    JsonWriter writer;
    writer.setOptional(kSessionMetaId, id);
    writer.setOptional(kCwd, cwd);
    writer.setOptional(kFirstPrompt, firstPrompt);
    setOptionalInstant(writer, kFirstActivity, firstActivity);
    setOptionalInstant(writer, kLastActivity, lastActivity);
    return writer.object();
}

std::optional<CodexSessionMeta> CodexSessionMeta::fromJson(const QJsonObject& json)
{
    JsonReader reader(json);
    // The values fill the struct by position, in the order its fields are declared. The first
    // three share a type, as do the last two, so a swapped pair would still compile and land in
    // the wrong fields.
    CodexSessionMeta meta{reader.optionalString(kSessionMetaId), reader.optionalString(kCwd),
                          reader.optionalString(kFirstPrompt),
                          reader.optionalInstant2001(kFirstActivity),
                          reader.optionalInstant2001(kLastActivity)};
    return reader.ok() ? std::optional(std::move(meta)) : std::nullopt;
}

QJsonObject LoggedNamedLimit::toJson() const
{
    JsonWriter writer;
    writer.set(kLimit, limit.toJson());
    setOptionalInstant(writer, kAt, at);
    return writer.object();
}

std::optional<LoggedNamedLimit> LoggedNamedLimit::fromJson(const QJsonObject& json)
{
    JsonReader reader(json);
    // The limit is decoded before ok() is asked, so both are tested below: ok() for a missing or
    // mistyped key, `limit` for an object that is there but does not decode.
    const std::optional<CodexNamedLimit> limit =
        CodexNamedLimit::fromJson(reader.requiredObject(kLimit));
    const std::optional<base::Instant> at = reader.optionalInstant2001(kAt);
    if (!reader.ok() || !limit) {
        return std::nullopt;
    }
    return LoggedNamedLimit{*limit, at};
}

// With days 1, 2 and 3 on record and a restart on day 2, the result is day 2 with restartDayTokens
// and day 3 as recorded; day 1 is left out. Without a restart, or with just one of its two fields,
// all recorded days are returned.
CodexDayUsage FileParseResult::effectiveDays() const
{
    if (!sessionDays) {
        return {};
    }
    if (!restartDay || !restartDayTokens) {
        return *sessionDays;
    }
    // upper_bound() starts after the restart day, whose recorded figure is not the one wanted; the
    // next line puts that day back with the count since the restart. restartDay becomes a key
    // here, so it has to be a day start like the others.
    CodexDayUsage days(sessionDays->upper_bound(*restartDay), sessionDays->end());
    days[*restartDay] = *restartDayTokens;
    return days;
}

QJsonObject FileParseResult::toJson() const
{
    JsonWriter writer;
    writer.set(kTokens, tokens.toJson());
    if (rateLimits) {
        writer.set(kRateLimits, rateLimits->toJson());
    }
    writer.setOptional(kSessionPlanType, planType);
    setOptionalInstant(writer, kLatestTimestamp, latestTimestamp);
    setOptionalInstant(writer, kRateLimitsAt, rateLimitsAt);
    // An empty list is written as [] and an absent one as no key, so the two stay apart when read
    // back.
    if (namedLimits) {
        QJsonArray list;
        for (const LoggedNamedLimit& limit : *namedLimits) {
            list.append(limit.toJson());
        }
        writer.set(kSessionNamedLimits, list);
    }
    writer.setOptional(kLastTurnModel, lastTurnModel);
    if (lastServiceTier) {
        writer.set(kLastServiceTier, toRaw(*lastServiceTier));
    }
    if (sessionDays) {
        writer.set(kSessionDays,
                   base::json::encodeDateKeyed(*sessionDays, [](const CodexTokenUsage& usage) {
                       return QJsonValue(usage.toJson());
                   }));
    }
    if (sessionMeta) {
        writer.set(kSessionMeta, sessionMeta->toJson());
    }
    setOptionalInstant(writer, kRestartDay, restartDay);
    if (restartDayTokens) {
        writer.set(kRestartDayTokens, restartDayTokens->toJson());
    }
    return writer.object();
}

std::optional<FileParseResult> FileParseResult::fromJson(const QJsonObject& json)
{
    JsonReader reader(json);
    FileParseResult result;
    const std::optional<CodexTokenUsage> tokens =
        CodexTokenUsage::fromJson(reader.requiredObject(kTokens));
    const std::optional<QJsonObject> limits = reader.optionalObject(kRateLimits);
    result.planType = reader.optionalString(kSessionPlanType);
    result.latestTimestamp = reader.optionalInstant2001(kLatestTimestamp);
    result.rateLimitsAt = reader.optionalInstant2001(kRateLimitsAt);
    const std::optional<QJsonArray> named = reader.optionalArray(kSessionNamedLimits);
    result.lastTurnModel = reader.optionalString(kLastTurnModel);
    const std::optional<QString> tier = reader.optionalString(kLastServiceTier);
    const std::optional<QJsonArray> days = reader.optionalArray(kSessionDays);
    const std::optional<QJsonObject> meta = reader.optionalObject(kSessionMeta);
    result.restartDay = reader.optionalInstant2001(kRestartDay);
    const std::optional<QJsonObject> restartTokens = reader.optionalObject(kRestartDayTokens);
    if (!reader.ok() || !tokens) {
        return std::nullopt;
    }
    result.tokens = *tokens;
    // An absent key leaves the field empty, while a value that is there but does not decode fails
    // the entire record. The same holds for each optional part below, so damage is not mistaken
    // for a value that was never logged.
    if (limits) {
        result.rateLimits = CodexRateLimits::fromJson(*limits);
        if (!result.rateLimits) {
            return std::nullopt;
        }
    }
    if (named) {
        QList<LoggedNamedLimit> list;
        for (const QJsonValue& value : *named) {
            std::optional<LoggedNamedLimit> limit =
                value.isObject() ? LoggedNamedLimit::fromJson(value.toObject()) : std::nullopt;
            if (!limit) {
                return std::nullopt;
            }
            list.append(std::move(*limit));
        }
        result.namedLimits = std::move(list);
    }
    if (tier) {
        // A tier that codexServiceTierFromRaw() does not know fails the record and with it,
        // through decode(), the whole cache file, instead of being read as no tier.
        result.lastServiceTier = codexServiceTierFromRaw(*tier);
        if (!result.lastServiceTier) {
            return std::nullopt;
        }
    }
    if (days) {
        result.sessionDays = base::json::decodeDateKeyed<CodexTokenUsage>(*days, usageFrom);
        if (!result.sessionDays) {
            return std::nullopt;
        }
    }
    if (meta) {
        result.sessionMeta = CodexSessionMeta::fromJson(*meta);
        if (!result.sessionMeta) {
            return std::nullopt;
        }
    }
    if (restartTokens) {
        result.restartDayTokens = CodexTokenUsage::fromJson(*restartTokens);
        if (!result.restartDayTokens) {
            return std::nullopt;
        }
    }
    return result;
}

QJsonObject CachedFile::toJson() const
{
    JsonWriter writer;
    writer.setInstant2001(kModDate, modDate);
    writer.set(kFileSize, static_cast<qint64>(fileSize));
    writer.set(kResult, result.toJson());
    QJsonObject counts;
    for (auto it = modelCounts.cbegin(); it != modelCounts.cend(); ++it) {
        counts.insert(it.key(), it.value());
    }
    writer.set(kModelCounts, counts);
    writer.set(kParsedBytes, parsedBytes);
    if (parsedDigest != 0) {
        // Padded to 16 digits because digestOf() takes no other length: 255 is written as
        // 00000000000000ff.
        writer.set(kParsedDigest, QStringLiteral("%1").arg(parsedDigest, 16, 16, QLatin1Char('0')));
    }
    // Device and inode numbers are unsigned; they travel as the 64-bit pattern of a signed one.
    writer.set(kDevice, static_cast<qint64>(device));
    writer.set(kInode, static_cast<qint64>(inode));
    writer.setInstant2001(kChangeDate, changeDate);
    return writer.object();
}

std::optional<CachedFile> CachedFile::fromJson(const QJsonObject& json)
{
    JsonReader reader(json);
    CachedFile entry;
    entry.modDate = reader.requiredInstant2001(kModDate);
    const qint64 size = reader.requiredInteger(kFileSize);
    const std::optional<FileParseResult> result =
        FileParseResult::fromJson(reader.requiredObject(kResult));
    const QJsonObject counts = reader.requiredObject(kModelCounts);
    entry.parsedBytes = reader.requiredInteger(kParsedBytes);
    const std::optional<QString> digest = reader.optionalString(kParsedDigest);
    if (digest) {
        const std::optional<quint64> parsed = digestOf(*digest);
        if (!parsed) {
            return std::nullopt;
        }
        entry.parsedDigest = *parsed;
    }
    // Undoes the cast in toJson(): a number of 18446744073709551615 is stored as -1 and comes back
    // unchanged.
    entry.device = static_cast<quint64>(reader.optionalInteger(kDevice).value_or(0));
    entry.inode = static_cast<quint64>(reader.optionalInteger(kInode).value_or(0));
    entry.changeDate = reader.optionalInstant2001(kChangeDate).value_or(base::Instant{});
    // The signs are tested while the size is still signed; after the cast below, -1 would pass as
    // 18446744073709551615.
    if (!reader.ok() || !result || size < 0 || entry.parsedBytes < 0) {
        return std::nullopt;
    }
    entry.fileSize = static_cast<quint64>(size);
    entry.result = *result;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        const std::optional<qint64> count = base::json::looseInteger(it.value());
        // isDouble() is Qt's test for any JSON number, whole ones included, so it turns away a
        // count held as text, whatever looseInteger() makes of it.
        if (!it.value().isDouble() || !count) {
            return std::nullopt;
        }
        entry.modelCounts.insert(it.key(), *count);
    }
    return entry;
}

// Gives up at the first bad entry: a single infinite premiumCost in an entry's tokens leaves no
// bytes at all, so the caller has nothing to write.
std::optional<QByteArray> SessionCacheFile::encode() const
{
    QJsonObject entriesJson;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const FileParseResult& result = it.value().result;
        if (!isFiniteUsage(result.tokens) ||
            (result.restartDayTokens && !isFiniteUsage(*result.restartDayTokens))) {
            return std::nullopt;
        }
        // QJsonObject keeps its keys sorted, so the hash's changing order does not show in the
        // written bytes.
        entriesJson.insert(it.key(), it.value().toJson());
    }
    const QJsonObject document{{QString(kSchemaVersionKey), schemaVersion},
                               {QString(kSessionEntries), entriesJson}};
    return base::json::compact(document);
}

std::optional<SessionCacheFile> SessionCacheFile::decode(QByteArrayView bytes)
{
    const std::optional<QJsonObject> document = base::json::parseObject(bytes);
    if (!document) {
        return std::nullopt;
    }
    JsonReader reader(*document);
    SessionCacheFile file;
    file.schemaVersion = static_cast<int>(reader.requiredInteger(kSchemaVersionKey));
    const QJsonObject entries = reader.requiredObject(kSessionEntries);
    // Asked before the loop, so a document without a usable entries object fails here instead of
    // coming back as an empty cache.
    if (!reader.ok()) {
        return std::nullopt;
    }
    file.entries.reserve(entries.size());
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // A value that is not an object is refused here, as toObject() would quietly turn it into
        // an empty one.
        std::optional<CachedFile> entry =
            it.value().isObject() ? CachedFile::fromJson(it.value().toObject()) : std::nullopt;
        if (!entry) {
            return std::nullopt;
        }
        file.entries.insert(it.key(), std::move(*entry));
    }
    return file;
}

} // namespace quillmere::providers::codex
