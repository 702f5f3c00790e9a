/*
 * Feeds single JSON transcript lines to TranscriptLineDecoder and compares the resulting
 * TranscriptLine with expected values. Each parameterised suite pairs a struct of expectations
 * with a table, and its one test body runs once per row; the plain tests cover a reused decoder
 * and the input texts of tools. Every test builds a string, notes its length, appends
 * kLogLinePadding zero bytes and passes decode() both the unpadded view and the padded size. Two
 * outcomes are kept apart: a line that fails to decode, and a line that decodes with a field left
 * as nullopt.
 */
#include "providers/claude/TranscriptLine.h"

#include "platform/LogReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere::providers::claude {
namespace {

// A user line's prompt text is decoded only once the line is known to be a user line, whatever
// the order of its keys; escapes decode as simdjson decodes them, and a text simdjson refuses
// counts as none.
struct PromptTextCase {
    const char* name;
    // Rows are raw string literals, so \n in a row is the two-character JSON escape and not a line
    // feed.
    const char* line;
    // With nullopt the line still decodes but gives no prompt text, which differs from the empty
    // text that EmptyText expects.
    std::optional<std::string_view> expected;
};

const PromptTextCase kPromptTextCases[] = {
    {"PlainText", R"({"type":"user","message":{"content":"fix the parser"}})", "fix the parser"},
    {"MessageBeforeType", R"({"message":{"content":"fix it"},"type":"user"})", "fix it"},
    {"NewlineAndQuote", R"({"type":"user","message":{"content":"a\nb \"c\" \\ d\t/"}})",
     "a\nb \"c\" \\ d\t/"},
    {"SurrogatePair", R"({"type":"user","message":{"content":"ok \uD83D\uDE00 \u00e9"}})",
     "ok \xF0\x9F\x98\x80 \xC3\xA9"},
    {"EscapedSlash", R"({"type":"user","message":{"content":"a\/b"}})", "a/b"},
    {"LoneHighSurrogate", R"({"type":"user","message":{"content":"cut \uD83D here"}})",
     std::nullopt},
    {"LoneLowSurrogate", R"({"type":"user","message":{"content":"cut \uDE00 here"}})",
     std::nullopt},
    {"UnknownEscape", R"({"type":"user","message":{"content":"a\qb"}})", std::nullopt},
    {"EmptyText", R"({"type":"user","message":{"content":""}})", ""},
    {"FirstTextPart",
     R"({"type":"user","message":{"content":[{"type":"image"},{"type":"text","text":"one"},)"
     R"({"type":"text","text":"two"}]}})",
     "one"},
    {"TextKeyBeforeType",
     R"({"type":"user","message":{"content":[{"text":"first\nline","type":"text"}]}})",
     "first\nline"},
    {"RefusedPartSkipped",
     R"({"type":"user","message":{"content":[{"type":"text","text":"\uDE00"},)"
     R"({"type":"text","text":"next \u0041"}]}})",
     "next A"},
    {"TextThatIsNoString",
     R"({"type":"user","message":{"content":[{"type":"text","text":7},)"
     R"({"type":"text","text":"later"}]}})",
     "later"},
    {"PartNotAnObject",
     R"({"type":"user","message":{"content":[{"type":"text","text":"kept?"},"loose"]}})",
     std::nullopt},
    {"LaterContentTextWins",
     R"({"type":"user","message":{"content":[{"type":"text","text":"list"}],"content":"text"}})",
     "text"},
    {"LaterContentListKeepsEarlierText",
     R"({"type":"user","message":{"content":"text","content":[{"type":"text","text":"list"}]}})",
     "text"},
    {"ContentNeitherTextNorList", R"({"type":"user","message":{"content":{"text":"x"}}})",
     std::nullopt},
    {"EscapedKeys", R"({"t\u0079pe":"user","message":{"cont\u0065nt":"escaped keys"}})",
     "escaped keys"},
    {"AssistantTextUnread",
     R"({"type":"assistant","message":{"content":[{"type":"text","text":"reply \n text"}]}})",
     std::nullopt},
    {"TypeOtherThanUser", R"({"type":"summary","message":{"content":"not a prompt"}})",
     std::nullopt},
};

class TranscriptLinePromptTest : public ::testing::TestWithParam<PromptTextCase> {};

TEST_P(TranscriptLinePromptTest, DecodesThePromptTextOfUserLinesOnly)
{
    const PromptTextCase& c = GetParam();
    std::string line(c.line);
    // The length is taken before padding: the JSON ends here, and the zero bytes after it are only
    // room for the parser to read into.
    const std::size_t size = line.size();
    line.append(platform::kLogLinePadding, '\0');
    TranscriptLineDecoder decoder;
    TranscriptLine out;
    // Rows that expect nullopt must decode too, because a refused prompt text does not spoil the
    // line.
    ASSERT_TRUE(decoder.decode(std::string_view(line.data(), size), line.size(), out));
    EXPECT_EQ(out.promptText, c.expected);
}

// The row's name becomes part of the test's name, so it has to be unique in its table and use only
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Cases, TranscriptLinePromptTest, ::testing::ValuesIn(kPromptTextCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Keys are read as the parser decodes them: an escape it refuses, in a key as in a value, makes
// the line unreadable, and an escaped quote does not end a key.
struct KeyCase {
    const char* name;
    const char* line;
    // False when the parser refuses the whole line; type is compared only when this is true.
    bool decodes;
    TranscriptLine::Type type;
};

// The key "type\\" decodes to type followed by one backslash, so its value is passed over and the
// later ai-title counts. Likewise a\"type is one key with a quote inside it. LoneSurrogateInKey
// shows that a refused key fails the line even though a readable type follows.
const KeyCase kKeyCases[] = {
    {"Plain", R"({"type":"user"})", true, TranscriptLine::Type::User},
    {"EscapedQuoteInKey", R"({"a\"type":"x","type":"assistant"})", true,
     TranscriptLine::Type::Assistant},
    {"EscapedBackslashEndsKey", R"({"type\\":"user","type":"ai-title"})", true,
     TranscriptLine::Type::AiTitle},
    {"UnicodeEscapeInKey", R"({"\u0074ype":"user"})", true, TranscriptLine::Type::User},
    {"UnknownEscapeInKey", R"({"ty\qpe":"user"})", false, TranscriptLine::Type::Absent},
    {"LoneSurrogateInKey", R"({"\uD800":1,"type":"user"})", false, TranscriptLine::Type::Absent},
    {"UnclosedKey", R"({"type)", false, TranscriptLine::Type::Absent},
    {"KeyWithoutValue", R"({"type"})", false, TranscriptLine::Type::Absent},
};

class TranscriptLineKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TranscriptLineKeyTest, ReadsKeysAsTheParserDecodesThem)
{
    const KeyCase& c = GetParam();
    std::string line(c.line);
    const std::size_t size = line.size();
    line.append(platform::kLogLinePadding, '\0');
    TranscriptLineDecoder decoder;
    TranscriptLine out;
    // Success is itself under test here, so it is compared with the row instead of being required.
    ASSERT_EQ(decoder.decode(std::string_view(line.data(), size), line.size(), out), c.decodes);
    if (c.decodes) {
        EXPECT_EQ(out.type, c.type);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TranscriptLineKeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Short texts are read where they stand unless they hold an escape: escaped or not, spaced out or
// not, each reads as the parser decodes it, a text it refuses or a value of another type as none.
struct ShortTextCase {
    const char* name;
    const char* line;
    // An empty type text gives Other, while the number 7 gives Absent.
    TranscriptLine::Type type;
    std::optional<std::string_view> cwd;
    // An empty model or message id reads as nullopt, whereas an empty cwd stays an empty text; the
    // EmptyTexts row pins this difference.
    std::optional<std::string_view> model;
    std::optional<std::string_view> messageId;
};

const ShortTextCase kShortTextCases[] = {
    {"Plain", R"({"type":"assistant","cwd":"/w","message":{"id":"m1","model":"opus"}})",
     TranscriptLine::Type::Assistant, "/w", "opus", "m1"},
    {"Escaped",
     R"({"type":"assist\u0061nt","cwd":"\/w\\x","message":{"id":"m\u0031","model":"op\"us"}})",
     TranscriptLine::Type::Assistant, "/w\\x", "op\"us", "m1"},
    {"SpacedOut",
     "{ \"type\" : \"assistant\" ,\n\t\"cwd\" : \"/w\"\r\n, \"message\" : { \"id\" : \"m1\" , "
     "\"model\" : \"opus\" } }",
     TranscriptLine::Type::Assistant, "/w", "opus", "m1"},
    {"NotTexts", R"({"type":7,"cwd":["/w"],"message":{"id":{"a":"m1"},"model":null}})",
     TranscriptLine::Type::Absent, std::nullopt, std::nullopt, std::nullopt},
    {"RefusedEscapes",
     R"({"type":"assistant","cwd":"\q","message":{"id":"\uD800","model":"a\uDE00"}})",
     TranscriptLine::Type::Assistant, std::nullopt, std::nullopt, std::nullopt},
    {"EmptyTexts", R"({"type":"","cwd":"","message":{"id":"","model":""}})",
     TranscriptLine::Type::Other, "", std::nullopt, std::nullopt},
    {"NonAscii",
     "{\"type\":\"assistant\",\"cwd\":\"/caf\\u00e9/\xC3\xA9\",\"message\":"
     "{\"model\":\"\xC3\xA9\"}}",
     TranscriptLine::Type::Assistant, "/caf\xC3\xA9/\xC3\xA9", "\xC3\xA9", std::nullopt},
};

class TranscriptLineTextTest : public ::testing::TestWithParam<ShortTextCase> {};

TEST_P(TranscriptLineTextTest, ReadsShortTextsAsTheParserDecodesThem)
{
    const ShortTextCase& c = GetParam();
    std::string line(c.line);
    const std::size_t size = line.size();
    line.append(platform::kLogLinePadding, '\0');
    TranscriptLineDecoder decoder;
    TranscriptLine out;
    ASSERT_TRUE(decoder.decode(std::string_view(line.data(), size), line.size(), out));
    EXPECT_EQ(out.type, c.type);
    EXPECT_EQ(out.cwd, c.cwd);
    EXPECT_EQ(out.model, c.model);
    EXPECT_EQ(out.messageId, c.messageId);
}

INSTANTIATE_TEST_SUITE_P(Cases, TranscriptLineTextTest, ::testing::ValuesIn(kShortTextCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Keys are read several bytes at a time: long keys, keys whose escape or end falls past the
// first bytes, and the same keys escaped, read alike.
struct LongKeyCase {
    const char* name;
    const char* line;
};

const LongKeyCase kLongKeyCases[] = {
    {"Plain", R"({"isCompactSummary":true,"isVisibleInTranscriptOnly":true,"requestId":"r1",)"
              R"("toolUseResult":{},"type":"user"})"},
    {"EscapesPastTheFirstBytes",
     R"({"isCompactSumm\u0061ry":true,"isVisibleInTranscri\u0070tOnly":true,)"
     R"("requestI\u0064":"r1","toolUseResul\u0074":{},"t\u0079pe":"user"})"},
    {"LongKeysNotRead",
     R"({"a_key_of_sixteen":1,"an_escaped\"isCompactSummary":false,"isCompactSummary":true,)"
     R"("isVisibleInTranscriptOnly":true,"requestId":"r1","toolUseResult":{},"type":"user"})"},
};

class TranscriptLineLongKeyTest : public ::testing::TestWithParam<LongKeyCase> {};

TEST_P(TranscriptLineLongKeyTest, ReadsLongAndEscapedKeysAlike)
{
    std::string line(GetParam().line);
    const std::size_t size = line.size();
    line.append(platform::kLogLinePadding, '\0');
    TranscriptLineDecoder decoder;
    TranscriptLine out;
    ASSERT_TRUE(decoder.decode(std::string_view(line.data(), size), line.size(), out));
    EXPECT_EQ(out.type, TranscriptLine::Type::User);
    EXPECT_TRUE(out.isCompactSummary);
    EXPECT_TRUE(out.isVisibleInTranscriptOnly);
    // The value is an empty object in every row, so the presence of the key is enough to set the
    // flag.
    EXPECT_TRUE(out.hasToolUseResult);
    EXPECT_EQ(out.requestId, std::optional<std::string_view>("r1"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TranscriptLineLongKeyTest, ::testing::ValuesIn(kLongKeyCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A decoder keeps its buffers between lines: a long escaped prompt after a short one, and a
// short one after it, each read whole.
TEST(TranscriptLineTest, ReusedDecoderReadsEachPromptWhole)
{
    // Two runs of 5000 and a line feed decode to 10001 bytes, far more than the prompts before and
    // after it need.
    const std::string longText(5000, 'x');
    // Each pair holds the text as written in the JSON, then the text it decodes to. All of them
    // contain an escape, so none would match if its raw bytes were handed back.
    const std::pair<std::string, std::string> prompts[] = {
        {"short\\n", "short\n"},
        {longText + "\\n" + longText, longText + "\n" + longText},
        {"again \\u00e9", "again \xC3\xA9"},
    };
    // Decoder and result both live outside the loop, so anything left over from one line would
    // show in the next.
    TranscriptLineDecoder decoder;
    TranscriptLine out;
    for (const auto& [raw, expected] : prompts) {
        std::string line = R"({"type":"user","message":{"content":")" + raw + R"("}})";
        const std::size_t size = line.size();
        line.append(platform::kLogLinePadding, '\0');
        ASSERT_TRUE(decoder.decode(std::string_view(line.data(), size), line.size(), out));
        // Compared before the next decode, which may reuse the memory behind the view.
        EXPECT_EQ(out.promptText, std::optional<std::string_view>(expected));
    }
}

// The input texts of a tool that hands its prompts on are decoded, each in a buffer of its own,
// escapes and all; a sub-agent's are left unset, never decoded.
TEST(TranscriptLineTest, DecodesTheInputTextsOfToolsThatHandThemOn)
{
    // The bad \q sits in one input text of the first tool, and the third gives task a number; each
    // costs that one text and leaves its neighbours readable.
    std::string line =
        R"({"type":"assistant","message":{"content":[)"
        R"({"type":"tool_use","name":"send","input":{"prompt":"one\nline","message":"plain",)"
        R"("task":"bad \q escape"}},)"
        R"({"type":"tool_use","name":"Task","input":{"prompt":"sub-agent \u00e9","task":"t"}},)"
        R"({"type":"tool_use","name":"","input":{"message":"caf\u00e9 \"quoted\"","task":7}}]}})";
    const std::size_t size = line.size();
    line.append(platform::kLogLinePadding, '\0');
    TranscriptLineDecoder decoder;
    TranscriptLine out;
    ASSERT_TRUE(decoder.decode(std::string_view(line.data(), size), line.size(), out));
    // The indexing below relies on this count, so a shortfall has to stop the test.
    ASSERT_EQ(out.toolUses.size(), 3U);
    using Text = std::optional<std::string_view>;
    EXPECT_EQ(out.toolUses[0].name, "send");
    // The views are compared after the whole line was decoded, so texts of later tools must not
    // move or overwrite those of earlier ones.
    EXPECT_EQ(out.toolUses[0].prompt, Text("one\nline"));
    EXPECT_EQ(out.toolUses[0].message, Text("plain"));
    EXPECT_EQ(out.toolUses[0].task, std::nullopt);
    EXPECT_EQ(out.toolUses[1].name, "Task");
    // These texts are well formed, so nullopt comes from the tool's name and not from a refused
    // escape.
    EXPECT_EQ(out.toolUses[1].prompt, std::nullopt);
    EXPECT_EQ(out.toolUses[1].task, std::nullopt);
    // An empty name does not count as a sub-agent, so this tool's message is still decoded.
    EXPECT_EQ(out.toolUses[2].name, "");
    EXPECT_EQ(out.toolUses[2].message, Text("caf\xC3\xA9 \"quoted\""));
    EXPECT_EQ(out.toolUses[2].task, std::nullopt);
}

} // namespace
} // namespace quillmere::providers::claude
