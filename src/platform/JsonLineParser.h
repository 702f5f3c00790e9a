#pragma once

#include <simdjson.h>

#include <cstddef>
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

private:
    simdjson::ondemand::parser m_parser;
    std::string m_repaired; // the repaired line, with simdjson's padding
};

} // namespace quillmere::platform
