/*
 * Checks how a usage window is classed and described, and what advice is given about a saved
 * reset. A pace is a plain value made of used and elapsed percent, optional seconds to the reset
 * and an optional outlook. Without an outlook the projection runs on from the use so far; with one
 * it follows the outlook, but not below what is already used. Later tests take the outlook from a
 * week forecast and pass their instants in.
 */
#include "core/UsagePace.h"

#include "forecast/WeekForecast.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmere::core {
namespace {

constexpr double kUsagePaceNaN = std::numeric_limits<double>::quiet_NaN();

struct PaceCase {
    const char* name;
    core::UsagePace pace;
    core::UsagePaceStatus status;
    std::optional<QString> projected;          // used mode
    std::optional<QString> projectedRemaining; // remaining mode
    std::optional<QString> forecast;           // used mode
};

core::UsagePace plain(double used, double elapsed, std::optional<double> reset = {})
{
    return core::UsagePace{used, elapsed, reset, std::nullopt};
}

core::UsagePace withOutlook(double used, double elapsed, double end, double low, double high,
                            std::optional<double> reset = {},
                            std::optional<double> limitBefore = {})
{
    // The last two numbers are the weeks replayed and the weeks that hit the limit, in that order.
    return core::UsagePace{used, elapsed, reset,
                           core::UsagePaceOutlook{end, low, high, limitBefore, 4, 1}};
}

// With 60 used at 50 elapsed the projection is 60 / 50 * 100 = 120, and the band is a tenth either
// way. If the reset is 3600 s away, 60% took 3600 s, so the missing 40% take 2400 s, or 40m. An
// outlook spreads its room over the days from its high end: (100 - 46) / 3 = 18% a day. NaN
// elapsed counts as too early, NaN used as limit reached. Two percent elapsed is enough once there
// is an outlook.
const PaceCase kPaceCases[] = {
    {"TooEarly", plain(30, 9.9), core::UsagePaceStatus::TooEarly, {}, {}, {}},
    {"ElapsedNotANumber", plain(30, kUsagePaceNaN), core::UsagePaceStatus::TooEarly, {}, {}, {}},
    {"NothingUsed", plain(0, 50), core::UsagePaceStatus::Low, QStringLiteral("→0%"),
     QStringLiteral("→100%"), QStringLiteral("Projected 0% by reset")},
    {"AheadWithoutReset", plain(60, 50), core::UsagePaceStatus::ProjectedToHit,
     QStringLiteral("→120%"), QStringLiteral("→0%"),
     QStringLiteral("Projected 108-132% · ease off ~17%")},
    {"AheadWithReset", plain(60, 50, 3600), core::UsagePaceStatus::ProjectedToHit,
     QStringLiteral("→120%"), QStringLiteral("→0%"),
     QStringLiteral("Projected to hit limit in 40m")},
    {"Moderate", plain(20, 50, 3600), core::UsagePaceStatus::Moderate, QStringLiteral("→40%"),
     QStringLiteral("→60%"), QStringLiteral("Projected 36-44% · room for ~2.5x more")},
    {"High", plain(40, 50), core::UsagePaceStatus::High, QStringLiteral("→80%"),
     QStringLiteral("→20%"), QStringLiteral("Projected 72-88% by reset")},
    {"LowRoom", plain(10, 50), core::UsagePaceStatus::Low, QStringLiteral("→20%"),
     QStringLiteral("→80%"), QStringLiteral("Projected 18-22% · room for ~5x more")},
    {"WindowEnded", plain(50, 100), core::UsagePaceStatus::Moderate, QStringLiteral("→50%"),
     QStringLiteral("→50%"), QStringLiteral("Projected 50% · room for ~2x more")},
    {"LimitReached", plain(100, 50), core::UsagePaceStatus::LimitReached, {}, {}, {}},
    {"UsedNotANumber", plain(kUsagePaceNaN, 50), core::UsagePaceStatus::LimitReached, {}, {}, {}},
    {"HugeUse", plain(1e300, 50), core::UsagePaceStatus::LimitReached, {}, {}, {}},
    {"OutlookHighCappedBand", withOutlook(50, 60, 97, 90, 104), core::UsagePaceStatus::High,
     QStringLiteral("→97%"), QStringLiteral("→3%"), QStringLiteral("Projected 90-100% by reset")},
    {"OutlookSpare", withOutlook(20, 50, 40, 35, 46, 3 * 86400.0), core::UsagePaceStatus::Moderate,
     QStringLiteral("→40%"), QStringLiteral("→60%"),
     QStringLiteral("Projected 35-46% · ~18% a day to spare")},
    {"OutlookHitsWithEaseOff", withOutlook(50, 60, 150, 140, 160, 10000, 7200),
     core::UsagePaceStatus::ProjectedToHit, QStringLiteral("→150%"), QStringLiteral("→0%"),
     QStringLiteral("Projected to hit limit in 46m · ease off ~50%")},
    // What is used is already spent: a forecast ending below it projects what is used.
    {"OutlookEndsBelowWhatIsUsed", withOutlook(80, 60, 70, 65, 75), core::UsagePaceStatus::High,
     QStringLiteral("→80%"), QStringLiteral("→20%"), QStringLiteral("Projected 80% by reset")},
    {"OutlookEarlyWindowStillForecast", withOutlook(5, 2, 30, 20, 40), core::UsagePaceStatus::Low,
     QStringLiteral("→30%"), QStringLiteral("→70%"), QStringLiteral("Projected 20-40% by reset")},
};

class UsagePaceTest : public ::quillmere::testing::TableTest<PaceCase> {};

TABLE_TEST_P(UsagePaceTest, ClassesAndDescribesTheWindow)
{
    const PaceCase& c = GetParam();
    EXPECT_EQ(c.pace.status(), c.status);
    EXPECT_EQ(c.pace.projectedPercentText(false), c.projected);
    // Remaining mode shows 100 minus the projection and stops at 0, so 120 and 150 both leave 0%.
    EXPECT_EQ(c.pace.projectedPercentText(true), c.projectedRemaining);
    // The ease-off share depends on the source. Without an outlook it is 1 - 100 / 120, about 17%.
    // With one ending at 150 after 50 used, 100 more are forecast and 50 fit, hence 50%.
    EXPECT_EQ(c.pace.forecastText(false), c.forecast);
}

INSTANTIATE_TABLE(Cases, UsagePaceTest, kPaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UsagePaceBandTest, NarrowsAroundTheProjection)
{
    const auto band = plain(60, 50).projectedRange();
    ASSERT_TRUE(band);
    EXPECT_DOUBLE_EQ(band->first, 108);
    EXPECT_DOUBLE_EQ(band->second, 132);
    EXPECT_DOUBLE_EQ(*plain(60, 50).easeOffShare(), 1.0 - 100.0 / 120.0);
}

TEST(UsagePaceTest, RemainingForecastNamesWhatIsLeft)
{
    // The used band of 36 to 44 is swapped as well as subtracted: 100 - 44 = 56 comes first, then
    // 100 - 36 = 64. The multiplier is the same in both modes, 100 / 40 = 2.5.
    EXPECT_EQ(plain(20, 50, 3600).forecastText(true),
              QStringLiteral("Projected 56-64% left · room for ~2.5x more"));
}

TEST(UsagePaceTest, OutlookLimitComesBeforeTheReset)
{
    // The limit is given as seconds before the reset. With the reset 3600 s away, 7200 s before it
    // is already past, so there is no answer; from 10000 s it leaves 2800.
    EXPECT_FALSE(withOutlook(50, 60, 150, 140, 160, 3600, 7200).secondsUntilLimit());
    EXPECT_EQ(withOutlook(50, 60, 150, 140, 160, 10000, 7200).secondsUntilLimit(), 2800);
}

TEST(MultiplierTextTest, WritesOneDecimalUnlessWhole)
{
    // Rounding to one decimal comes before the whole-number check: 3.04 and 1.96 round to 3.0 and
    // 2.0 and lose the decimal, while 1.94 becomes 1.9.
    EXPECT_EQ(core::multiplierText(3.04), QStringLiteral("3"));
    EXPECT_EQ(core::multiplierText(1.96), QStringLiteral("2"));
    EXPECT_EQ(core::multiplierText(1.94), QStringLiteral("1.9"));
}

// A forecast with only the fields the pace outlook reads.
forecast::WeekForecast weekForecast(base::Instant start, double end, double low, double high,
                                    std::optional<base::Instant> limitAt, int replayed, int hitting)
{
    forecast::WeekForecast value;
    value.windowStart = start;
    value.end = end;
    value.low = low;
    value.high = high;
    value.limitAt = limitAt;
    value.weeksReplayed = replayed;
    value.weeksHitting = hitting;
    return value;
}

TEST(UsagePaceTest, TakesItsOutlookFromTheWeekForecast)
{
    const base::Instant start = base::Instant::fromSecondsSince1970(1'800'000'000);
    // The limit falls 7200 s before the end of a 604800 s week counted from windowStart, and that
    // is the 7200 expected below. The pace's own 1000 s to the reset does not enter it.
    const forecast::WeekForecast forecast =
        weekForecast(start, 80, 70, 90, start + 604800 - 7200, 5, 2);
    const core::UsagePace pace = plain(40, 50, 1000).paceOutlookInput(forecast);
    EXPECT_EQ(pace.outlook, (core::UsagePaceOutlook{80, 70, 90, 7200, 5, 2}));
    EXPECT_FALSE(plain(40, 50, 1000).paceOutlookInput(std::nullopt).outlook);
}

struct AdviceCase {
    const char* name;
    double secondsToReset;
    double used;
    std::optional<double> limitBeforeReset; // no forecast when absent and used < 100
    bool withForecast;
    std::optional<QString> expected;
};

// For a spent week the turn lies between 43140 and 43200 s: a full 12h left makes a reset worth
// it, 11h 59m does not. With use left and no forecast there is no advice, nor once the reset has
// come. A forecast end of 80.5 is shown as 81%.
const AdviceCase kAdviceCases[] = {
    {"RanOutEarly",
     43200,
     100,
     {},
     false,
     QStringLiteral("Your week ran out with 12h 0m to go. This is when a saved reset helps.")},
    {"RanOutLate",
     43140,
     100,
     {},
     false,
     QStringLiteral("Your week resets in 11h 59m. Better to wait than use a saved reset.")},
    {"NoForecast", 86400, 50, {}, false, std::nullopt},
    {"ResetPassed", 0, 100, {}, false, std::nullopt},
    {"NotNeeded",
     86400,
     50,
     {},
     true,
     QStringLiteral("Not needed this week. The forecast ends near 81%.")},
};

class SavedResetAdviceTest : public ::quillmere::testing::TableTest<AdviceCase> {};

TABLE_TEST_P(SavedResetAdviceTest, SaysWhetherAResetHelps)
{
    const AdviceCase& c = GetParam();
    const base::Instant now = base::Instant::fromSecondsSince1970(1'800'000'000);
    std::optional<forecast::WeekForecast> forecast;
    if (c.withForecast) {
        forecast = weekForecast(now, 80.5, 70, 90, std::nullopt, 3, 0);
    }
    EXPECT_EQ(core::savedResetAdviceText(forecast, now + c.secondsToReset, now, c.used),
              c.expected);
}

INSTANTIATE_TABLE(Cases, SavedResetAdviceTest, kAdviceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SavedResetAdviceTest, ForecastRunningOutNamesTheGap)
{
    const base::Instant now = base::Instant::fromSecondsSince1970(1'800'000'000);
    // The limit is 3600 s away and the reset 86400 s, so the gap is 82800 s, or 23h 0m.
    const forecast::WeekForecast forecast = weekForecast(now, 120, 110, 130, now + 3600, 3, 2);
    const std::optional<QString> advice =
        core::savedResetAdviceText(forecast, now + 86400, now, 60);
    ASSERT_TRUE(advice);
    EXPECT_TRUE(advice->startsWith(QStringLiteral("The forecast runs out ")));
    EXPECT_TRUE(advice->endsWith(
        QStringLiteral(", 23h 0m before the weekly reset. A saved reset would cover that.")));
}

} // namespace
} // namespace quillmere::core
