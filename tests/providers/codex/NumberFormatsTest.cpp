/*
 * Runs two tables of numbers through the token and dollar formatters and compares the resulting
 * text exactly. Both formatters shorten from a thousand upwards to one decimal and a suffix, and
 * an exact tie goes to the even digit.
 */
#include "providers/codex/NumberFormats.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::providers::codex {
namespace {

struct TokenCase {
    // Becomes part of the gtest name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    qint64 tokens;
    const char* expected;
};

class TokenCountTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenCountTest, ScalesFromAThousand)
{
    EXPECT_EQ(formatTokenCount(GetParam().tokens), QString::fromUtf8(GetParam().expected));
}

// The tie rows use quotients that a double holds exactly, so they test the rounding rule and not
// binary noise: 1250 is 1.25 and goes down to 1.2k, 1750 is 1.75 and goes up to 1.8k. A negative
// count is printed plain, without scaling.
INSTANTIATE_TEST_SUITE_P(Cases, TokenCountTest,
                         ::testing::Values(TokenCase{"Negative", -5000, "-5000"},
                                           TokenCase{"Plain", 999, "999"},
                                           TokenCase{"Thousands", 1500, "1.5k"},
                                           TokenCase{"HalfToEvenDown", 1250, "1.2k"},
                                           TokenCase{"HalfToEvenUp", 1750, "1.8k"},
                                           TokenCase{"HalfMillion", 2'250'000, "2.2M"},
                                           TokenCase{"Millions", 2'340'000, "2.3M"},
                                           TokenCase{"Billions", 7'000'000'000, "7.0B"},
                                           TokenCase{"Trillions", 1'200'000'000'000, "1.2T"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct DollarCase {
    const char* name;
    double dollars;
    const char* expected;
};

class CompactDollarsTest : public ::testing::TestWithParam<DollarCase> {};

TEST_P(CompactDollarsTest, KeepsSmallAmountsVisible)
{
    EXPECT_EQ(formatCompactDollars(GetParam().dollars), QString::fromUtf8(GetParam().expected));
}

// A positive amount under a cent must not read as zero, so 0.004 gives <$0.01, while NaN falls
// back to $0.00. The minus sign follows the dollar sign.
INSTANTIATE_TEST_SUITE_P(Cases, CompactDollarsTest,
                         ::testing::Values(DollarCase{"Zero", 0.0, "$0.00"},
                                           DollarCase{"UnderACent", 0.004, "<$0.01"},
                                           DollarCase{"Negative", -2.5, "$-2.50"},
                                           DollarCase{"NotANumber", std::nan(""), "$0.00"},
                                           DollarCase{"Cents", 12.3, "$12.30"},
                                           DollarCase{"HalfCentToEven", 0.125, "$0.12"},
                                           DollarCase{"HalfThousandToEven", 1250.0, "$1.2k"},
                                           DollarCase{"Thousands", 1500.0, "$1.5k"},
                                           DollarCase{"Millions", 2'500'000.0, "$2.5M"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::codex
