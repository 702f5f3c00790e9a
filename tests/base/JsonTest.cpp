/*
 * Pins down how the base/Json.h functions read, write, parse and print JSON, and how they fail.
 * Fixed rows of input and expected result go through TableTest fixtures: a table feeds
 * INSTANTIATE_TABLE, and the test body fetches its row with GetParam. Plain tests cover what needs
 * several calls in a row, such as a reader or writer that stays failed after one bad value. Reader
 * and writer report trouble through ok(), while the free functions return an empty optional, so
 * the tests look at both kinds of signal.
 */
#include "base/Json.h"

#include "support/TableTest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quillmere::base::json {
namespace {

// Text that does not parse, or whose top level is not an object, comes back as an empty object. A
// typo in a table row's JSON therefore shows up as a missing key, not as a parse error.
QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Names each generated test after its row. GoogleTest wants parameter names to be unique within a
// table and made of letters, digits or underscores, so row names must keep to that.
template <typename Param>
std::string caseName(const ::testing::TestParamInfo<Param>& info)
{
    return info.param.name;
}

// What a reader makes of {"k": <value>} for each kind of read.
struct ReadCase {
    const char* name;
    const char* json;
    bool requiredStringOk;
    bool requiredDoubleOk;
    bool requiredIntegerOk;
    bool optionalIntegerOk;
    bool optionalIntegerPresent;
};

const ReadCase kReadCases[] = {
    {"Missing", R"({})", false, false, false, true, false},
    {"Null", R"({"k":null})", false, false, false, true, false},
    {"Text", R"({"k":"3"})", true, false, false, false, false},
    {"Integer", R"({"k":3})", false, true, true, true, true},
    {"IntegralDouble", R"({"k":3.0})", false, true, true, true, true},
    {"Fraction", R"({"k":3.5})", false, true, false, false, false},
    {"Bool", R"({"k":true})", false, false, false, false, false},
    {"Object", R"({"k":{}})", false, false, false, false, false},
    {"HugeInteger", R"({"k":1e300})", false, true, false, false, false},
};

class JsonReaderTest : public ::quillmere::testing::TableTest<ReadCase> {};

TABLE_TEST_P(JsonReaderTest, RequiredAndOptionalReadsFailOnlyOnMissingOrWrongType)
{
    const ReadCase& c = GetParam();
    const QLatin1StringView key("k");
    {
        // Each read gets its own reader, because a failure sticks: with a shared one, the first
        // failed read would decide every later ok().
        JsonReader reader(object(c.json));
        (void)reader.requiredString(key);
        EXPECT_EQ(reader.ok(), c.requiredStringOk) << "requiredString";
    }
    {
        JsonReader reader(object(c.json));
        (void)reader.requiredDouble(key);
        EXPECT_EQ(reader.ok(), c.requiredDoubleOk) << "requiredDouble";
    }
    {
        JsonReader reader(object(c.json));
        (void)reader.requiredInteger(key);
        EXPECT_EQ(reader.ok(), c.requiredIntegerOk) << "requiredInteger";
    }
    {
        JsonReader reader(object(c.json));
        // The read has to come before ok(), which only reports on reads already made.
        EXPECT_EQ(reader.optionalInteger(key).has_value(), c.optionalIntegerPresent);
        EXPECT_EQ(reader.ok(), c.optionalIntegerOk) << "optionalInteger";
    }
}

INSTANTIATE_TABLE(Cases, JsonReaderTest, kReadCases, caseName<ReadCase>);

TEST(JsonReaderTest, ReadsARecordAndKeepsFailureOnceSet)
{
    // The count is 2^53 + 1, which a double would round to 9007199254740992, so the read passes
    // only if the integer never goes through a double. The instants cover both epochs: "at" counts
    // seconds from 1970 and "ref" from 2001, so a ref of 0 must equal the 1970-based offset
    // between the two.
    JsonReader reader(object(
        R"({"id":"a","count":9007199254740993,"on":false,"at":1000,"ref":0,"iso":"2026-12-16T03:22:54Z"})"));
    EXPECT_EQ(reader.requiredString(QLatin1StringView("id")), QStringLiteral("a"));
    EXPECT_EQ(reader.requiredInteger(QLatin1StringView("count")), 9007199254740993LL);
    EXPECT_FALSE(reader.requiredBool(QLatin1StringView("on")));
    EXPECT_EQ(reader.requiredInstant1970(QLatin1StringView("at")),
              Instant::fromSecondsSince1970(1000));
    EXPECT_EQ(reader.requiredInstant2001(QLatin1StringView("ref")),
              Instant::fromSecondsSince1970(Instant::kSeconds1970To2001));
    EXPECT_EQ(reader.requiredIsoInstant(QLatin1StringView("iso")).toIso8601(),
              QStringLiteral("2026-12-16T03:22:54Z"));
    // An absent optional key is no failure, which the ok() check that follows confirms.
    EXPECT_FALSE(reader.optionalString(QLatin1StringView("absent")).has_value());
    EXPECT_TRUE(reader.ok());

    (void)reader.requiredIsoInstant(QLatin1StringView("id")); // "a" is no date
    (void)reader.requiredString(QLatin1StringView("id"));
    // The last read, of a valid string, succeeded, yet ok() is still false: a good read does not
    // clear an earlier failure. Callers can thus read a whole record and check once at the end.
    EXPECT_FALSE(reader.ok());
}

struct LooseCase {
    const char* name;
    QJsonValue value;
    std::optional<double> asDouble;
    std::optional<qint64> asInteger;
};

// Number texts follow the same value rule: "42.0" and "1e3" are integers, "42.5" is only a double.
// 9007199254740993 rounds to ...992 as a double but stays exact as an integer, so integer text may
// not be parsed through double. 1e19 is past the 64-bit maximum of about 9.22e18 and keeps just
// its double. QString's own conversion ignores outer spaces and takes "nan" and "inf"; the rows
// here demand that all three be refused.
const LooseCase kLooseCases[] = {
    {"Integer", QJsonValue(42), 42.0, 42},
    {"Fraction", QJsonValue(42.5), 42.5, std::nullopt},
    {"IntegerText", QJsonValue(QStringLiteral("42")), 42.0, 42},
    {"FractionText", QJsonValue(QStringLiteral("42.5")), 42.5, std::nullopt},
    {"IntegralFractionText", QJsonValue(QStringLiteral("42.0")), 42.0, 42},
    {"NegativeText", QJsonValue(QStringLiteral("-7")), -7.0, -7},
    {"BigIntegerText", QJsonValue(QStringLiteral("9007199254740993")), 9007199254740992.0,
     9007199254740993LL},
    {"ExponentText", QJsonValue(QStringLiteral("1e3")), 1000.0, 1000},
    {"Spaces", QJsonValue(QStringLiteral(" 7 ")), std::nullopt, std::nullopt},
    {"Empty", QJsonValue(QString()), std::nullopt, std::nullopt},
    {"Letters", QJsonValue(QStringLiteral("abc")), std::nullopt, std::nullopt},
    {"TrailingLetters", QJsonValue(QStringLiteral("12abc")), std::nullopt, std::nullopt},
    {"CommaDecimal", QJsonValue(QStringLiteral("42,5")), std::nullopt, std::nullopt},
    {"Overflow", QJsonValue(QStringLiteral("1e400")), std::nullopt, std::nullopt},
    {"NanText", QJsonValue(QStringLiteral("nan")), std::nullopt, std::nullopt},
    {"InfText", QJsonValue(QStringLiteral("inf")), std::nullopt, std::nullopt},
    {"IntegerOutOfRange", QJsonValue(QStringLiteral("1e19")), 1e19, std::nullopt},
    {"NonFiniteNumber", QJsonValue(std::numeric_limits<double>::infinity()), std::nullopt,
     std::nullopt},
    {"Bool", QJsonValue(true), std::nullopt, std::nullopt},
    {"Null", QJsonValue(), std::nullopt, std::nullopt},
};

class LooseNumberTest : public ::quillmere::testing::TableTest<LooseCase> {};

TABLE_TEST_P(LooseNumberTest, ReadsNumbersAndNumberTexts)
{
    const LooseCase& c = GetParam();
    EXPECT_EQ(looseDouble(c.value), c.asDouble);
    EXPECT_EQ(looseInteger(c.value), c.asInteger);
}

INSTANTIATE_TABLE(Cases, LooseNumberTest, kLooseCases, caseName<LooseCase>);

// What objectArray makes of {"k": <value>}: the array back, or nothing.
struct ObjectArrayCase {
    const char* name;
    const char* json;
    bool accepted;
};

// Acceptance is all or nothing: one entry that is not an object rejects the whole array. An empty
// array is accepted, which keeps it apart from a null or missing value.
const ObjectArrayCase kObjectArrayCases[] = {
    {"Objects", R"({"k":[{"a":1},{}]})", true},
    {"EmptyArray", R"({"k":[]})", true},
    {"OneNumberAmongObjects", R"({"k":[{"a":1},2]})", false},
    {"NullEntry", R"({"k":[{"a":1},null]})", false},
    {"NestedArrayEntry", R"({"k":[[{"a":1}]]})", false},
    {"TextEntries", R"({"k":["a"]})", false},
    {"ObjectNotArray", R"({"k":{"a":1}})", false},
    {"Null", R"({"k":null})", false},
    {"Missing", R"({})", false},
};

class ObjectArrayTest : public ::quillmere::testing::TableTest<ObjectArrayCase> {};

TABLE_TEST_P(ObjectArrayTest, AcceptsOnlyArraysOfObjects)
{
    const ObjectArrayCase& c = GetParam();
    // A missing key yields an undefined value and not a null one, so the Missing and Null rows
    // exercise two different inputs.
    const QJsonValue value = object(c.json).value(QLatin1StringView("k"));
    const std::optional<QJsonArray> entries = objectArray(value);
    ASSERT_EQ(entries.has_value(), c.accepted);
    if (entries) {
        EXPECT_EQ(*entries, value.toArray());
    }
}

INSTANTIATE_TABLE(Cases, ObjectArrayTest, kObjectArrayCases, caseName<ObjectArrayCase>);

TEST(JsonWriterTest, RefusesNonFiniteNumbersAndSkipsEmptyOptionals)
{
    JsonWriter writer;
    writer.set(QLatin1StringView("a"), 1.5);
    writer.set(QLatin1StringView("b"), QStringLiteral("x"));
    // An empty optional leaves its key out altogether, so "c" does not appear as null in the text
    // below.
    writer.setOptional(QLatin1StringView("c"), std::optional<qint64>());
    writer.setOptional(QLatin1StringView("d"), std::optional<qint64>(4));
    writer.setInstant2001(QLatin1StringView("e"), Instant::fromSecondsSince2001(10));
    writer.setIsoInstant(QLatin1StringView("f"), Instant::fromSecondsSince1970(0));
    EXPECT_TRUE(writer.ok());
    EXPECT_EQ(compact(writer.object()),
              QByteArray(R"({"a":1.5,"b":"x","d":4,"e":10,"f":"1970-01-01T00:00:00Z"})"));

    // The refused value sets the failure and its key is not stored, while ok() was still true just
    // before.
    writer.set(QLatin1StringView("g"), std::nan(""));
    EXPECT_FALSE(writer.ok());
    EXPECT_FALSE(writer.object().contains(QLatin1StringView("g")));

    JsonWriter instants;
    instants.setInstant1970(QLatin1StringView("h"),
                            Instant::fromSecondsSince1970(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(instants.ok());

    // Qt would write these as null: a nested non-finite number fails the writer too.
    const double inf = std::numeric_limits<double>::infinity();
    JsonWriter nestedObject;
    // The infinity sits three levels down, inside an object in an array in an object. The whole
    // value "o" is refused, not just the bad leaf, so the writer's object stays empty.
    nestedObject.set(QLatin1StringView("o"),
                     QJsonObject{{QStringLiteral("x"), QJsonArray{1, QJsonObject{{"y", inf}}}}});
    EXPECT_FALSE(nestedObject.ok());
    EXPECT_TRUE(nestedObject.object().isEmpty());
    JsonWriter nestedArray;
    nestedArray.set(QLatin1StringView("a"), QJsonArray{1, 2, std::nan("")});
    EXPECT_FALSE(nestedArray.ok());
    JsonWriter finiteNested;
    // The counterpart: nested nulls and finite fractions must pass, so the nested check may object
    // only to non-finite numbers.
    finiteNested.set(QLatin1StringView("a"), QJsonArray{1, QJsonValue(), QJsonObject{{"z", 2.5}}});
    EXPECT_TRUE(finiteNested.ok());
}

struct CompactCase {
    const char* name;
    QJsonValue value;
    const char* expected;
};

// The expected bytes are exact. Keys come out sorted because QJsonObject keeps them so, non-ASCII
// text is raw UTF-8, slashes are not escaped, and 42.0 loses its fraction. The large integer is
// again 2^53 + 1, to show that no digit is lost to a double.
const CompactCase kCompactCases[] = {
    {"SortedKeys", QJsonObject{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}},
     R"({"a":2,"b":1})"},
    {"SlashKept", QJsonValue(QStringLiteral("https://x.test/a")), R"("https://x.test/a")"},
    {"UnicodeAsUtf8", QJsonValue(QStringLiteral("caf\u00e9 \u2713")),
     "\"caf\xc3\xa9 \xe2\x9c\x93\""},
    {"QuotesAndControls", QJsonValue(QStringLiteral("a\"b\\c\nd\x01")), R"("a\"b\\c\nd\u0001")"},
    {"IntegralDouble", QJsonValue(42.0), "42"},
    {"Tenth", QJsonValue(0.1), "0.1"},
    {"Negative", QJsonValue(-2.5), "-2.5"},
    {"LargeInteger", QJsonValue(qint64(9007199254740993LL)), "9007199254740993"},
    {"Nested",
     QJsonArray{QJsonObject{{QStringLiteral("z"), true}, {QStringLiteral("y"), QJsonValue()}}},
     R"([{"y":null,"z":true}])"},
};

class CompactTest : public ::quillmere::testing::TableTest<CompactCase> {};

TABLE_TEST_P(CompactTest, WritesExactText)
{
    EXPECT_EQ(compact(GetParam().value), QByteArray(GetParam().expected));
}

INSTANTIATE_TABLE(Cases, CompactTest, kCompactCases, caseName<CompactCase>);

struct NumberTextCase {
    const char* name;
    double value;
    const char* expected;
};

// Exponents have a sign and at least two digits, as in 1e-07. One third needs sixteen digits
// before it reads back as the same double.
const NumberTextCase kNumberTextCases[] = {
    {"Integral", 42.0, "42"}, {"Tenth", 0.1, "0.1"},   {"Negative", -1.25, "-1.25"},
    {"Tiny", 1e-7, "1e-07"},  {"Huge", 1e21, "1e+21"}, {"Third", 1.0 / 3.0, "0.3333333333333333"},
    {"Zero", 0.0, "0"},
};

class NumberTextTest : public ::quillmere::testing::TableTest<NumberTextCase> {};

TABLE_TEST_P(NumberTextTest, WritesShortestRoundTripInCLocale)
{
    const QString text = numberText(GetParam().value);
    EXPECT_EQ(text, QLatin1StringView(GetParam().expected));
    // Exact equality is intended: the text must give back the very same double, not a close one.
    EXPECT_EQ(text.toDouble(), GetParam().value);
}

INSTANTIATE_TABLE(Cases, NumberTextTest, kNumberTextCases, caseName<NumberTextCase>);

TEST(JsonParseTest, ParsesObjectsAndArraysAndExplainsFailures)
{
    QString error;
    EXPECT_EQ(parseObject(R"({"a":1})", &error), QJsonObject({{QStringLiteral("a"), 1}}));
    EXPECT_EQ(parseArray("[1,2]", &error), QJsonArray({1, 2}));

    // Valid JSON of the wrong kind gets its own message, separate from malformed text. For the
    // latter only the start is compared, so the reported byte offset is left open.
    EXPECT_FALSE(parseObject("[1]", &error));
    EXPECT_EQ(error, QStringLiteral("The JSON is not an object."));
    EXPECT_FALSE(parseArray("{}", &error));
    EXPECT_EQ(error, QStringLiteral("The JSON is not an array."));
    EXPECT_FALSE(parseObject(R"({"a":)", &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The JSON is malformed at byte ")))
        << qPrintable(error);
    // The error pointer may be null, and empty input is a failure, not an empty object.
    EXPECT_FALSE(parseObject("", nullptr));
}

} // namespace
} // namespace quillmere::base::json
