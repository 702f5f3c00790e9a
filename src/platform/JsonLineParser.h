#pragma once

#include <simdjson.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A member's key. Keys hold no escapes but in files written by hand: only those are decoded,
// and the rest are read where they stand (the parser has checked their bytes already). The
// closing quote or a backslash is looked for eight bytes at a time. REQUIRES: the document's
// padding follows its last key. False for an escape the parser refuses. Always inlined: every
// member of a line passes here, and a call (through the library's symbol table) cost as much
// as the search.
[[gnu::always_inline]] inline bool memberKey(simdjson::ondemand::field& member,
                                             std::string_view& key)
{
    static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto zeroBytes = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    const char* const raw = member.key().raw();
    for (std::size_t at = 0;; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, raw + at, sizeof word);
        // The lowest flagged byte is exact; flags above a true one may be false.
        const std::uint64_t found =
            zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\'));
        if (found != 0) {
            const std::size_t end = at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
            if (raw[end] == '\\') {
                return !member.unescaped_key().get(key);
            }
            key = std::string_view(raw, end);
            return true;
        }
    }
}

} // namespace quillmere::platform
