#include "providers/codex/CodexDisplayMode.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

using Mode = CodexDisplayMode;

struct RightColumnCase {
    const char* name;
    std::optional<Mode> right;
    Mode left;
    bool weeklyOnly;
    std::optional<Mode> expected;
};

const QList<Mode> kAvailable = {Mode::Percentage,    Mode::PercentageWithRate,
                                Mode::WeeklyPercent, Mode::WeeklyPercentWithRate,
                                Mode::DailyDollar,   Mode::SessionAndWeekly};

const RightColumnCase kCases[] = {
    {"NoneStaysNone", std::nullopt, Mode::Percentage, false, std::nullopt},
    {"Offered", Mode::WeeklyPercent, Mode::Percentage, false, Mode::WeeklyPercent},
    {"SameAsLeft", Mode::Percentage, Mode::Percentage, false, std::nullopt},
    {"NotOffered", Mode::SpendLimit, Mode::Percentage, false, std::nullopt},
    {"WeeklyOnlyReadsTheWeek", Mode::PercentageWithRate, Mode::DailyDollar, true,
     Mode::WeeklyPercentWithRate},
    {"WeeklyOnlyBothRepeatTheLeft", Mode::SessionAndWeekly, Mode::WeeklyPercent, true,
     std::nullopt},
    {"BothKeptWithASession", Mode::SessionAndWeekly, Mode::WeeklyPercent, false,
     Mode::SessionAndWeekly},
    {"DollarModesStay", Mode::DailyDollar, Mode::WeeklyPercent, true, Mode::DailyDollar},
};

class CodexRightColumnTest : public ::quillmere::testing::TableTest<RightColumnCase> {};

TABLE_TEST_P(CodexRightColumnTest, ShowsOnlyAUsefulRightColumn)
{
    const RightColumnCase& c = GetParam();
    EXPECT_EQ(effectiveRightColumn(c.right, c.left, c.weeklyOnly, kAvailable), c.expected);
}

INSTANTIATE_TABLE(Cases, CodexRightColumnTest, kCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CodexDisplayModeTest, RawValuesRoundTrip)
{
    for (int i = 0; i <= static_cast<int>(Mode::SpendLimit); ++i) {
        const auto mode = static_cast<Mode>(i);
        EXPECT_EQ(codexDisplayModeFromRaw(toRaw(mode)), mode);
    }
    EXPECT_EQ(codexDisplayModeFromRaw(u"Percentage"), std::nullopt);
}

TEST(CodexDisplayModeTest, ChoicesLeaveOutTheSessionModesOnAWeeklyOnlyPlan)
{
    const QList<Mode> all = choices(false);
    ASSERT_EQ(all.size(), 11);
    EXPECT_EQ(all.first(), Mode::Percentage);
    EXPECT_EQ(choices(true),
              (QList<Mode>{Mode::TimeRemaining, Mode::WeeklyPercent, Mode::WeeklyPercentAndTime,
                           Mode::WeeklyPercentWithRate, Mode::DailyDollar, Mode::MonthlyDollar,
                           Mode::SpendLimit}));
}

TEST(CodexDisplayModeTest, LabelsAreThePickerTexts)
{
    EXPECT_EQ(label(Mode::Percentage), QStringLiteral("5hr Session %"));
    EXPECT_EQ(label(Mode::SessionAndWeekly), QStringLiteral("5hr + Weekly"));
    EXPECT_EQ(label(Mode::SpendLimit), QStringLiteral("Credits / Limit"));
    EXPECT_FALSE(codexDisplayModeFromRaw(u"MonthlyDollar"));
    EXPECT_FALSE(codexDisplayModeFromRaw(u""));
}

} // namespace
} // namespace quillmere::providers::codex
