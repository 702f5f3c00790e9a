#include "base/ShortenedWaits.h"

#include "support/TableTest.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::base {
namespace {

// The whole-program tests' setting may only bring a wait closer; whatever else the variable
// holds leaves the program's own wait.
struct ShortenCase {
    const char* name;
    double seconds; // the program's own wait
    const char* value;
    double expected;
};

const ShortenCase kShortenCases[] = {
    {"Unset", 60.0, "", 60.0},
    {"OneSecondOfAMinute", 60.0, "1", 1.0},
    {"OneSecondOfHalfAMinute", 30.0, "1", 1.0},
    {"AQuarter", 60.0, "0.25", 0.25},
    {"JustUnderTheMinute", 60.0, "59.9", 59.9},
    {"TheMinuteItself", 60.0, "60", 60.0},
    {"LongerThanHalfAMinute", 30.0, "45", 30.0},
    {"FiveMinutesShortened", 300.0, "45", 45.0},
    {"LongerThanTheMinute", 60.0, "600", 60.0},
    {"ATenth", 60.0, "0.1", 0.1},
    {"UnderATenth", 60.0, "0.09", 60.0},
    {"Zero", 30.0, "0", 30.0},
    {"Negative", 60.0, "-5", 60.0},
    {"NotANumber", 60.0, "soon", 60.0},
    {"NaN", 60.0, "nan", 60.0},
    {"Infinite", 60.0, "inf", 60.0},
};

class ShortenedWaitsTest : public quillmere::testing::TableTest<ShortenCase> {};

TABLE_TEST_P(ShortenedWaitsTest, OnlyEverShortensAWait)
{
    const ShortenCase& c = GetParam();
    EXPECT_EQ(shortenedForTests(c.seconds, QString::fromLatin1(c.value)), c.expected);
}

INSTANTIATE_TABLE(Cases, ShortenedWaitsTest, kShortenCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// CTest runs the unit tests without the variable: every wait is the program's own.
TEST(ShortenedWaitsUnsetTest, LeavesEveryWaitAsItIs)
{
    ASSERT_FALSE(qEnvironmentVariableIsSet(kShortenedWaitsVariable.data()));
    EXPECT_EQ(shortenedForTests(60.0), 60.0);
    EXPECT_EQ(shortenedForTests(30.0), 30.0);
}

} // namespace
} // namespace quillmere::base
