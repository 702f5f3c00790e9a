#include "providers/claude/TranscriptLine.h"

#include "insights/PromptClassification.h"
#include "platform/JsonLineParser.h"
#include "platform/LogReader.h"

#include <QString>

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

namespace quillmere::providers::claude {
namespace {

using simdjson::ondemand::field;
using simdjson::ondemand::json_type;
using simdjson::ondemand::object;
using simdjson::ondemand::value;

// What a line's "content" does to its prompt text, replayed once the line turns out to be a
// user line: the long texts of assistant replies are never decoded.
struct PromptStep {
    enum class Kind {
        Set,       // "content" is a text
        SetIfNone, // a "text" part of a "content" list
        Reset,     // a "content" list holding other than objects
    };
    Kind kind;
    std::string_view raw; // the text's bytes between its quotes, escapes and all
};
using PromptSteps = std::vector<PromptStep>;

// A string value's bytes between its quotes, escapes and all; std::nullopt for another type.
// Reads the value without consuming it.
std::optional<std::string_view> rawTextOf(value field)
{
    std::string_view token = field.raw_json_token();
    // The token runs up to the next one: the spaces after its closing quote come with it.
    while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' ||
                              token.back() == '\t')) {
        token.remove_suffix(1);
    }
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') {
        return std::nullopt;
    }
    return token.substr(1, token.size() - 2);
}

[[gnu::always_inline]] inline std::optional<std::string_view> textOf(value field)
{
    std::string_view text;
    if (field.get_string().get(text)) {
        return std::nullopt;
    }
    return text;
}

// Whether `key` is `name`, compared inline: a line's keys are many and mostly other ones.
template <std::size_t Size>
inline bool is(std::string_view key, const char (&name)[Size])
{
    return key.size() == Size - 1 && std::memcmp(key.data(), name, Size - 1) == 0;
}

// Calls `handle(key, value)` for each member of `members` until it returns false; false on
// malformed JSON or when `handle` stopped.
template <typename Handle>
bool forEachMember(object members, Handle handle)
{
    for (auto result : members) {
        field member;
        std::string_view key;
        if (std::move(result).get(member) || !platform::memberKey(member, key) ||
            !handle(key, member.value())) {
            return false;
        }
    }
    return true;
}

bool isTrue(value field)
{
    bool flag = false;
    return !field.get_bool().get(flag) && flag;
}

// A text that is empty counts as absent: an empty id would make unrelated replies one.
std::optional<std::string_view> idOf(value field)
{
    std::optional<std::string_view> text = textOf(field);
    return text && !text->empty() ? text : std::nullopt;
}

// An integral JSON number of 0 or more; anything else (a fraction, a text, a negative count,
// out of range) counts as 0.
[[gnu::always_inline]] inline qint64 counterOf(value field)
{
    // Most counts are plain integers: the type is asked only of the rest.
    int64_t integer = 0;
    if (!field.get_int64().get(integer)) {
        return std::max<int64_t>(integer, 0);
    }
    json_type type;
    if (field.type().get(type) || type != json_type::number) {
        return 0;
    }
    double number = 0.0;
    constexpr double kLimit = 9.2e18;
    if (field.get_double().get(number) || std::trunc(number) != number || number < 0.0 ||
        number > kLimit) {
        return 0;
    }
    return static_cast<qint64>(number);
}

std::optional<base::Instant> timestampOf(value field)
{
    json_type type;
    if (field.type().get(type)) {
        return std::nullopt;
    }
    if (type == json_type::number) {
        double milliseconds = 0.0;
        if (field.get_double().get(milliseconds)) {
            return std::nullopt;
        }
        return platform::withinCalendarYears(base::Instant::fromMilliseconds(milliseconds));
    }
    if (type == json_type::string) {
        const std::optional<std::string_view> text = textOf(field);
        return text ? platform::withinCalendarYears(parseTimestampText(*text)) : std::nullopt;
    }
    return std::nullopt;
}

bool decodeCacheCreation(object creation, ClaudeTokenUsage& usage)
{
    return forEachMember(creation, [&usage](std::string_view key, value member) {
        if (is(key, "ephemeral_5m_input_tokens")) {
            usage.cacheCreation5mTokens = counterOf(member);
        } else if (is(key, "ephemeral_1h_input_tokens")) {
            usage.cacheCreation1hTokens = counterOf(member);
        }
        return true;
    });
}

bool decodeUsage(object usageObject, TranscriptLine& line)
{
    ClaudeTokenUsage& usage = line.usage;
    return forEachMember(usageObject, [&line, &usage](std::string_view key, value member) {
        if (is(key, "input_tokens")) {
            usage.inputTokens = counterOf(member);
        } else if (is(key, "output_tokens")) {
            usage.outputTokens = counterOf(member);
        } else if (is(key, "cache_creation_input_tokens")) {
            usage.cacheCreationTokens = counterOf(member);
        } else if (is(key, "cache_read_input_tokens")) {
            usage.cacheReadTokens = counterOf(member);
        } else if (is(key, "cache_creation")) {
            object creation;
            return member.get_object().get(creation) || decodeCacheCreation(creation, usage);
        } else if (is(key, "speed")) {
            line.speed = textOf(member);
        } else if (is(key, "inference_geo")) {
            line.inferenceGeo = textOf(member);
        }
        return true;
    });
}

// The input's texts are kept raw, escapes and all: decodeToolTexts() decodes those that are read.
bool decodeToolInput(object input, TranscriptLine::ToolUse& use)
{
    return forEachMember(input, [&use](std::string_view key, value member) {
        if (is(key, "prompt")) {
            use.prompt = rawTextOf(member);
        } else if (is(key, "message")) {
            use.message = rawTextOf(member);
        } else if (is(key, "task")) {
            use.task = rawTextOf(member);
        }
        return true;
    });
}

// One part of a "content" list. false on malformed JSON; `isObject` false for a part that is
// not an object, which makes the list unusable.
bool decodeContentPart(value part, TranscriptLine& line, PromptSteps& steps, bool& isObject)
{
    object partObject;
    if (part.get_object().get(partObject)) {
        isObject = false;
        return true;
    }
    std::string_view type;
    std::optional<std::string_view> text; // raw
    TranscriptLine::ToolUse use;
    bool hasInput = false;
    const bool decoded = forEachMember(partObject, [&](std::string_view key, value member) {
        if (is(key, "type")) {
            type = textOf(member).value_or(std::string_view());
        } else if (is(key, "text")) {
            text = rawTextOf(member);
        } else if (is(key, "name")) {
            use.name = textOf(member).value_or(std::string_view());
        } else if (is(key, "input")) {
            object input;
            if (!member.get_object().get(input)) {
                hasInput = true;
                return decodeToolInput(input, use);
            }
        }
        return true;
    });
    if (!decoded) {
        return false;
    }
    if (type == "text" && text) {
        steps.push_back({PromptStep::Kind::SetIfNone, *text});
    } else if (type == "tool_use" && hasInput) {
        line.toolUses.push_back(use);
    }
    return true;
}

bool decodeContent(value content, TranscriptLine& line, PromptSteps& steps)
{
    json_type type;
    if (content.type().get(type)) {
        return false;
    }
    if (type == json_type::string) {
        if (const std::optional<std::string_view> raw = rawTextOf(content)) {
            steps.push_back({PromptStep::Kind::Set, *raw});
        }
        return true;
    }
    simdjson::ondemand::array parts;
    if (type != json_type::array || content.get_array().get(parts)) {
        return true;
    }
    bool allObjects = true;
    for (auto part : parts) {
        value partValue;
        if (part.get(partValue) || !decodeContentPart(partValue, line, steps, allObjects)) {
            return false;
        }
    }
    if (!allObjects) {
        steps.push_back({PromptStep::Kind::Reset, {}});
        line.toolUses.clear();
    }
    return true;
}

bool decodeMessage(object message, TranscriptLine& line, PromptSteps& steps)
{
    line.messageIsObject = true;
    return forEachMember(message, [&line, &steps](std::string_view key, value member) {
        if (is(key, "id")) {
            line.messageId = idOf(member);
        } else if (is(key, "model")) {
            line.model = textOf(member);
            if (line.model && line.model->empty()) {
                line.model.reset();
            }
        } else if (is(key, "usage")) {
            object usage;
            if (!member.get_object().get(usage)) {
                line.hasUsage = true;
                return decodeUsage(usage, line);
            }
        } else if (is(key, "content")) {
            return decodeContent(member, line, steps);
        }
        return true;
    });
}

bool isTaskNotification(value origin)
{
    object originObject;
    if (origin.get_object().get(originObject)) {
        return false;
    }
    value kind;
    if (originObject.find_field_unordered("kind").get(kind)) {
        return false;
    }
    return textOf(kind) == std::optional<std::string_view>("task-notification");
}

TranscriptLine::Type typeOf(value field)
{
    const std::optional<std::string_view> type = textOf(field);
    if (!type) {
        return TranscriptLine::Type::Absent;
    }
    if (*type == "user") {
        return TranscriptLine::Type::User;
    }
    if (*type == "assistant") {
        return TranscriptLine::Type::Assistant;
    }
    if (*type == "ai-title") {
        return TranscriptLine::Type::AiTitle;
    }
    return TranscriptLine::Type::Other;
}

// One top-level key; false on malformed JSON.
bool decodeField(std::string_view key, value field, TranscriptLine& line, PromptSteps& steps)
{
    if (is(key, "type")) {
        line.type = typeOf(field);
    } else if (is(key, "timestamp")) {
        line.timestamp = timestampOf(field);
    } else if (is(key, "cwd")) {
        line.cwd = textOf(field);
    } else if (is(key, "entrypoint")) {
        line.entrypoint = textOf(field);
    } else if (is(key, "aiTitle")) {
        line.aiTitle = textOf(field);
    } else if (is(key, "requestId")) {
        line.requestId = idOf(field);
    } else if (is(key, "toolUseResult")) {
        line.hasToolUseResult = true;
    } else if (is(key, "isMeta")) {
        line.isMeta = isTrue(field);
    } else if (is(key, "isCompactSummary")) {
        line.isCompactSummary = isTrue(field);
    } else if (is(key, "isVisibleInTranscriptOnly")) {
        line.isVisibleInTranscriptOnly = isTrue(field);
    } else if (is(key, "promptSource")) {
        line.promptSourceIsSystem = textOf(field) == std::optional<std::string_view>("system");
    } else if (is(key, "origin")) {
        line.originIsTaskNotification = isTaskNotification(field);
    } else if (is(key, "message")) {
        object message;
        if (!field.get_object().get(message)) {
            return decodeMessage(message, line, steps);
        }
    }
    return true;
}

} // namespace

struct TranscriptLineDecoder::Parser {
    platform::JsonLineParser lines;
    PromptSteps steps;     // kept between lines for their storage
    std::string unescaped; // the decoded prompt text, when it holds escapes
    // The decoded tool texts of a line that hold escapes, one each; a deque, so that a text
    // added leaves the others where they stand. Kept between lines for their storage.
    std::deque<std::string> toolTexts;

    // The text of a raw string, decoded into `buffer` when it holds escapes.
    std::optional<std::string_view> textOf(std::string_view raw, std::string& buffer) const
    {
        if (raw.find('\\') == std::string_view::npos) {
            return raw;
        }
        if (buffer.size() < raw.size() + simdjson::SIMDJSON_PADDING) {
            buffer.resize(raw.size() + simdjson::SIMDJSON_PADDING);
        }
        return lines.unescape(raw.data(), buffer.data());
    }

    std::optional<std::string_view> textOf(std::string_view raw) { return textOf(raw, unescaped); }

    // Decodes the raw input texts of the tool calls whose prompts are handed on, and unsets the
    // others': the long prompts of sub-agent calls are never decoded.
    void decodeToolTexts(std::vector<TranscriptLine::ToolUse>& uses)
    {
        std::size_t used = 0;
        for (TranscriptLine::ToolUse& use : uses) {
            const bool read = insights::ClaudeAutomation::handsOnPrompts(
                QUtf8StringView(use.name.data(), static_cast<qsizetype>(use.name.size())));
            for (std::optional<std::string_view>* text : {&use.prompt, &use.message, &use.task}) {
                if (!*text || !read) {
                    text->reset();
                    continue;
                }
                if (used == toolTexts.size()) {
                    toolTexts.emplace_back();
                }
                *text = textOf(**text, toolTexts[used++]);
            }
        }
    }

    // The prompt text the steps leave: a "content" text, else the first "text" part that
    // decodes, unless a list held something other than objects.
    std::optional<std::string_view> promptText()
    {
        std::optional<std::string_view> text;
        for (const PromptStep& step : steps) {
            switch (step.kind) {
            case PromptStep::Kind::Set:
                text = textOf(step.raw);
                break;
            case PromptStep::Kind::SetIfNone:
                if (!text) {
                    text = textOf(step.raw);
                }
                break;
            case PromptStep::Kind::Reset:
                text.reset();
                break;
            }
        }
        return text;
    }
};

TranscriptLineDecoder::TranscriptLineDecoder()
    : m_parser(std::make_unique<Parser>())
{
}

TranscriptLineDecoder::~TranscriptLineDecoder() = default;

void TranscriptLineDecoder::releaseBuffers()
{
    m_parser = std::make_unique<Parser>();
}

bool TranscriptLineDecoder::decode(std::string_view text, std::size_t capacity, TranscriptLine& out)
{
    // The tool-use list keeps its storage from line to line.
    std::vector<TranscriptLine::ToolUse> toolUses = std::move(out.toolUses);
    toolUses.clear();
    out = TranscriptLine();
    out.toolUses = std::move(toolUses);
    m_parser->steps.clear();
    simdjson::ondemand::document document;
    if (m_parser->lines.iterate(text, capacity, document)) {
        return false;
    }
    object line;
    if (document.get_object().get(line) ||
        !forEachMember(line, [&out, this](std::string_view key, value member) {
            return decodeField(key, member, out, m_parser->steps);
        })) {
        return false;
    }
    // Trailing bytes after the object make the line something other than one JSON object.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
        return false;
    }
    if (out.type == TranscriptLine::Type::User) {
        out.promptText = m_parser->promptText();
    }
    m_parser->decodeToolTexts(out.toolUses);
    return true;
}

std::optional<base::Instant> parseTimestampText(std::string_view text)
{
    if (std::optional<base::Instant> instant = platform::parseLogTimestamp(text)) {
        return instant;
    }
    return base::Instant::fromIso8601(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace quillmere::providers::claude
