/*
 * Checks how a meter's id and name are turned into a short window label and, where the period is
 * recognised, its length in seconds.
 */
#include "widgets/contract/UsageWindowLabel.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::widgets {
namespace {

struct LabelCase {
    const char* name;
    const char* meterId;
    const char* meterName;
    UsageWindowLabel expected;
};

// Without a known period the name is cut to six characters and the length stays empty. Matching
// ignores case and finds parts of words, so "Sunday" counts as a day. The order of the checks
// matters: "rolling" named "Weekly" is a 5h window, not a week. In the emoji row the symbol, the
// space and "Bala" make the six.
const LabelCase kLabelCases[] = {
    {"FiveHour", "five_hour", "5-hour limit", {"5h", 18000.0}},
    {"Weekly", "weekly_all", "All models", {"Week", 604800.0}},
    {"RollingBeforeWeek", "rolling", "Weekly", {"5h", 18000.0}},
    {"Monthly", "credits", "Monthly credits", {"Month", 2592000.0}},
    {"DayInsideAWord", "req", "Sunday quota", {"Day", 86400.0}},
    {"UpperCase", "SESSION", "Usage", {"5h", 18000.0}},
    {"ShortName", "tokens", "Tokens", {"Tokens", std::nullopt}},
    {"LongNameCut", "x", "Balance remaining", {"Balanc", std::nullopt}},
    {"EmptyName", "x", "", {"", std::nullopt}},
    // Six characters as the reader sees them: an accent written as a combining mark counts once.
    {"CombiningAccentCountsOnce", "x", "Cre\u0301dits left", {"Cre\u0301dit", std::nullopt}},
    {"EmojiKeptWhole", "x", "\U0001F4B0 Balance", {"\U0001F4B0 Bala", std::nullopt}},
};

class UsageWindowLabelTest : public ::quillmere::testing::TableTest<LabelCase> {};

TABLE_TEST_P(UsageWindowLabelTest, Classifies)
{
    const LabelCase& c = GetParam();
    EXPECT_EQ(
        UsageWindowLabel::classify(QString::fromUtf8(c.meterId), QString::fromUtf8(c.meterName)),
        c.expected);
}

INSTANTIATE_TABLE(Cases, UsageWindowLabelTest, kLabelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::widgets
