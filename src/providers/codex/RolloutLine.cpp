/*
 * Turns one line of a rollout log into a RolloutLine in a single forward pass over its JSON.
 * decode() clears the record it is given, opens the line with simdjson and walks the top-level
 * members; a payload object goes to decodePayload, which hands nested objects to their own
 * decoders. The functions that read a single text or number answer nullopt for a wrong type, while
 * the bool functions return false for JSON that cannot be read, which travels up and rejects the
 * whole line. Texts are views into the parser's buffers, so a caller copies what it keeps before
 * the next decode().
 */
#include "providers/codex/RolloutLine.h"

#include "platform/JsonLineParser.h"
#include "platform/LogReader.h"

#include <QString>

#include <simdjson.h>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::codex {
namespace {

using simdjson::ondemand::json_type;
using simdjson::ondemand::object;
using simdjson::ondemand::value;

std::optional<std::string_view> rolloutTextOf(value field)
{
    std::string_view text;
    if (field.get_string().get(text)) {
        return std::nullopt;
    }
    return text;
}

// An integral JSON number within the signed 64-bit range; an integral fraction (300.0) too.
std::optional<qint64> rolloutIntegerOf(value field)
{
    json_type type;
    if (field.type().get(type) || type != json_type::number) {
        return std::nullopt;
    }
    int64_t integer = 0;
    // 300.0 fails here because it is written with a fraction, and is then read again as a double
    // below.
    if (!field.get_int64().get(integer)) {
        return integer;
    }
    double number = 0.0;
    // Stays a little under 2^63 (about 9.223e18), so that the cast at the end cannot overflow. A
    // plain integer such as 9220000000000000000 has already been accepted above.
    constexpr double kLimit = 9.2e18;
    if (field.get_double().get(number) || !std::isfinite(number) || std::trunc(number) != number ||
        std::fabs(number) > kLimit) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

std::optional<double> rolloutNumberOf(value field)
{
    json_type type;
    double number = 0.0;
    if (field.type().get(type) || type != json_type::number || field.get_double().get(number) ||
        !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// A token counter: a whole number of 0 or more; nullopt for anything else.
std::optional<qint64> rolloutCounterOf(value field)
{
    const std::optional<qint64> counter = rolloutIntegerOf(field);
    return counter && *counter >= 0 ? counter : std::nullopt;
}

RolloutLine::Type rolloutTypeOf(value field)
{
    const std::optional<std::string_view> type = rolloutTextOf(field);
    if (!type) {
        return RolloutLine::Type::Absent;
    }
    if (*type == "event_msg") {
        return RolloutLine::Type::EventMsg;
    }
    if (*type == "response_item") {
        return RolloutLine::Type::ResponseItem;
    }
    if (*type == "turn_context") {
        return RolloutLine::Type::TurnContext;
    }
    if (*type == "session_meta") {
        return RolloutLine::Type::SessionMeta;
    }
    return RolloutLine::Type::Other;
}

// Keeps the kind of value as well as the value, since the parser later picks the first spelling
// that is not Absent and reports one it cannot turn into a time. A null is therefore recorded as
// Null, not as Absent.
RolloutWindow::Reset resetOf(value field)
{
    RolloutWindow::Reset reset;
    json_type type;
    if (field.type().get(type)) {
        return reset;
    }
    switch (type) {
    case json_type::null:
        reset.kind = RolloutWindow::Reset::Kind::Null;
        break;
    case json_type::number:
        // A number that cannot be read as a finite double leaves the kind at Absent, so another
        // spelling of the member can be chosen instead.
        if (const std::optional<double> number = rolloutNumberOf(field)) {
            reset.kind = RolloutWindow::Reset::Kind::Number;
            reset.number = *number;
        }
        break;
    case json_type::string:
        reset.kind = RolloutWindow::Reset::Kind::Text;
        reset.text = rolloutTextOf(field).value_or(std::string_view());
        reset.typeName = "String";
        break;
    case json_type::boolean: {
        bool flag = false;
        reset.kind = RolloutWindow::Reset::Kind::Other;
        reset.text = !field.get_bool().get(flag) && flag ? "true" : "false";
        reset.typeName = "Bool";
        break;
    }
    case json_type::array:
        reset.kind = RolloutWindow::Reset::Kind::Other;
        reset.text = "[…]";
        reset.typeName = "Array";
        break;
    case json_type::object:
        reset.kind = RolloutWindow::Reset::Kind::Other;
        reset.text = "{…}";
        reset.typeName = "Dictionary";
        break;
    }
    return reset;
}

// Members may come in any order and unknown ones are passed over; when a key occurs twice, the
// later value replaces the earlier. A value of the wrong type empties its own field and does not
// fail the window.
bool decodeWindow(object windowObject, RolloutWindow& window)
{
    for (auto field : windowObject) {
        std::string_view key;
        value member;
        // The key has to be taken before the value, because the on-demand parser moves forward
        // through the text.
        if (field.unescaped_key().get(key) || field.value().get(member)) {
            return false;
        }
        if (key == "used_percent") {
            window.usedPercent = rolloutNumberOf(member);
        } else if (key == "window_minutes") {
            window.windowMinutes = rolloutIntegerOf(member);
        } else if (key == "resets_at") {
            // The slot number fixes the preference, whatever order the line has: with both resetAt
            // and resets_at present, slot 0 is looked at first.
            window.resets[0] = resetOf(member);
        } else if (key == "resetsAt") {
            window.resets[1] = resetOf(member);
        } else if (key == "reset_at") {
            window.resets[2] = resetOf(member);
        } else if (key == "resetAt") {
            window.resets[3] = resetOf(member);
        } else if (key == "reset_after_seconds") {
            // Only a whole number counts: a fraction here is not the form the tool writes.
            json_type type;
            // 30 is kept; 30.0 and 30.5 are both refused by get_int64 and leave nullopt.
            int64_t integer = 0;
            window.resetAfterSecondsInteger = !member.type().get(type) &&
                                                      type == json_type::number &&
                                                      !member.get_int64().get(integer)
                                                  ? std::optional<qint64>(integer)
                                                  : std::nullopt;
        } else if (key == "resetAfterSeconds") {
            window.resetAfterSeconds = rolloutNumberOf(member);
        }
    }
    return true;
}

// A window that is null or not an object is taken as no window and the line stays valid; an empty
// object gives a window whose fields are all unset.
bool decodeOptionalWindow(value member, std::optional<RolloutWindow>& out)
{
    object windowObject;
    if (member.get_object().get(windowObject)) {
        out.reset();
        return true;
    }
    out.emplace();
    return decodeWindow(windowObject, *out);
}

bool decodeRateLimits(object limits, RolloutLine& line)
{
    line.hasRateLimits = true;
    for (auto field : limits) {
        std::string_view key;
        value member;
        if (field.unescaped_key().get(key) || field.value().get(member)) {
            return false;
        }
        if (key == "primary") {
            if (!decodeOptionalWindow(member, line.primary)) {
                return false;
            }
        } else if (key == "secondary") {
            if (!decodeOptionalWindow(member, line.secondary)) {
                return false;
            }
        } else if (key == "limit_id") {
            line.limitId = rolloutTextOf(member);
        } else if (key == "limit_name") {
            line.limitName = rolloutTextOf(member);
        } else if (key == "plan_type") {
            line.planType = rolloutTextOf(member);
        }
    }
    return true;
}

// Totals with a counter that is not a whole number of 0 or more, or with no counter at all, are
// left out: read as 0 they would look like a counter restart and drop the day's usage.
bool decodeTotals(object totals, RolloutLine& line)
{
    // The order matches the slots of RolloutLine::totals, which the parser reads by index:
    // output_tokens is slot 2.
    static constexpr std::array<std::string_view, 5> kCounters = {
        "input_tokens", "cached_input_tokens", "output_tokens", "reasoning_output_tokens",
        "cache_write_input_tokens"};
    // decode() clears hasTotals but leaves this array, so counters of an earlier line must go
    // here; a counter the object lacks then counts as 0.
    line.totals = {};
    bool anyCounter = false;
    bool malformed = false;
    for (auto field : totals) {
        std::string_view key;
        value member;
        if (field.unescaped_key().get(key) || field.value().get(member)) {
            return false;
        }
        const auto slot = std::find(kCounters.begin(), kCounters.end(), key);
        if (slot == kCounters.end()) {
            continue;
        }
        anyCounter = true;
        const std::optional<qint64> counter = rolloutCounterOf(member);
        // One bad counter spoils the set, even if later ones are fine. Input 100 with output -1
        // leaves hasTotals false; input 100 alone leaves it true with the other four at 0.
        malformed = malformed || !counter;
        line.totals[static_cast<std::size_t>(slot - kCounters.begin())] = counter.value_or(0);
    }
    line.hasTotals = anyCounter && !malformed;
    return true;
}

bool decodeInfo(object info, RolloutLine& line)
{
    for (auto field : info) {
        std::string_view key;
        value member;
        if (field.unescaped_key().get(key) || field.value().get(member)) {
            return false;
        }
        object inner;
        if (key == "total_token_usage") {
            // The first test skips a value that is not an object, the second fails the line when
            // the object inside cannot be read. The nested objects in decodePayload follow the
            // same pattern.
            if (!member.get_object().get(inner) && !decodeTotals(inner, line)) {
                return false;
            }
        } else if (key == "last_token_usage") {
            // Cleared first, so that a second last_token_usage without input_tokens does not keep
            // the value of the first.
            line.lastInput.reset();
            if (!member.get_object().get(inner)) {
                for (auto usage : inner) {
                    std::string_view usageKey;
                    value usageValue;
                    if (usage.unescaped_key().get(usageKey) || usage.value().get(usageValue)) {
                        return false;
                    }
                    if (usageKey == "input_tokens") {
                        line.lastInput = rolloutIntegerOf(usageValue);
                    }
                }
            }
        }
    }
    return true;
}

bool decodeThreadSettings(object settings, RolloutLine& line)
{
    for (auto field : settings) {
        std::string_view key;
        value member;
        if (field.unescaped_key().get(key) || field.value().get(member)) {
            return false;
        }
        if (key == "service_tier") {
            // Tells a tier given as null, which the parser turns into the standard one, from
            // settings that do not mention a tier.
            line.hasThreadSettingsTier = true;
            line.threadSettingsTier = rolloutTextOf(member);
        }
    }
    return true;
}

// Gathers the texts of a message, all or nothing: one item that is not an object makes the list
// unusable for a prompt.
bool decodeContent(value content, RolloutLine& line)
{
    simdjson::ondemand::array items;
    if (content.get_array().get(items)) {
        return true; // not a list: no prompt here
    }
    line.contentIsObjectList = true;
    for (auto item : items) {
        value itemValue;
        object itemObject;
        if (item.get(itemValue)) {
            return false;
        }
        if (itemValue.get_object().get(itemObject)) {
            line.contentIsObjectList = false;
            continue;
        }
        bool isInputText = false;
        // Both members are held until the item ends, because the text may come before the type.
        std::optional<std::string_view> text;
        for (auto field : itemObject) {
            std::string_view key;
            value member;
            if (field.unescaped_key().get(key) || field.value().get(member)) {
                return false;
            }
            if (key == "type") {
                isInputText =
                    rolloutTextOf(member) == std::optional<std::string_view>("input_text");
            } else if (key == "text") {
                text = rolloutTextOf(member);
            }
        }
        if (isInputText && text) {
            line.inputTexts.push_back(*text);
        }
    }
    if (!line.contentIsObjectList) {
        // Drops texts taken from items ahead of the one that was not an object.
        line.inputTexts.clear();
    }
    return true;
}

// Reads the members without regard to the line's type, because the payload may stand before the
// type in the line; sorting out which ones matter is left to the parser.
bool decodePayload(object payload, bool wantsContent, RolloutLine& line)
{
    line.hasPayload = true;
    for (auto field : payload) {
        std::string_view key;
        value member;
        if (field.unescaped_key().get(key) || field.value().get(member)) {
            return false;
        }
        object inner;
        if (key == "type") {
            line.payloadType = rolloutTextOf(member);
        } else if (key == "info") {
            if (!member.get_object().get(inner) && !decodeInfo(inner, line)) {
                return false;
            }
        } else if (key == "rate_limits") {
            if (!member.get_object().get(inner) && !decodeRateLimits(inner, line)) {
                return false;
            }
        } else if (key == "model") {
            line.model = rolloutTextOf(member);
        } else if (key == "service_tier") {
            line.serviceTier = rolloutTextOf(member);
        } else if (key == "role") {
            line.role = rolloutTextOf(member);
        } else if (key == "message") {
            line.message = rolloutTextOf(member);
        } else if (key == "id") {
            line.id = rolloutTextOf(member);
        } else if (key == "cwd") {
            line.cwd = rolloutTextOf(member);
        } else if (key == "thread_settings") {
            if (!member.get_object().get(inner) && !decodeThreadSettings(inner, line)) {
                return false;
            }
        } else if (key == "content" && wantsContent) {
            // With wantsContent false the list is passed over, which spares the work on long
            // messages once a prompt is known.
            if (!decodeContent(member, line)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

struct RolloutLineDecoder::Parser {
    platform::JsonLineParser lines;
};

RolloutLineDecoder::RolloutLineDecoder()
    : m_parser(std::make_unique<Parser>())
{
}

// Defined here because unique_ptr needs the complete Parser type to delete it.
RolloutLineDecoder::~RolloutLineDecoder() = default;

// Fills `out` as it goes, so after a false return it may hold part of a line and must be ignored.
bool RolloutLineDecoder::decode(std::string_view text, std::size_t capacity, bool wantsContent,
                                RolloutLine& out)
{
    // The parser reuses one record for many lines, and the decoders write just the members they
    // meet, so a value not cleared here would leak in from the line before. A new field of
    // RolloutLine needs its reset here too, unless a flag guards it as hasTotals guards totals.
    out.type = RolloutLine::Type::Absent;
    out.timestamp.reset();
    out.hasPayload = false;
    out.payloadType.reset();
    out.role.reset();
    out.model.reset();
    out.id.reset();
    out.cwd.reset();
    out.message.reset();
    out.serviceTier.reset();
    out.hasThreadSettingsTier = false;
    out.threadSettingsTier.reset();
    out.contentIsObjectList = false;
    out.inputTexts.clear(); // keeps its storage
    out.hasTotals = false;
    out.lastInput.reset();
    out.hasRateLimits = false;
    out.primary.reset();
    out.secondary.reset();
    out.limitId.reset();
    out.limitName.reset();
    out.planType.reset();

    simdjson::ondemand::document document;
    if (m_parser->lines.iterate(text, capacity, document)) {
        return false;
    }
    object line;
    if (document.get_object().get(line)) {
        return false;
    }
    for (auto field : line) {
        std::string_view key;
        value member;
        if (field.unescaped_key().get(key) || field.value().get(member)) {
            return false;
        }
        if (key == "type") {
            out.type = rolloutTypeOf(member);
        } else if (key == "timestamp") {
            const std::optional<std::string_view> stamp = rolloutTextOf(member);
            // A stamp that does not read as a time is dropped without failing the line; the parser
            // then uses its fallback date.
            out.timestamp = stamp ? parseRolloutTimestamp(*stamp) : std::nullopt;
        } else if (key == "payload") {
            object payload;
            if (!member.get_object().get(payload) && !decodePayload(payload, wantsContent, out)) {
                return false;
            }
        }
    }
    // Trailing bytes after the object make the line something other than one JSON object.
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// Goes through a QString copy just for texts the log reader's form does not take. A time the first
// form reads but that lies outside the calendar years is not tried again.
std::optional<base::Instant> parseRolloutTimestamp(std::string_view text)
{
    if (std::optional<base::Instant> instant = platform::parseLogTimestamp(text)) {
        return platform::withinCalendarYears(instant);
    }
    return platform::withinCalendarYears(base::Instant::fromIso8601(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
}

} // namespace quillmere::providers::codex
