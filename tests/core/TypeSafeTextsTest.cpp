/*
 * Checks the two short number formats for the menu bar, one for spend and one for counts, by
 * running the same value through both.
 */
#include "core/TypeSafeTexts.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmere::providers::typesafe {
namespace {

struct TypeSafeCompactCase {
    const char* name;
    double value;
    const char* spend;
    const char* count;
};

// The unit is chosen before rounding: 999.5 as a count becomes "1000", not "1.0K", and 9999 is
// 9.999 thousand, still below ten, so it keeps its decimal as "10.0K". Only counts move on to
// millions; spend stays in thousands. Whole counts round halves up, 12.5 to 13, unlike the ties to
// even in the decimals. Negative values show as zero, and values that are not finite as a dash.
const TypeSafeCompactCase kTypeSafeCompactCases[] = {
    {"Zero", 0.0, "$0.00", "0"},
    {"BelowACent", 0.005, "<$0.01", "0"},
    {"Negative", -3.0, "$0.00", "0"},
    {"NegativeZero", -0.0, "$0.00", "0"},
    // Exact binary ties go to the even digit, as "%.2f" and "%.1f" write them.
    {"HalfCentTieGoesToEven", 0.125, "$0.12", "0"},
    {"TenthTieGoesToEven", 1250.0, "$1.2K", "1.2K"},
    {"Dollars", 12.5, "$12.50", "13"},
    {"HalfRoundsUpBelowThousand", 999.5, "$999.50", "1000"},
    {"Thousand", 1000.0, "$1.0K", "1.0K"},
    {"OneDecimalBelowTen", 1234.0, "$1.2K", "1.2K"},
    {"JustBelowTenThousand", 9999.0, "$10.0K", "10.0K"},
    {"NoDecimalFromTen", 25000.0, "$25K", "25K"},
    {"Millions", 2500000.0, "$2500K", "2.5M"},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), "—", "—"},
    {"Infinite", std::numeric_limits<double>::infinity(), "—", "—"},
};

class TypeSafeCompactTest : public ::quillmere::testing::TableTest<TypeSafeCompactCase> {};

TABLE_TEST_P(TypeSafeCompactTest, ShortensForTheMenuBar)
{
    const TypeSafeCompactCase& c = GetParam();
    EXPECT_EQ(compactSpendText(c.value), QString::fromUtf8(c.spend));
    EXPECT_EQ(compactCountText(c.value), QString::fromUtf8(c.count));
}

INSTANTIATE_TABLE(Cases, TypeSafeCompactTest, kTypeSafeCompactCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::typesafe
