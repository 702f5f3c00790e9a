#pragma once

#include <simdjson.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::platform {

// simdjson's on-demand parser for the lines readLogLines hands over. A line holding invalid
// UTF-8 is read again with each invalid sequence replaced by U+FFFD, so one bad byte in a
// message does not cost the line its counts. This header brings simdjson in: include it only
// in the .cpp files that read lines with it. Not thread-safe: one per worker.
class JsonLineParser {
public:
    // REQUIRES: `capacity` - line.size() readable bytes follow the line (kLogLinePadding).
    // The document reads from the line, or from the repaired copy, until the next call.
    simdjson::error_code iterate(std::string_view line, std::size_t capacity,
                                 simdjson::ondemand::document& document);

    // The text of a string in the document last read, for a reader that kept only where the
    // string starts (`raw`, just after its opening quote) and decodes it later, if at all.
    // Written to `out`, which needs room for the raw string and SIMDJSON_PADDING bytes.
    // std::nullopt for an escape the parser refuses (a lone surrogate, say), as get_string().
    std::optional<std::string_view> unescape(const char* raw, char* out) const;

private:
    simdjson::ondemand::parser m_parser;
    std::string m_repaired; // the repaired line, with simdjson's padding
};

} // namespace quillmere::platform
