#include "base/CompactJsonReader.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::base::json {
namespace {

// Reads the one item of the array "[text]" with `read(reader)`: whether it read, and whether
// the cursor was left where it stood when it did not.
struct ItemRead {
    bool read = false;
    bool leftInPlace = false;
    bool atEnd = false;
};

template <typename Read>
ItemRead readItem(const char* text, Read read)
{
    const std::string array = std::string("[") + text + "]";
    CompactJsonReader reader(array);
    ItemRead result;
    result.read = reader.forEachItem([&] {
        const char* const before = reader.position();
        const bool ok = read(reader);
        result.leftInPlace = reader.position() == before;
        return ok;
    });
    result.atEnd = reader.atEnd();
    return result;
}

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
    double number = 0.0;
    const ItemRead item = readItem(
        GetParam().text, [&number](CompactJsonReader& reader) { return reader.number(number); });
    EXPECT_EQ(item.read, GetParam().number.has_value());
    if (GetParam().number) {
        EXPECT_EQ(number, *GetParam().number);
        EXPECT_TRUE(item.atEnd);
    } else {
        EXPECT_TRUE(item.leftInPlace);
    }
}

INSTANTIATE_TABLE(Cases, CompactJsonNumberTest, kCompactNumberCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CompactJsonReaderTest, NegativeZeroKeepsItsSign)
{
    double number = 0.0;
    ASSERT_TRUE(readItem("-0", [&number](CompactJsonReader& reader) {
                    return reader.number(number);
                }).read);
    EXPECT_TRUE(std::signbit(number));
}

TEST(CompactJsonReaderTest, AnIntegerIsReadOnlyWithoutFractionOrExponent)
{
    std::int64_t integer = 0;
    const auto readInteger = [&integer](CompactJsonReader& reader) {
        return reader.integer(integer);
    };
    ASSERT_TRUE(readItem("-123456789012345678", readInteger).read);
    EXPECT_EQ(integer, -123456789012345678);
    for (const char* text : {"4.0", "1e2"}) {
        const ItemRead item = readItem(text, readInteger);
        EXPECT_FALSE(item.read) << text;
        EXPECT_TRUE(item.leftInPlace) << text;
    }
}

struct CompactIntegerCase {
    const char* text;
    std::int64_t integer;
};

// Runs of every length up to two words and a bit, each ended by the closing bracket or by a
// byte of the digits' high half that is no digit.
const CompactIntegerCase kCompactIntegerCases[] = {
    {"7", 7},
    {"12", 12},
    {"908", 908},
    {"4321", 4321},
    {"50607", 50607},
    {"123456", 123456},
    {"9876543", 9876543},
    {"10000001", 10000001},
    {"987654321", 987654321},
    {"1234567890", 1234567890},
    {"20000000002", 20000000002},
    {"345678901234", 345678901234},
    {"4000000000005", 4000000000005},
    {"56789012345678", 56789012345678},
    {"600000000000007", 600000000000007},
    {"7777777777777777", 7777777777777777},
    {"80000000000000009", 80000000000000009},
    {"999999999999999999", 999999999999999999},
    {"1000000000000000000", 1000000000000000000},
    {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
    {"-9223372036854775807", -std::numeric_limits<std::int64_t>::max()},
    {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    {"-5764607523034234881", -5764607523034234881},
};

// The first item of the array "[text]", read with `read(reader, item)` as every other item is,
// or nullopt when any is refused.
template <typename T, typename Read>
std::optional<T> firstItem(const std::string& text, Read read)
{
    const std::string array = "[" + text + "]";
    CompactJsonReader reader(array);
    std::optional<T> first;
    const bool readAll = reader.forEachItem([&] {
        T item{};
        if (!read(reader, item)) {
            return false;
        }
        first = first.value_or(item);
        return true;
    });
    return readAll && reader.atEnd() ? first : std::nullopt;
}

bool readInteger(CompactJsonReader& reader, std::int64_t& out)
{
    return reader.integer(out);
}

bool readNumber(CompactJsonReader& reader, double& out)
{
    return reader.number(out);
}

TEST(CompactJsonReaderTest, IntegersOfEveryLengthReadExactly)
{
    for (const CompactIntegerCase& c : kCompactIntegerCases) {
        EXPECT_EQ(firstItem<std::int64_t>(c.text, readInteger), c.integer) << c.text;
        // In a longer text, so that whole words of it are read; and ended by a colon.
        const std::string inner = std::string(c.text) + ",0,0,0,0,0,0,0,0";
        EXPECT_EQ(firstItem<std::int64_t>(inner, readInteger), c.integer) << inner;
        const std::string colon = std::string(c.text) + ":0000000000000000";
        EXPECT_EQ(firstItem<std::int64_t>(colon, readInteger), std::nullopt) << colon;
    }
}

// Past 64 bits the reader refuses and leaves the number to a full parser.
TEST(CompactJsonReaderTest, IntegersPast64BitsAreRefused)
{
    for (const char* text :
         {"9223372036854775808", "-9223372036854775809", "18446744073709551615",
          "9999999999999999999", "99999999999999999999", "10000000000000000000"}) {
        EXPECT_EQ(firstItem<std::int64_t>(text, readInteger), std::nullopt) << text;
    }
}

TEST(CompactJsonReaderTest, FractionsOfEveryLengthReadAsTheNearestDouble)
{
    const std::pair<const char*, double> cases[] = {
        {"0.5", 0.5},
        {"3.25", 3.25},
        {"818595868.934", 818595868.934},
        {"12345678.87654321", 12345678.87654321},
        {"0.0123456789", 0.0123456789},
        {"1.000000000000001", 1.000000000000001},
    };
    for (const auto& [text, expected] : cases) {
        const std::string inner = std::string(text) + ",0,0,0,0,0,0,0,0";
        EXPECT_EQ(firstItem<double>(inner, readNumber), expected) << text;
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
    {"UnclosedAfterSixteenBytesRefused", R"("0123456789abcdefghij)", std::nullopt},
    {"NotAStringRefused", "abc", std::nullopt},
};

class CompactJsonStringTest : public ::quillmere::testing::TableTest<CompactStringCase> {};

TABLE_TEST_P(CompactJsonStringTest, ReadsTheUnescapedTextOrRefusesInPlace)
{
    std::string text; // copied: the view ends with the reader's text
    const ItemRead item = readItem(GetParam().text, [&text](CompactJsonReader& reader) {
        std::string_view read;
        const bool ok = reader.string(read);
        text = read;
        return ok;
    });
    EXPECT_EQ(item.read, GetParam().string.has_value());
    if (GetParam().string) {
        EXPECT_EQ(text, *GetParam().string);
        EXPECT_TRUE(item.atEnd);
    } else {
        EXPECT_TRUE(item.leftInPlace);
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

TEST(CompactJsonReaderTest, RefusesTextThatIsNoObjectOrArrayWhole)
{
    for (const char* text : {"1", "\"a\"", "null", "{}1", "{} ", ""}) {
        CompactJsonReader reader(text);
        double number = 0.0;
        std::string_view string;
        EXPECT_FALSE(reader.number(number)) << text;
        EXPECT_FALSE(reader.string(string)) << text;
        EXPECT_FALSE(reader.null()) << text;
        EXPECT_FALSE(reader.forEachMember([](std::string_view) { return true; })) << text;
    }
}

TEST(CompactJsonReaderTest, APlainStringIsReadWhereItStandsAndOneWithAnEscapeIsLeft)
{
    const std::string text = R"(["Größe ✓","a\"b"])";
    CompactJsonReader reader(text);
    ASSERT_TRUE(reader.next('['));
    std::string_view read;
    ASSERT_TRUE(reader.plainString(read));
    EXPECT_EQ(read, "Größe ✓");
    EXPECT_EQ(read.data(), text.data() + 2);
    ASSERT_TRUE(reader.next(','));
    const char* const before = reader.position();
    EXPECT_FALSE(reader.plainString(read));
    EXPECT_EQ(reader.position(), before);
    ASSERT_TRUE(reader.string(read));
    EXPECT_EQ(read, "a\"b");
}

// Text followed by a NUL, as a stream holds it: a value is read up to its end, whatever comes
// after it, and one the text cuts short is refused.
TEST(CompactJsonReaderTest, ReadsAValueAtTheStartOfNulEndedText)
{
    const std::string text = R"({"n":[12,3.5]},"next":{)";
    const std::string nulEnded = text + '\0';
    CompactJsonReader reader(std::string_view(nulEnded.data(), text.size()),
                             CompactJsonReader::NulEnded{});
    ASSERT_TRUE(reader.skip());
    EXPECT_EQ(reader.position() - nulEnded.data(), 14);
    for (const std::string cut : {R"({"n":[12)", R"({"n":[12,3.)", R"({"n":[12,3.5)", R"({"n":[1)",
                                  R"({"n":[12,-)", R"({"n":[1e)", R"({"n":"ab)", R"({"n":nul)"}) {
        const std::string padded = cut + '\0' + "5]}";
        CompactJsonReader cutReader(std::string_view(padded.data(), cut.size()),
                                    CompactJsonReader::NulEnded{});
        EXPECT_FALSE(cutReader.skip()) << cut;
    }
}

// A run of digits ends at the first byte that is no digit, whatever the bytes after it: bytes
// just below '0' and at the top of the byte range included, in a word read whole and at the end.
TEST(CompactJsonReaderTest, DigitRunsEndAtTheFirstByteThatIsNoDigit)
{
    for (const char stop : {'/', ':', '\xFA', '\xFF', ' ', 'x'}) {
        for (const std::string digits : {"1", "12", "1234567", "12345678", "123456789"}) {
            for (const char* after : {"", "0000000000000000"}) {
                const std::string text = digits + stop + after;
                std::int64_t integer = 0;
                double number = 0.0;
                const ItemRead asInteger = readItem(text.c_str(), [&](CompactJsonReader& reader) {
                    return reader.integer(integer);
                });
                EXPECT_FALSE(asInteger.read) << text;
                EXPECT_TRUE(asInteger.leftInPlace) << text;
                const ItemRead asNumber = readItem(
                    text.c_str(), [&](CompactJsonReader& reader) { return reader.number(number); });
                EXPECT_FALSE(asNumber.read) << text;
                EXPECT_TRUE(asNumber.leftInPlace) << text;
            }
        }
    }
}

// A reader that knows what its writer puts next expects it, and is put back where it began
// when the text holds something else.
TEST(CompactJsonReaderTest, ExpectsKeysPunctuationAndStringsOfAKnownSize)
{
    const std::string text = R"({"cost":[1],"costs":2,"ab":"0123"})";
    CompactJsonReader reader(text);
    const char* const start = reader.position();
    EXPECT_FALSE(reader.key("cost")); // not at a key
    EXPECT_FALSE(reader.next('['));
    ASSERT_TRUE(reader.next('{'));
    EXPECT_FALSE(reader.key("cos"));
    EXPECT_FALSE(reader.key("costs"));
    ASSERT_TRUE(reader.key("cost"));
    EXPECT_EQ(reader.position() - text.data(), 8);
    std::int64_t integer = 0;
    ASSERT_TRUE(reader.next('[') && reader.integer(integer) && reader.next(']'));
    EXPECT_EQ(integer, 1);
    ASSERT_TRUE(reader.next(','));
    EXPECT_FALSE(reader.key("cost")); // "costs"
    ASSERT_TRUE(reader.key("costs") && reader.integer(integer) && reader.next(','));
    reader.rewind(start);
    EXPECT_EQ(reader.position(), start);
    ASSERT_TRUE(reader.forEachMember([&](std::string_view key) {
        if (key != "ab") {
            return true;
        }
        std::string_view string;
        EXPECT_FALSE(reader.stringOfSize(3, string));
        EXPECT_FALSE(reader.stringOfSize(5, string));
        return reader.stringOfSize(4, string) && string == "0123";
    }));
    EXPECT_TRUE(reader.atEnd());
    const std::string spaced = R"({"cost" :3})";
    CompactJsonReader spacedReader(spaced);
    ASSERT_TRUE(spacedReader.next('{'));
    EXPECT_FALSE(spacedReader.key("cost"));
    // A string the text cuts short.
    const std::string cut = R"(["01"])";
    CompactJsonReader cutReader(std::string_view(cut.data(), 4), CompactJsonReader::NulEnded{});
    std::string_view string;
    ASSERT_TRUE(cutReader.next('['));
    EXPECT_FALSE(cutReader.stringOfSize(2, string));
}

// A scalar is taken as a token read before only when it is written the same way whole.
TEST(CompactJsonReaderTest, TakesAScalarWrittenAsAGivenToken)
{
    const std::string text = "[86400,864000,86400]";
    CompactJsonReader reader(text);
    ASSERT_TRUE(reader.next('['));
    EXPECT_FALSE(reader.sameScalar(""));
    EXPECT_FALSE(reader.sameScalar("8640"));
    EXPECT_FALSE(reader.sameScalar("864000"));
    ASSERT_TRUE(reader.sameScalar("86400"));
    ASSERT_TRUE(reader.next(','));
    EXPECT_FALSE(reader.sameScalar("86400"));
    ASSERT_TRUE(reader.sameScalar("864000"));
    ASSERT_TRUE(reader.next(','));
    // The token must end before the text does: a cut one is not taken.
    CompactJsonReader cut(std::string_view(text.data() + 14, 5), CompactJsonReader::NulEnded{});
    EXPECT_FALSE(cut.sameScalar("86400"));
    ASSERT_TRUE(reader.sameScalar("86400"));
    EXPECT_TRUE(reader.next(']'));
    EXPECT_TRUE(reader.atEnd());
}

// Texts of every length up to three words and a bit, alike but for one byte at each place:
// a comparison that passed over the last bytes, or the first, would take them as the same.
TEST(CompactJsonReaderTest, TellsBytesApartAtEveryPlace)
{
    const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (std::size_t size = 0; size <= 27; ++size) {
        // A difference just past the size is none.
        std::string after = text;
        after[size] = '#';
        EXPECT_TRUE(sameBytes(text.data(), after.data(), size)) << size;
        for (std::size_t place = 0; place < size; ++place) {
            std::string other = text;
            other[place] = '#';
            EXPECT_FALSE(sameBytes(text.data(), other.data(), size)) << size << ' ' << place;
        }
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
