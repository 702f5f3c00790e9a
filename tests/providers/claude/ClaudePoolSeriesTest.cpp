/*
 * Checks the weighted averaging behind the pool's curves: weekly use by hour, timed points, plain
 * value lists and daily totals. The functions treat unusable members differently, and the tests
 * fix those differences: an unusable curve or a member without points cancels the result, while
 * weightedDays() leaves out a member with no weight or no days. Where a weighted sum is written
 * out as the expected value, its terms follow the order of the members.
 */
#include "providers/claude/pool/ClaudePool.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::claude::ClaudePool {
namespace {

// The default 169 values cover hours 0 to 168 with both ends included.
QList<double> usualWeek(double slope, qsizetype count = 169)
{
    QList<double> values;
    for (qsizetype i = 0; i < count; ++i) {
        values.append(slope * static_cast<double>(i));
    }
    return values;
}

WeekCurve curve(double weight, double nowHours, double current, QList<HourPercent> thisWeek,
                QList<double> usual = usualWeek(1))
{
    return WeekCurve{weight, nowHours, current, std::move(thisWeek), std::move(usual)};
}

QList<double> hoursOf(const PooledWeek& week)
{
    QList<double> hours;
    for (const HourPercent& pair : week.thisWeek) {
        hours.append(pair.hours);
    }
    return hours;
}

// Now is (1 * 24 + 5 * 48) / 6 = 44 and current use (1 * 24 + 5 * 96) / 6 = 84. Hours 0 to 44 make
// 45 points. The usual week is stretched the same way, but its last entry reads both members at
// hour 168.
TEST(ClaudePoolWeekCurveTest, StretchesEachMemberToThePoolsNow)
{
    const std::optional<PooledWeek> week = weightedWeekCurve({
        curve(1, 24, 24, {{0, 0}, {24, 24}}, usualWeek(1)),
        curve(5, 48, 96, {{0, 0}, {48, 96}}, usualWeek(2)),
    });
    ASSERT_TRUE(week);
    EXPECT_DOUBLE_EQ(week->nowHours, 44);
    EXPECT_DOUBLE_EQ(week->current, 84);
    ASSERT_EQ(week->thisWeek.size(), 45);
    // Pooled hour 22 reads the first member at 12 hours and the second at 24.
    EXPECT_DOUBLE_EQ(week->thisWeek[22].percent, (1 * 12 + 5 * 48) / 6.0);
    EXPECT_EQ(week->thisWeek.last(), (HourPercent{44, 84}));
    ASSERT_EQ(week->usual.size(), 169);
    EXPECT_DOUBLE_EQ(week->usual[22], (1 * 12 + 5 * 48) / 6.0);
    EXPECT_DOUBLE_EQ(week->usual[168], (1 * 168 + 5 * 336) / 6.0);
}

// Now is held at 168. The last point comes from the curve at that hour, 100 * 168 / 200 = 84, not
// from the current use of 77.
TEST(ClaudePoolWeekCurveTest, MemberPastTheWeekIsReadFromItsCurveThroughout)
{
    const std::optional<PooledWeek> week =
        weightedWeekCurve({curve(1, 200, 77, {{0, 0}, {200, 100}})});
    ASSERT_TRUE(week);
    EXPECT_DOUBLE_EQ(week->nowHours, 168);
    EXPECT_EQ(week->thisWeek.size(), 169);
    EXPECT_EQ(week->thisWeek.last(), (HourPercent{168, 84}));
}

// Hour -3 is raised to 0, and the only point carries the current use of 9, not the curve's 5.
TEST(ClaudePoolWeekCurveTest, MemberBeforeItsWeekGivesItsCurrentUse)
{
    const std::optional<PooledWeek> week = weightedWeekCurve({curve(1, -3, 9, {{0, 5}})});
    ASSERT_TRUE(week);
    EXPECT_DOUBLE_EQ(week->nowHours, 0);
    EXPECT_EQ(week->thisWeek, (QList<HourPercent>{{0, 9}}));
}

TEST(ClaudePoolWeekCurveTest, EndsAtAFractionalNow)
{
    const std::optional<PooledWeek> week = weightedWeekCurve({curve(1, 5.5, 1, {{0, 1}})});
    ASSERT_TRUE(week);
    EXPECT_EQ(hoursOf(*week), (QList<double>{0, 1, 2, 3, 4, 5, 5.5}));
}

TEST(ClaudePoolWeekCurveTest, LateFirstPointHoldsBeforeIt)
{
    const std::optional<PooledWeek> week =
        weightedWeekCurve({curve(1, 10, 20, {{3, 7}, {10, 20}})});
    ASSERT_TRUE(week);
    EXPECT_DOUBLE_EQ(week->thisWeek[1].percent, 7);
    EXPECT_DOUBLE_EQ(week->thisWeek[3].percent, 7);
    // Between points the curve is linear: from 7 it rises 13 over 7 hours, and hour 5 lies 2 hours
    // in.
    EXPECT_DOUBLE_EQ(week->thisWeek[5].percent, 7 + 13 * 2 / 7.0);
}

struct AbsentCase {
    const char* name;
    QList<WeekCurve> curves;
};

// Where there are two curves the first is usable, yet the second cancels the whole result. A usual
// week of 168 values is one short.
const AbsentCase kAbsentCases[] = {
    {"NoMembers", {}},
    {"ShortUsualWeek", {curve(1, 24, 5, {{0, 5}}), curve(1, 24, 5, {{0, 5}}, usualWeek(1, 168))}},
    {"EmptyThisWeek", {curve(1, 24, 5, {{0, 5}}), curve(1, 24, 5, {})}},
    {"NoWeight", {curve(1, 24, 5, {{0, 5}}), curve(-1, 24, 5, {{0, 5}})}},
};

class ClaudePoolWeekCurveAbsentTest : public ::quillmere::testing::TableTest<AbsentCase> {};

TABLE_TEST_P(ClaudePoolWeekCurveAbsentTest, GivesNoCurve)
{
    EXPECT_FALSE(weightedWeekCurve(GetParam().curves));
}

INSTANTIATE_TABLE(Cases, ClaudePoolWeekCurveAbsentTest, kAbsentCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

const base::Instant kTen = base::Instant::fromSecondsSince1970(1'800'000'000);

SeriesPoint at(double minutesAfterTen, double value)
{
    return SeriesPoint{kTen + minutesAfterTen * 60, value};
}

// The first member's points arrive unsorted. The second has nothing before minute 30, so the
// result starts there with the first member's 2 carried forward: (1 * 2 + 3 * 10) / 4 = 8.
TEST(ClaudePoolPointsTest, StartsWhenEveryMemberHasAPointAndCarriesValuesForward)
{
    const QList<SeriesPoint> pooled = weightedPoints({
        {1, {at(45, 6), at(0, 2)}},
        {3, {at(30, 10), at(60, 20)}},
    });
    EXPECT_EQ(pooled, (QList<SeriesPoint>{at(30, (2 + 30) / 4.0), at(45, (6 + 30) / 4.0),
                                          at(60, (6 + 60) / 4.0)}));
}

struct PointsCase {
    const char* name;
    QList<WeightedPoints> members;
};

const PointsCase kEmptyPointsCases[] = {
    {"NoMembers", {}},
    {"ZeroWeight", {{1, {at(0, 1)}}, {0, {at(0, 1)}}}},
    {"MemberWithoutPoints", {{1, {at(0, 1)}}, {1, {}}}},
};

class ClaudePoolEmptyPointsTest : public ::quillmere::testing::TableTest<PointsCase> {};

TABLE_TEST_P(ClaudePoolEmptyPointsTest, GivesNoPoints)
{
    EXPECT_TRUE(weightedPoints(GetParam().members).isEmpty());
}

INSTANTIATE_TABLE(Cases, ClaudePoolEmptyPointsTest, kEmptyPointsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct SeriesCase {
    const char* name;
    QList<WeightedValues> members;
    QList<double> expected;
};

// Lists are matched from their last values, so the first case pairs 1, 2, 3 with 30, 40, 50 and
// starts at (1 + 30) / 2 = 15.5. A member of weight 0 adds nothing to the average but still
// shortens the result to its own length.
const SeriesCase kSeriesCases[] = {
    {"AlignedAtTheirEnds", {{1, {1, 2, 3}}, {1, {10, 20, 30, 40, 50}}}, {15.5, 21, 26.5}},
    {"ZeroWeightStillLimitsLength", {{1, {1, 2, 3}}, {0, {100, 100}}}, {2, 3}},
    {"NoWeight", {{0, {1, 2}}}, {}},
    {"EmptyList", {{1, {1, 2}}, {1, {}}}, {}},
    {"NoMembers", {}, {}},
};

class ClaudePoolSeriesTest : public ::quillmere::testing::TableTest<SeriesCase> {};

TABLE_TEST_P(ClaudePoolSeriesTest, AveragesByWeight)
{
    EXPECT_EQ(weightedSeries(GetParam().members), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ClaudePoolSeriesTest, kSeriesCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudePoolDaysTest, LateJoinerCountsFromItsFirstDayAndGapsCountAsZero)
{
    const QMap<QString, double> a{{QStringLiteral("2025-01-01"), 10},
                                  {QStringLiteral("2025-01-03"), 30}};
    const QMap<QString, double> b{{QStringLiteral("2025-01-02"), 20}};
    const QMap<QString, double> ignored{{QStringLiteral("2024-12-31"), 99}};
    // On the 1st only a has begun, so its 10 is divided by a weight of 1. On the 2nd a's gap
    // counts as 0 and 20 / 2 gives 10; on the 3rd b's gap gives 30 / 2. The weight-0 member adds
    // no day, and the empty one does not dilute the average with its weight of 4.
    const QMap<QString, double> pooled =
        weightedDays({{1, a}, {1, b}, {0, ignored}, {4, QMap<QString, double>{}}});
    EXPECT_EQ(pooled, (QMap<QString, double>{{QStringLiteral("2025-01-01"), 10},
                                             {QStringLiteral("2025-01-02"), 10},
                                             {QStringLiteral("2025-01-03"), 15}}));
}

} // namespace
} // namespace quillmere::providers::claude::ClaudePool
