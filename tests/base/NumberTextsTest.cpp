/*
 * Checks the functions that write percentages, trends and durations as short texts, and the one
 * that reads a trend text back. Each has a table of cases, a struct for its rows and one
 * parameterised test that compares the result with the row's expected value. The tables pin down
 * the edges: rounding or truncation, negative and NaN input, and values beyond 64 bits.
 */
#include "base/NumberTexts.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmere::widgets {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct PercentCase {
    const char* name;
    // When true, the text shows 100 minus value: 57.5 used leaves 42.5, written as 42%.
    bool remaining;
    double value;
    const char* expected;
};

// Fractions are cut, not rounded, so 99.99 does not read as full, and anything between 0 and 1
// becomes "<1%" rather than 0%. Results below zero read 0%, but a negative input is not clamped
// before the subtraction: 100 - (-20) gives 120%. Results too large for a signed 64-bit integer
// stop at its maximum.
const PercentCase kPercentCases[] = {
    {"Zero", false, 0.0, "0%"},
    {"Negative", false, -3.0, "0%"},
    {"NotANumber", false, kNaN, "0%"},
    {"BelowOne", false, 0.6, "<1%"},
    {"TruncatesTowardZero", false, 42.9, "42%"},
    {"AlmostFull", false, 99.99, "99%"},
    {"Full", false, 100.0, "100%"},
    {"OverFull", false, 130.7, "130%"},
    {"Infinite", false, kInfinity, "9223372036854775807%"},
    {"Huge", false, 1e300, "9223372036854775807%"},
    {"RemainingOverUsed", true, 100.4, "0%"},
    {"RemainingBelowOne", true, 99.5, "<1%"},
    {"RemainingTruncates", true, 57.5, "42%"},
    {"RemainingOfNegative", true, -20.0, "120%"},
    {"RemainingOfNotANumber", true, kNaN, "0%"},
};

class FormatPercentTextTest : public ::quillmere::testing::TableTest<PercentCase> {};

TABLE_TEST_P(FormatPercentTextTest, WritesTheWholePercent)
{
    const PercentCase& c = GetParam();
    EXPECT_EQ(formatPercentText(c.remaining, c.value), QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, FormatPercentTextTest, kPercentCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct TrendCase {
    const char* name;
    // True writes one decimal place, false a whole number.
    bool decimals;
    double value;
    const char* expected;
};

// The arrow is chosen after rounding, so -0.4 becomes 0 and points up, while -0.05 with decimals
// becomes 0.1 and points down. Halves round away from zero. The largest values differ by one
// between the two forms: 2^63 - 1 fits an integer, but the nearest double is 2^63.
const TrendCase kTrendCases[] = {
    {"Up", false, 3.0, "▲3%"},
    {"Down", false, -12.0, "▼12%"},
    {"Zero", false, 0.0, "▲0%"},
    {"SmallDropRoundsToFlat", false, -0.4, "▲0%"},
    {"HalfRoundsAwayFromZero", false, 2.5, "▲3%"},
    {"NegativeHalfRoundsAwayFromZero", false, -2.5, "▼3%"},
    {"NotANumber", false, kNaN, "▲0%"},
    {"HugeDown", false, -kInfinity, "▼9223372036854775807%"},
    {"HugeUp", false, 1e300, "▲9223372036854775807%"},
    {"DecimalUp", true, 1.5, "▲1.5%"},
    {"DecimalDownRoundsAway", true, -0.05, "▼0.1%"},
    {"DecimalDown", true, -0.3, "▼0.3%"},
    {"DecimalTinyDropIsFlat", true, -0.04, "▲0.0%"},
    {"DecimalZero", true, 0.0, "▲0.0%"},
    {"DecimalNotANumber", true, kNaN, "▲0.0%"},
    {"DecimalInfinite", true, kInfinity, "▲9223372036854775808.0%"},
};

class FormatTrendPercentTest : public ::quillmere::testing::TableTest<TrendCase> {};

TABLE_TEST_P(FormatTrendPercentTest, WritesTheSignedChange)
{
    const TrendCase& c = GetParam();
    EXPECT_EQ(formatTrendPercent(c.decimals, c.value), QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, FormatTrendPercentTest, kTrendCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct ParseCase {
    const char* name;
    const char* text;
    // Empty when the text is refused. The number is kept as text, so "0.0" does not shrink to "0".
    std::optional<TrendPercent> expected;
};

// A zero number gives Flat whichever arrow precedes it. Otherwise the whole text has to fit arrow,
// number, percent sign, with no spaces between or after them.
const ParseCase kParseCases[] = {
    {"Up", "▲3%", TrendPercent{TrendDirection::Up, QStringLiteral("3")}},
    {"Down", "▼12.5%", TrendPercent{TrendDirection::Down, QStringLiteral("12.5")}},
    {"ZeroIsFlat", "▼0.0%", TrendPercent{TrendDirection::Flat, QStringLiteral("0.0")}},
    {"UpZeroIsFlat", "▲0%", TrendPercent{TrendDirection::Flat, QStringLiteral("0")}},
    {"Empty", "", std::nullopt},
    {"NoArrow", "3%", std::nullopt},
    {"SpaceAfterArrow", "▲ 3%", std::nullopt},
    {"NoPercentSign", "▲3", std::nullopt},
    {"OnlyArrowAndSign", "▲%", std::nullopt},
    {"Words", "▲three%", std::nullopt},
    {"TrailingSpace", "▲3 %", std::nullopt},
    {"TwoNumbers", "▲3.1.2%", std::nullopt},
};

class ParseTrendPercentTest : public ::quillmere::testing::TableTest<ParseCase> {};

TABLE_TEST_P(ParseTrendPercentTest, ReadsBackOrRefuses)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(parseTrendPercent(QString::fromUtf8(c.text)), c.expected);
}

INSTANTIATE_TABLE(Cases, ParseTrendPercentTest, kParseCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct DurationCase {
    const char* name;
    double seconds;
    const char* expected;
};

// Smaller units are cut, not rounded: 3 days, 4 hours and 59 minutes give "3d 4h". From one hour
// on, the second unit is written even when zero. Infinity counts as no duration, whereas a huge
// finite value is capped at 2^63 - 1 seconds: 106751991167300 days with 55807 seconds left over,
// which is 15 whole hours.
const DurationCase kDurationCases[] = {
    {"Negative", -5.0, "0m"},
    {"Zero", 0.0, "0m"},
    {"NotANumber", kNaN, "0m"},
    {"Infinite", kInfinity, "0m"},
    {"UnderAMinute", 59.9, "0m"},
    {"Minutes", 3599.0, "59m"},
    {"OneHour", 3600.0, "1h 0m"},
    {"HoursAndMinutes", 7500.0, "2h 5m"},
    {"AlmostADay", 86399.0, "23h 59m"},
    {"OneDay", 86400.0, "1d 0h"},
    {"DaysAndHours", 3 * 86400.0 + 4 * 3600.0 + 59 * 60.0, "3d 4h"},
    {"Huge", 1e300, "106751991167300d 15h"},
};

class FormatCompactDurationTest : public ::quillmere::testing::TableTest<DurationCase> {};

TABLE_TEST_P(FormatCompactDurationTest, WritesTheLargestTwoUnits)
{
    const DurationCase& c = GetParam();
    EXPECT_EQ(formatCompactDuration(c.seconds), QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, FormatCompactDurationTest, kDurationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::widgets
