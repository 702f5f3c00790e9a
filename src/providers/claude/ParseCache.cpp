#include "providers/claude/ParseCache.h"

#include "base/DateKeyedJson.h"
#include "base/Json.h"
#include "base/JsonTextWriter.h"

#include <QJsonArray>

#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::providers::claude {
namespace {

namespace ClaudeAutomation = insights::ClaudeAutomation;

constexpr base::json::JsonKey kSchemaVersionKey{"schemaVersion"};
constexpr base::json::JsonKey kTimeZoneIdentifier{"timeZoneIdentifier"};
constexpr base::json::JsonKey kEntries{"entries"};
constexpr base::json::JsonKey kModDate{"modDate"};
constexpr base::json::JsonKey kDays{"days"};
constexpr base::json::JsonKey kParsedBytes{"parsedBytes"};
constexpr base::json::JsonKey kParsedDigest{"parsedDigest"};
constexpr base::json::JsonKey kReplies{"replies"};
constexpr base::json::JsonKey kChangeDate{"changeDate"};
constexpr base::json::JsonKey kDevice{"device"};
constexpr base::json::JsonKey kInode{"inode"};
constexpr base::json::JsonKey kSize{"size"};
constexpr base::json::JsonKey kSessionMeta{"sessionMeta"};
constexpr base::json::JsonKey kOrigins{"origins"};
constexpr base::json::JsonKey kTokens{"tokens"};
constexpr base::json::JsonKey kTokensByModel{"tokensByModel"};
constexpr base::json::JsonKey kModelCounts{"modelCounts"};
constexpr base::json::JsonKey kAiTitle{"aiTitle"};
constexpr base::json::JsonKey kFirstPrompt{"firstPrompt"};
constexpr base::json::JsonKey kCwd{"cwd"};
constexpr base::json::JsonKey kFirstActivity{"firstActivity"};
constexpr base::json::JsonKey kLastActivity{"lastActivity"};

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

// A reply as one array, [key as 32 hex digits, day, model or null, input, output, cache creation,
// cache read, 5-minute and 1-hour cache creation, premium, prompt group]: a busy month holds a few
// hundred thousand, and keyed objects would double the file. Replies read from caches written
// before the group was kept have ten fields.

// The JSON text of each model name a cache write has met, written once: a model name is one
// kept text, and nearly every reply names one of a few.
class ModelTexts {
public:
    std::string_view textOf(const QString& name)
    {
        for (const auto& [known, text] : m_texts) {
            if (known == &name) {
                return std::string_view(text.constData(), static_cast<std::size_t>(text.size()));
            }
        }
        QByteArray text;
        base::json::appendJsonString(text, name);
        m_texts.emplace_back(&name, std::move(text));
        const QByteArray& kept = m_texts.back().second;
        return std::string_view(kept.constData(), static_cast<std::size_t>(kept.size()));
    }

private:
    std::vector<std::pair<const QString*, QByteArray>> m_texts;
};

void writeReply(base::json::JsonTextWriter& writer, const CountedReply& reply, ModelTexts& models)
{
    const ClaudeTokenUsage& usage = reply.usage;
    writer.beginArray();
    const std::array<char, 32> key = reply.key.hexDigits();
    writer.escapedString(QByteArrayView(key.data(), static_cast<qsizetype>(key.size())));
    writer.number(reply.day.secondsSince2001());
    if (reply.model) {
        writer.rawValue(models.textOf(*reply.model));
    } else {
        writer.null();
    }
    writer.integers({usage.inputTokens, usage.outputTokens, usage.cacheCreationTokens,
                     usage.cacheReadTokens, usage.cacheCreation5mTokens,
                     usage.cacheCreation1hTokens});
    writer.number(usage.premiumCost);
    if (reply.group) {
        ClaudeAutomation::writeKeyText(writer, *reply.group);
    }
    writer.endArray();
}

// `handOn` hands on the text written so far once it is long enough, and says whether it could:
// a transcript of many replies never stands whole in the writer. False when it could not.
bool writeEntry(base::json::JsonTextWriter& writer, const CachedFile& entry, ModelTexts& models,
                const auto& handOn)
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
    if (entry.parsedDigest != 0) {
        // Unsigned, as the 64-bit pattern of a signed integer, like the device and inode.
        writer.member(kParsedDigest, static_cast<qint64>(entry.parsedDigest));
    }
    writer.key(kReplies);
    writer.beginArray();
    for (const CountedReply& reply : entry.replies) {
        writeReply(writer, reply, models);
        if (!handOn()) {
            return false;
        }
    }
    writer.endArray();
    if (entry.sessionMeta) {
        writer.key(kSessionMeta);
        writeMeta(writer, *entry.sessionMeta);
    }
    writer.member(kSize, entry.identity.size);
    writer.endObject();
    return true;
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
    const auto handOn = [&writer, &flush] { return writer.pending().size() < kPiece || flush(); };
    ModelTexts models;
    writer.beginObject();
    writer.key(kEntries);
    writer.beginObject();
    for (const auto& entry : base::json::sortedEntries(entries)) {
        writer.key(entry.key());
        if (!writeEntry(writer, entry.value(), models, handOn) || !handOn()) {
            return false;
        }
    }
    writer.endObject();
    writer.member(kSchemaVersionKey, schemaVersion);
    writer.member(kTimeZoneIdentifier, timeZoneIdentifier);
    writer.endObject();
    return flush();
}

} // namespace quillmere::providers::claude
