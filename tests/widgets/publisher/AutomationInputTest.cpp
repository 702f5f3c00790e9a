/*
 * Checks how AutomationInput turns per-day automation costs and an optional weekly window into a
 * summary, and how that summary survives the trip to a widget payload and back. The helpers
 * costs() and weekly() build their data relative to kNow, so a case names just days ago and hours
 * to the reset. The make() cases settle which days count and which label and used percent come
 * out. The payload cases start from sampleInput(), whose figures are filled in by hand and so do
 * not depend on make().
 */
#include "widgets/publisher/AutomationInput.h"

#include "base/Calendar.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/limits/UsageWindow.h"
#include "widgets/contract/WidgetAutomation.h"

#include <gtest/gtest.h>

namespace quillmere::automation {
namespace {

using providers::claude::ParseResult;
using providers::claude::UsageWindow;

const base::Instant kNow = base::Instant::fromIso8601(u"2027-03-04T15:00:00Z").value();

// Token data with automated and human costs on the local days `daysAgo` before today.
ParseResult costs(const QList<std::pair<int, double>>& automatedByDaysAgo, double human)
{
    // Days are keyed by their start in the default calendar, the same one the elapsed-days check
    // reads its local time from.
    const base::Calendar calendar;
    ParseResult result;
    for (const auto& [daysAgo, automated] : automatedByDaysAgo) {
        insights::ClaudeAutomation::Day day;
        day.automatedCost = automated;
        day.humanCost = human;
        result.automation[calendar.startOfDay(calendar.addDays(kNow, -daysAgo))] = day;
    }
    return result;
}

UsageWindow weekly(double used, double hoursToReset)
{
    // The reset is passed as ISO text; a negative hoursToReset gives a window whose reset has
    // already passed.
    return UsageWindow(used, std::nullopt, (kNow + hoursToReset * 3600.0).toIso8601());
}

TEST(AutomationInputTest, NoneWithoutTokenDataOrCosts)
{
    EXPECT_FALSE(AutomationInput::make(std::nullopt, std::nullopt, kNow));
    // A day that is present but has no cost on either side counts as no data.
    EXPECT_FALSE(AutomationInput::make(costs({{1, 0.0}}, 0.0), std::nullopt, kNow));
}

TEST(AutomationInputTest, RunningWeekCountsItsOwnDaysOnly)
{
    // The week started two days ago (reset in five days): older days are left out.
    const std::optional<AutomationInput> input =
        AutomationInput::make(costs({{0, 1.0}, {2, 2.0}, {4, 8.0}}, 0.5), weekly(30, 120), kNow);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->periodLabel, QStringLiteral("This week"));
    // The window opened 168 - 120 = 48 hours before kNow, at 15:00 UTC, yet that day's cost counts
    // whole: 1.0 + 2.0, without the 8.0 from four days ago.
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
    // Today is one of the seven days, so the day six days back is the oldest that counts: 1.0 +
    // 2.0, without the 8.0 of day nine.
    EXPECT_EQ(input->summary.automatedCost, 3.0);
    EXPECT_FALSE(input->weeklyUsedPercent);
    // From the start of the day six days back: six days and today's hours so far.
    const QTime time = base::Calendar().local(kNow).time();
    // With a UTC local zone, 15:00 gives 6 + 54000 / 86400 = 6.625 days.
    EXPECT_DOUBLE_EQ(input->summary.elapsedDays,
                     6.0 + (time.hour() * 3600 + time.minute() * 60 + time.second()) / 86400.0);
    // Days without any cost still get a column.
    EXPECT_EQ(input->summary.columns.size(), 7);
}

TEST(AutomationInputTest, FarResetIsNoWeekAndAPastResetUsedNothing)
{
    const ParseResult data = costs({{0, 1.0}}, 0.0);
    // A reset 200 hours ahead lies beyond the 168 hours of a week, so the window is ignored
    // together with its 30 percent.
    const std::optional<AutomationInput> far = AutomationInput::make(data, weekly(30, 200), kNow);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->periodLabel, QStringLiteral("Last 7 days"));
    EXPECT_FALSE(far->weeklyUsedPercent);
    const std::optional<AutomationInput> past = AutomationInput::make(data, weekly(30, -1), kNow);
    ASSERT_TRUE(past);
    EXPECT_EQ(past->periodLabel, QStringLiteral("This week"));
    // The reset passed an hour ago, so the stored 30 percent belongs to the week before.
    EXPECT_EQ(past->weeklyUsedPercent, 0.0);
}

// The figures agree with each other: the columns add up to 1.0 + 5.5 = 6.5 automated and 2.0 +
// 1.25 = 3.25 human, and the top rows plus the rest give 5.0 + 1.0 + 0.5 = 6.5.
AutomationInput sampleInput()
{
    const base::Instant day0 = base::Instant::fromIso8601(u"2027-03-01T00:00:00Z").value();
    const base::Instant day1 = day0 + 86400.0;
    const base::Instant day2 = day1 + 86400.0;
    AutomationInput input;
    ClaudeAutomation::Summary& summary = input.summary;
    summary.automatedCost = 6.5;
    summary.humanCost = 3.25;
    summary.automatedSessions = 4;
    summary.humanSessions = 2;
    summary.elapsedDays = 2.5;
    summary.columns = {{day0, 1.0, 2.0, false}, {day1, 5.5, 1.25, false}, {day2, 0, 0, true}};
    summary.top = {{QStringLiteral("k1"), QStringLiteral("Deploy"), 5.0, 3, {{day1, 5.0}}},
                   {QStringLiteral("k2"), QStringLiteral("Audit"), 1.0, 1, {{day0, 1.0}}}};
    summary.otherCost = 0.5;
    summary.otherCount = 2;
    input.weeklyUsedPercent = 42.0;
    input.periodLabel = QStringLiteral("This week");
    return input;
}

TEST(AutomationInputTest, PayloadAndBackKeepsEveryFigure)
{
    const AutomationInput input = sampleInput();
    const widgets::WidgetAutomation payload = input.widgetPayload();
    ASSERT_EQ(payload.days.size(), 3);
    // The payload has one value per day, with zeros for days the row does not list; reading it
    // back must drop those zeros again or the comparison below fails.
    EXPECT_EQ(payload.top.at(0).costByDay, (std::vector<double>{0.0, 5.0, 0.0}));
    EXPECT_EQ(payload.top.at(1).costByDay, (std::vector<double>{1.0, 0.0, 0.0}));
    EXPECT_EQ(AutomationInput::fromRemote(payload), input);
}

TEST(AutomationInputTest, RemoteRowsReadAgainstThePayloadDays)
{
    widgets::WidgetAutomation payload = sampleInput().widgetPayload();
    payload.top[0].costByDay = {2.0};                 // short: the other days have no entry
    payload.top[1].costByDay = {0.0, -1.0, 3.0, 7.0}; // long: the fourth value is dropped
    payload.elapsedDays = 0.0;
    const AutomationInput remote = AutomationInput::fromRemote(payload);
    const QList<ClaudeAutomation::DayColumn>& columns = remote.summary.columns;
    EXPECT_EQ(remote.summary.top.at(0).costByDay,
              (ClaudeAutomation::DayCosts{{columns[0].date, 2.0}}));
    // Zero and negative values make no entry, so of the first three values just the 3.0 is left,
    // on the third day.
    EXPECT_EQ(remote.summary.top.at(1).costByDay,
              (ClaudeAutomation::DayCosts{{columns[2].date, 3.0}}));
    // An elapsed time of zero or less is read as one day.
    EXPECT_EQ(remote.summary.elapsedDays, 1.0);
    payload.elapsedDays = -3.0;
    EXPECT_EQ(AutomationInput::fromRemote(payload).summary.elapsedDays, 1.0);
}

} // namespace
} // namespace quillmere::automation
