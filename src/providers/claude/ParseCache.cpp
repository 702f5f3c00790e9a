#include "providers/claude/ParseCache.h"

#include "base/DateKeyedJson.h"
#include "base/Json.h"

#include <QJsonArray>

#include <cmath>

namespace quillmere::providers::claude {
namespace {

namespace ClaudeAutomation = insights::ClaudeAutomation;

constexpr QLatin1StringView kSchemaVersionKey{"schemaVersion"};
constexpr QLatin1StringView kTimeZoneIdentifier{"timeZoneIdentifier"};
constexpr QLatin1StringView kEntries{"entries"};
constexpr QLatin1StringView kModDate{"modDate"};
constexpr QLatin1StringView kDays{"days"};
constexpr QLatin1StringView kParsedBytes{"parsedBytes"};
constexpr QLatin1StringView kOpenRun{"openRun"};
constexpr QLatin1StringView kSessionMeta{"sessionMeta"};
constexpr QLatin1StringView kOrigins{"origins"};
constexpr QLatin1StringView kTokens{"tokens"};
constexpr QLatin1StringView kTokensByModel{"tokensByModel"};
constexpr QLatin1StringView kModelCounts{"modelCounts"};
constexpr QLatin1StringView kAiTitle{"aiTitle"};
constexpr QLatin1StringView kFirstPrompt{"firstPrompt"};
constexpr QLatin1StringView kCwd{"cwd"};
constexpr QLatin1StringView kFirstActivity{"firstActivity"};
constexpr QLatin1StringView kLastActivity{"lastActivity"};
constexpr QLatin1StringView kMessageID{"messageID"};
constexpr QLatin1StringView kRequestID{"requestID"};
constexpr QLatin1StringView kCounted{"counted"};
constexpr QLatin1StringView kModel{"model"};
constexpr QLatin1StringView kDay{"day"};

QJsonObject encodeDay(const DayUsage& day)
{
    QJsonObject byModel;
    for (auto entry = day.tokensByModel.cbegin(); entry != day.tokensByModel.cend(); ++entry) {
        byModel.insert(entry.key(), entry.value().toJson());
    }
    QJsonObject counts;
    for (auto entry = day.modelCounts.cbegin(); entry != day.modelCounts.cend(); ++entry) {
        counts.insert(entry.key(), entry.value());
    }
    base::json::JsonWriter writer;
    writer.set(kTokens, day.tokens.toJson());
    writer.set(kTokensByModel, byModel);
    writer.set(kModelCounts, counts);
    return writer.object();
}

std::optional<DayUsage> decodeDay(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    base::json::JsonReader reader(value.toObject());
    const QJsonObject tokens = reader.requiredObject(kTokens);
    const QJsonObject byModel = reader.requiredObject(kTokensByModel);
    const QJsonObject counts = reader.requiredObject(kModelCounts);
    std::optional<ClaudeTokenUsage> total = ClaudeTokenUsage::fromJson(tokens);
    if (!reader.ok() || !total) {
        return std::nullopt;
    }
    DayUsage day;
    day.tokens = *total;
    for (auto entry = byModel.begin(); entry != byModel.end(); ++entry) {
        const std::optional<ClaudeTokenUsage> usage =
            entry.value().isObject() ? ClaudeTokenUsage::fromJson(entry.value().toObject())
                                     : std::nullopt;
        if (!usage) {
            return std::nullopt;
        }
        day.tokensByModel.insert(entry.key(), *usage);
    }
    for (auto entry = counts.begin(); entry != counts.end(); ++entry) {
        const double count = entry.value().toDouble(NAN);
        if (!entry.value().isDouble() || std::trunc(count) != count) {
            return std::nullopt;
        }
        day.modelCounts.insert(entry.key(), entry.value().toInteger());
    }
    return day;
}

QJsonObject encodeMeta(const SessionMeta& meta)
{
    base::json::JsonWriter writer;
    writer.setOptional(kAiTitle, meta.aiTitle);
    writer.setOptional(kFirstPrompt, meta.firstPrompt);
    writer.setOptional(kCwd, meta.cwd);
    if (meta.firstActivity) {
        writer.setInstant2001(kFirstActivity, *meta.firstActivity);
    }
    if (meta.lastActivity) {
        writer.setInstant2001(kLastActivity, *meta.lastActivity);
    }
    return writer.object();
}

std::optional<SessionMeta> decodeMeta(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    SessionMeta meta;
    meta.aiTitle = reader.optionalString(kAiTitle);
    meta.firstPrompt = reader.optionalString(kFirstPrompt);
    meta.cwd = reader.optionalString(kCwd);
    meta.firstActivity = reader.optionalInstant2001(kFirstActivity);
    meta.lastActivity = reader.optionalInstant2001(kLastActivity);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return meta;
}

QJsonObject encodeRun(const StreamingRun& run)
{
    base::json::JsonWriter writer;
    writer.set(kMessageID, run.messageID);
    writer.set(kRequestID, run.requestID);
    writer.set(kCounted, run.counted.toJson());
    writer.setOptional(kModel, run.model);
    writer.setInstant2001(kDay, run.day);
    return writer.object();
}

std::optional<StreamingRun> decodeRun(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    StreamingRun run;
    run.messageID = reader.requiredString(kMessageID);
    run.requestID = reader.requiredString(kRequestID);
    const std::optional<ClaudeTokenUsage> counted =
        ClaudeTokenUsage::fromJson(reader.requiredObject(kCounted));
    run.model = reader.optionalString(kModel);
    run.day = reader.requiredInstant2001(kDay);
    if (!reader.ok() || !counted) {
        return std::nullopt;
    }
    run.counted = *counted;
    return run;
}

QJsonObject encodeEntry(const CachedFile& entry)
{
    base::json::JsonWriter writer;
    writer.setInstant2001(kModDate, entry.modDate);
    writer.set(kDays, base::json::encodeDateKeyed(entry.days, [](const DayUsage& day) {
                   return QJsonValue(encodeDay(day));
               }));
    writer.set(kParsedBytes, entry.parsedBytes);
    if (entry.openRun) {
        writer.set(kOpenRun, encodeRun(*entry.openRun));
    }
    if (entry.sessionMeta) {
        writer.set(kSessionMeta, encodeMeta(*entry.sessionMeta));
    }
    if (entry.origins) {
        writer.set(kOrigins, entry.origins->toJson());
    }
    return writer.object();
}

std::optional<CachedFile> decodeEntry(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CachedFile entry;
    entry.modDate = reader.requiredInstant2001(kModDate);
    const QJsonArray days = reader.requiredArray(kDays);
    entry.parsedBytes = reader.requiredInteger(kParsedBytes);
    const std::optional<QJsonObject> run = reader.optionalObject(kOpenRun);
    const std::optional<QJsonObject> meta = reader.optionalObject(kSessionMeta);
    const std::optional<QJsonObject> origins = reader.optionalObject(kOrigins);
    if (!reader.ok()) {
        return std::nullopt;
    }
    std::optional<DayUsageMap> decodedDays = base::json::decodeDateKeyed<DayUsage>(days, decodeDay);
    if (!decodedDays) {
        return std::nullopt;
    }
    entry.days = std::move(*decodedDays);
    if (run && !(entry.openRun = decodeRun(*run))) {
        return std::nullopt;
    }
    if (meta && !(entry.sessionMeta = decodeMeta(*meta))) {
        return std::nullopt;
    }
    if (origins && !(entry.origins = ClaudeAutomation::SessionOrigins::fromJson(*origins))) {
        return std::nullopt;
    }
    return entry;
}

} // namespace

QByteArray CacheFile::encode() const
{
    // Keys go in sorted: a QJsonObject keeps them sorted, so any other order moves them.
    QStringList paths = entries.keys();
    paths.sort();
    QJsonObject entriesJson;
    for (const QString& path : std::as_const(paths)) {
        entriesJson.insert(path, encodeEntry(entries.value(path)));
    }
    base::json::JsonWriter writer;
    writer.set(kSchemaVersionKey, schemaVersion);
    writer.set(kTimeZoneIdentifier, timeZoneIdentifier);
    writer.set(kEntries, entriesJson);
    return base::json::compact(writer.object());
}

std::optional<CacheFile> CacheFile::decode(QByteArrayView bytes)
{
    const std::optional<QJsonObject> json = base::json::parseObject(bytes);
    if (!json) {
        return std::nullopt;
    }
    base::json::JsonReader reader(*json);
    CacheFile file;
    file.schemaVersion = static_cast<int>(reader.requiredInteger(kSchemaVersionKey));
    file.timeZoneIdentifier = reader.requiredString(kTimeZoneIdentifier);
    const QJsonObject entries = reader.requiredObject(kEntries);
    if (!reader.ok()) {
        return std::nullopt;
    }
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        std::optional<CachedFile> decoded =
            entry.value().isObject() ? decodeEntry(entry.value().toObject()) : std::nullopt;
        if (!decoded) {
            return std::nullopt;
        }
        file.entries.insert(entry.key(), std::move(*decoded));
    }
    return file;
}

} // namespace quillmere::providers::claude
