#include "providers/codex/CodexJsonValues.h"

#include "base/Json.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

// Each value sits under "v" of a small document, so the table holds JSON as written.
QJsonValue codexValueOf(const char* json)
{
    return base::json::parseObject(QByteArray("{\"v\":") + json + "}")->value(QStringLiteral("v"));
}

struct NumberCase {
    const char* name;
    const char* json;
    std::optional<double> expected;
};

const NumberCase kNumberCases[] = {
    {"Whole", "12", 12.0},
    {"Fraction", "-0.25", -0.25},
    {"Text", R"("42.5")", 42.5},
    {"TextWithBlanks", "\" \\t7 \"", 7.0},
    {"TextWithNoBreakSpace", "\"\\u00a07\"", 7.0},
    {"LineBreakIsNotTrimmed", R"("7\n")", std::nullopt},
    {"Exponent", R"("1e3")", 1000.0},
    {"HexadecimalText", R"("0x1A")", 26.0},
    {"PlusSign", R"("+5")", 5.0},
    {"Overflow", R"("1e999")", std::nullopt},
    {"Empty", R"("")", std::nullopt},
    {"Words", R"("7 items")", std::nullopt},
    {"NaNText", R"("nan")", std::nullopt},
    {"InfinityText", R"("inf")", std::nullopt},
    {"Bool", "true", std::nullopt},
    {"Null", "null", std::nullopt},
    {"Object", "{}", std::nullopt},
};

class CodexJsonNumberTest : public ::quillmere::testing::TableTest<NumberCase> {};

TABLE_TEST_P(CodexJsonNumberTest, CoercesOrRefuses)
{
    EXPECT_EQ(jsonNumber(codexValueOf(GetParam().json)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CodexJsonNumberTest, kNumberCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct TextCase {
    const char* name;
    const char* json;
    std::optional<QString> expected;
};

const TextCase kTextCases[] = {
    {"Whole", "12", QStringLiteral("12")},
    {"WholeDouble", "12.0", QStringLiteral("12")},
    {"Negative", "-3", QStringLiteral("-3")},
    {"Fraction", "12.5", QStringLiteral("12.5")},
    {"TrimmedText", R"(" 7 ")", QStringLiteral("7")},
    {"BlanksOnly", R"("   ")", std::nullopt},
    {"Bool", "false", std::nullopt},
    {"Missing", "null", std::nullopt},
};

class CodexJsonTextTest : public ::quillmere::testing::TableTest<TextCase> {};

TABLE_TEST_P(CodexJsonTextTest, CoercesOrRefuses)
{
    EXPECT_EQ(jsonText(codexValueOf(GetParam().json)), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CodexJsonTextTest, kTextCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(CodexJsonDateTest, ReadsInternetDatesOnly)
{
    // 2025-03-01T10:00:00Z is 1740823200 s since 1970.
    EXPECT_EQ(jsonDate(codexValueOf(R"("2025-03-01T10:00:00Z")")),
              base::Instant::fromSecondsSince1970(1740823200));
    EXPECT_EQ(jsonDate(codexValueOf(R"("2025-03-01T10:00:00.250Z")")),
              base::Instant::fromSecondsSince1970(1740823200.25));
    EXPECT_EQ(jsonDate(codexValueOf(R"("2025-03-01T11:00:00+01:00")")),
              base::Instant::fromSecondsSince1970(1740823200));
    EXPECT_FALSE(jsonDate(codexValueOf("1740823200")));
    EXPECT_FALSE(jsonDate(codexValueOf(R"("")")));
    EXPECT_FALSE(jsonDate(codexValueOf(R"(" 2025-03-01T10:00:00Z")")));
    EXPECT_FALSE(jsonDate(codexValueOf(R"("yesterday")")));
}

TEST(CodexJsonValuesTest, RoundsHalfAwayWithinRange)
{
    EXPECT_EQ(codexRoundedInteger(2.5), 3);
    EXPECT_EQ(codexRoundedInteger(-2.5), -3);
    EXPECT_EQ(codexRoundedInteger(299.6), 300);
    EXPECT_FALSE(codexRoundedInteger(1e19));
    EXPECT_FALSE(codexRoundedInteger(-1e19));
}

} // namespace
} // namespace quillmere::providers::codex
