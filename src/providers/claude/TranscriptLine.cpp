#include "providers/claude/TranscriptLine.h"

#include "platform/JsonLineParser.h"
#include "platform/LogReader.h"

#include <QString>

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmere::providers::claude {
namespace {

using simdjson::ondemand::json_type;
using simdjson::ondemand::object;
using simdjson::ondemand::value;

std::optional<std::string_view> textOf(value field)
{
    std::string_view text;
    if (field.get_string().get(text)) {
        return std::nullopt;
    }
    return text;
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
qint64 counterOf(value field)
{
    json_type type;
    if (field.type().get(type) || type != json_type::number) {
        return 0;
    }
    int64_t integer = 0;
    if (!field.get_int64().get(integer)) {
        return std::max<int64_t>(integer, 0);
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
    for (auto field : creation) {
        std::string_view key;
        if (field.unescaped_key().get(key)) {
            return false;
        }
        if (key == "ephemeral_5m_input_tokens") {
            usage.cacheCreation5mTokens = counterOf(field.value());
        } else if (key == "ephemeral_1h_input_tokens") {
            usage.cacheCreation1hTokens = counterOf(field.value());
        }
    }
    return true;
}

bool decodeUsage(object usageObject, TranscriptLine& line)
{
    ClaudeTokenUsage& usage = line.usage;
    for (auto field : usageObject) {
        std::string_view key;
        if (field.unescaped_key().get(key)) {
            return false;
        }
        if (key == "input_tokens") {
            usage.inputTokens = counterOf(field.value());
        } else if (key == "output_tokens") {
            usage.outputTokens = counterOf(field.value());
        } else if (key == "cache_creation_input_tokens") {
            usage.cacheCreationTokens = counterOf(field.value());
        } else if (key == "cache_read_input_tokens") {
            usage.cacheReadTokens = counterOf(field.value());
        } else if (key == "cache_creation") {
            object creation;
            if (!field.value().get_object().get(creation) &&
                !decodeCacheCreation(creation, usage)) {
                return false;
            }
        } else if (key == "speed") {
            line.speed = textOf(field.value());
        } else if (key == "inference_geo") {
            line.inferenceGeo = textOf(field.value());
        }
    }
    return true;
}

bool decodeToolInput(object input, TranscriptLine::ToolUse& use)
{
    for (auto field : input) {
        std::string_view key;
        if (field.unescaped_key().get(key)) {
            return false;
        }
        if (key == "prompt") {
            use.prompt = textOf(field.value());
        } else if (key == "message") {
            use.message = textOf(field.value());
        } else if (key == "task") {
            use.task = textOf(field.value());
        }
    }
    return true;
}

// One part of a "content" list. false on malformed JSON; `isObject` false for a part that is
// not an object, which makes the list unusable.
bool decodeContentPart(value part, TranscriptLine& line, bool& isObject)
{
    object partObject;
    if (part.get_object().get(partObject)) {
        isObject = false;
        return true;
    }
    std::string_view type;
    std::optional<std::string_view> text;
    TranscriptLine::ToolUse use;
    bool hasInput = false;
    for (auto field : partObject) {
        std::string_view key;
        if (field.unescaped_key().get(key)) {
            return false;
        }
        if (key == "type") {
            type = textOf(field.value()).value_or(std::string_view());
        } else if (key == "text") {
            text = textOf(field.value());
        } else if (key == "name") {
            use.name = textOf(field.value()).value_or(std::string_view());
        } else if (key == "input") {
            object input;
            if (!field.value().get_object().get(input)) {
                hasInput = true;
                if (!decodeToolInput(input, use)) {
                    return false;
                }
            }
        }
    }
    if (type == "text" && text && !line.promptText) {
        line.promptText = text;
    } else if (type == "tool_use" && hasInput) {
        line.toolUses.push_back(use);
    }
    return true;
}

bool decodeContent(value content, TranscriptLine& line)
{
    json_type type;
    if (content.type().get(type)) {
        return false;
    }
    if (type == json_type::string) {
        line.promptText = textOf(content);
        return true;
    }
    simdjson::ondemand::array parts;
    if (type != json_type::array || content.get_array().get(parts)) {
        return true;
    }
    bool allObjects = true;
    for (auto part : parts) {
        value partValue;
        if (part.get(partValue) || !decodeContentPart(partValue, line, allObjects)) {
            return false;
        }
    }
    if (!allObjects) {
        line.promptText.reset();
        line.toolUses.clear();
    }
    return true;
}

bool decodeMessage(object message, TranscriptLine& line)
{
    line.messageIsObject = true;
    for (auto field : message) {
        std::string_view key;
        if (field.unescaped_key().get(key)) {
            return false;
        }
        if (key == "id") {
            line.messageId = idOf(field.value());
        } else if (key == "model") {
            line.model = textOf(field.value());
            if (line.model && line.model->empty()) {
                line.model.reset();
            }
        } else if (key == "usage") {
            object usage;
            if (!field.value().get_object().get(usage)) {
                line.hasUsage = true;
                if (!decodeUsage(usage, line)) {
                    return false;
                }
            }
        } else if (key == "content") {
            if (!decodeContent(field.value(), line)) {
                return false;
            }
        }
    }
    return true;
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
bool decodeField(std::string_view key, value field, TranscriptLine& line)
{
    if (key == "type") {
        line.type = typeOf(field);
    } else if (key == "timestamp") {
        line.timestamp = timestampOf(field);
    } else if (key == "cwd") {
        line.cwd = textOf(field);
    } else if (key == "entrypoint") {
        line.entrypoint = textOf(field);
    } else if (key == "aiTitle") {
        line.aiTitle = textOf(field);
    } else if (key == "requestId") {
        line.requestId = idOf(field);
    } else if (key == "toolUseResult") {
        line.hasToolUseResult = true;
    } else if (key == "isMeta") {
        line.isMeta = isTrue(field);
    } else if (key == "isCompactSummary") {
        line.isCompactSummary = isTrue(field);
    } else if (key == "isVisibleInTranscriptOnly") {
        line.isVisibleInTranscriptOnly = isTrue(field);
    } else if (key == "promptSource") {
        line.promptSourceIsSystem = textOf(field) == std::optional<std::string_view>("system");
    } else if (key == "origin") {
        line.originIsTaskNotification = isTaskNotification(field);
    } else if (key == "message") {
        object message;
        if (!field.get_object().get(message)) {
            return decodeMessage(message, line);
        }
    }
    return true;
}

} // namespace

struct TranscriptLineDecoder::Parser {
    platform::JsonLineParser lines;
};

TranscriptLineDecoder::TranscriptLineDecoder()
    : m_parser(std::make_unique<Parser>())
{
}

TranscriptLineDecoder::~TranscriptLineDecoder() = default;

bool TranscriptLineDecoder::decode(std::string_view text, std::size_t capacity, TranscriptLine& out)
{
    // The tool-use list keeps its storage from line to line.
    std::vector<TranscriptLine::ToolUse> toolUses = std::move(out.toolUses);
    toolUses.clear();
    out = TranscriptLine();
    out.toolUses = std::move(toolUses);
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
        value fieldValue;
        if (field.unescaped_key().get(key) || field.value().get(fieldValue) ||
            !decodeField(key, fieldValue, out)) {
            return false;
        }
    }
    // Trailing bytes after the object make the line something other than one JSON object.
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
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
