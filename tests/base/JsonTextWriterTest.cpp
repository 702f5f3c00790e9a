/*
 * Checks the text JsonTextWriter produces, byte for byte, in its Compact, Indented and
 * IndentedInText layouts. A test opens objects or arrays, writes keys and values in order, closes
 * them, and reads the result with text() or take(). The outcome is held against fixed bytes or
 * against a second route to the same text: Qt's JSON classes, numberText, or another writer given
 * the same values through a different call. IndentedInText yields a document already escaped as
 * string content, so several tests check that it equals an Indented document escaped afterwards.
 * Random inputs use fixed seeds and so repeat from run to run.
 */
#include "base/JsonTextWriter.h"

#include "base/Json.h"
#include "support/TableTest.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace quillmere::base::json {
namespace {

struct StringCase {
    const char* name;
    QString text;
    const char* json;
};

const StringCase kStringCases[] = {
    {"Plain", QStringLiteral("plain"), R"("plain")"},
    {"Empty", QString(), R"("")"},
    {"QuotesAndBackslashes", QStringLiteral("a\"b\\c"), R"("a\"b\\c")"},
    {"SlashStaysAsItIs", QStringLiteral("/home/me/a.jsonl"), R"("/home/me/a.jsonl")"},
    {"NamedControls", QStringLiteral("\n\r\t\b\f"), R"("\n\r\t\b\f")"},
    {"OtherControls", QString::fromUtf16(u"\u0000\u0001\u001f\u007f", 4),
     "\"\\u0000\\u0001\\u001f\x7f\""},
    {"TwoByteUtf8", QStringLiteral("Claude \u00B7 Caf\u00E9"), "\"Claude \xC2\xB7 Caf\xC3\xA9\""},
    {"ThreeByteUtf8", QString::fromUtf16(u"\u65E5\u672C"), "\"\xE6\x97\xA5\xE6\x9C\xAC\""},
    {"SurrogatePair", QString::fromUtf16(u"\U0001F600"), "\"\xF0\x9F\x98\x80\""},
    {"LoneHighSurrogate", QString(QChar(0xD83D)) + QLatin1Char('x'), R"("\ud83dx")"},
    {"LoneLowSurrogate", QString(QChar(0xDE00)), R"("\ude00")"},
};

class JsonTextWriterStringTest : public ::quillmere::testing::TableTest<StringCase> {};

TABLE_TEST_P(JsonTextWriterStringTest, EscapesOnlyWhatJsonNeeds)
{
    const StringCase& c = GetParam();
    JsonTextWriter writer;
    writer.string(c.text);
    EXPECT_EQ(writer.text(), QByteArray(c.json));
}

// Uses each text both as a key and as a value, since a key with quotes, controls or no characters
// at all needs the same escaping as a value.
TABLE_TEST_P(JsonTextWriterStringTest, KeysReadBackAsWritten)
{
    const StringCase& c = GetParam();
    JsonTextWriter writer;
    writer.beginObject();
    writer.key(c.text);
    writer.string(c.text);
    writer.endObject();
    const std::optional<QJsonObject> object = parseObject(writer.text());
    ASSERT_TRUE(object) << writer.text().constData();
    ASSERT_EQ(object->size(), 1);
    // Qt reads a lone surrogate's escape back as U+FFFD; every other text comes back whole.
    if (!c.text.isValidUtf16()) {
        return;
    }
    EXPECT_EQ(object->constBegin().key(), c.text);
    EXPECT_EQ(object->constBegin().value().toString(), c.text);
}

INSTANTIATE_TABLE(Cases, JsonTextWriterStringTest, kStringCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The same text enters once as Latin-1, where é is the single byte E9, and once as UTF-8, where it
// is C3 A9. Latin-1 has to be converted on the way, while UTF-8 bytes pass through, and both must
// end up as C3 A9.
TEST(JsonTextWriterTest, Latin1AndUtf8TextsEscapeTheSameWay)
{
    JsonTextWriter writer;
    writer.beginArray();
    writer.string(QLatin1StringView("a\"/\n\xE9"));
    writer.utf8String("a\"/\n\xC3\xA9");
    writer.endArray();
    EXPECT_EQ(writer.text(), QByteArray("[\"a\\\"/\\n\xC3\xA9\",\"a\\\"/\\n\xC3\xA9\"]"));
}

TEST(JsonTextWriterTest, IndentedTextNestsAsAStringThatReadsBack)
{
    // An indented document inside another, as a tool reply carries its answer: every quote,
    // line feed and control character of the inner text escaped, nothing else changed.
    JsonTextWriter inner(JsonTextWriter::Layout::Indented);
    inner.beginArray();
    for (int i = 0; i < 200; ++i) {
        inner.string(QStringLiteral("row %1 \"quoted\" \\ tab\t caf\u00E9 \u0001").arg(i));
    }
    inner.endArray();
    JsonTextWriter fromUtf8;
    fromUtf8.utf8String(inner.text());
    JsonTextWriter fromUtf16;
    fromUtf16.string(QString::fromUtf8(inner.text()));
    EXPECT_EQ(fromUtf8.text(), fromUtf16.text());
    // A QJsonDocument holds an object or an array, so the bare string is wrapped in brackets
    // before it is parsed.
    const QJsonArray array = QJsonDocument::fromJson("[" + fromUtf8.text() + "]").array();
    EXPECT_EQ(array.at(0).toString().toUtf8(), inner.text());
}

TEST(JsonTextWriterTest, IndentedTextInsideATextIsWrittenEscaped)
{
    // Structure is escaped once and string content twice. A line feed between members is the two
    // characters \n, and a quote around a key is \". The quote inside x"y first becomes \" as JSON
    // and then \\\" as string content, just as the backslash grows to four.
    JsonTextWriter writer(JsonTextWriter::Layout::IndentedInText);
    writer.beginObject();
    writer.key(QLatin1StringView("a"));
    writer.beginArray();
    writer.string(QStringLiteral("x\"y\\z\n"));
    writer.integer(2);
    writer.endArray();
    writer.member(QLatin1StringView("b"), true);
    writer.endObject();
    EXPECT_EQ(writer.text(),
              QByteArray(R"({\n    \"a\": [\n        \"x\\\"y\\\\z\\n\",\n        2\n    ],)"
                         R"(\n    \"b\": true\n})"));
    JsonTextWriter reply;
    reply.beginObject();
    reply.key(QLatin1StringView("text"));
    // escapedString adds the quotes but does not escape again, so its argument must already be
    // valid string content. Escaping it twice would leave visible backslashes in the text that is
    // read back.
    reply.escapedString(writer.text());
    reply.endObject();
    const std::optional<QJsonObject> object = parseObject(reply.text());
    ASSERT_TRUE(object);
    EXPECT_EQ(object->value(QLatin1StringView("text")).toString(),
              QStringLiteral("{\n    \"a\": [\n        \"x\\\"y\\\\z\\n\",\n        2\n    ],\n    "
                             "\"b\": true\n}"));
}

// Keys given as string literals and keys given as Latin-1 views must produce the same bytes in
// every layout. The nested object puts a key at a second indentation level, and the two keys after
// the first cover a 31-character name and one with a space.
TEST(JsonTextWriterTest, KeysNamedInCodeWriteAsOtherKeysDo)
{
    for (const auto layout : {JsonTextWriter::Layout::Compact, JsonTextWriter::Layout::Indented,
                              JsonTextWriter::Layout::IndentedInText}) {
        JsonTextWriter named(layout);
        named.beginObject();
        named.key("a");
        named.beginObject();
        named.member("longestKeyOfThirtyOneCharacters", 1);
        named.endObject();
        named.member("b c", false);
        named.endObject();
        JsonTextWriter latin1(layout);
        latin1.beginObject();
        latin1.key(QLatin1StringView("a"));
        latin1.beginObject();
        latin1.member(QLatin1StringView("longestKeyOfThirtyOneCharacters"), 1);
        latin1.endObject();
        latin1.member(QLatin1StringView("b c"), false);
        latin1.endObject();
        EXPECT_EQ(named.text(), latin1.text());
    }
}

// A character whose writing differs from a plain letter's, placed at every offset around the
// eight-byte words the writers test at once, with texts shorter than a word among them.
struct EdgeCase {
    const char* name;
    QString character;
    const char* written; // as it stands between the quotes
    // Guards the QLatin1StringView calls. It may be true only for characters up to U+00FF, since
    // toLatin1 cannot represent others and would change the text under test.
    bool isLatin1;
};

// The later rows catch a word-wise test that ignores the high bit or half of a unit. U+00A2 ends
// in byte A2, which is 22, the quote, without its top bit; U+010A ends in 8A, which leaves 0A, the
// line feed; U+071C starts with DC, which leaves 5C, the backslash. U+2222 holds 22 in its low
// byte as a UTF-16 unit. None of them may be escaped.
const EdgeCase kEdgeCases[] = {
    {"Quote", QStringLiteral("\""), "\\\"", true},
    {"Backslash", QStringLiteral("\\"), "\\\\", true},
    {"LineFeed", QStringLiteral("\n"), "\\n", true},
    {"FirstControl", QString::fromUtf16(u"\u0000", 1), "\\u0000", true},
    {"LastControl", QString::fromUtf16(u"\u001f"), "\\u001f", true},
    {"SpaceAsItIs", QStringLiteral(" "), " ", true},
    {"DeleteAsItIs", QString::fromUtf16(u"\u007f"), "\x7f", true},
    // Bytes and units that hold a quote, backslash or line feed in their low bits.
    {"TwoByteEndingInQuoteBits", QString::fromUtf16(u"\u00a2"), "\xC2\xA2", true},
    {"TwoByteEndingInLineFeedBits", QString::fromUtf16(u"\u010a"), "\xC4\x8A", false},
    {"TwoByteStartingWithBackslashBits", QString::fromUtf16(u"\u071c"), "\xDC\x9C", false},
    {"UnitWithQuoteInItsLowByte", QString::fromUtf16(u"\u2222"), "\xE2\x88\xA2", false},
    {"SurrogatePair", QString::fromUtf16(u"\U0001F600"), "\xF0\x9F\x98\x80", false},
    {"LoneHighSurrogate", QString(QChar(0xD83D)), "\\ud83d", false},
};

class JsonTextWriterEdgeTest : public ::quillmere::testing::TableTest<EdgeCase> {};

TABLE_TEST_P(JsonTextWriterEdgeTest, WritesTheCharacterWhereverItFalls)
{
    const EdgeCase& c = GetParam();
    // There are 26 letters because the largest pair of offsets below, 17 before and 9 after, uses
    // exactly 26. With larger offsets the text would come out shorter than the trace claims.
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    const QByteArray lettersUtf8 = letters.toLatin1();
    // The offsets sit on and next to multiples of four and eight, so the character lands first,
    // last and in the middle of a word, and also in the tail left over after the last full word.
    for (const qsizetype before : {0, 1, 3, 4, 7, 8, 9, 12, 15, 16, 17}) {
        for (const qsizetype after : {0, 1, 3, 4, 7, 8, 9}) {
            SCOPED_TRACE(::testing::Message() << before << " before, " << after << " after");
            const QString text = letters.left(before) + c.character + letters.mid(before, after);
            const QByteArray expected = '"' + lettersUtf8.left(before) + QByteArray(c.written) +
                                        lettersUtf8.mid(before, after) + '"';
            JsonTextWriter fromUtf16;
            fromUtf16.string(text);
            EXPECT_EQ(fromUtf16.text(), expected);
            // A lone surrogate cannot be carried in UTF-8: toUtf8 would replace it, and the
            // expected escape could never appear.
            if (text.isValidUtf16()) {
                JsonTextWriter fromUtf8;
                fromUtf8.utf8String(text.toUtf8());
                EXPECT_EQ(fromUtf8.text(), expected);
            }
            if (c.isLatin1) {
                const QByteArray latin1 = text.toLatin1();
                JsonTextWriter fromLatin1;
                fromLatin1.string(QLatin1StringView(latin1));
                EXPECT_EQ(fromLatin1.text(), expected);
            }
        }
    }
}

// What an indented text written inside another text must read: `indented` escaped as a string's
// content, without the quotes.
QByteArray escapedContent(const QByteArray& indented)
{
    JsonTextWriter writer;
    writer.utf8String(indented);
    // The writer puts one quote at each end, so there are at least two bytes to cut, and an empty
    // input gives an empty result.
    return writer.text().sliced(1).chopped(1);
}

// Builds the expected text in two steps, Indented and then escaped as a string, and requires
// IndentedInText to reach it in one. The edge character appears in a key and in values, so a wrong
// escape in either place shows. Fewer offsets are used than in the test above, but still around
// eight and sixteen.
TABLE_TEST_P(JsonTextWriterEdgeTest, WritesTheCharacterInsideATextAsTheTextEscaped)
{
    const EdgeCase& c = GetParam();
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    for (const qsizetype before : {0, 1, 7, 8, 9, 16, 17}) {
        for (const qsizetype after : {0, 1, 8, 9}) {
            SCOPED_TRACE(::testing::Message() << before << " before, " << after << " after");
            const QString text = letters.left(before) + c.character + letters.mid(before, after);
            // For rows that are not Latin-1 this copy is lossy, so the lambda reads it only when
            // isLatin1 is set.
            const QByteArray latin1 = text.toLatin1();
            // The same values in both layouts; keys of Latin-1 text take another path.
            const auto write = [&](JsonTextWriter& writer) {
                // All three writers must receive identical calls, which is why the sequence lives
                // in one lambda. The conditions inside depend on the row alone and not on the
                // layout.
                writer.beginObject();
                if (c.isLatin1) {
                    writer.key(QLatin1StringView(latin1));
                } else {
                    writer.key(text);
                }
                writer.beginArray();
                writer.string(text);
                if (text.isValidUtf16()) {
                    writer.utf8String(text.toUtf8());
                }
                if (c.isLatin1) {
                    writer.string(QLatin1StringView(latin1));
                }
                writer.endArray();
                writer.endObject();
            };
            JsonTextWriter indented(JsonTextWriter::Layout::Indented);
            write(indented);
            JsonTextWriter inText(JsonTextWriter::Layout::IndentedInText);
            write(inText);
            EXPECT_EQ(inText.text(), escapedContent(indented.text()));
            // Laid out from the compact text, the same.
            JsonTextWriter compact;
            write(compact);
            JsonTextWriter fromCompact;
            // Takes finished compact JSON and writes it as a quoted string holding the indented
            // form. The other writer's text has no outer quotes, so they are added for the
            // comparison.
            fromCompact.indentedString(compact.text());
            EXPECT_EQ(fromCompact.text(), '"' + inText.text() + '"');
        }
    }
}

INSTANTIATE_TABLE(Cases, JsonTextWriterEdgeTest, kEdgeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(JsonTextWriterTest, LongUtf8TextIsSizedBeforeItIsWritten)
{
    // Past a kilobyte the room is counted: every escape must be counted with its full length.
    const QByteArray text = QByteArray(600, '\x01') + QByteArray(600, '"') + QByteArray(3, 'x');
    JsonTextWriter writer;
    writer.utf8String(text);
    const QByteArray expected =
        '"' + QByteArray("\\u0001").repeated(600) + QByteArray("\\\"").repeated(600) + "xxx\"";
    EXPECT_EQ(writer.text(), expected);
}

TEST(JsonTextWriterTest, LongUtf8TextEscapesAsItsUtf16FormDoes)
{
    // Long texts are tested sixteen bytes a step: an indented document's pieces, each kind of
    // escape falling at every offset of a step.
    const QByteArray pieces[] = {"\n    ", R"("key": "va\lue")",        "\x01", "\xC2\xB7",
                                 "\x1f",   "plain text of some length", ","};
    QByteArray text;
    // Runs of 0 to 16 letters are paired with 7 pieces. As 17 and 7 share no factor, a pairing
    // comes back only after 119 rounds, so each piece follows each length of run and its place
    // within a step keeps shifting.
    for (int i = 0; text.size() < 4096; ++i) {
        text += QByteArray(i % 17, 'a') + pieces[i % 7];
    }
    JsonTextWriter fromUtf8;
    fromUtf8.utf8String(text);
    JsonTextWriter fromUtf16;
    fromUtf16.string(QString::fromUtf8(text));
    // Equal output shows that the UTF-8 and UTF-16 routes agree, but not that they are right.
    // Parsing the result back and comparing it with the input, as is done next, covers an error
    // common to both.
    EXPECT_EQ(fromUtf8.text(), fromUtf16.text());
    const QJsonArray array = QJsonDocument::fromJson("[" + fromUtf8.text() + "]").array();
    EXPECT_EQ(array.at(0).toString().toUtf8(), text);
}

// A document laid out from its compact text reads as the one an IndentedInText writer writes from
// its values: empty and nested objects and arrays, every kind of value, texts long and short.
TEST(JsonTextWriterTest, IndentedTextFromCompactTextIsTheIndentedTextOfItsValues)
{
    // The same calls serve the IndentedInText writer and the compact one. Since indentedString
    // sees only the compact text, it has to tell structure from string content by itself, and the
    // values are chosen to make that hard.
    const auto write = [](JsonTextWriter& writer) {
        writer.beginObject();
        writer.key("a");
        writer.beginArray();
        // Empty containers must stay as {} and [] with no line break inside, here as array
        // elements both before and after other elements.
        writer.beginObject();
        writer.endObject();
        writer.beginArray();
        writer.endArray();
        writer.beginArray();
        writer.beginArray();
        writer.integer(-12);
        writer.endArray();
        writer.endArray();
        writer.number(1.5e-7);
        writer.boolean(false);
        writer.null();
        writer.endArray();
        // These brackets, colon and comma are string content, so they must be copied without
        // starting a new line or changing the depth.
        writer.member("b", QStringLiteral("{[:,]}"));
        // Escaped quotes and backslashes run up to the very end of the string. Taking an escaped
        // quote for the closing one would make the rest of the document look like structure.
        writer.member("c", QStringLiteral("a \"quoted\" \\ text\n that runs past a block: \t\u0001 "
                                          "caf\u00E9 and more \"\\\""));
        writer.member("d", QString());
        writer.key("e");
        writer.beginObject();
        // With the outer object and "e" already open, twelve more levels put "g" at depth 14,
        // which is 56 spaces of indentation. The loop further down must close exactly as many
        // objects as this one opens.
        for (int level = 0; level < 12; ++level) {
            writer.key("f");
            writer.beginObject();
        }
        writer.member("g", true);
        for (int level = 0; level < 12; ++level) {
            writer.endObject();
        }
        writer.endObject();
        writer.endObject();
    };
    JsonTextWriter inText(JsonTextWriter::Layout::IndentedInText);
    write(inText);
    JsonTextWriter compact;
    write(compact);
    JsonTextWriter fromCompact(JsonTextWriter::Layout::Compact, 1);
    fromCompact.beginArray();
    // The string is written inside an array and not at the top, so the quotes and the comma before
    // the next element are checked too. The second string, "[]", is a document with nothing to lay
    // out.
    fromCompact.indentedString(compact.text());
    fromCompact.indentedString("[]");
    fromCompact.endArray();
    EXPECT_EQ(fromCompact.text(), "[\"" + inText.text() + "\",\"[]\"]");
}

struct IntegerCase {
    const char* name;
    qint64 value;
    const char* json;
};

// Nine and ten sit on either side of a change in digit count. The lowest value has no positive
// counterpart in 64 signed bits, so its digits cannot be had by simply negating it.
const IntegerCase kIntegerCases[] = {
    {"Zero", 0, "0"},
    {"Nine", 9, "9"},
    {"Ten", 10, "10"},
    {"MinusOne", -1, "-1"},
    {"Lowest", std::numeric_limits<qint64>::min(), "-9223372036854775808"},
    {"Highest", std::numeric_limits<qint64>::max(), "9223372036854775807"},
};

class JsonTextWriterIntegerTest : public ::quillmere::testing::TableTest<IntegerCase> {};

TABLE_TEST_P(JsonTextWriterIntegerTest, WritesEveryDigit)
{
    const IntegerCase& c = GetParam();
    JsonTextWriter writer;
    writer.integer(c.value);
    EXPECT_EQ(writer.text(), QByteArray(c.json));
}

INSTANTIATE_TABLE(Cases, JsonTextWriterIntegerTest, kIntegerCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A whole number written again after others gives its own digits each time, whatever came
// between.
TEST(JsonTextWriterTest, RepeatedWholeNumbersKeepTheirDigits)
{
    JsonTextWriter writer;
    writer.beginArray();
    for (const double value :
         {1234.0, 5.0, 1234.0, 1234.5, 1234.0, -77.0, -77.0, 0.0, -77.0, 12.0, 1e18, 1e18, 12.0}) {
        // The order matters: 1234 returns after 5 and again after 1234.5, which has the same whole
        // part, and -77 comes twice in a row and then once more after 0. Digits kept from an
        // earlier number and used for the wrong one would show at one of these places.
        writer.number(value);
    }
    writer.endArray();
    EXPECT_EQ(writer.take(),
              QByteArray("[1234,5,1234,1234.5,1234,-77,-77,0,-77,12,1000000000000000000,"
                         "1000000000000000000,12]"));
}

// A row of integers in one call reads as the same integers one by one, in every layout, first in
// an array and after other values.
// Bytes in base64 are written as Qt writes them, padding and all, whatever their values.
TEST(JsonTextWriterTest, Base64StringsAreQtsBase64)
{
    // The fixed seed gives the same bytes on every run, so a failing size can be reproduced.
    std::mt19937 random(11);
    for (const auto layout : {JsonTextWriter::Layout::Compact, JsonTextWriter::Layout::Indented,
                              JsonTextWriter::Layout::IndentedInText}) {
        // Base64 turns three bytes into four characters, so sizes 0 to 69 cover endings with no
        // padding, one = and two, over empty, short and longer inputs.
        for (qsizetype size = 0; size < 70; ++size) {
            QByteArray bytes(size, Qt::Uninitialized);
            for (char& byte : bytes) {
                byte = static_cast<char>(random());
            }
            JsonTextWriter written(layout, 1);
            JsonTextWriter expected(layout, 1);
            for (JsonTextWriter* writer : {&written, &expected}) {
                writer->beginArray();
                // A value comes first so that the base64 string also has to write its comma and,
                // in the indented layouts, its line break and indentation.
                writer->boolean(true);
            }
            written.base64String(bytes);
            // The reference goes through string(), which finds nothing to escape in the base64
            // alphabet. Any difference therefore lies in what base64String wrote.
            expected.string(QLatin1StringView(bytes.toBase64()));
            for (JsonTextWriter* writer : {&written, &expected}) {
                writer->endArray();
            }
            EXPECT_EQ(written.text(), expected.text()) << size;
        }
    }
}

// A list passed to integers() must give the same bytes as separate integer() calls, separators
// included. It is tried first in an array, where no comma may come before it, and again after
// another value, where one must.
TEST(JsonTextWriterTest, IntegersInOneCallWriteAsOneByOne)
{
    constexpr qint64 kLowest = std::numeric_limits<qint64>::min();
    constexpr qint64 kHighest = std::numeric_limits<qint64>::max();
    for (const auto layout : {JsonTextWriter::Layout::Compact, JsonTextWriter::Layout::Indented,
                              JsonTextWriter::Layout::IndentedInText}) {
        JsonTextWriter row(layout, 1);
        JsonTextWriter single(layout, 1);
        for (JsonTextWriter* writer : {&row, &single}) {
            writer->beginObject();
            writer->key(QLatin1StringView("a"));
            writer->beginArray();
        }
        row.integers({0, 9, 10, -1, kLowest, kHighest});
        for (const qint64 value : {0LL, 9LL, 10LL, -1LL, kLowest, kHighest}) {
            single.integer(value);
        }
        // An empty list writes nothing, not even a comma; a stray one would show up before the
        // boolean that follows.
        row.integers({});
        row.boolean(true);
        row.integers({42, 7});
        single.boolean(true);
        single.integer(42);
        single.integer(7);
        for (JsonTextWriter* writer : {&row, &single}) {
            writer->endArray();
            writer->endObject();
        }
        EXPECT_EQ(row.take(), single.take());
    }
    JsonTextWriter compact;
    compact.beginArray();
    compact.integers({1, -23, 456});
    compact.endArray();
    // The loop only compares two writers with each other, so this fixed text catches a mistake
    // they might share.
    EXPECT_EQ(compact.take(), QByteArray("[1,-23,456]"));
}

struct NumberCase {
    const char* name;
    double value;
    const char* json;
};

// Whole numbers within 64 bits are written digit by digit, and minus zero becomes 0. Otherwise the
// shorter of fixed and exponent form wins, with fixed taking a tie: 0.0009 has six characters
// against five for 9e-04, while 0.000999 and 9.99e-04 both have eight. The literal
// 9007199254740993.0 is already ...992 as a double. NaN and infinity have no JSON form and are
// written as null, where JsonWriter refuses them.
const NumberCase kNumberCases[] = {
    {"Whole", 42.0, "42"},
    {"Fraction", 42.3, "42.3"},
    {"Negative", -0.5, "-0.5"},
    {"NegativeZero", -0.0, "0"},
    {"BeyondDoublePrecisionStillWhole", 9007199254740993.0, "9007199254740992"},
    {"LowestSixtyFourBitWhole", -9223372036854775808.0, "-9223372036854775808"},
    {"FirstPastSixtyFourBits", 9223372036854775808.0, "9223372036854775808"},
    {"PastSixtyFourBits", 1e21, "1e+21"},
    {"Tiny", 1e-7, "1e-07"},
    {"SecondsSince2001", 788918400.125, "788918400.125"},
    {"Milliseconds", 818254516.964, "818254516.964"},
    {"TrailingZeroDropped", 818254516.96, "818254516.96"},
    {"NoShortDecimalReadsBack", 818302906.8889999, "818302906.8889999"},
    {"NegativeWithOnePlace", -1.5, "-1.5"},
    {"JustBelowAWholeNumber", 2.9999999999999996, "2.9999999999999996"},
    {"FifteenPlaces", 1.000000000000001, "1.000000000000001"},
    {"NoPlaceBesideTwoToTheFifty", 1125899906842623.5, "1125899906842623.5"},
    {"PriceBelowADollar", 0.0123, "0.0123"},
    {"AThousandth", 0.001, "0.001"},
    {"TwoZerosAfterThePoint", -0.00999, "-0.00999"},
    {"FifteenPlacesBelowOne", 0.123456789012345, "0.123456789012345"},
    {"SumWithoutAShortDecimal", 0.1 + 0.2, "0.30000000000000004"},
    {"BelowAThousandthInFixedForm", 0.000999, "0.000999"},
    {"BelowAThousandthInExponentForm", 0.0009, "9e-04"},
    {"NotANumber", std::nan(""), "null"},
    {"Infinite", std::numeric_limits<double>::infinity(), "null"},
};

class JsonTextWriterNumberTest : public ::quillmere::testing::TableTest<NumberCase> {};

TABLE_TEST_P(JsonTextWriterNumberTest, WritesTheShortestForm)
{
    const NumberCase& c = GetParam();
    JsonTextWriter writer;
    writer.number(c.value);
    EXPECT_EQ(writer.text(), QByteArray(c.json));
}

INSTANTIATE_TABLE(Cases, JsonTextWriterNumberTest, kNumberCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(JsonTextWriterTest, NumbersReadAsNumberTextGivesThem)
{
    // Decimals with up to six places (times to the millisecond, prices) and doubles of every
    // exponent, whole ones aside: the text must be the one std::to_chars gives, digit for digit.
    std::mt19937_64 random(20261217);
    std::vector<double> values;
    for (int places = 1; places <= 6; ++places) {
        const double scale = std::pow(10.0, places);
        for (int i = 0; i < 2000; ++i) {
            // A whole number below 2 × 10^12 divided by a power of ten gives a decimal with at
            // most that many places, the form a timestamp or price has.
            values.push_back(static_cast<double>(random() % 2000000000000) / scale);
        }
    }
    // Prices below a dollar: a few places, and sums of them that need many.
    for (int places = 3; places <= 9; ++places) {
        const double scale = std::pow(10.0, places);
        for (int i = 0; i < 2000; ++i) {
            const double price = static_cast<double>(random() % 1000000) / scale;
            values.push_back(price);
            // Adding two rounded decimals often lands one step away from the short decimal, as 0.1
            // + 0.2 does, so these values may need up to seventeen digits.
            values.push_back(price + static_cast<double>(random() % 1000) / scale);
        }
    }
    values.push_back(0.001);
    // The neighbours on both sides of 0.001 differ from it only in the last bit, so a shortcut
    // that rounds to a few places would write them as 0.001.
    values.push_back(std::nextafter(0.001, 0.0));
    values.push_back(std::nextafter(0.001, 1.0));
    values.push_back(std::nextafter(1.0, 0.0));
    for (int exponent = -12; exponent <= 54; ++exponent) {
        for (int i = 0; i < 200; ++i) {
            // Shifting by 11 leaves 53 random bits, which scaled by 2^-53 fall between 0 and 1.
            // The mantissa thus runs from 1 up to 2, and ldexp places it in the wanted power of
            // two.
            const double mantissa = 1.0 + static_cast<double>(random() >> 11) * 0x1p-53;
            values.push_back(std::ldexp(mantissa, exponent));
        }
        // The largest double below the power of two, where the spacing between neighbours changes.
        values.push_back(std::nextafter(std::ldexp(1.0, exponent), 0.0));
    }
    for (const double value : values) {
        for (const double number : {value, -value}) {
            JsonTextWriter writer;
            writer.number(number);
            // Whole numbers are left out because the writer spells out all their digits: 1e18 is
            // written with its eighteen zeros, while its shortest form is 1e+18. From 2^63 on that
            // rule ends, so the limit matches the 64-bit range.
            const bool isWhole = std::trunc(number) == number && std::fabs(number) < 0x1p63;
            if (!isWhole) {
                EXPECT_EQ(writer.text(), numberText(number).toLatin1()) << number;
            }
        }
    }
}

// tenths(n) must write the same text as number(n / 10.0), for either sign. The random counts stay
// below 10^15, well under 2^53, so each converts to a double exactly and the division is rounded
// only once.
TEST(JsonTextWriterTest, TenthsAreWrittenAsTheirNumberIs)
{
    std::mt19937_64 random(20261218);
    std::vector<qint64> counts{0, 1, 9, 10, 11, 99, 100, 105, 1000, 1234567, 999999999999999};
    for (int i = 0; i < 5000; ++i) {
        counts.push_back(static_cast<qint64>(random() % 1'000'000'000'000'000));
        counts.push_back(static_cast<qint64>(random() % 2000));
    }
    for (const qint64 count : counts) {
        for (const qint64 tenths : {count, -count}) {
            JsonTextWriter fromTenths;
            fromTenths.tenths(tenths);
            JsonTextWriter fromNumber;
            fromNumber.number(static_cast<double>(tenths) / 10.0);
            EXPECT_EQ(fromTenths.text(), fromNumber.text()) << tenths;
        }
    }
    JsonTextWriter writer;
    writer.beginArray();
    // For -5 the whole part is 0 and cannot carry the sign, so the minus has to be written
    // separately to get -0.5. For -400 the last digit is 0, and the result is -40 with no point.
    writer.tenths(-5);
    writer.tenths(423);
    writer.tenths(-400);
    writer.endArray();
    EXPECT_EQ(writer.text(), QByteArray("[-0.5,42.3,-40]"));
}

// Writes one complete document, so the writer passed in should be new. It mixes empty and filled
// containers, and its keys are in alphabetical order, which the comparison with Qt's text relies
// on.
void writeSample(JsonTextWriter& writer)
{
    writer.beginObject();
    writer.key(QLatin1StringView("a"));
    writer.beginArray();
    writer.integer(1);
    writer.beginObject();
    writer.endObject();
    writer.beginArray();
    writer.endArray();
    writer.null();
    writer.endArray();
    writer.member(QLatin1StringView("b"), true);
    writer.key(QLatin1StringView("c"));
    writer.beginObject();
    writer.member(QLatin1StringView("d"), QStringLiteral("e"));
    writer.endObject();
    writer.endObject();
}

TEST(JsonTextWriterTest, CompactTextMatchesQtsCompactText)
{
    JsonTextWriter writer;
    writeSample(writer);
    const QByteArray text = writer.take();
    EXPECT_EQ(text, QByteArray(R"({"a":[1,{},[],null],"b":true,"c":{"d":"e"}})"));
    // Parsing and printing again through QJsonObject sorts the keys, so this equality holds only
    // for text whose keys are already sorted.
    EXPECT_EQ(compact(*parseObject(text)), text);
}

// Each level adds four spaces, and a space follows each colon in this layout alone. Empty
// containers stay on one line, and nothing follows the final brace, not even a line feed.
TEST(JsonTextWriterTest, IndentedTextPutsEachMemberOnItsOwnLine)
{
    JsonTextWriter writer(JsonTextWriter::Layout::Indented);
    writeSample(writer);
    EXPECT_EQ(writer.take(), QByteArray("{\n"
                                        "    \"a\": [\n"
                                        "        1,\n"
                                        "        {},\n"
                                        "        [],\n"
                                        "        null\n"
                                        "    ],\n"
                                        "    \"b\": true,\n"
                                        "    \"c\": {\n"
                                        "        \"d\": \"e\"\n"
                                        "    }\n"
                                        "}"));
}

TEST(JsonTextWriterTest, EntriesSortByUtf16UnitsAsQtOrdersKeys)
{
    // Keys that tie on their first four units, a key that ends where another goes on with a
    // NUL, and a surrogate (which sorts before U+FFFF, unit by unit).
    const QStringList expected = {
        QString(),
        QStringLiteral("Z"),
        QStringLiteral("abc"),
        QString::fromUtf16(u"abc\u0000", 4),
        QStringLiteral("abcd"),
        QStringLiteral("abcdX"),
        QStringLiteral("abcda"),
        QString::fromUtf16(u"abcd\u00e9"),
        QStringLiteral("b"),
        QString::fromUtf16(u"\U00010000"),
        QString::fromUtf16(u"\uffff"),
    };
    QHash<QString, int> hash;
    for (qsizetype at = expected.size() - 1; at >= 0; --at) {
        // Each key's value is its position in the expected list. QHash iterates in an arbitrary
        // order, so any order seen below comes from sortedEntries.
        hash.insert(expected.at(at), static_cast<int>(at));
    }
    QStringList keys;
    for (const auto& entry : sortedEntries(hash)) {
        keys.append(entry.key());
        // The key has just been appended, so size() - 1 is its position. This shows that the value
        // still belongs to its key after sorting, and the list comparison at the end catches lost
        // or repeated entries.
        EXPECT_EQ(entry.value(), keys.size() - 1);
    }
    EXPECT_EQ(keys, expected);
}

} // namespace
} // namespace quillmere::base::json
