#include "providers/claude/ParseCache.h"

#include "base/DateKeyedJson.h"
#include "base/Json.h"
#include "base/JsonTextWriter.h"

#include <QJsonArray>

#include <array>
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
constexpr QLatin1StringView kReplies{"replies"};
constexpr QLatin1StringView kChangeDate{"changeDate"};
constexpr QLatin1StringView kDevice{"device"};
constexpr QLatin1StringView kInode{"inode"};
constexpr QLatin1StringView kSize{"size"};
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

void writeDay(base::json::JsonTextWriter& writer, const DayUsage& day)
{
    writer.beginObject();
    writer.key(kModelCounts);
    writer.beginObject();
    for (const auto& count : base::json::sortedEntries(day.modelCounts)) {
        writer.key(count.key());
        writer.integer(count.value());
    }
    writer.endObject();
    writer.key(kTokens);
    day.tokens.writeJson(writer);
    writer.key(kTokensByModel);
    writer.beginObject();
    for (const auto& tokens : base::json::sortedEntries(day.tokensByModel)) {
        writer.key(tokens.key());
        tokens.value().writeJson(writer);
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

// A reply as one array, [key as 32 hex digits, day, model or null, input, output, cache creation,
// cache read, 5-minute and 1-hour cache creation, premium, prompt group]: a busy month holds a few
// hundred thousand, and keyed objects would double the file. Replies read from caches written
// before the group was kept have ten fields.
constexpr qsizetype kReplyFields = 11;

void writeReply(base::json::JsonTextWriter& writer, const CountedReply& reply)
{
    const ClaudeTokenUsage& usage = reply.usage;
    writer.beginArray();
    const std::array<char, 32> key = reply.key.hexDigits();
    writer.escapedString(QByteArrayView(key.data(), static_cast<qsizetype>(key.size())));
    writer.number(reply.day.secondsSince2001());
    if (reply.model) {
        writer.string(QStringView(*reply.model));
    } else {
        writer.null();
    }
    for (const qint64 counter :
         {usage.inputTokens, usage.outputTokens, usage.cacheCreationTokens, usage.cacheReadTokens,
          usage.cacheCreation5mTokens, usage.cacheCreation1hTokens}) {
        writer.integer(counter);
    }
    writer.number(usage.premiumCost);
    if (reply.group) {
        insights::ClaudeAutomation::TemplateKey::Digits digits;
        writer.string(reply.group->view(digits));
    }
    writer.endArray();
}

std::optional<qint64> counterAt(const QJsonArray& fields, qsizetype at)
{
    const QJsonValue field = fields.at(at);
    const double number = field.toDouble(NAN);
    if (!field.isDouble() || std::trunc(number) != number) {
        return std::nullopt;
    }
    return field.toInteger();
}

std::optional<CountedReply> decodeReply(const QJsonValue& value)
{
    const QJsonArray fields = value.toArray();
    if (!value.isArray() || fields.size() < kReplyFields - 1 || fields.size() > kReplyFields ||
        !fields.at(0).isString() || !fields.at(1).isDouble() ||
        !(fields.at(2).isString() || fields.at(2).isNull()) || !fields.at(9).isDouble() ||
        (fields.size() == kReplyFields && !fields.at(10).isString())) {
        return std::nullopt;
    }
    CountedReply reply;
    const std::optional<ReplyKey> key = ReplyKey::fromHex(QStringView(fields.at(0).toString()));
    if (!key) {
        return std::nullopt;
    }
    reply.key = *key;
    reply.day = base::Instant::fromSecondsSince2001(fields.at(1).toDouble());
    if (fields.at(2).isString()) {
        reply.model = fields.at(2).toString();
    }
    qint64* counters[] = {&reply.usage.inputTokens,           &reply.usage.outputTokens,
                          &reply.usage.cacheCreationTokens,   &reply.usage.cacheReadTokens,
                          &reply.usage.cacheCreation5mTokens, &reply.usage.cacheCreation1hTokens};
    for (qsizetype at = 0; at < 6; ++at) {
        const std::optional<qint64> counter = counterAt(fields, at + 3);
        if (!counter) {
            return std::nullopt;
        }
        *counters[at] = *counter;
    }
    reply.usage.premiumCost = fields.at(9).toDouble();
    if (fields.size() == kReplyFields) {
        reply.group = insights::ClaudeAutomation::TemplateKey(fields.at(10).toString());
    }
    return reply;
}

void writeEntry(base::json::JsonTextWriter& writer, const CachedFile& entry)
{
    writer.beginObject();
    writer.member(kChangeDate, entry.identity.changeDate.secondsSince2001());
    writer.key(kDays);
    base::json::writeDateKeyed(writer, entry.days,
                               [&writer](const DayUsage& day) { writeDay(writer, day); });
    writer.member(kDevice, static_cast<qint64>(entry.identity.device));
    writer.member(kInode, static_cast<qint64>(entry.identity.inode));
    writer.member(kModDate, entry.modDate.secondsSince2001());
    if (entry.origins) {
        writer.key(kOrigins);
        entry.origins->writeJson(writer);
    }
    writer.member(kParsedBytes, entry.parsedBytes);
    writer.key(kReplies);
    writer.beginArray();
    for (const CountedReply& reply : entry.replies) {
        writeReply(writer, reply);
    }
    writer.endArray();
    if (entry.sessionMeta) {
        writer.key(kSessionMeta);
        writeMeta(writer, *entry.sessionMeta);
    }
    writer.member(kSize, entry.identity.size);
    writer.endObject();
}

std::optional<CachedFile> decodeEntry(const QJsonObject& json)
{
    base::json::JsonReader reader(json);
    CachedFile entry;
    entry.modDate = reader.requiredInstant2001(kModDate);
    const QJsonArray days = reader.requiredArray(kDays);
    entry.parsedBytes = reader.requiredInteger(kParsedBytes);
    // Device and inode numbers are unsigned; they travel as the 64-bit pattern of a signed one.
    entry.identity.device = static_cast<quint64>(reader.requiredInteger(kDevice));
    entry.identity.inode = static_cast<quint64>(reader.requiredInteger(kInode));
    entry.identity.size = reader.requiredInteger(kSize);
    entry.identity.changeDate = reader.optionalInstant2001(kChangeDate).value_or(base::Instant{});
    const QJsonArray replies = reader.requiredArray(kReplies);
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
    entry.replies.reserve(static_cast<std::size_t>(replies.size()));
    for (const QJsonValue& value : replies) {
        std::optional<CountedReply> reply = decodeReply(value);
        if (!reply) {
            return std::nullopt;
        }
        entry.replies.push_back(std::move(*reply));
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
    QByteArray text;
    encode([&text](QByteArrayView piece) {
        text.append(piece);
        return true;
    });
    return text;
}

bool CacheFile::encode(const std::function<bool(QByteArrayView piece)>& write) const
{
    // Written as text straight away: building the document as a QJsonObject first took
    // longer than reading the transcripts it describes. Handed on in pieces, so a cache of a
    // large tree never stands whole in memory.
    constexpr qsizetype kPiece = 256 * 1024;
    base::json::JsonTextWriter writer(base::json::JsonTextWriter::Layout::Compact, 2 * kPiece);
    const auto flush = [&writer, &write] {
        const bool written = write(writer.pending());
        writer.forget();
        return written;
    };
    writer.beginObject();
    writer.key(kEntries);
    writer.beginObject();
    for (const auto& entry : base::json::sortedEntries(entries)) {
        writer.key(entry.key());
        writeEntry(writer, entry.value());
        if (writer.pending().size() >= kPiece && !flush()) {
            return false;
        }
    }
    writer.endObject();
    writer.member(kSchemaVersionKey, schemaVersion);
    writer.member(kTimeZoneIdentifier, timeZoneIdentifier);
    writer.endObject();
    return flush();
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
        file.entries.emplace(entry.key(), std::move(*decoded));
    }
    return file;
}

} // namespace quillmere::providers::claude
