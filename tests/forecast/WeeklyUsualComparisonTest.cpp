/*
 * Checks the weekly comparison of this week's use with a usual week, from hand-computed day totals
 * and readings. Most cases build day entries counted back from a fixed Monday, pass them through
 * usualComparison on a history that starts without readings, and compare the returned curve. The
 * last two tests fill a comparison by hand instead, so they exercise only its lookups. Times are
 * UTC seconds, which keeps every day 24 hours long and the expected hourly values exact.
 */
#include "forecast/WeeklyUsualComparison.h"

#include "base/Calendar.h"
#include "forecast/WeeklyCurveHistory.h"
#include "history/DailyUsageEntry.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillmere::forecast {
namespace {

constexpr double kWeeklyUsualDay = 86400.0;
constexpr double kWeeklyUsualWeek = 604800.0;
const base::Calendar kWeeklyUsualUtc = base::Calendar::utc();
// A Monday, midnight UTC.
const base::Instant kWindowStart = kWeeklyUsualUtc.startOfDay(QDate(2027, 3, 1));
// The window covers kWindowStart up to but not including this instant; usualComparison receives
// only the reset, so the start has to follow from it as one week earlier.
const base::Instant kReset = kWindowStart + kWeeklyUsualWeek;

history::DailyUsageEntry weeklyUsualQuotaDay(base::Instant day, double total)
{
    history::DailyUsageEntry entry;
    entry.date = kWeeklyUsualUtc.dayKey(day);
    entry.measurement = history::DailyUsageMeasurement::QuotaContribution;
    entry.peakPercent = total;
    return entry;
}

// Day totals for the `days` days before the window, `total(daysBefore)` each.
QList<history::DailyUsageEntry> pastDays(int days, const std::function<double(int)>& total)
{
    // Entries run backwards in time: i = 1 is the Sunday just before the window and i = 7 the
    // Monday a week before it.
    QList<history::DailyUsageEntry> daily;
    for (int i = 1; i <= days; ++i) {
        daily.append(weeklyUsualQuotaDay(kWindowStart - i * kWeeklyUsualDay, total(i)));
    }
    return daily;
}

class WeeklyUsualComparisonTest : public ::testing::Test {
protected:
    // Returned by value with no readings, so a test sees curves built from day totals alone unless
    // it adds readings to its own copy.
    WeeklyCurveHistory history() const { return WeeklyCurveHistory(QStringLiteral("x"), kReset); }

    quillmere::testing::TempHome m_home;
};

TEST_F(WeeklyUsualComparisonTest, StartsAtTheWindowsStartAndNotBefore)
{
    const QList<history::DailyUsageEntry> daily = pastDays(28, [](int) { return 10.0; });
    const auto atStart = history().usualComparison(daily, kReset, kWindowStart, kWeeklyUsualUtc, 7);
    ASSERT_TRUE(atStart);
    EXPECT_EQ(atStart->nowHours, 0);
    // Both points sit at hour 0: the curve's zero start, then the current 7 percent.
    EXPECT_EQ(atStart->thisWeek, (QList<WeeklyUsualComparison::Point>{{0, 0}, {0, 7}}));
    EXPECT_EQ(atStart->weeksAveraged, 4);
    // Each of the four weeks adds up to 7 * 10 = 70, so their average at the last hour is 70 too.
    EXPECT_NEAR(atStart->usual[168], 70, 1e-9);
    EXPECT_TRUE(atStart->projects);
    // A reset one second later moves the window's start past now, so now falls before the window.
    EXPECT_FALSE(history().usualComparison(daily, kReset + 1, kWindowStart, kWeeklyUsualUtc, 7));
    // Now equal to the reset already belongs to the next window.
    EXPECT_FALSE(history().usualComparison(daily, kReset, kReset, kWeeklyUsualUtc, 7));
    EXPECT_FALSE(history().usualComparison(daily, std::nullopt, kWindowStart, kWeeklyUsualUtc, 7));
    EXPECT_FALSE(
        history().usualComparison(daily, kReset, kWindowStart, kWeeklyUsualUtc, std::nan("")));
}

TEST_F(WeeklyUsualComparisonTest, AveragesOnlyTheFourWeeksBeforeThisOne)
{
    // Only the week just before this one has totals among the last four; older weeks do not
    // count for the usual week.
    QList<history::DailyUsageEntry> daily = pastDays(7, [](int i) { return i; });
    // Forty days back lies beyond the 28 days that count; were it included, weeksAveraged and the
    // curve would both change.
    daily.append(weeklyUsualQuotaDay(kWindowStart - 40 * kWeeklyUsualDay, 30));
    const auto comparison =
        history().usualComparison(daily, kReset, kWindowStart + 3600, kWeeklyUsualUtc, 1);
    ASSERT_TRUE(comparison);
    EXPECT_EQ(comparison->weeksAveraged, 1);
    // Monday was 7 days before, so it gains 7/24 an hour; Sunday 1/24.
    EXPECT_NEAR(comparison->usual[24], 7, 1e-9);
    // 7 + 6 + 5 + 4 + 3 + 2 + 1 = 28. The sum is divided by the one week that has totals; dividing
    // by four would give 7.
    EXPECT_NEAR(comparison->usual[168], 28, 1e-9);
}

TEST_F(WeeklyUsualComparisonTest, AUsualWeekOfLessThanOnePointIsNoComparison)
{
    // Seven days of 0.9 / 7 add up to 0.9, just under one point. Now is an hour into the window,
    // so the refusal comes from the small total and not from the time.
    const QList<history::DailyUsageEntry> daily = pastDays(7, [](int) { return 0.9 / 7; });
    EXPECT_FALSE(history().usualComparison(daily, kReset, kWindowStart + 3600, kWeeklyUsualUtc, 1));
}

TEST_F(WeeklyUsualComparisonTest, RebuildsTheHoursBeforeTheFirstReadingFromDayTotals)
{
    QList<history::DailyUsageEntry> daily = pastDays(28, [](int) { return 10.0; });
    daily.append(weeklyUsualQuotaDay(kWindowStart, 24)); // one point an hour today
    WeeklyCurveHistory curve = history();
    // A reading of the window before is left out of this week.
    curve.readings = {WeeklyCurveReading{kWindowStart - 3600, 90, kWindowStart},
                      WeeklyCurveReading{kWindowStart + 10.4 * 3600, 12, kReset},
                      WeeklyCurveReading{kWindowStart + 20 * 3600, 20, kReset}};
    // Now is later than the last reading, so the current 25 percent becomes a closing point at
    // hour 30.
    const base::Instant now = kWindowStart + 30 * 3600;
    const auto comparison = curve.usualComparison(daily, kReset, now, kWeeklyUsualUtc, 25);
    ASSERT_TRUE(comparison);
    QList<WeeklyUsualComparison::Point> expected{{0, 0}};
    for (int k = 1; k <= 10; ++k) {
        // The day total alone gives 10 points by hour 10, the last whole hour before the first
        // reading. That reading says 12, so each rebuilt hour is scaled by 12 / 10: hour 5 becomes
        // 6, and hour 10 meets the reading's 12.
        expected.append({static_cast<double>(k), 1.2 * k});
    }
    expected.append({{10.4, 12}, {20, 20}, {30, 25}});
    // Stops the test on a size mismatch, since the loop indexes both lists by the expected size.
    ASSERT_EQ(comparison->thisWeek.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(comparison->thisWeek[i].hours, expected[i].hours, 1e-9);
        EXPECT_NEAR(comparison->thisWeek[i].percent, expected[i].percent, 1e-9);
    }
    // Hour 30.1 is past now, where this week has no value yet.
    EXPECT_FALSE(comparison->thisWeekAt(30.1));
    EXPECT_EQ(comparison->thisWeekAt(0), 0);
    // Halfway between (20, 20) and (30, 25), read along a straight line.
    EXPECT_DOUBLE_EQ(*comparison->thisWeekAt(25), 22.5);
}

struct BusiestCase {
    const char* name;
    double mondayTotal;
    double otherTotal;
    bool busiest;
};

// With one heavy day the week totals 70 + 6 * 5 = 100, an average of 100 / 7 a day, and 70 / (100
// / 7) = 4.9, the ratio expected below. Even days give a ratio of 1, so no day stands out.
const BusiestCase kBusiestCases[] = {
    {"OneHeavyDay", 70, 5, true},
    {"EvenDays", 10, 10, false},
};

class WeeklyBusiestDayTest : public WeeklyUsualComparisonTest,
                             public ::quillmere::testing::TableRow<BusiestCase> {};

TABLE_TEST_P(WeeklyBusiestDayTest, NamesAWeekdayClearlyBusierThanAverage)
{
    const BusiestCase& c = GetParam();
    // Days 7, 14, 21 and 28 before a Monday are Mondays.
    const auto total = [&](int daysBefore) {
        return daysBefore % 7 == 0 ? c.mondayTotal : c.otherTotal;
    };
    const auto comparison = history().usualComparison(pastDays(28, total), kReset,
                                                      kWindowStart + 3600, kWeeklyUsualUtc, 1);
    ASSERT_TRUE(comparison);
    ASSERT_EQ(comparison->busiestDay.has_value(), c.busiest);
    // The even case has no busiest day, so there is nothing to dereference.
    if (c.busiest) {
        EXPECT_NEAR(comparison->busiestDay->ratio, 4.9, 1e-9);
        EXPECT_EQ(kWeeklyUsualUtc.weekday(comparison->busiestDay->sample), 1);
        // The sample is an instant inside the busiest day, here 23:30 on this window's Monday,
        // from which a caller can derive the weekday.
        EXPECT_EQ(comparison->busiestDay->sample, kWindowStart + 23.5 * 3600);
    }
}

INSTANTIATE_TABLE(Cases, WeeklyBusiestDayTest, kBusiestCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Builds a usual curve that stays at 0 through hour 101 and then climbs 2 points an hour, so
// usual[102] is 2, usual[104] is 6 and usual[168] is 134. Now lies on the flat stretch, between
// two hourly points.
WeeklyUsualComparison curveFlatUntil101(double current)
{
    WeeklyUsualComparison comparison;
    comparison.windowStart = kWindowStart;
    comparison.nowHours = 100.2;
    comparison.currentPercent = current;
    // One value for each hour boundary from 0 to 168, both ends included.
    comparison.usual.assign(169, 0.0);
    for (int i = 102; i <= 168; ++i) {
        comparison.usual[i] = 2.0 * (i - 101);
    }
    return comparison;
}

TEST(WeeklyUsualComparisonReadTest, FindsWhenTheUsualRestOfTheWeekReachesTheLimit)
{
    // From 95 percent, 5 more points are needed. The curve has gained 4 by hour 103 and 6 by hour
    // 104, so the answer is the first whole hour that reaches the limit, not the crossing at
    // 103.5.
    EXPECT_EQ(curveFlatUntil101(95).usualLimitAt(), kWindowStart + 104 * 3600.0);
    // At 100 percent the limit is already reached, so there is no later moment to name.
    EXPECT_FALSE(curveFlatUntil101(100).usualLimitAt());
}

TEST(WeeklyUsualComparisonReadTest, ReadsTheUsualCurveWithinTheWeek)
{
    const WeeklyUsualComparison comparison = curveFlatUntil101(10);
    EXPECT_EQ(comparison.usualAt(168), comparison.usual[168]);
    // Hours outside the week are clamped to its ends, and NaN reads as 0 rather than becoming an
    // index.
    EXPECT_EQ(comparison.usualAt(200), comparison.usual[168]);
    EXPECT_EQ(comparison.usualAt(-3), 0);
    EXPECT_EQ(comparison.usualAt(std::nan("")), 0);
    // Midway between usual[102] = 2 and usual[103] = 4.
    EXPECT_DOUBLE_EQ(comparison.usualAt(102.5), 3);
}

} // namespace
} // namespace quillmere::forecast
