#pragma once

#include "base/Instant.h"
#include "providers/claude/ParseRecords.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::base {
class TextArena;
}
namespace quillmere::base::json {
class CompactJsonReader;
}

namespace quillmere::providers::claude {

// Reads the parse cache's records in the one form our own writer gives them: members in its
// order, numbers in their plain forms, no null where it leaves a member out. Each read expects
// what comes next instead of reading a key and looking it up, and refuses any other form
// (returning false with the cursor anywhere and its record partly set), which the caller then
// reads again the general way from where it began. What it accepts it reads as the general way
// does. It remembers what it read last of a few kinds (a day, an instant, model names), which
// the next record nearly always repeats. Not thread-safe: one per decoder.
class CacheWrittenForm {
public:
    // A prompt group's object; its label is kept in `labels`. REQUIRES: `group` is empty.
    bool readGroup(base::json::CompactJsonReader& reader,
                   insights::ClaudeAutomation::PromptGroup& group, base::TextArena& labels);
    // A reply's array. REQUIRES: `reply` is as CountedReply{} makes it.
    bool readReply(base::json::CompactJsonReader& reader, CountedReply& reply);
    // A transcript's descriptive data. REQUIRES: `meta` is empty.
    bool readMeta(base::json::CompactJsonReader& reader, SessionMeta& meta);
    // The model name of `utf8`, which the general way reads too.
    ModelName modelOf(std::string_view utf8);

private:
    // An instant and the text it was read from, for the next read of the same text.
    class InstantMemo {
    public:
        bool read(base::json::CompactJsonReader& reader, base::Instant& out);

    private:
        std::array<char, 24> m_text{}; // longer texts are not remembered
        std::size_t m_size = 0;
        base::Instant m_value;
    };

    template <typename Add>
    bool readDated(base::json::CompactJsonReader& reader, Add add);
    // An instant of a prompt or an activity into `out`, an optional one.
    template <typename Optional>
    bool readTime(base::json::CompactJsonReader& reader, Optional& out);

    InstantMemo m_days;  // the replies and groups of a transcript fall on a few days
    InstantMemo m_times; // a group's last prompt is nearly always its first
    // The names met last, the latest kept in place of the oldest: an entry names one model or a
    // few, and a tree a handful.
    std::vector<std::pair<std::string, ModelName>> m_models;
    std::size_t m_nextModel = 0;
};

} // namespace quillmere::providers::claude
