#include "providers/claude/ParseCache.h"

#include "base/DateKeyedJson.h"
#include "base/Json.h"
#include "base/JsonTextWriter.h"
#include "providers/claude/ReplyRows.h"

#include <QJsonArray>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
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
constexpr base::json::JsonKey kReplyIndex{"replyIndex"};
constexpr base::json::JsonKey kModels{"models"};
constexpr base::json::JsonKey kRows{"rows"};
constexpr base::json::JsonKey kTexts{"texts"};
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

// A transcript's replies as the tables their rows name by place and the rows in base64 pieces
// (see ReplyRows.h): {"days":[day, ...], "models":[name, ...], "rows":[piece, ...],
// "texts":[group text, ...]}. A busy month holds a few hundred thousand replies, which as arrays
// of fields took more than a third of the file. Caches written before held "replies", an array
// of [key as 32 hex digits, day, model or null, input, output, cache creation, cache read,
// 5-minute and 1-hour cache creation, premium, prompt group] (ten fields when older still);
// the reader takes both.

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

// Places handed out in the order things are first met: equal words, one place.
template <typename Thing>
class PlaceTable {
public:
    quint32 placeOf(quint64 word, const Thing& thing)
    {
        if (m_lastPlace < m_things.size() && m_lastWord == word) {
            return m_lastPlace;
        }
        const auto [found, added] = m_places.try_emplace(word, quint32(m_things.size()));
        if (added) {
            m_things.push_back(thing);
        }
        m_lastWord = word;
        m_lastPlace = found->second;
        return found->second;
    }
    const std::vector<Thing>& things() const { return m_things; }

private:
    std::unordered_map<quint64, quint32> m_places;
    std::vector<Thing> m_things;
    quint64 m_lastWord = 0;
    quint32 m_lastPlace = std::numeric_limits<quint32>::max();
};

// Replies a piece of rows holds: a few kilobytes at most, so that the writer hands its text on
// soon after it fills and a transcript of many replies never stands whole in it.
constexpr std::size_t kRowsPerPiece = 32;

bool writeReplyIndex(base::json::JsonTextWriter& writer, const CountedReplies& replies,
                     ModelTexts& models, const auto& handOn)
{
    PlaceTable<base::Instant> days;
    PlaceTable<const QString*> names;
    PlaceTable<ClaudeAutomation::TemplateKey> texts;
    std::vector<ReplyRows::Places> places(replies.size());
    for (std::size_t at = 0; at < replies.size(); ++at) {
        const base::Instant day = replies.day(at);
        places[at].day = days.placeOf(std::bit_cast<quint64>(day.secondsSince2001()), day);
        const ModelName model = replies.model(at);
        if (model) {
            const QString* name = &*model;
            places[at].model = 1 + names.placeOf(quint64(quintptr(name)), name);
        }
    }
    writer.beginObject();
    writer.key(kDays);
    writer.beginArray();
    for (const base::Instant day : days.things()) {
        writer.number(day.secondsSince2001());
    }
    writer.endArray();
    writer.key(kModels);
    writer.beginArray();
    for (const QString* name : names.things()) {
        writer.rawValue(models.textOf(*name));
    }
    writer.endArray();
    writer.key(kRows);
    writer.beginArray();
    std::array<char, kRowsPerPiece * ReplyRows::kMostRowBytes> rows;
    char* rowsEnd = rows.data();
    for (std::size_t at = 0; at < replies.size(); ++at) {
        const ClaudeAutomation::OptionalTemplateKey group = replies.group(at);
        if (group && group->isText()) {
            places[at].text = texts.placeOf(group->word(), *group);
        }
        rowsEnd = ReplyRows::write(rowsEnd, replies.key(at), replies.usage(at), group, places[at]);
        if ((at + 1) % kRowsPerPiece == 0 || at + 1 == replies.size()) {
            writer.base64String(QByteArrayView(rows.data(), rowsEnd - rows.data()));
            rowsEnd = rows.data();
            if (!handOn()) {
                return false;
            }
        }
    }
    writer.endArray();
    writer.key(kTexts);
    writer.beginArray();
    for (const ClaudeAutomation::TemplateKey& text : texts.things()) {
        ClaudeAutomation::writeKeyText(writer, text);
    }
    writer.endArray();
    writer.endObject();
    return true;
}

// `handOn` hands on the text written so far once it is long enough, and says whether it could:
// a transcript of many replies never stands whole in the writer. False when it could not.
bool writeEntry(base::json::JsonTextWriter& writer, const CachedFile& entry, ModelTexts& models,
                const auto& handOn)
{
    writer.beginObject();
    writer.member(kChangeDate, entry.identity.changeDate.secondsSince2001());
    writer.key(kDays);
    base::json::writeDateKeyed(writer, entry.days.get(),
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
    writer.key(kReplyIndex);
    if (!writeReplyIndex(writer, entry.replies, models, handOn)) {
        return false;
    }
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
