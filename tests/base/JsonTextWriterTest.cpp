#include "base/JsonTextWriter.h"

#include "base/Json.h"
#include "support/TableTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
    const QJsonArray array = QJsonDocument::fromJson("[" + fromUtf8.text() + "]").array();
    EXPECT_EQ(array.at(0).toString().toUtf8(), inner.text());
}

struct NumberCase {
    const char* name;
    double value;
    const char* json;
};

const NumberCase kNumberCases[] = {
    {"Whole", 42.0, "42"},
    {"Fraction", 42.3, "42.3"},
    {"Negative", -0.5, "-0.5"},
    {"NegativeZero", -0.0, "0"},
    {"BeyondDoublePrecisionStillWhole", 9007199254740993.0, "9007199254740992"},
    {"PastSixtyFourBits", 1e21, "1e+21"},
    {"Tiny", 1e-7, "1e-07"},
    {"SecondsSince2001", 788918400.125, "788918400.125"},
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
    EXPECT_EQ(compact(*parseObject(text)), text);
}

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

} // namespace
} // namespace quillmere::base::json
