/*
 * Checks the weekly forecast against weeks whose outcome can be worked out by hand. A grid holds
 * hourly gains for 16 past weeks and then for the running week up to now; an empty slot means the
 * hour is unknown. forecast replays usable past weeks from the present hour on, blends the result
 * with other estimates and derives the range, the path and the time the limit is reached. Further
 * tests take single steps on their own: choosing weeks, scaling by intensity, weighted quantiles
 * and the weight of the straight line.
 */
#include "forecast/WeekForecaster.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillmere::forecast {
namespace {

const base::Instant kStart = base::Instant::fromSecondsSince1970(1'800'000'000);

// A grid whose past weeks `first` ... 15 each gain `gain(hour)` per hour, with the current
// week's hours up to `nowHours` following the same pattern.
MovementGrid syntheticGrid(const std::function<double(int)>& gain, double nowHours, int first = 0)
{
    // A begun hour gets a slot of its own, so hour 37.4 adds 38 slots after the past weeks. Slots
    // of weeks before `first` stay empty, which makes those weeks unusable rather than idle.
    MovementGrid grid(static_cast<std::size_t>(kCurrentWeekSlot + std::ceil(nowHours)));
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const int week = static_cast<int>(i) / kHoursPerWeek;
        if (week >= first) {
            grid[i] = gain(static_cast<int>(i) % kHoursPerWeek);
        }
    }
    return grid;
}

// One cap per past week, in grid order.
const std::vector<double> kCaps(16, 100.0);

TEST(WeekForecasterTest, FlatWeeksForecastTheSameEvenEnd)
{
    const MovementGrid grid = syntheticGrid([](int) { return 0.5; }, 84);
    const auto forecast = WeekForecaster::forecast(grid, kCaps, kStart, std::nullopt, 84, 42);
    ASSERT_TRUE(forecast);
    // 42 points so far plus 84 more hours at 0.5 give 84. The straight line, 42 / 84 * 168, gives
    // 84 too, so the result does not depend on how the two are weighted.
    EXPECT_NEAR(forecast->end, 84, 1e-9);
    EXPECT_NEAR(forecast->low, 84, 1e-9);
    EXPECT_NEAR(forecast->high, 84, 1e-9);
    EXPECT_NEAR(forecast->intensity, 1, 1e-9);
    EXPECT_TRUE(forecast->rangeIsMeasured);
    // The grid has 16 filled past weeks, yet 8 are replayed.
    EXPECT_EQ(forecast->weeksReplayed, 8);
    EXPECT_EQ(forecast->weeksHitting, 0);
    EXPECT_FALSE(forecast->limitAt);
    EXPECT_FALSE(forecast->typicalLimitAt);
    EXPECT_EQ(forecast->path.first(), (WeekForecast::Point{84, 42, 42, 42}));
    EXPECT_NEAR(forecast->path.last().mid, 84, 1e-9);
}

TEST(WeekForecasterTest, FrontLoadedWeeksAreNotProjectedOnAStraightLine)
{
    // 60 points on the first day, then a trickle: the line from day one would say 420 %.
    const auto gain = [](int hour) { return hour < 24 ? 2.5 : 0.1; };
    const MovementGrid grid = syntheticGrid(gain, 24);
    const auto forecast = WeekForecaster::forecast(grid, kCaps, kStart, std::nullopt, 24, 60);
    ASSERT_TRUE(forecast);
    // The 144 hours left bring 0.1 each: 60 + 14.4 = 74.4.
    EXPECT_NEAR(forecast->end, 74.4, 1e-6);
    EXPECT_FALSE(forecast->limitAt);
}

TEST(WeekForecasterTest, WeeksThatHitTheLimitGiveItsTime)
{
    const MovementGrid grid = syntheticGrid([](int) { return 0.65; }, 84);
    const auto forecast = WeekForecaster::forecast(grid, kCaps, kStart, std::nullopt, 84, 54.6);
    ASSERT_TRUE(forecast);
    // The plain replay ends at 54.6 + 84 * 0.65 = 109.2. The expected 108.05 lies an eighth of the
    // way from there to 100, the value at which a full week's end is capped.
    EXPECT_NEAR(forecast->end, 108.05, 1e-6);
    EXPECT_NEAR(forecast->low, 100, 1e-6);
    EXPECT_NEAR(forecast->high, 108.05, 1e-6);
    EXPECT_EQ(forecast->weeksHitting, 8);
    // The central path reaches 100 % at 155.35 h, the replayed weeks at 153.85 h; a reported
    // time is never before the crossing and at most 1/64 h after it.
    ASSERT_TRUE(forecast->limitAt);
    const double limitHours = (*forecast->limitAt - kStart) / 3600;
    // The central path needs 45.4 of its 53.45 points to reach 100. On the scale of the replay's
    // 54.6 points that is 46.38, so the crossing falls where the replay stands at 100.98, and
    // 100.98 / 0.65 is hour 155.35.
    const double centralCrossing = 54.6 + (100 - 54.6) * 54.6 / (108.05 - 54.6);
    EXPECT_GE(limitHours, centralCrossing / 0.65 - 1e-9);
    EXPECT_LE(limitHours, centralCrossing / 0.65 + 1.0 / 64);
    ASSERT_TRUE(forecast->typicalLimitAt);
    const double typicalHours = (*forecast->typicalLimitAt - kStart) / 3600;
    EXPECT_GE(typicalHours, 100 / 0.65 - 1e-9);
    EXPECT_LE(typicalHours, 100 / 0.65 + 1.0 / 64);
}

TEST(WeekForecasterTest, AFullWindowHasNoLimitTime)
{
    const MovementGrid grid = syntheticGrid([](int) { return 0.65; }, 84);
    const auto forecast = WeekForecaster::forecast(grid, kCaps, kStart, std::nullopt, 84, 100);
    ASSERT_TRUE(forecast);
    // The limit is reached before the replay begins, so there is no crossing left to time, and the
    // replayed weeks do not count as hitting it.
    EXPECT_FALSE(forecast->limitAt);
    EXPECT_EQ(forecast->weeksHitting, 0);
    EXPECT_GE(forecast->end, 100);
}

struct RefusalCase {
    const char* name;
    double nowHours;
    double current;
    int firstFilledWeek;
};

// Hours are accepted from 0 up to but not including 168. The last row fills week 15 alone, and one
// usable week is not enough.
const RefusalCase kRefusalCases[] = {
    {"NotFinite", 10, std::nan(""), 0},
    {"NegativeHour", -0.1, 10, 0},
    {"WeekOver", 168, 10, 0},
    {"OneUsableWeek", 10, 10, 15},
};

class WeekForecasterRefusalTest : public ::quillmere::testing::TableTest<RefusalCase> {};

TABLE_TEST_P(WeekForecasterRefusalTest, GivesNoForecast)
{
    const RefusalCase& c = GetParam();
    // The clamp concerns the grid's length; forecast itself still receives the -0.1.
    const MovementGrid grid =
        syntheticGrid([](int) { return 0.3; }, std::max(c.nowHours, 0.0), c.firstFilledWeek);
    EXPECT_FALSE(
        WeekForecaster::forecast(grid, kCaps, kStart, std::nullopt, c.nowHours, c.current));
}

INSTANTIATE_TABLE(Cases, WeekForecasterRefusalTest, kRefusalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WeekForecasterTest, TwoUsableWeeksSpanTheRangeWithTheirReplays)
{
    // Week 14 gains 0.3 an hour (50.4 in all), week 15 0.6 (100.8): at the window's start the
    // replays end 50.4 and 100.8 above the present.
    MovementGrid grid(kCurrentWeekSlot + 10);
    for (int i = 0; i < kHoursPerWeek; ++i) {
        grid[14 * kHoursPerWeek + i] = 0.3;
        grid[15 * kHoursPerWeek + i] = 0.6;
    }
    const auto forecast = WeekForecaster::forecast(grid, kCaps, kStart, std::nullopt, 0, 5);
    ASSERT_TRUE(forecast);
    // With two weeks the range is not measured: it runs from the lower replay to the higher one.
    EXPECT_FALSE(forecast->rangeIsMeasured);
    EXPECT_EQ(forecast->weeksReplayed, 2);
    // No hour of the running week has passed, so there is no pace to compare and the replays stay
    // unscaled.
    EXPECT_NEAR(forecast->intensity, 1, 1e-9);
    EXPECT_NEAR(forecast->low, 55.4, 1e-9);
    EXPECT_NEAR(forecast->high, 105.8, 1e-9);
    // At hour 0 the end lies half-way between the mean replay and the weeks' median end.
    const double meanReplay = (105.8 + 0.85 * 55.4) / 1.85;
    // The newest week weighs 1 and the one before it 0.85. Sorted by end, each sits at the middle
    // of its own weight: 0.85 / 2 for the lower, 0.85 + 0.5 for the higher, both over the total of
    // 1.85.
    const double lowPosition = 0.425 / 1.85;
    const double highPosition = 1.35 / 1.85;
    // The higher week gained 100.8 but counts as 100. The median lies 54 % of the way up, at
    // 77.21; with a mean replay of 82.64 the expected end is about 79.93.
    const double medianEnd =
        50.4 + (100 - 50.4) * (0.5 - lowPosition) / (highPosition - lowPosition);
    EXPECT_NEAR(forecast->end, meanReplay + 0.5 * (medianEnd - meanReplay), 1e-9);
}

struct WeekForecasterCapCase {
    const char* name;
    double cap;
    bool usable;
};

// The week gains 120 points, which fits under a cap of 200 but not under 100.
const WeekForecasterCapCase kWeekForecasterCapCases[] = {
    {"GainsOverCapRejected", 100, false},
    {"EarlyResetRaisesCap", 200, true},
};

class WeekForecasterCapTest : public ::quillmere::testing::TableTest<WeekForecasterCapCase> {};

TABLE_TEST_P(WeekForecasterCapTest, WeighsAWeekAgainstItsCap)
{
    const WeekForecasterCapCase& c = GetParam();
    MovementGrid grid(kCurrentWeekSlot);
    for (int i = 0; i < kHoursPerWeek; ++i) {
        grid[15 * kHoursPerWeek + i] = 120.0 / kHoursPerWeek;
    }
    std::vector<double> caps(16, 100.0);
    // Caps and grid share their week index, so this is the cap of the week filled above. The other
    // weeks are empty, which is why the count can only be 1 or 0.
    caps[15] = c.cap;
    const std::vector<WeekForecaster::Week> weeks = WeekForecaster::weeks(grid, caps);
    EXPECT_EQ(weeks.size(), c.usable ? 1U : 0U);
}

INSTANTIATE_TABLE(Cases, WeekForecasterCapTest, kWeekForecasterCapCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WeekForecasterTest, WeekWithTooFewKnownHoursIsNotUsable)
{
    MovementGrid grid(kCurrentWeekSlot);
    // 71 points stay under the cap of 100, so it is the number of known hours that rejects the
    // week.
    for (int i = 0; i < 71; ++i) {
        grid[15 * kHoursPerWeek + i] = 1.0;
    }
    EXPECT_TRUE(WeekForecaster::weeks(grid, kCaps).empty());
    // A known zero counts like a gain: as the 72nd known hour it makes the week usable.
    grid[15 * kHoursPerWeek + 71] = 0.0;
    EXPECT_EQ(WeekForecaster::weeks(grid, kCaps).size(), 1U);
}

struct PathCase {
    const char* name;
    double nowHours;
    double firstEven;
    std::size_t count;
};

// After the starting point come the even hours strictly later than now. From 38.0 these are 40 to
// 168, 65 of them, so the path has 66 points and an even start is not listed twice.
const PathCase kPathCases[] = {
    {"Fraction", 37.4, 38, 67}, // 37.4, 38, 40, ..., 166, 168
    {"EvenHour", 38.0, 40, 66}, // 38, 40, ..., 166, 168
    {"LastMinutes", 167.9, 168, 2},
    {"Start", 0, 2, 85},
};

class WeekForecasterPathTest : public ::quillmere::testing::TableTest<PathCase> {};

TABLE_TEST_P(WeekForecasterPathTest, StepsEveryTwoHoursToTheReset)
{
    const PathCase& c = GetParam();
    const MovementGrid grid = syntheticGrid([](int) { return 0.4; }, c.nowHours);
    const auto forecast =
        WeekForecaster::forecast(grid, kCaps, kStart, std::nullopt, c.nowHours, 20);
    ASSERT_TRUE(forecast);
    ASSERT_EQ(static_cast<std::size_t>(forecast->path.size()), c.count);
    EXPECT_EQ(forecast->path[0], (WeekForecast::Point{c.nowHours, 20, 20, 20}));
    EXPECT_EQ(forecast->path[1].hours, c.firstEven);
    EXPECT_EQ(forecast->path.last().hours, 168);
}

INSTANTIATE_TABLE(Cases, WeekForecasterPathTest, kPathCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct BurstCase {
    const char* name;
    double rise;
    double expectedBurst;
};

// Flat weeks of 1 point an hour: the usual two hours bring 2.
const BurstCase kBurstCases[] = {
    {"CappedAtTen", 30, 10},
    {"HalfTheExtra", 6, 2},
    {"QuietHoursPullDown", 0, -1},
};

class WeekForecasterBurstTest : public ::quillmere::testing::TableTest<BurstCase> {};

TABLE_TEST_P(WeekForecasterBurstTest, AddsHalfTheUnusualRise)
{
    const BurstCase& c = GetParam();
    const auto gain = [](int) { return 100.0 / kHoursPerWeek; };
    const MovementGrid grid = syntheticGrid(gain, 84);
    // Without a recent rise there is no burst term, so the difference between the two ends is the
    // burst alone.
    const auto plain = WeekForecaster::forecast(grid, kCaps, kStart, std::nullopt, 84, 50);
    const auto burst = WeekForecaster::forecast(grid, kCaps, kStart, c.rise, 84, 50);
    ASSERT_TRUE(plain && burst);
    const double usual2h = 200.0 / kHoursPerWeek;
    // The usual two hours bring 1.19 here. A rise of 6 adds (6 - 1.19) / 2 = 2.40, a rise of 0
    // takes off 0.60, and 30 would add 14.40 but stops at 10. A reduction is bounded by the usual
    // two hours' gain.
    const double expected = c.expectedBurst == 10 ? 10 : std::max((c.rise - usual2h) / 2, -usual2h);
    EXPECT_NEAR(burst->end - plain->end, expected, 1e-9);
    EXPECT_GE(burst->end, 50);
}

INSTANTIATE_TABLE(Cases, WeekForecasterBurstTest, kBurstCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct IntensityCase {
    const char* name;
    double gain;      // this week's first hour
    double usualGain; // the past week's first hour
    double intensity; // the square root of (gain + 5) / (usual + 5), held within 0.3 ... 3
};

// The bounds apply to the ratio before the root is taken: 21 is held to 3, whose root is 1.732.
// The 5 added on both sides keeps an idle past hour from causing a division by zero.
const IntensityCase kIntensityCases[] = {
    {"TwiceAsBusy", 15, 5, 1.4142136},                   // 20 / 10 = 2
    {"FarBusierStopsAtThree", 100, 0, 1.7320508},        // 105 / 5 = 21
    {"FarQuieterStopsAtThreeTenths", 0, 100, 0.5477226}, // 5 / 105
};

class WeekForecasterIntensityTest : public ::quillmere::testing::TableTest<IntensityCase> {};

TABLE_TEST_P(WeekForecasterIntensityTest, ScalesTheReplayByTheWeeksPace)
{
    const IntensityCase& c = GetParam();
    WeekForecaster::Week past;
    past.movement[0] = c.usualGain;
    // One past week is enough for replay, although forecast refuses to work with one.
    const std::optional<WeekForecaster::Replay> replay =
        WeekForecaster::replay({c.gain}, {past}, c.gain, 1);
    ASSERT_TRUE(replay);
    EXPECT_NEAR(replay->intensity, c.intensity, 1e-7);
}

INSTANTIATE_TABLE(Cases, WeekForecasterIntensityTest, kIntensityCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WeekForecasterTest, WeightedQuantileInterpolatesBetweenPositions)
{
    EXPECT_EQ(WeekForecaster::weightedQuantile({}, {}, 0.5), 0);
    EXPECT_EQ(WeekForecaster::weightedQuantile({7}, {1}, 0.9), 7);
    // Positions 0.25 and 0.75: the median lies half-way.
    EXPECT_DOUBLE_EQ(WeekForecaster::weightedQuantile({30, 10}, {1, 1}, 0.5), 20);
    // 0.1 and 0.9 lie outside the positions 0.25 to 0.75, so the smallest and the largest value
    // stand and nothing is extrapolated. The values may come unsorted.
    EXPECT_DOUBLE_EQ(WeekForecaster::weightedQuantile({30, 10}, {1, 1}, 0.1), 10);
    EXPECT_DOUBLE_EQ(WeekForecaster::weightedQuantile({30, 10}, {1, 1}, 0.9), 30);
}

TEST(WeekForecasterTest, LinearWeightChangesOnlyForAClearlyBetterCandidate)
{
    // Half-way through the week the default weight is 0.5; tests where the line is exact
    // prefer weight 1 only if it beats the default by more than a quarter point.
    const auto tests = [](double replayedMiss) {
        std::vector<WeekForecaster::BackTest> list;
        for (int i = 0; i < 4; ++i) {
            // The line and the actual end are both 50, while the replayed end is off by
            // replayedMiss. At weight 0.5 the blend misses by half of that, at weight 1 by
            // nothing.
            list.push_back({50, 50 + replayedMiss, 50});
        }
        return list;
    };
    EXPECT_DOUBLE_EQ(WeekForecaster::linearWeight(tests(0.4), 84), 0.5); // 0.2 better
    EXPECT_DOUBLE_EQ(WeekForecaster::linearWeight(tests(0.6), 84), 1.0); // 0.3 better
    EXPECT_DOUBLE_EQ(WeekForecaster::linearWeight({}, 84), 0.5);
    // 8.4 h is 5 % of 168 h. Even replays that miss by 5 points give the line no weight this
    // early.
    EXPECT_DOUBLE_EQ(WeekForecaster::linearWeight(tests(5), 8.4), 0.0); // before 5 % of the week
}

} // namespace
} // namespace quillmere::forecast
