/*
 * Checks how quotas, billing cycles and spend windows become a pace: percent used, percent of the
 * window elapsed and seconds until the reset. The table tests build each provider's own type from
 * offsets to one fixed moment, call the matching pace overload and compare the whole result. The
 * last tests switch on work hours, which change the elapsed part of a weekly window but not of a
 * five-hour one.
 */
#include "providers/common/ProviderWindowPace.h"

#include "providers/common/GeminiModelQuota.h"
#include "providers/copilot/CopilotUsageSummary.h"
#include "providers/cursor/CursorUsageSummary.h"
#include "providers/opencode/OpenCodeGoWindow.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers {
namespace {

using core::UsagePace;
using providers::opencode::OpenCodeGoWindow;

// A Wednesday noon, UTC.
const base::Instant kNow = *base::Instant::fromIso8601(u"2027-01-13T12:00:00Z");
constexpr double kDay = 86400.0;

// Default work hours leave elapsed time on the plain clock, and the UTC calendar keeps results
// independent of the machine's time zone.
PaceContext wallClock()
{
    return PaceContext{kNow, core::PacingWorkHours{}, base::Calendar::utc()};
}

// Sets the three fields the tables care about; the others keep their defaults, and the equality
// checks compare against the result as a whole.
UsagePace expected(double used, double elapsed, double left)
{
    UsagePace pace;
    pace.usedPercent = used;
    pace.elapsedPercent = elapsed;
    pace.timeUntilReset = left;
    return pace;
}

struct GeminiCase {
    const char* name;
    double used;
    // Seconds from kNow, negative for a reset already past. Without a value the quota gets no
    // reset time, which is different from a reset now.
    std::optional<double> resetsIn;
    // Without a value the window counts as one day.
    std::optional<double> windowSeconds;
    std::optional<UsagePace> pace;
};

// With 21600 of 86400 seconds left, 75 percent has elapsed; with an own window of 3600 and 1800
// left, 50. A reset two days away in a one-day window would give -100, so elapsed stops at 0 while
// the time left stays two days. Use is raised to 0 but not capped at 100. A reset now or earlier
// gives no pace.
const GeminiCase kGeminiCases[] = {
    {"DayWindow", 40, 21600, std::nullopt, expected(40, 75, 21600)},
    {"OwnWindow", 40, 1800, 3600, expected(40, 50, 1800)},
    {"NegativeUseIsZero", -5, 21600, std::nullopt, expected(0, 75, 21600)},
    {"OverUseKept", 130, 21600, std::nullopt, expected(130, 75, 21600)},
    {"ResetLongerThanWindow", 10, 2 * kDay, std::nullopt, expected(10, 0, 2 * kDay)},
    {"ResetPassed", 40, -1, std::nullopt, std::nullopt},
    {"ResetNow", 40, 0, std::nullopt, std::nullopt},
    {"ResetUnknown", 40, std::nullopt, std::nullopt, std::nullopt},
};

class GeminiPaceTest : public ::quillmere::testing::TableTest<GeminiCase> {};

TABLE_TEST_P(GeminiPaceTest, PacesTheModelQuota)
{
    const GeminiCase& c = GetParam();
    providers::GeminiModelQuota quota;
    quota.usedPercent = c.used;
    quota.windowSeconds = c.windowSeconds;
    if (c.resetsIn) {
        quota.resetTime = kNow + *c.resetsIn;
    }
    EXPECT_EQ(pace(quota, kNow), c.pace);
}

INSTANTIATE_TABLE(Cases, GeminiPaceTest, kGeminiCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct CycleCase {
    const char* name;
    double percentUsed; // Cursor's reported percent; Copilot ignores it
    qint64 used;
    qint64 limit;
    // Subtracted from kNow, so a negative value puts the start in the future.
    double startedAgo;
    double endsIn;
    double cursorUsed;
    double copilotUsed;
    double elapsed;
};

// 1500 of 2000 is 75 percent. Cursor prefers a reported percent above zero and falls back to spend
// over limit; it keeps 150 for 450 of 300, where Copilot stops at 100. A limit of 0 gives 0
// instead of a division by zero. A finished or reversed cycle still yields a pace, with 0 elapsed
// and a negative time left.
const CycleCase kCycleCases[] = {
    {"HalfWay", 0, 1500, 2000, 15 * kDay, 15 * kDay, 75, 75, 50},
    {"ReportedPercentWins", 130, 1500, 2000, 15 * kDay, 15 * kDay, 130, 75, 50},
    {"NoLimit", 0, 1500, 0, 15 * kDay, 15 * kDay, 0, 0, 50},
    {"OverTheLimit", 0, 450, 300, 15 * kDay, 15 * kDay, 150, 100, 50},
    {"AfterTheCycle", 0, 10, 100, 31 * kDay, -kDay, 10, 10, 0},
    {"EndBeforeStart", 0, 10, 100, -2 * kDay, -kDay, 10, 10, 0},
};

class CyclePaceTest : public ::quillmere::testing::TableTest<CycleCase> {};

TABLE_TEST_P(CyclePaceTest, PacesTheBillingCycle)
{
    const CycleCase& c = GetParam();
    providers::cursor::CursorUsageSummary cursor;
    cursor.planUsage.totalPercentUsed = c.percentUsed;
    cursor.planUsage.totalSpend = c.used;
    cursor.planUsage.limit = c.limit;
    cursor.billingCycleStart = kNow - c.startedAgo;
    cursor.billingCycleEnd = kNow + c.endsIn;
    EXPECT_EQ(pace(cursor, wallClock()), expected(c.cursorUsed, c.elapsed, c.endsIn));

    providers::copilot::CopilotUsageSummary copilot;
    copilot.premiumRequestsUsed = c.used;
    copilot.premiumRequestsLimit = c.limit;
    // Both tools get the same cycle, so elapsed and time left must agree and only the used percent
    // may differ.
    copilot.billingCycleStart = cursor.billingCycleStart;
    copilot.billingCycleEnd = cursor.billingCycleEnd;
    EXPECT_EQ(pace(copilot, wallClock()), expected(c.copilotUsed, c.elapsed, c.endsIn));
}

INSTANTIATE_TABLE(Cases, CyclePaceTest, kCycleCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct GoCase {
    const char* name;
    OpenCodeGoWindow::Kind kind;
    double spend;
    std::optional<double> resetsIn;
    std::optional<UsagePace> pace;
};

// The percents imply allowances of 12 for five hours, 30 for a week and 60 for a month of 30 days:
// 3 of 12 is 25. Use is held between 0 and 100 and rounded to six decimals, so 10 of 30 is
// 33.333333. A reset even one second further away than the window is long, such as 18001, gives no
// pace, unlike the Gemini quota.
const GoCase kGoCases[] = {
    {"FiveHourHalfWay", OpenCodeGoWindow::Kind::FiveHour, 3, 9000, expected(25, 50, 9000)},
    {"FiveHourTooFarAway", OpenCodeGoWindow::Kind::FiveHour, 3, 18001, std::nullopt},
    {"WeeklyHalfWay", OpenCodeGoWindow::Kind::Weekly, 7.5, 3.5 * kDay,
     expected(25, 50, 3.5 * kDay)},
    {"WeeklyTooFarAway", OpenCodeGoWindow::Kind::Weekly, 7.5, 604801, std::nullopt},
    {"MonthlyAtAllowance", OpenCodeGoWindow::Kind::Monthly, 60, 15 * kDay,
     expected(100, 50, 15 * kDay)},
    {"OverAllowance", OpenCodeGoWindow::Kind::FiveHour, 20, 9000, expected(100, 50, 9000)},
    {"RefundBelowZero", OpenCodeGoWindow::Kind::Weekly, -3, 3.5 * kDay,
     expected(0, 50, 3.5 * kDay)},
    {"SixDecimals", OpenCodeGoWindow::Kind::Weekly, 10, 3.5 * kDay,
     expected(33.333333, 50, 3.5 * kDay)},
    {"ResetPassed", OpenCodeGoWindow::Kind::Weekly, 1, 0, std::nullopt},
    {"ResetUnknown", OpenCodeGoWindow::Kind::Weekly, 1, std::nullopt, std::nullopt},
};

class GoPaceTest : public ::quillmere::testing::TableTest<GoCase> {};

TABLE_TEST_P(GoPaceTest, PacesTheSpendWindow)
{
    const GoCase& c = GetParam();
    OpenCodeGoWindow window;
    window.kind = c.kind;
    window.spend = c.spend;
    if (c.resetsIn) {
        window.resetAt = kNow + *c.resetsIn;
    }
    EXPECT_EQ(pace(window, wallClock()), c.pace);
}

INSTANTIATE_TABLE(Cases, GoPaceTest, kGoCases,
                  [](const auto& c) { return std::string(c.param.name); });

// Weekdays count from Sunday as 1, so 2 to 6 is Monday to Friday and 7 is Saturday. Hours are
// minutes after midnight, here eight a day.
PaceContext workHours(QSet<int> weekdays)
{
    PaceContext context = wallClock();
    context.workHours.enabled = true;
    context.workHours.weekdays = std::move(weekdays);
    context.workHours.startMinutes = 9 * 60;
    context.workHours.endMinutes = 17 * 60;
    return context;
}

TEST(ProviderWindowPaceTest, WorkHoursCountOnlyScheduledTime)
{
    // Monday 00:00 to next Monday 00:00; Wednesday noon is 19 of 40 working hours in.
    OpenCodeGoWindow window;
    window.kind = OpenCodeGoWindow::Kind::Weekly;
    window.resetAt = *base::Instant::fromIso8601(u"2027-01-18T00:00:00Z");
    const std::optional<UsagePace> paced = pace(window, workHours({2, 3, 4, 5, 6}));
    ASSERT_TRUE(paced.has_value());
    // Monday and Tuesday give 8 hours each and Wednesday 3, from nine to noon: 19 of 40, or 47.5
    // percent.
    EXPECT_DOUBLE_EQ(paced->elapsedPercent, 19.0 / 40.0 * 100.0);
}

TEST(ProviderWindowPaceTest, NoWorkedTimeYetFallsBackToWallClock)
{
    // Only Saturdays count: none has passed in this window yet.
    OpenCodeGoWindow window;
    window.kind = OpenCodeGoWindow::Kind::Weekly;
    window.resetAt = *base::Instant::fromIso8601(u"2027-01-18T00:00:00Z");
    const std::optional<UsagePace> paced = pace(window, workHours({7}));
    ASSERT_TRUE(paced.has_value());
    // Scheduled time would say 0 percent elapsed, so the plain clock is used: two and a half of
    // seven days, about 35.7 percent.
    EXPECT_DOUBLE_EQ(paced->elapsedPercent, 2.5 / 7.0 * 100.0);
}

TEST(ProviderWindowPaceTest, FiveHourWindowIgnoresWorkHours)
{
    OpenCodeGoWindow window;
    window.kind = OpenCodeGoWindow::Kind::FiveHour;
    window.resetAt = kNow + 9000;
    // 9000 of 18000 seconds remain, so half has elapsed, although it is Wednesday and only
    // Saturdays are scheduled.
    EXPECT_EQ(pace(window, workHours({7}))->elapsedPercent, 50);
}

} // namespace
} // namespace quillmere::providers
