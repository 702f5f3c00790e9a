/*
 * Fills prompt groups, replies and transcript descriptions straight from a cursor over JSON text,
 * without building a document first. Checks are chained, so the first mismatch ends the record
 * with false. Objects go through optionalMember, which carries a `more` flag from one member to
 * the next, and arrays of days and values go through readDated. The instant memos and the model
 * list carry over between records. They are updated after a successful read, so a refused record
 * leaves them usable.
 */
#include "providers/claude/CacheWrittenForm.h"

#include "base/CompactJsonReader.h"
#include "base/CompactOptional.h"
#include "base/TextArena.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace quillmere::providers::claude {
namespace {

using base::json::CompactJsonReader;
namespace ClaudeAutomation = insights::ClaudeAutomation;

// The digits of a reply's key.
constexpr std::size_t kReplyKeyDigits = 32;
// How many model names are remembered.
constexpr std::size_t kKeptModels = 8;

// qint64 and std::int64_t can be different types of the same width (long long and long on 64-bit
// Linux), so `out` can't be handed to the reader directly. It stays unchanged on failure.
bool integerOf(CompactJsonReader& reader, qint64& out)
{
    std::int64_t integer = 0;
    if (!reader.integer(integer)) {
        return false;
    }
    out = integer;
    return true;
}

// Reads the member `name` with `read` when it comes next in an object whose members may each be
// left out, and what follows it: `more` says whether another member comes. False when `read`
// refused.
template <std::size_t Size, typename Read>
bool optionalMember(CompactJsonReader& reader, bool& more, const char (&name)[Size], Read read)
{
    // A member that is absent is no failure: `more` stays as it was and the next name is tried. An
    // unknown or misplaced member therefore matches no later call, leaves `more` true and is
    // refused by the caller's final `!more`. So is a comma before the closing brace.
    if (!more || !reader.key(name)) {
        return true;
    }
    if (!read()) {
        return false;
    }
    more = reader.next(',');
    return true;
}

bool textOf(CompactJsonReader& reader, std::optional<QString>& out)
{
    std::string_view utf8;
    if (!reader.string(utf8)) {
        return false;
    }
    // fromUtf8 copies, so the result doesn't depend on the reader's text staying alive.
    out = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    return true;
}

bool textOf(CompactJsonReader& reader, base::OptionalText& out)
{
    std::optional<QString> text;
    if (!textOf(reader, text)) {
        return false;
    }
    out = std::move(text);
    return true;
}

} // namespace

bool CacheWrittenForm::InstantMemo::read(CompactJsonReader& reader, base::Instant& out)
{
    // The text is compared before any number is parsed, so a repeated instant costs a comparison
    // and a copy.
    if (reader.sameScalar(std::string_view(m_text.data(), m_size))) {
        out = m_value;
        return true;
    }
    const char* const start = reader.position();
    double seconds = 0.0;
    if (!reader.number(seconds)) {
        return false;
    }
    out = base::Instant::fromSecondsSince2001(seconds);
    const auto size = static_cast<std::size_t>(reader.position() - start);
    // A text over 24 characters leaves the memo alone. Text, size and value change together, so
    // the memo can't pair one text with another's instant.
    if (size <= m_text.size()) {
        std::memcpy(m_text.data(), start, size);
        m_size = size;
        m_value = out;
    }
    return true;
}

ModelName CacheWrittenForm::modelOf(std::string_view utf8)
{
    // A linear search is enough for at most eight names, and a hit avoids decoding the UTF-8
    // again.
    for (const auto& [text, model] : m_models) {
        if (text.size() == utf8.size() &&
            base::json::sameBytes(text.data(), utf8.data(), utf8.size())) {
            return model;
        }
    }
    const ModelName model(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    if (m_models.size() < kKeptModels) {
        m_models.emplace_back(std::string(utf8), model);
    } else {
        // Once eight names are kept, the ninth replaces slot 0 and the tenth slot 1; after slot 7
        // the index wraps to 0. A hit doesn't move a name, so the one replaced is the oldest
        // added, not the least used.
        m_models[m_nextModel] = {std::string(utf8), model};
        m_nextModel = (m_nextModel + 1) % kKeptModels;
    }
    return model;
}

template <typename Optional>
bool CacheWrittenForm::readTime(CompactJsonReader& reader, Optional& out)
{
    // Reading into a local first keeps `out` without a value when the text is refused.
    base::Instant instant;
    if (!m_times.read(reader, instant)) {
        return false;
    }
    out = instant;
    return true;
}

// A date-keyed array, [date₁, value₁, date₂, value₂, …]: `add(day)` reads each value.
template <typename Add>
bool CacheWrittenForm::readDated(CompactJsonReader& reader, Add add)
{
    if (!reader.next('[')) {
        return false;
    }
    // An empty array is accepted and `add` isn't called. Otherwise days and values must pair up:
    // [d1, v1, d2] fails at the comma expected after d2.
    if (reader.next(']')) {
        return true;
    }
    do {
        base::Instant day;
        if (!m_days.read(reader, day) || !reader.next(',') || !add(day)) {
            return false;
        }
    } while (reader.next(','));
    return reader.next(']');
}

bool CacheWrittenForm::readGroup(CompactJsonReader& reader, ClaudeAutomation::PromptGroup& group,
                                 base::TextArena& labels)
{
    // `cost` and `count` are required, in this order. The entry for a day is made by the subscript
    // and filled in place by the reader.
    if (!reader.next('{') || !reader.key("cost") ||
        !readDated(reader, [&](base::Instant day) { return reader.number(group.cost[day]); }) ||
        !reader.next(',') || !reader.key("count") || !integerOf(reader, group.count)) {
        return false;
    }
    // The optional members, each left out when absent.
    bool more = reader.next(',');
    // The calls follow the order in which the members are written; swapping two of them would
    // refuse groups that hold both.
    return optionalMember(reader, more, "first", [&] { return readTime(reader, group.first); }) &&
           optionalMember(reader, more, "label",
                          [&] {
                              // The groups are packed before the text read goes, and packing
                              // copies their labels: a label without escapes is not copied first.
                              std::string_view utf8;
                              if (reader.plainString(utf8)) {
                                  group.label =
                                      QByteArray::fromRawData(utf8.data(), qsizetype(utf8.size()));
                                  return true;
                              }
                              // Reached when the label has escapes. This relies on plainString
                              // leaving the cursor at the label when it declines. The unescaped
                              // bytes are then kept in `labels`, which must outlive the group's
                              // use of them.
                              if (!reader.string(utf8)) {
                                  return false;
                              }
                              group.label =
                                  labels.bytes(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
                              return true;
                          }) &&
           optionalMember(reader, more, "last", [&] { return readTime(reader, group.last); }) &&
           optionalMember(reader, more, "runs",
                          [&] {
                              // Made before the array is read, so an empty "runs" gives an empty
                              // table, distinct from a group without that member.
                              ClaudeAutomation::GroupCounts& runs = group.runs.emplace();
                              return readDated(reader, [&](base::Instant day) {
                                  return integerOf(reader, runs[day]);
                              });
                          }) &&
           !more && reader.next('}');
}

bool CacheWrittenForm::readMeta(CompactJsonReader& reader, SessionMeta& meta)
{
    if (!reader.next('{')) {
        return false;
    }
    if (reader.next('}')) {
        return true;
    }
    // Every member may be left out, but one at least is there.
    bool more = true;
    return optionalMember(reader, more, "aiTitle", [&] { return textOf(reader, meta.aiTitle); }) &&
           optionalMember(reader, more, "cwd", [&] { return textOf(reader, meta.cwd); }) &&
           optionalMember(reader, more, "firstActivity",
                          [&] { return readTime(reader, meta.firstActivity); }) &&
           optionalMember(reader, more, "firstPrompt",
                          [&] { return textOf(reader, meta.firstPrompt); }) &&
           optionalMember(reader, more, "lastActivity",
                          [&] { return readTime(reader, meta.lastActivity); }) &&
           !more && reader.next('}');
}

// A reply is positional: key, day, model or null, six counters, premium cost and perhaps a group.
// Nothing names the fields, so their order here is the format itself.
bool CacheWrittenForm::readReply(CompactJsonReader& reader, CountedReply& reply)
{
    std::string_view text;
    // The key's digits are checked as they are read: none is a quote, a backslash or a control.
    if (!reader.next('[') || !reader.stringOfSize(kReplyKeyDigits, text)) {
        return false;
    }
    const std::optional<ReplyKey> key =
        ReplyKey::fromHex(QByteArrayView(text.data(), qsizetype(text.size())));
    if (!key || !reader.next(',') || !m_days.read(reader, reply.day) || !reader.next(',')) {
        return false;
    }
    reply.key = *key;
    // A null model is accepted and leaves reply.model at its default.
    if (reader.string(text)) {
        reply.model = modelOf(text);
    } else if (!reader.null()) {
        return false;
    }
    ClaudeTokenUsage& usage = reply.usage;
    // The order of these pointers is the order of the numbers in the array; exchanging two would
    // still read, but would swap their counts unnoticed.
    for (qint64* const counter :
         {&usage.inputTokens, &usage.outputTokens, &usage.cacheCreationTokens,
          &usage.cacheReadTokens, &usage.cacheCreation5mTokens, &usage.cacheCreation1hTokens}) {
        if (!reader.next(',') || !integerOf(reader, *counter)) {
            return false;
        }
    }
    if (!reader.next(',') || !reader.number(usage.premiumCost)) {
        return false;
    }
    // Replies of caches written before the group was kept end here.
    if (reader.next(',')) {
        if (!reader.string(text)) {
            return false;
        }
        reply.group = ClaudeAutomation::TemplateKey::fromUtf8(text);
    }
    return reader.next(']');
}

} // namespace quillmere::providers::claude
