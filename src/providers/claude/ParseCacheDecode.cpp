// Reading the parse cache back: the document streamed in one entry at a time and each entry read
// straight into the records a parse keeps, with no document tree: by a reader of our own compact
// text, and by simdjson's on-demand parser when that reader refuses the entry.
#include "base/CompactJsonReader.h"
#include "base/Files.h"
#include "base/JsonMemberStream.h"
#include "base/TextArena.h"
#include "providers/claude/CacheWrittenForm.h"
#include "providers/claude/ParseCache.h"
#include "providers/claude/ParseCacheValues.h"
#include "providers/claude/ReplyRows.h"

#include <QFile>
#include <QSet>

#include <simdjson.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::providers::claude {
namespace {

namespace ClaudeAutomation = insights::ClaudeAutomation;
namespace ondemand = simdjson::ondemand;
using base::json::CompactJsonReader;
using simdjson::SUCCESS;
using namespace CacheValues;

// One entry's text may hold a very long transcript's replies, but never a gigabyte.
constexpr qsizetype kMaxCacheEntryBytes = qsizetype(1) << 30;
// The text the stream holds ahead for an entry to be read where it stands: an entry longer than
// this may be cut short there, and is then handed on whole.
constexpr qsizetype kHeldCacheBytes = qsizetype(512) << 10;
// A reply's fields: see ParseCache.cpp.
constexpr int kCacheReplyFields = 11;

// Reads the entries of one document into the records a parse keeps, in the form the transcript
// reader makes them: labels packed in shared blocks, model names kept once, lists of their size.
class CacheEntryDecoder {
public:
    // `text` is followed by simdjson's padding.
    std::optional<CachedFile> decode(std::string_view text);
    // The entry at the start of `text`, which is followed by a NUL and goes on after the entry,
    // read where it stands when our own writer wrote it, and its length; nullopt for any other
    // entry and for one that `text` cuts short, which decode() then reads.
    std::optional<CachedFile> decodeWhereHeld(std::string_view text, qsizetype& length);

private:
    template <typename Value>
    bool entryOf(Value value, CachedFile& entry);
    template <typename Value>
    bool dayOf(Value value, DayUsage& day);
    template <typename Value>
    bool replyOf(Value value, CountedReply& reply);
    // The replies of an entry's compact index into m_replies.
    template <typename Value>
    bool replyIndexOf(Value value);
    template <typename Value>
    bool originsOf(Value value, ClaudeAutomation::SessionOrigins& origins);
    template <typename Value>
    bool groupOf(Value value, ClaudeAutomation::PromptGroup& group);
    // The same, our writer's form read first.
    template <typename Value>
    bool anyGroupOf(Value value, ClaudeAutomation::PromptGroup& group);

    ondemand::parser m_parser;
    std::vector<CountedReply> m_replies; // emptied after each entry, its room kept
    std::vector<ReplyRows::Row> m_rows;  // the same
    std::string m_rowBytes;              // one piece of rows at a time, its room kept
    std::vector<base::Instant> m_days;   // the same
    std::vector<ModelName> m_models;     // the same
    std::vector<ClaudeAutomation::TemplateKey> m_texts;             // the same
    std::vector<ClaudeAutomation::PromptGroups::Entry> m_groupList; // the same
    ClaudeAutomation::PromptGroups::PackRoom m_packRoom;            // the same
    base::TextArena m_labels;
    QSet<QString> m_folders; // the working folders read, each text kept once
    CacheWrittenForm m_written;
};

std::optional<CachedFile> CacheEntryDecoder::decode(std::string_view text)
{
    // Our own writer's text is read by the compact reader; any other, or an entry it refuses,
    // by the full parser, which decides. The parser checks UTF-8 on its way: the reader does not.
    if (simdjson::validate_utf8(text.data(), text.size())) {
        CompactJsonReader reader(text);
        CachedFile compact;
        if (entryOf(CompactValue{&reader}, compact) && reader.atEnd()) {
            return compact;
        }
    }
    ondemand::document document;
    ondemand::value value;
    CachedFile entry;
    if (m_parser.iterate(text.data(), text.size(),
                         text.size() + base::json::JsonMemberStream::kPadding)
                .get(document) != SUCCESS ||
        document.get_value().get(value) != SUCCESS || !entryOf(value, entry) ||
        !cacheDocumentEnds(document)) {
        m_replies.clear();
        return std::nullopt;
    }
    return entry;
}

std::optional<CachedFile> CacheEntryDecoder::decodeWhereHeld(std::string_view text,
                                                             qsizetype& length)
{
    CompactJsonReader reader(text, CompactJsonReader::NulEnded{});
    CachedFile entry;
    if (!entryOf(CompactValue{&reader}, entry)) {
        return std::nullopt;
    }
    // What decode() would check first, checked of the entry alone.
    length = reader.position() - text.data();
    if (!simdjson::validate_utf8(text.data(), static_cast<std::size_t>(length))) {
        return std::nullopt;
    }
    return entry;
}

template <typename Value>
bool CacheEntryDecoder::entryOf(Value value, CachedFile& entry)
{
    enum Required : unsigned {
        ModDate = 1,
        Days = 2,
        ParsedBytes = 4,
        Device = 8,
        Inode = 16,
        Size = 32,
        Replies = 64,
        All = 127,
    };
    unsigned required = 0;
    m_replies.clear();
    qint64 number = 0;
    const bool read = forEachCacheMember(value, [&](std::string_view key, Value field) {
        if (cacheKeyIs(key, "modDate")) {
            required |= ModDate;
            return cacheInstant(field, entry.modDate);
        }
        if (cacheKeyIs(key, "days")) {
            required |= Days;
            entry.days = {};
            return forEachCacheDated(field, [&](base::Instant day, Value usage) {
                DayUsage decoded;
                if (!dayOf(usage, decoded)) {
                    return false;
                }
                entry.days.toChange().insert_or_assign(day, std::move(decoded));
                return true;
            });
        }
        if (cacheKeyIs(key, "parsedBytes")) {
            required |= ParsedBytes;
            return cacheInteger(field, entry.parsedBytes);
        }
        // Device and inode numbers and the digest are unsigned; they travel as the 64-bit pattern
        // of a signed one. An entry without a digest (an older cache's) decodes with 0.
        if (cacheKeyIs(key, "parsedDigest")) {
            const bool ok = cacheInteger(field, number);
            entry.parsedDigest = static_cast<quint64>(number);
            return ok;
        }
        if (cacheKeyIs(key, "device")) {
            required |= Device;
            const bool ok = cacheInteger(field, number);
            entry.identity.device = static_cast<quint64>(number);
            return ok;
        }
        if (cacheKeyIs(key, "inode")) {
            required |= Inode;
            const bool ok = cacheInteger(field, number);
            entry.identity.inode = static_cast<quint64>(number);
            return ok;
        }
        if (cacheKeyIs(key, "size")) {
            required |= Size;
            return cacheInteger(field, entry.identity.size);
        }
        if (cacheKeyIs(key, "changeDate")) {
            std::optional<base::Instant> changed;
            const bool ok = cacheOptional(field, changed, cacheInstant<Value>);
            entry.identity.changeDate = changed.value_or(base::Instant{});
            return ok;
        }
        if (cacheKeyIs(key, "replies")) {
            required |= Replies;
            m_replies.clear();
            return forEachCacheItem(field, [this](Value item) {
                CountedReply reply;
                const bool decoded = readAsWrittenOr(
                    item,
                    [&](CompactJsonReader& reader) { return m_written.readReply(reader, reply); },
                    [&] {
                        reply = {};
                        return replyOf(item, reply);
                    });
                if (!decoded) {
                    return false;
                }
                m_replies.push_back(std::move(reply));
                return true;
            });
        }
        if (cacheKeyIs(key, "replyIndex")) {
            required |= Replies;
            return replyIndexOf(field);
        }
        if (cacheKeyIs(key, "sessionMeta")) {
            return readAsWrittenOr(
                field,
                [&](CompactJsonReader& reader) {
                    return m_written.readMeta(reader, entry.sessionMeta.emplace());
                },
                [&] { return cacheOptional(field, entry.sessionMeta, cacheMeta<Value>); });
        }
        if (cacheKeyIs(key, "origins")) {
            return cacheOptional(field, entry.origins, [this](Value origins, auto& out) {
                return this->originsOf(origins, out);
            });
        }
        return true;
    });
    if (!read || required != All) {
        return false;
    }
    // The list stays as long as the entry: packed once into one of its size, its replies naming
    // the entry's groups.
    entry.replies = entry.origins ? CountedReplies(m_replies, entry.origins->groups)
                                  : CountedReplies(m_replies);
    m_replies.clear();
    shareWorkingFolder(entry, m_folders);
    return true;
}

template <typename Value>
bool CacheEntryDecoder::dayOf(Value value, DayUsage& day)
{
    unsigned required = 0;
    const bool read = forEachCacheMember(value, [&](std::string_view key, Value field) {
        if (cacheKeyIs(key, "tokens")) {
            required |= 1;
            return cacheUsage(field, day.tokens);
        }
        if (cacheKeyIs(key, "tokensByModel")) {
            required |= 2;
            day.tokensByModel.clear();
            return forEachCacheMember(field, [&day](std::string_view model, Value usage) {
                ClaudeTokenUsage tokens;
                if (!cacheUsage(usage, tokens)) {
                    return false;
                }
                day.tokensByModel.insert(cacheText(model), tokens);
                return true;
            });
        }
        if (cacheKeyIs(key, "modelCounts")) {
            required |= 4;
            day.modelCounts.clear();
            return forEachCacheMember(field, [&day](std::string_view model, Value count) {
                qint64 counted = 0;
                if (!cacheInteger(count, counted)) {
                    return false;
                }
                day.modelCounts.insert(cacheText(model), counted);
                return true;
            });
        }
        return true;
    });
    return read && required == 7;
}

template <typename Value>
bool CacheEntryDecoder::replyOf(Value value, CountedReply& reply)
{
    ClaudeTokenUsage& usage = reply.usage;
    qint64* const counters[] = {&usage.inputTokens,           &usage.outputTokens,
                                &usage.cacheCreationTokens,   &usage.cacheReadTokens,
                                &usage.cacheCreation5mTokens, &usage.cacheCreation1hTokens};
    int field = 0;
    const bool read = forEachCacheItem(value, [&](Value item) {
        const int at = field++;
        std::string_view text;
        if (at == 0) {
            const std::optional<ReplyKey> key =
                cacheString(item, text)
                    ? ReplyKey::fromHex(QByteArrayView(text.data(), qsizetype(text.size())))
                    : std::nullopt;
            reply.key = key.value_or(ReplyKey{});
            return key.has_value();
        }
        if (at == 1) {
            return cacheInstant(item, reply.day);
        }
        if (at == 2) {
            if (cacheIsNull(item)) {
                reply.model = std::nullopt;
                return true;
            }
            if (!cacheString(item, text)) {
                return false;
            }
            reply.model = m_written.modelOf(text);
            return true;
        }
        if (at < 9) {
            return cacheInteger(item, *counters[at - 3]);
        }
        if (at == 9) {
            return cacheNumber(item, usage.premiumCost);
        }
        // Replies read from caches written before the group was kept have ten fields.
        ClaudeAutomation::TemplateKey group;
        if (at != 10 || !cacheTemplateKey(item, group)) {
            return false;
        }
        reply.group = group;
        return true;
    });
    return read && field >= kCacheReplyFields - 1;
}

template <typename Value>
bool CacheEntryDecoder::replyIndexOf(Value value)
{
    enum Required : unsigned { Days = 1, Models = 2, Rows = 4, Texts = 8, All = 15 };
    unsigned required = 0;
    m_replies.clear();
    m_rows.clear();
    m_days.clear();
    m_models.clear();
    m_texts.clear();
    const bool read = forEachCacheMember(value, [&](std::string_view key, Value field) {
        if (cacheKeyIs(key, "days")) {
            required |= Days;
            return readCacheTable(field, m_days, [](Value item, base::Instant& day) {
                return cacheInstant(item, day);
            });
        }
        if (cacheKeyIs(key, "models")) {
            required |= Models;
            return readCacheTable(field, m_models, [this](Value item, ModelName& model) {
                std::string_view text;
                if (!cacheString(item, text)) {
                    return false;
                }
                model = m_written.modelOf(text);
                return true;
            });
        }
        if (cacheKeyIs(key, "texts")) {
            required |= Texts;
            return readCacheTable(field, m_texts,
                                  [](Value item, ClaudeAutomation::TemplateKey& text) {
                                      return cacheTemplateKey(item, text);
                                  });
        }
        if (cacheKeyIs(key, "rows")) {
            required |= Rows;
            m_rows.clear();
            return forEachCacheItem(field, [this](Value item) {
                std::string_view text;
                if (!cacheString(item, text)) {
                    return false;
                }
                if (!ReplyRows::decodeBase64(text, m_rowBytes)) {
                    return false;
                }
                ReplyRows::Reader rows(m_rowBytes);
                while (!rows.atEnd()) {
                    if (!rows.next(m_rows.emplace_back())) {
                        return false;
                    }
                }
                return true;
            });
        }
        return true;
    });
    if (!read || required != All) {
        return false;
    }
    // The tables may follow the rows: each place is looked up once all are read.
    m_replies.reserve(m_rows.size());
    for (const ReplyRows::Row& row : m_rows) {
        const ReplyRows::Places& places = row.places;
        if (places.day >= m_days.size() || places.model > m_models.size() ||
            (row.group == ReplyRows::GroupKind::Text && places.text >= m_texts.size())) {
            m_replies.clear();
            return false;
        }
        CountedReply& reply = m_replies.emplace_back();
        reply.key = row.key;
        reply.day = m_days[places.day];
        reply.model = places.model == 0 ? ModelName() : m_models[places.model - 1];
        reply.usage = row.usage;
        if (row.group == ReplyRows::GroupKind::Digits) {
            reply.group = ClaudeAutomation::TemplateKey::fromValue(row.digits);
        } else if (row.group == ReplyRows::GroupKind::Text) {
            reply.group = m_texts[places.text];
        }
    }
    m_rows.clear();
    return true;
}

template <typename Value>
bool CacheEntryDecoder::groupOf(Value value, ClaudeAutomation::PromptGroup& group)
{
    unsigned required = 0;
    const bool read = forEachCacheMember(value, [&](std::string_view key, Value field) {
        std::optional<base::Instant> instant;
        // In the order the writer puts them: the first test meets most keys.
        if (cacheKeyIs(key, "cost")) {
            required |= 2;
            group.cost = {};
            return forEachCacheDated(field, [&group](base::Instant day, Value cost) {
                return cacheNumber(cost, group.cost[day]);
            });
        }
        if (cacheKeyIs(key, "count")) {
            required |= 1;
            return cacheInteger(field, group.count);
        }
        if (cacheKeyIs(key, "first")) {
            const bool ok = cacheOptional(field, instant, cacheInstant<Value>);
            group.first = instant;
            return ok;
        }
        if (cacheKeyIs(key, "label")) {
            std::string_view utf8;
            if (cacheIsNull(field)) {
                group.label = std::nullopt;
                return true;
            }
            if (!cacheString(field, utf8)) {
                return false;
            }
            group.label = m_labels.bytes(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
            return true;
        }
        if (cacheKeyIs(key, "last")) {
            const bool ok = cacheOptional(field, instant, cacheInstant<Value>);
            group.last = instant;
            return ok;
        }
        if (cacheKeyIs(key, "runs")) {
            if (cacheIsNull(field)) {
                group.runs.reset();
                return true;
            }
            ClaudeAutomation::GroupCounts& runs = group.runs.emplace();
            return forEachCacheDated(field, [&runs](base::Instant day, Value count) {
                return cacheInteger(count, runs[day]);
            });
        }
        return true;
    });
    return read && required == 3;
}

template <typename Value>
bool CacheEntryDecoder::anyGroupOf(Value value, ClaudeAutomation::PromptGroup& group)
{
    return readAsWrittenOr(
        value,
        [&](CompactJsonReader& reader) { return m_written.readGroup(reader, group, m_labels); },
        [&] {
            group = {};
            return groupOf(value, group);
        });
}

template <typename Value>
bool CacheEntryDecoder::originsOf(Value value, ClaudeAutomation::SessionOrigins& origins)
{
    unsigned required = 0;
    const bool read = forEachCacheMember(value, [&](std::string_view key, Value field) {
        if (cacheKeyIs(key, "groups")) {
            required |= 1;
            // Our writer puts the groups in key order: while each key follows the last, none
            // can be met again, and the groups gather in a list kept from entry to entry
            // without a look in a table. A key out of order (an edited cache) may be met again,
            // and is looked up from there on: the group takes the place of its first mention
            // and what its last one holds.
            m_groupList.clear();
            std::optional<ClaudeAutomation::PromptGroups> unordered;
            const bool groupsRead = forEachCacheMember(field, [&](std::string_view groupKey,
                                                                  Value group) {
                const auto groupKeyOf = ClaudeAutomation::TemplateKey::fromUtf8(groupKey);
                if (!unordered && (m_groupList.empty() || m_groupList.back().key < groupKeyOf)) {
                    m_groupList.push_back({groupKeyOf, {}});
                    return anyGroupOf(group, m_groupList.back().group);
                }
                if (!unordered) {
                    unordered = ClaudeAutomation::PromptGroups::fromDistinct(m_groupList);
                }
                ClaudeAutomation::PromptGroup& decoded = (*unordered)[groupKeyOf];
                decoded = {};
                return groupOf(group, decoded);
            });
            // Then packed, as a transcript's groups are kept once it has been read.
            origins.groups =
                unordered ? unordered->takePacked()
                          : ClaudeAutomation::PromptGroups::packedFrom(m_groupList, m_packRoom);
            return groupsRead;
        }
        if (cacheKeyIs(key, "current")) {
            required |= 2;
            return cacheTemplateKey(field, origins.current);
        }
        if (cacheKeyIs(key, "starter")) {
            return cacheOptional(field, origins.starter, cacheTemplateKey<Value>);
        }
        if (cacheKeyIs(key, "headless")) {
            required |= 4;
            return cacheBool(field, origins.headless);
        }
        if (cacheKeyIs(key, "sent")) {
            if (cacheIsNull(field)) {
                origins.sent.reset();
                return true;
            }
            QHash<ClaudeAutomation::TemplateKey, base::Instant>& sent = origins.sent.emplace();
            return forEachCacheMember(field, [&sent](std::string_view sentKey, Value at) {
                base::Instant instant;
                if (!cacheInstant(at, instant)) {
                    return false;
                }
                sent.insert(ClaudeAutomation::TemplateKey::fromUtf8(sentKey), instant);
                return true;
            });
        }
        return true;
    });
    return read && required == 7;
}

// The scalar value of a top-level member, read by a parser of its own: `read` is given the
// document that is the value alone.
template <typename Read>
bool cacheScalar(std::string_view text, Read read)
{
    ondemand::parser parser;
    ondemand::document document;
    return parser.iterate(text.data(), text.size(),
                          text.size() + base::json::JsonMemberStream::kPadding)
                   .get(document) == SUCCESS &&
           read(document) && cacheDocumentEnds(document);
}

std::optional<CacheFile> decodeCacheStream(base::json::JsonMemberStream& stream)
{
    CacheFile file;
    unsigned required = 0;
    std::string_view key;
    std::string_view text;
    CacheEntryDecoder decoder;
    if (!stream.enterObject()) {
        return std::nullopt;
    }
    while (stream.nextKey(key)) {
        if (cacheKeyIs(key, "entries")) {
            required |= 1;
            file.entries.clear();
            if (!stream.enterObject()) {
                return std::nullopt;
            }
            while (stream.nextKey(key)) {
                QString path = cacheText(key);
                // Most entries are read where the stream holds them, without looking for their
                // end first; the others are handed on whole.
                qsizetype length = 0;
                std::optional<CachedFile> entry = stream.held(text, kHeldCacheBytes)
                                                      ? decoder.decodeWhereHeld(text, length)
                                                      : std::nullopt;
                if (entry) {
                    stream.pass(length);
                } else {
                    entry = stream.value(text) ? decoder.decode(text) : std::nullopt;
                }
                if (!entry) {
                    return std::nullopt;
                }
                // emplace() moves the entry in; insert() would copy every reply.
                file.entries.emplace(std::move(path), std::move(*entry));
            }
            continue;
        }
        if (!stream.value(text)) {
            return std::nullopt;
        }
        if (cacheKeyIs(key, "schemaVersion")) {
            required |= 2;
            qint64 version = 0;
            if (!cacheScalar(text, [&version](ondemand::document& value) {
                    return readCacheInteger(value, version);
                })) {
                return std::nullopt;
            }
            file.schemaVersion = static_cast<int>(version);
        } else if (cacheKeyIs(key, "timeZoneIdentifier")) {
            required |= 4;
            if (!cacheScalar(text, [&file](ondemand::document& value) {
                    std::string_view zone;
                    if (value.get_string().get(zone) != SUCCESS) {
                        return false;
                    }
                    file.timeZoneIdentifier = cacheText(zone);
                    return true;
                })) {
                return std::nullopt;
            }
        }
    }
    if (!stream.ok() || !stream.atEnd() || required != 7) {
        return std::nullopt;
    }
    return file;
}

} // namespace

std::optional<CacheFile> CacheFile::decode(QByteArrayView bytes)
{
    base::json::JsonMemberStream stream(bytes);
    return decodeCacheStream(stream);
}

std::optional<CacheFile> CacheFile::read(const QString& path)
{
    // Only our own writer puts the cache there, always as a regular file: anything else, a link
    // included, is no cache, and a FIFO in its place must not hold up the start.
    QFile file;
    if (!base::openRegularFile(file, path, base::Links::refuse, nullptr,
                               QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return std::nullopt;
    }
    base::json::JsonMemberStream stream(file, kMaxCacheEntryBytes);
    return decodeCacheStream(stream);
}

} // namespace quillmere::providers::claude
