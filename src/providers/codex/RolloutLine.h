#pragma once

#include "base/Instant.h"

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmere::providers::codex {

// A rate-limit window object of a rollout line as it stands, before any rule is applied.
struct RolloutWindow {
    // One reset member's value.
    struct Reset {
        enum class Kind { Absent, Null, Number, Text, Other };
        Kind kind = Kind::Absent;
        double number = 0.0;
        std::string_view text; // Text: the text; Other: the raw JSON
        std::string_view typeName;
    };

    std::optional<double> usedPercent;
    std::optional<qint64> windowMinutes;
    // "resets_at", "resetsAt", "reset_at", "resetAt", in this order of preference.
    std::array<Reset, 4> resets;
    std::optional<qint64> resetAfterSecondsInteger; // "reset_after_seconds"
    std::optional<double> resetAfterSeconds;        // "resetAfterSeconds", any number
};

// The members of one rollout line that the parser reads; everything else is skipped unread.
// Texts point into the decoder's buffers and stay valid until its next decode().
struct RolloutLine {
    enum class Type { Absent, SessionMeta, TurnContext, ResponseItem, EventMsg, Other };

    Type type = Type::Absent;
    std::optional<base::Instant> timestamp; // a "timestamp" text that reads as a time
    bool hasPayload = false;                // "payload" is an object

    // Members of "payload".
    std::optional<std::string_view> payloadType;
    std::optional<std::string_view> role;
    std::optional<std::string_view> model;
    std::optional<std::string_view> id;
    std::optional<std::string_view> cwd;
    std::optional<std::string_view> message;
    std::optional<std::string_view> serviceTier; // "service_tier" when a text
    bool hasThreadSettingsTier = false;          // "thread_settings" holds "service_tier"
    std::optional<std::string_view> threadSettingsTier;
    // "content" when it is a list of objects, read only when the decoder was asked to: the
    // texts of its "input_text" items, in order.
    bool contentIsObjectList = false;
    std::vector<std::string_view> inputTexts;

    // "info"."total_token_usage": input, cached input, output, reasoning output, cache write.
    bool hasTotals = false;
    std::array<qint64, 5> totals{};
    std::optional<qint64> lastInput; // "info"."last_token_usage"."input_tokens"

    bool hasRateLimits = false; // "rate_limits" is an object
    std::optional<RolloutWindow> primary;
    std::optional<RolloutWindow> secondary;
    std::optional<std::string_view> limitId;
    std::optional<std::string_view> limitName;
    std::optional<std::string_view> planType;
};

// Decodes rollout lines with simdjson's on-demand parser. Keeps its buffers between lines.
// Not thread-safe: one per worker.
class RolloutLineDecoder {
public:
    RolloutLineDecoder();
    ~RolloutLineDecoder();
    RolloutLineDecoder(const RolloutLineDecoder&) = delete;
    RolloutLineDecoder& operator=(const RolloutLineDecoder&) = delete;

    // REQUIRES: `capacity` - line.size() readable bytes follow the line (at least simdjson's
    // padding). `wantsContent`: read a message's "content" list (only while the session has no
    // first prompt yet). false when the line is not one well-formed JSON object.
    bool decode(std::string_view line, std::size_t capacity, bool wantsContent, RolloutLine& out);

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
};

// A rollout timestamp: the log reader's fast form, else any ISO 8601 date-time with a zone,
// with or without a fraction; within years 1 to 9999.
std::optional<base::Instant> parseRolloutTimestamp(std::string_view text);

} // namespace quillmere::providers::codex
