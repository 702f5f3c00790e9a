#pragma once

#include "base/CompactJsonReader.h"
#include "base/Instant.h"
#include "providers/claude/ParseRecords.h"

#include <QString>

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

// The reads of the parse cache's values that its decoder makes of both kinds of value it meets:
// a value at our own compact reader's cursor and a value of simdjson's on-demand parser, each
// read of either the same way. Included by the decoder alone.
namespace quillmere::providers::claude::CacheValues {

namespace ClaudeAutomation = insights::ClaudeAutomation;
namespace ondemand = simdjson::ondemand;
using base::json::CompactJsonReader;
using simdjson::SUCCESS;

// Doubles in [-2^63, 2^63) convert to qint64 without overflow.
constexpr double kCacheInteger64Limit = 9223372036854775808.0;

// Whether `key` is `name`; keys are compared unescaped.
template <std::size_t Size>
inline bool cacheKeyIs(std::string_view key, const char (&name)[Size])
{
    return key.size() == Size - 1 && std::memcmp(key.data(), name, Size - 1) == 0;
}

inline QString cacheText(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The value at a compact reader's cursor: what each call below reads of an on-demand value, it
// reads of this the same way.
struct CompactValue {
    CompactJsonReader* reader;
};

// The primitive reads of both kinds of value and of an on-demand document.
template <typename Value>
bool cacheInt64(Value& value, int64_t& out)
{
    return value.get_int64().get(out) == SUCCESS;
}

inline bool cacheInt64(CompactValue& value, int64_t& out)
{
    return value.reader->integer(out);
}

template <typename Value>
bool cacheDouble(Value& value, double& out)
{
    return value.get_double().get(out) == SUCCESS;
}

inline bool cacheDouble(CompactValue& value, double& out)
{
    return value.reader->number(out);
}

// The number of a value or of a document that is one, when it is a whole one within 64 bits
// ("3" or "3.0", as a JSON number holds either); false for another type.
template <typename Value>
bool readCacheInteger(Value& value, qint64& out)
{
    int64_t integer = 0;
    if (cacheInt64(value, integer)) {
        out = integer;
        return true;
    }
    // A failed read leaves the value to be read again.
    double number = 0.0;
    if (!cacheDouble(value, number) || std::trunc(number) != number ||
        number < -kCacheInteger64Limit || number >= kCacheInteger64Limit) {
        return false;
    }
    out = static_cast<qint64>(number);
    return true;
}

template <typename Value>
bool cacheInteger(Value value, qint64& out)
{
    return readCacheInteger(value, out);
}

template <typename Value>
bool cacheNumber(Value value, double& out)
{
    return cacheDouble(value, out);
}

template <typename Value>
bool cacheInstant(Value value, base::Instant& out)
{
    double seconds = 0.0;
    if (!cacheNumber(value, seconds)) {
        return false;
    }
    out = base::Instant::fromSecondsSince2001(seconds);
    return true;
}

// A string value's text: read where it stands when it holds no escape (the parser has checked
// its bytes already), else unescaped. False for another type.
inline bool cacheString(ondemand::value value, std::string_view& out)
{
    std::string_view token = value.raw_json_token();
    // The token runs up to the next one: the spaces after its closing quote come with it.
    while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' ||
                              token.back() == '\t')) {
        token.remove_suffix(1);
    }
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"' &&
        token.substr(1, token.size() - 2).find('\\') == std::string_view::npos) {
        out = token.substr(1, token.size() - 2);
        return true;
    }
    return value.get_string().get(out) == SUCCESS;
}

inline bool cacheString(CompactValue value, std::string_view& out)
{
    return value.reader->string(out);
}

// Whether nothing follows the value read: the document was that value alone.
inline bool cacheDocumentEnds(ondemand::document& document)
{
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// An absent optional field may also be written as null.
inline bool cacheIsNull(ondemand::value value)
{
    bool null = false;
    return value.is_null().get(null) == SUCCESS && null;
}

inline bool cacheIsNull(CompactValue value)
{
    return value.reader->null();
}

inline bool cacheBool(ondemand::value value, bool& out)
{
    return value.get_bool().get(out) == SUCCESS;
}

inline bool cacheBool(CompactValue value, bool& out)
{
    return value.reader->boolean(out);
}

// Reads an optional field (a std::optional or a base::CompactOptional): null leaves `out` absent,
// another value goes through `read`.
template <typename Value, typename Optional, typename Read>
bool cacheOptional(Value value, Optional& out, Read read)
{
    if (cacheIsNull(value)) {
        out = std::nullopt;
        return true;
    }
    std::remove_cvref_t<decltype(*out)> decoded{};
    if (!read(value, decoded)) {
        return false;
    }
    out = std::move(decoded);
    return true;
}

// Calls `member(key, value)` for each member of an object value until it returns false; false
// when the value is not an object, is malformed, or `member` refused.
template <typename Member>
bool forEachCacheMember(ondemand::value value, Member member)
{
    ondemand::object object;
    if (value.get_object().get(object) != SUCCESS) {
        return false;
    }
    for (auto result : object) {
        ondemand::field field;
        std::string_view key;
        if (std::move(result).get(field) != SUCCESS || field.unescaped_key().get(key) != SUCCESS ||
            !member(key, field.value())) {
            return false;
        }
    }
    return true;
}

template <typename Member>
bool forEachCacheMember(CompactValue value, Member member)
{
    return value.reader->forEachMember([&](std::string_view key) { return member(key, value); });
}

// Reads a record at a compact reader's cursor with `written` when it stands in our writer's
// form, else with `general` from the same place, which first empties what `written` left; an
// on-demand value goes the general way alone.
template <typename Written, typename General>
bool readAsWrittenOr(CompactValue value, Written written, General general)
{
    const char* const start = value.reader->position();
    if (written(*value.reader)) {
        return true;
    }
    value.reader->rewind(start);
    return general();
}

template <typename Written, typename General>
bool readAsWrittenOr(ondemand::value, Written, General general)
{
    return general();
}

// Calls `item(value)` for each item of an array value, as forEachCacheMember().
template <typename Item>
bool forEachCacheItem(CompactValue value, Item item)
{
    return value.reader->forEachItem([&] { return item(value); });
}

template <typename Item>
bool forEachCacheItem(ondemand::value value, Item item)
{
    ondemand::array array;
    if (value.get_array().get(array) != SUCCESS) {
        return false;
    }
    for (auto result : array) {
        ondemand::value element;
        if (std::move(result).get(element) != SUCCESS || !item(element)) {
            return false;
        }
    }
    return true;
}

// Reads an array value into `table`, one entry an item, each read by `read(item, entry)`, which
// returns false for an item it refuses. `table` is emptied first and keeps its room.
template <typename Value, typename Table, typename Read>
bool readCacheTable(Value value, Table& table, Read read)
{
    table.clear();
    return forEachCacheItem(value, [&table, &read](Value item) {
        typename Table::value_type entry;
        if (!read(item, entry)) {
            return false;
        }
        table.push_back(std::move(entry));
        return true;
    });
}

// A date-keyed array, [date₁, value₁, date₂, value₂, …]: `add(day, value)` for each pair.
template <typename Value, typename Add>
bool forEachCacheDated(Value value, Add add)
{
    bool atKey = true;
    base::Instant day;
    const bool read = forEachCacheItem(value, [&](Value element) {
        const bool key = atKey;
        atKey = !atKey;
        return key ? cacheInstant(element, day) : add(day, element);
    });
    return read && atKey;
}

template <typename Value>
bool cacheUsage(Value value, ClaudeTokenUsage& usage)
{
    usage = {};
    unsigned required = 0;
    const bool read = forEachCacheMember(value, [&](std::string_view key, Value field) {
        std::optional<qint64> optional;
        std::optional<double> premium;
        if (cacheKeyIs(key, "inputTokens")) {
            required |= 1;
            return cacheInteger(field, usage.inputTokens);
        }
        if (cacheKeyIs(key, "outputTokens")) {
            required |= 2;
            return cacheInteger(field, usage.outputTokens);
        }
        if (cacheKeyIs(key, "cacheCreationTokens")) {
            required |= 4;
            return cacheInteger(field, usage.cacheCreationTokens);
        }
        if (cacheKeyIs(key, "cacheReadTokens")) {
            required |= 8;
            return cacheInteger(field, usage.cacheReadTokens);
        }
        if (cacheKeyIs(key, "cacheCreation5mTokens")) {
            const bool ok = cacheOptional(field, optional, cacheInteger<Value>);
            usage.cacheCreation5mTokens = optional.value_or(0);
            return ok;
        }
        if (cacheKeyIs(key, "cacheCreation1hTokens")) {
            const bool ok = cacheOptional(field, optional, cacheInteger<Value>);
            usage.cacheCreation1hTokens = optional.value_or(0);
            return ok;
        }
        if (cacheKeyIs(key, "premiumCost")) {
            const bool ok = cacheOptional(field, premium, cacheNumber<Value>);
            usage.premiumCost = premium.value_or(0.0);
            return ok;
        }
        return true;
    });
    return read && required == 15;
}

template <typename Value>
bool cacheMeta(Value value, SessionMeta& meta)
{
    const auto text = [](Value field, QString& out) {
        std::string_view utf8;
        if (!cacheString(field, utf8)) {
            return false;
        }
        out = cacheText(utf8);
        return true;
    };
    return forEachCacheMember(value, [&](std::string_view key, Value field) {
        if (cacheKeyIs(key, "aiTitle")) {
            return cacheOptional(field, meta.aiTitle, text);
        }
        if (cacheKeyIs(key, "firstPrompt")) {
            return cacheOptional(field, meta.firstPrompt, text);
        }
        if (cacheKeyIs(key, "cwd")) {
            return cacheOptional(field, meta.cwd, text);
        }
        if (cacheKeyIs(key, "firstActivity")) {
            return cacheOptional(field, meta.firstActivity, cacheInstant<Value>);
        }
        if (cacheKeyIs(key, "lastActivity")) {
            return cacheOptional(field, meta.lastActivity, cacheInstant<Value>);
        }
        return true;
    });
}

template <typename Value>
bool cacheTemplateKey(Value value, ClaudeAutomation::TemplateKey& key)
{
    std::string_view utf8;
    if (!cacheString(value, utf8)) {
        return false;
    }
    key = ClaudeAutomation::TemplateKey::fromUtf8(utf8);
    return true;
}

} // namespace quillmere::providers::claude::CacheValues
