#include "base/CompactJsonReader.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::base::json {
namespace {

struct CompactNumberCase {
    const char* name;
    const char* text;
    std::optional<double> number; // nullopt: refused
};

const CompactNumberCase kCompactNumberCases[] = {
    {"Integer", "818550000", 818550000.0},
    {"SecondsWithMilliseconds", "818595868.934", 818595868.934},
    // Seventeen digits pass 2^53: read the long way.
    {"SeventeenDigits", "0.9521910000000001", 0.9521910000000001},
    {"SmallFraction", "0.1", 0.1},
    {"Negative", "-2.5", -2.5},
    {"Exponent", "1e2", 100.0},
    {"SignedExponent", "25E-1", 2.5},
    {"NineteenDigitsRefused", "1234567890123456789", std::nullopt},
    {"LeadingZeroRefused", "01", std::nullopt},
    {"BareFractionRefused", ".5", std::nullopt},
    {"EmptyFractionRefused", "1.", std::nullopt},
    {"PlusRefused", "+1", std::nullopt},
    {"EmptyExponentRefused", "1e", std::nullopt},
    {"MinusAloneRefused", "-", std::nullopt},
    {"TrailingSpaceRefused", "1 ", std::nullopt},
    {"NotANumberRefused", "NaN", std::nullopt},
    {"OutOfRangeRefused", "1e400", std::nullopt},
};

class CompactJsonNumberTest : public ::quillmere::testing::TableTest<CompactNumberCase> {};

TABLE_TEST_P(CompactJsonNumberTest, ReadsTheNearestDoubleOrRefusesInPlace)
{
    CompactJsonReader reader(GetParam().text);
    double number = 0.0;
    const bool read = reader.number(number);
    EXPECT_EQ(read, GetParam().number.has_value());
    if (GetParam().number) {
        EXPECT_EQ(number, *GetParam().number);
        EXPECT_TRUE(reader.atEnd());
    } else {
        EXPECT_EQ(reader.position(), GetParam().text);
    }
}

INSTANTIATE_TABLE(Cases, CompactJsonNumberTest, kCompactNumberCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CompactJsonReaderTest, NegativeZeroKeepsItsSign)
{
    CompactJsonReader reader("-0");
    double number = 0.0;
    ASSERT_TRUE(reader.number(number));
    EXPECT_TRUE(std::signbit(number));
}

TEST(CompactJsonReaderTest, AnIntegerIsReadOnlyWithoutFractionOrExponent)
{
    std::int64_t integer = 0;
    CompactJsonReader whole("-123456789012345678");
    ASSERT_TRUE(whole.integer(integer));
    EXPECT_EQ(integer, -123456789012345678);
    for (const char* text : {"4.0", "1e2"}) {
        CompactJsonReader reader(text);
        EXPECT_FALSE(reader.integer(integer)) << text;
        EXPECT_EQ(reader.position(), text) << text;
    }
}

struct CompactStringCase {
    const char* name;
    const char* text;
    std::optional<std::string> string; // nullopt: refused
};

const CompactStringCase kCompactStringCases[] = {
    {"Plain", R"("abc")", "abc"},
    {"Empty", R"("")", ""},
    // Past sixteen bytes the quote is looked for sixteen at a time.
    {"Long", R"("0123456789abcdefghijklmnopqrstu")", "0123456789abcdefghijklmnopqrstu"},
    {"Utf8", "\"caf\xC3\xA9 \xE6\x97\xA5\"", "caf\xC3\xA9 \xE6\x97\xA5"},
    {"Escapes", R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
    {"EscapeAfterSixteenBytes", R"("0123456789abcdef\"")", "0123456789abcdef\""},
    {"CodePoints", R"("\u0041\u00e9\u65E5")", "A\xC3\xA9\xE6\x97\xA5"},
    {"SurrogatePair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
    {"LoneHighSurrogateRefused", R"("\ud83d")", std::nullopt},
    {"LoneLowSurrogateRefused", R"("\ude00")", std::nullopt},
    {"UnknownEscapeRefused", R"("\x41")", std::nullopt},
    {"ShortCodePointRefused", R"("\u00e")", std::nullopt},
    {"ControlCharacterRefused", "\"a\tb\"", std::nullopt},
    {"ControlCharacterAfterSixteenBytesRefused", "\"0123456789abcdef\x01\"", std::nullopt},
    {"UnclosedRefused", R"("abc)", std::nullopt},
    {"NotAStringRefused", "abc", std::nullopt},
};

class CompactJsonStringTest : public ::quillmere::testing::TableTest<CompactStringCase> {};

TABLE_TEST_P(CompactJsonStringTest, ReadsTheUnescapedTextOrRefusesInPlace)
{
    CompactJsonReader reader(GetParam().text);
    std::string_view text;
    const bool read = reader.string(text);
    EXPECT_EQ(read, GetParam().string.has_value());
    if (GetParam().string) {
        EXPECT_EQ(std::string(text), *GetParam().string);
        EXPECT_TRUE(reader.atEnd());
    } else {
        EXPECT_EQ(reader.position(), GetParam().text);
    }
}

INSTANTIATE_TABLE(Cases, CompactJsonStringTest, kCompactStringCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The keys of the object's members and, for the members named "n", their numbers; nullopt when
// the reader refused the text or did not end at its end.
struct CompactWalked {
    std::vector<std::string> keys;
    std::vector<double> numbers;
};

std::optional<CompactWalked> compactWalk(const char* text)
{
    CompactJsonReader reader(text);
    CompactWalked walked;
    const bool read = reader.forEachMember([&](std::string_view key) {
        walked.keys.emplace_back(key);
        double number = 0.0;
        if (key != "n") {
            return true; // passed over by the reader
        }
        return reader.forEachItem([&] {
            const bool ok = reader.number(number);
            walked.numbers.push_back(number);
            return ok;
        });
    });
    if (!read || !reader.atEnd()) {
        return std::nullopt;
    }
    return walked;
}

TEST(CompactJsonReaderTest, WalksMembersAndPassesOverWhatTheCallerLeaves)
{
    const std::optional<CompactWalked> walked =
        compactWalk(R"({"a":{"b":[null,true,false,"x",{}],"c":[]},"n":[1,2.5],"d":-3e1})");
    ASSERT_TRUE(walked);
    EXPECT_EQ(walked->keys, (std::vector<std::string>{"a", "n", "d"}));
    EXPECT_EQ(walked->numbers, (std::vector<double>{1.0, 2.5}));
    const std::optional<CompactWalked> empty = compactWalk("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->keys.empty());
}

TEST(CompactJsonReaderTest, RefusesWhatOurWriterDoesNotWrite)
{
    for (const char* text : {
             R"({ "a":1})",     // white space
             R"({"a":1 })",     // white space
             R"({"\u0061":1})", // an escape in a key
             R"({"n":[1,]})",   // a trailing comma
             R"({"a":1,})",     // a trailing comma
             R"({"a":nul})",    // a cut literal
             R"({"a":nullx})",  // a literal run on
             R"({"a":1}x)",     // text after the object
             R"({"a":[1})",     // an unclosed array
             R"({"a":1)",       // an unclosed object
             R"({"a"1})",       // no colon
         }) {
        EXPECT_FALSE(compactWalk(text)) << text;
    }
}

TEST(CompactJsonReaderTest, RefusesNestingPastItsDepth)
{
    const std::string deep = "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_FALSE(compactWalk(deep.c_str()));
    const std::string shallow = "{\"a\":" + std::string(10, '[') + std::string(10, ']') + "}";
    EXPECT_TRUE(compactWalk(shallow.c_str()));
}

} // namespace
} // namespace quillmere::base::json
