/*
 * Checks how daily automation costs become a period summary, and how such a summary becomes one
 * line of text. The first tests build costs and a weekly window around one fixed moment and pass
 * them to `AutomationInput::make`. The table test fills an `AutomationInput` by hand instead, so
 * its wording does not depend on how a period is chosen.
 */
#include "automation/AutomationInput.h"

#include "automation/AutomationSection.h"
#include "base/Calendar.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/limits/UsageWindow.h"

#include <gtest/gtest.h>

namespace quillmere::automation {
namespace {

using providers::claude::ParseResult;
using providers::claude::UsageWindow;

const base::Instant kNow = base::Instant::fromIso8601(u"2027-03-04T15:00:00Z").value();

// Token data with automated and human costs on the local days `daysAgo` before today.
ParseResult costs(const QList<std::pair<int, double>>& automatedByDaysAgo, double human)
{
    const base::Calendar calendar;
    ParseResult result;
    for (const auto& [daysAgo, automated] : automatedByDaysAgo) {
        insights::ClaudeAutomation::Day day;
        day.automatedCost = automated;
        // Each listed day gets the same human cost, so the expected total is `human` times the
        // days counted.
        day.humanCost = human;
        result.automation[calendar.startOfDay(calendar.addDays(kNow, -daysAgo))] = day;
    }
    return result;
}

// The window is given by its reset, not its start: 120 hours to the reset of a seven-day week put
// the start 48 hours before `kNow`.
UsageWindow weekly(double used, double hoursToReset)
{
    return UsageWindow(used, std::nullopt, (kNow + hoursToReset * 3600.0).toIso8601());
}

TEST(AutomationInputTest, NoneWithoutTokenDataOrCosts)
{
    EXPECT_FALSE(AutomationInput::make(std::nullopt, std::nullopt, kNow));
    // A day that is present but cost nothing gives no input, just like missing data.
    EXPECT_FALSE(AutomationInput::make(costs({{1, 0.0}}, 0.0), std::nullopt, kNow));
}

TEST(AutomationInputTest, RunningWeekCountsItsOwnDaysOnly)
{
    // The week started two days ago (reset in five days): older days are left out.
    const std::optional<AutomationInput> input =
        AutomationInput::make(costs({{0, 1.0}, {2, 2.0}, {4, 8.0}}, 0.5), weekly(30, 120), kNow);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->periodLabel, QStringLiteral("This week"));
    // Days 0 and 2 count: 1 + 2 = 3 automated and 2 × 0.5 = 1 human.
    EXPECT_EQ(input->summary.automatedCost, 3.0);
    EXPECT_EQ(input->summary.humanCost, 1.0);
    EXPECT_EQ(input->weeklyUsedPercent, 30.0);
}

TEST(AutomationInputTest, WithoutAWeekTheLastSevenDaysCount)
{
    const std::optional<AutomationInput> input =
        AutomationInput::make(costs({{0, 1.0}, {6, 2.0}, {9, 8.0}}, 0.0), std::nullopt, kNow);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->periodLabel, QStringLiteral("Last 7 days"));
    // Today is the first of the seven days, so day 6 is still in and day 9 is out.
    EXPECT_EQ(input->summary.automatedCost, 3.0);
    EXPECT_FALSE(input->weeklyUsedPercent);
    EXPECT_DOUBLE_EQ(input->summary.elapsedDays, 7.0);
}

struct TextCase {
    const char* name;
    double automated;
    double human;
    std::optional<double> weeklyUsed;
    double scale;
    std::optional<double> codeLimit;
    const char* text;
};

const TextCase kTextCases[] = {
    {"CodeLimitScalesTheShare", 1, 3, 50, 1, 20, "Automation used about 5% of your weekly limit"},
    {"WeeklyUsedTimesScale", 1, 1, 40, 0.5, std::nullopt,
     "Automation used about 10% of your weekly limit"},
    {"TinyEstimateReadsUnderOne", 1, 99, 20, 1, std::nullopt,
     "Automation used about <1% of your weekly limit"},
    {"BelowATenthGivesTheDailyCost", 7, 7000, 5, 1, std::nullopt,
     "Automation cost about $1.00 a day at API prices"},
    {"NoEstimateGivesTheDailyCost", 14, 0, std::nullopt, 1, std::nullopt,
     "Automation cost about $2.00 a day at API prices"},
};

class AutomationTextTest : public ::testing::TestWithParam<TextCase> {};

// The share is automated / (automated + human). With a code limit of 20, 1/4 gives 5%, whatever
// the weekly use of 50. Without one, half of 40 × 0.5 gives 10%. 7/7007 of 5 is about 0.005%, too
// little to state, so the text falls back to 7 over 7 days, $1.00.
TEST_P(AutomationTextTest, EstimatesTheWeeklyShareOrTheDailyCost)
{
    const TextCase& c = GetParam();
    AutomationInput input;
    input.summary.automatedCost = c.automated;
    input.summary.humanCost = c.human;
    input.summary.elapsedDays = 7;
    input.weeklyUsedPercent = c.weeklyUsed;
    EXPECT_EQ(automationSummaryText(input, c.scale, c.codeLimit), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(Cases, AutomationTextTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::automation
