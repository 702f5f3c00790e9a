#include "providers/claude/ParseCache.h"

#include "base/DateKeyedJson.h"
#include "base/Json.h"
#include "base/JsonTextWriter.h"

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

void writeDay(base::json::JsonTextWriter& writer, const DayUsage& day)
{
    writer.beginObject();
    writer.key(kModelCounts);
    writer.beginObject();
    for (const QString& model : base::json::sortedKeys(day.modelCounts)) {
        writer.key(model);
        writer.integer(day.modelCounts.value(model));
    }
    writer.endObject();
    writer.key(kTokens);
    day.tokens.writeJson(writer);
    writer.key(kTokensByModel);
    writer.beginObject();
    for (const QString& model : base::json::sortedKeys(day.tokensByModel)) {
        writer.key(model);
        day.tokensByModel.find(model)->writeJson(writer);
    }
    writer.endObject();
    writer.endObject();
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

void writeMeta(base::json::JsonTextWriter& writer, const SessionMeta& meta)
{
    writer.beginObject();
    if (meta.aiTitle) {
        writer.member(kAiTitle, *meta.aiTitle);
    }
    if (meta.cwd) {
        writer.member(kCwd, *meta.cwd);
    }
    if (meta.firstActivity) {
        writer.member(kFirstActivity, meta.firstActivity->secondsSince2001());
    }
    if (meta.firstPrompt) {
        writer.member(kFirstPrompt, *meta.firstPrompt);
    }
    if (meta.lastActivity) {
        writer.member(kLastActivity, meta.lastActivity->secondsSince2001());
    }
    writer.endObject();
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

void writeRun(base::json::JsonTextWriter& writer, const StreamingRun& run)
{
    writer.beginObject();
    writer.key(kCounted);
    run.counted.writeJson(writer);
    writer.member(kDay, run.day.secondsSince2001());
    writer.member(kMessageID, run.messageID);
    if (run.model) {
        writer.member(kModel, *run.model);
    }
    writer.member(kRequestID, run.requestID);
    writer.endObject();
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

void writeEntry(base::json::JsonTextWriter& writer, const CachedFile& entry)
{
    writer.beginObject();
    writer.key(kDays);
    base::json::writeDateKeyed(writer, entry.days,
                               [&writer](const DayUsage& day) { writeDay(writer, day); });
    writer.member(kModDate, entry.modDate.secondsSince2001());
    if (entry.openRun) {
        writer.key(kOpenRun);
        writeRun(writer, *entry.openRun);
    }
    if (entry.origins) {
        writer.key(kOrigins);
        entry.origins->writeJson(writer);
    }
    writer.member(kParsedBytes, entry.parsedBytes);
    if (entry.sessionMeta) {
        writer.key(kSessionMeta);
        writeMeta(writer, *entry.sessionMeta);
    }
    writer.endObject();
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
    // Written as text straight away: building the document as a QJsonObject first took
    // longer than reading the transcripts it describes.
    base::json::JsonTextWriter writer(base::json::JsonTextWriter::Layout::Compact,
                                      entries.size() * 2048 + 256);
    writer.beginObject();
    writer.key(kEntries);
    writer.beginObject();
    for (const QString& path : base::json::sortedKeys(entries)) {
        writer.key(path);
        writeEntry(writer, *entries.find(path));
    }
    writer.endObject();
    writer.member(kSchemaVersionKey, schemaVersion);
    writer.member(kTimeZoneIdentifier, timeZoneIdentifier);
    writer.endObject();
    return writer.take();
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
