#include "base/DollarText.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::base {
namespace {

struct DollarCase {
    const char* name;
    double amount;
    int digits;
    const char* expected;
};

// As "$%.*f" writes them: a tie goes to the even digit (Qt's own formatter takes it away from
// zero, "$13" and "$0.13" below).
const DollarCase kDollarCases[] = {
    {"WholeDollarsTieToEven", 12.5, 0, "$12"},
    {"HalfCentTieToEven", 0.125, 2, "$0.12"},
    {"Cents", 7.5, 2, "$7.50"},
    {"Tenths", 1234.5, 1, "$1234.5"},
    {"Zero", 0.0, 2, "$0.00"},
};

class DollarTextTest : public ::quillmere::testing::TableTest<DollarCase> {};

TABLE_TEST_P(DollarTextTest, WritesTheAmountAfterADollarSign)
{
    const DollarCase& c = GetParam();
    EXPECT_EQ(dollarText(c.amount, c.digits), QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, DollarTextTest, kDollarCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::base
