#include "providers/claude/CacheWrittenForm.h"

#include "base/CompactJsonReader.h"
#include "base/TextArena.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace quillmere::providers::claude {

ModelName LastModelName::of(std::string_view utf8)
{
    if (!m_model || utf8 != m_utf8) {
        m_model = ModelName(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
        m_utf8.assign(utf8);
    }
    return m_model;
}

namespace CacheWrittenForm {
namespace {

using base::json::CompactJsonReader;
namespace ClaudeAutomation = insights::ClaudeAutomation;

// The digits of a reply's key.
constexpr std::size_t kReplyKeyDigits = 32;

bool instantOf(CompactJsonReader& reader, base::Instant& out)
{
    double seconds = 0.0;
    if (!reader.number(seconds)) {
        return false;
    }
    out = base::Instant::fromSecondsSince2001(seconds);
    return true;
}

bool integerOf(CompactJsonReader& reader, qint64& out)
{
    std::int64_t integer = 0;
    if (!reader.integer(integer)) {
        return false;
    }
    out = integer;
    return true;
}

// A date-keyed array, [date₁, value₁, date₂, value₂, …]: `add(day)` reads each value.
template <typename Add>
bool readDated(CompactJsonReader& reader, Add add)
{
    if (!reader.next('[')) {
        return false;
    }
    if (reader.next(']')) {
        return true;
    }
    do {
        base::Instant day;
        if (!instantOf(reader, day) || !reader.next(',') || !add(day)) {
            return false;
        }
    } while (reader.next(','));
    return reader.next(']');
}

} // namespace

bool readGroup(CompactJsonReader& reader, ClaudeAutomation::PromptGroup& group,
               base::TextArena& labels)
{
    if (!reader.next('{') || !reader.key("cost") ||
        !readDated(reader, [&](base::Instant day) { return reader.number(group.cost[day]); }) ||
        !reader.next(',') || !reader.key("count") || !integerOf(reader, group.count)) {
        return false;
    }
    // The optional members, each left out when absent.
    bool more = reader.next(',');
    base::Instant instant;
    if (more && reader.key("first")) {
        if (!instantOf(reader, instant)) {
            return false;
        }
        group.first = instant;
        more = reader.next(',');
    }
    if (more && reader.key("label")) {
        std::string_view utf8;
        if (!reader.string(utf8)) {
            return false;
        }
        group.label = labels.bytes(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
        more = reader.next(',');
    }
    if (more && reader.key("last")) {
        if (!instantOf(reader, instant)) {
            return false;
        }
        group.last = instant;
        more = reader.next(',');
    }
    if (more && reader.key("runs")) {
        ClaudeAutomation::GroupCounts& runs = group.runs.emplace();
        if (!readDated(reader, [&](base::Instant day) { return integerOf(reader, runs[day]); })) {
            return false;
        }
        more = reader.next(',');
    }
    return !more && reader.next('}');
}

bool readReply(CompactJsonReader& reader, CountedReply& reply, LastModelName& models)
{
    std::string_view text;
    // The key's digits are checked as they are read: none is a quote, a backslash or a control.
    if (!reader.next('[') || !reader.stringOfSize(kReplyKeyDigits, text)) {
        return false;
    }
    const std::optional<ReplyKey> key =
        ReplyKey::fromHex(QByteArrayView(text.data(), qsizetype(text.size())));
    if (!key || !reader.next(',') || !instantOf(reader, reply.day) || !reader.next(',')) {
        return false;
    }
    reply.key = *key;
    if (reader.string(text)) {
        reply.model = models.of(text);
    } else if (!reader.null()) {
        return false;
    }
    ClaudeTokenUsage& usage = reply.usage;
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

} // namespace CacheWrittenForm
} // namespace quillmere::providers::claude
