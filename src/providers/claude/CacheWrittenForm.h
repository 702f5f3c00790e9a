#pragma once

#include "providers/claude/ParseRecords.h"

#include <string>
#include <string_view>

namespace quillmere::base {
class TextArena;
}
namespace quillmere::base::json {
class CompactJsonReader;
}

namespace quillmere::providers::claude {

// The model name of the reply read last, given again to the next reply that names the same
// model: an entry names one model or a few. Not thread-safe: one per decoder.
class LastModelName {
public:
    ModelName of(std::string_view utf8);

private:
    ModelName m_model;
    std::string m_utf8;
};

// Readers of the parse cache's records in the one form our own writer gives them: members in
// its order, numbers in their plain forms, no null where it leaves a member out. Each expects
// what comes next instead of reading a key and looking it up, and refuses any other form
// (returning false with the cursor anywhere and `out` partly set), which the caller then reads
// again the general way from where it began. What they accept they read as the general way does.
namespace CacheWrittenForm {

// A prompt group's object; its label is kept in `labels`. REQUIRES: `group` is empty.
bool readGroup(base::json::CompactJsonReader& reader,
               insights::ClaudeAutomation::PromptGroup& group, base::TextArena& labels);
// A reply's array. REQUIRES: `reply` is as CountedReply{} makes it.
bool readReply(base::json::CompactJsonReader& reader, CountedReply& reply, LastModelName& models);

} // namespace CacheWrittenForm

} // namespace quillmere::providers::claude
