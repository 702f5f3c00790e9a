/*
 * Checks what a usage window shows at a given instant, such as its percentage, pace, time to the
 * limit and reset text, and then how spending data becomes a monthly limit. Windows are built from
 * offsets to one constant instant and receive their reset as ISO text. The spending tests use
 * written-out dates, because they turn on where months and days begin. Tests whose result could
 * depend on the computer's time zone set that zone first and keep it for the whole test.
 */
#include "providers/claude/limits/UsageWindow.h"

#include "core/UsagePace.h"
#include "providers/claude/limits/ClaudeSpend.h"
#include "providers/claude/limits/ClaudeSpendLimit.h"
#include "support/LocalTimeZone.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

// The clock times and weekdays expected in the countdown table follow from this value, so changing
// it means changing those texts too.
const base::Instant kUsageWindowNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// `toReset` is in seconds from now: a negative value puts the reset in the past, and nullopt gives
// a window without one.
UsageWindow usageWindowWindow(double used, std::optional<double> precise,
                              std::optional<double> toReset)
{
    std::optional<QString> reset;
    if (toReset) {
        reset = (kUsageWindowNow + *toReset).toIso8601();
    }
    return UsageWindow(used, precise, reset);
}

struct UsedCase {
    const char* name;
    UsageWindow window;
    double used;
};

// The precise figure is shown only while it fits the whole one: 41.3 rounds up to 42 and is used,
// but 42.5 lies above 42 and is dropped. At 100 the whole figure stands, although 99.6 would round
// up to it. A negative figure reads as 0, and once the reset has passed both figures give way to
// 0.
const UsedCase kUsedCases[] = {
    {"PreciseAgrees", usageWindowWindow(42, 41.3, 3600), 41.3},
    {"PreciseAboveFloor", usageWindowWindow(42, 42.5, 3600), 42},
    {"PreciseWhole", usageWindowWindow(42, 42.0, 3600), 42},
    {"AtLimitIgnoresPrecise", usageWindowWindow(100, 99.6, 3600), 100},
    {"NegativePrecise", usageWindowWindow(0, -0.2, 3600), 0},
    {"ResetPassed", usageWindowWindow(42, 41.3, -1), 0},
    {"NoReset", usageWindowWindow(7, std::nullopt, std::nullopt), 7},
};

class UsageWindowUsedTest : public ::quillmere::testing::TableTest<UsedCase> {};

TABLE_TEST_P(UsageWindowUsedTest, ShowsTheConsistentPercent)
{
    EXPECT_DOUBLE_EQ(GetParam().window.usedPercent(kUsageWindowNow), GetParam().used);
}

INSTANTIATE_TABLE(Cases, UsageWindowUsedTest, kUsedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Having data and having use are separate: after the reset the window reads 0 but still counts as
// filled. Only the window with zero use, no precise figure and no reset has no data.
TEST(UsageWindowTest, PassedResetReadsAsEmptyButHasData)
{
    const UsageWindow passed = usageWindowWindow(42, 41.3, -1);
    EXPECT_EQ(passed.precisePercent(kUsageWindowNow), 0.0);
    EXPECT_TRUE(passed.hasData());
    EXPECT_EQ(passed.resetCountdownText(kUsageWindowNow), QStringLiteral("\u2014"));
    EXPECT_EQ(passed.sessionPace(kUsageWindowNow),
              (core::UsagePace{0, 0, std::nullopt, std::nullopt}));
    EXPECT_FALSE(usageWindowWindow(0, std::nullopt, std::nullopt).hasData());
    EXPECT_TRUE(usageWindowWindow(3, std::nullopt, std::nullopt).hasData());
}

TEST(UsageWindowTest, SecondsToLimitNeedsAMinuteOrATenthOfTheWeek)
{
    // A session lasts 18000 s, so 61 s have elapsed. One percent in 61 s leaves 99 percent at the
    // same rate: 99 * 61 = 6039 s.
    EXPECT_DOUBLE_EQ(
        *usageWindowWindow(1, std::nullopt, 18000 - 61).sessionSecondsToLimit(kUsageWindowNow),
        6039);
    // At exactly 60 s there is still no estimate; the session bound is exclusive.
    EXPECT_FALSE(
        usageWindowWindow(1, std::nullopt, 18000 - 60).sessionSecondsToLimit(kUsageWindowNow));
    // A tenth of the 604800 s week is 60480 s. Ten percent used in that time leaves nine more such
    // spans. Unlike the session bound this one is inclusive, and the check below, one second short
    // of it, gives nothing.
    EXPECT_DOUBLE_EQ(
        *usageWindowWindow(10, std::nullopt, 604800 - 60480).weeklySecondsToLimit(kUsageWindowNow),
        9 * 60480.0);
    EXPECT_FALSE(
        usageWindowWindow(10, std::nullopt, 604800 - 60479).weeklySecondsToLimit(kUsageWindowNow));
}

// The reset is eight days away in a week of seven, so the elapsed time would come out at minus one
// day. The share is held at 0 while the time until the reset is passed on unchanged.
TEST(UsageWindowTest, WeekBeyondItsLengthHasNotStarted)
{
    const core::UsagePace pace =
        usageWindowWindow(5, std::nullopt, 691200).weeklyPace(kUsageWindowNow);
    EXPECT_EQ(pace.timeUntilReset, 691200);
    EXPECT_EQ(pace.elapsedPercent, 0);
}

TEST(UsageWindowTest, MenuBarDecimalsFollowTheRemainingChoice)
{
    // The decimals are taken from the precise figure, 100 - 0.4 = 99.6, and not from the whole 1,
    // which would give 99.
    EXPECT_EQ(usageWindowWindow(1, 0.4, 3600).menuBarPercent(true, true, kUsageWindowNow),
              QStringLiteral("99.6%"));
    EXPECT_FALSE(usageWindowWindow(0, 0, 3600).menuBarPercent(true, false, kUsageWindowNow));
    EXPECT_FALSE(usageWindowWindow(1, 0.4, 3600).menuBarPercent(false, false, kUsageWindowNow));
}

// The first argument is the percentage shown before. A drop from 42.6 to 41.7 is less than one
// point and is held back; a drop of a full point to 41.6 goes through, and so does a rise from 40
// to 41.
TEST(UsageWindowTest, JitterGuardHoldsSmallDrops)
{
    const UsageWindow current = usageWindowWindow(41.7, std::nullopt, 3600);
    EXPECT_DOUBLE_EQ(current.usedPercent(42.6, kUsageWindowNow), 42.6);
    EXPECT_DOUBLE_EQ(usageWindowWindow(41.6, std::nullopt, 3600).usedPercent(42.6, kUsageWindowNow),
                     41.6);
    EXPECT_DOUBLE_EQ(usageWindowWindow(41, std::nullopt, 3600).usedPercent(40.0, kUsageWindowNow),
                     41);
}

// With 7200 of 18000 s left, 60 percent of the time is gone, so 50 percent used is on track. At 80
// percent, 10800 s of use means 135 s per point, and the remaining 20 points last 2700 s, or 45
// minutes. An unused window gets no line at all.
TEST(UsageWindowTest, OnTrackLineComparesWithTheElapsedShare)
{
    EXPECT_EQ(usageWindowWindow(50, std::nullopt, 7200).onTrackText(18000, kUsageWindowNow),
              QStringLiteral("On track"));
    EXPECT_EQ(usageWindowWindow(80, std::nullopt, 7200).onTrackText(18000, kUsageWindowNow),
              QStringLiteral("~45m until limit"));
    EXPECT_FALSE(usageWindowWindow(0, std::nullopt, 7200).onTrackText(18000, kUsageWindowNow));
}

TEST(ClaudeSpendLimitTest, ReadsMoneyInMajorUnits)
{
    ClaudeSpend spend;
    spend.limit = ClaudeMoney{5000, QStringLiteral("EUR"), std::nullopt};
    spend.used = ClaudeMoney{1250, std::nullopt, std::nullopt};
    const base::Instant now = *base::Instant::fromIso8601(u"2026-12-15T10:00:00Z");
    const std::optional<ClaudeSpendLimit> limit = ClaudeSpendLimit::fromSpend(spend, now);
    ASSERT_TRUE(limit);
    // 5000 and 1250 minor units become 50 and 12.5, hence 25 percent. `used` names no currency, so
    // EUR comes from the limit. The reset is the start of the next month, here across the turn of
    // the year.
    EXPECT_EQ(*limit, (ClaudeSpendLimit{12.5, 50, QStringLiteral("EUR"), 25,
                                        base::Instant::fromIso8601(u"2027-01-01T00:00:00Z")}));
    // A limit of zero yields no result, even with a cap of 100 beside it: the cap does not stand
    // in for it.
    spend.limit->amount_minor = 0;
    spend.cap = ClaudeMoney{100, std::nullopt, std::nullopt};
    EXPECT_FALSE(ClaudeSpendLimit::fromSpend(spend, now));
}

TEST(ClaudeSpendLimitTest, MonthElapsedAndTexts)
{
    const ClaudeSpendLimit limit{1, 2, QStringLiteral("USD"), 37.9,
                                 base::Instant::fromIso8601(u"2027-01-01T00:00:00Z")};
    // December has 31 days, so its middle is 15.5 days in, at noon on the 16th.
    EXPECT_DOUBLE_EQ(
        *limit.monthElapsedPercent(*base::Instant::fromIso8601(u"2026-12-16T12:00:00Z")), 50);
    // The percentage is cut and not rounded: 37.9 shows as 37.
    EXPECT_EQ(limit.displayPercent(false), QStringLiteral("$: 37%"));
    EXPECT_EQ(formatCurrency(1234, QStringLiteral("USD")), QStringLiteral("$1,234.00"));
    EXPECT_EQ(formatCurrency(12.5, QStringLiteral("USD")), QStringLiteral("$12.50"));
}

// The text must be a valid ISO instant, since the result is dereferenced without a check.
base::Instant spendAt(const char* iso)
{
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

struct SpendMonthCase {
    const char* name;
    const char* zone; // the computer's
    const char* now;
    const char* nextMonth; // the first instant of the next UTC month
    const char* halfway;   // the middle of the UTC month before nextMonth
};

// The spend period is the UTC month wherever the computer is: each row's local date is in
// another month than UTC's, or its month holds a change of summer time.
const SpendMonthCase kSpendMonthCases[] = {
    {"NewYorkNewYearsEve", "America/New_York", "2026-12-31T23:30:00Z", "2027-01-01T00:00:00Z",
     "2026-12-16T12:00:00Z"},
    {"HonoluluStillInFebruary", "Pacific/Honolulu", "2027-03-01T00:30:00Z", "2027-04-01T00:00:00Z",
     "2027-03-16T12:00:00Z"},
    {"KolkataAlreadyInMarch", "Asia/Kolkata", "2027-02-28T20:00:00Z", "2027-03-01T00:00:00Z",
     "2027-02-15T00:00:00Z"},
    {"AucklandAlreadyInTheNewYear", "Pacific/Auckland", "2026-12-31T23:30:00Z",
     "2027-01-01T00:00:00Z", "2026-12-16T12:00:00Z"},
    {"NewYorkSpringForward", "America/New_York", "2027-03-14T07:30:00Z", "2027-04-01T00:00:00Z",
     "2027-03-16T12:00:00Z"},
    {"AucklandSummerTimeEnds", "Pacific/Auckland", "2027-04-03T15:00:00Z", "2027-05-01T00:00:00Z",
     "2027-04-16T00:00:00Z"},
};

class SpendMonthTest : public ::quillmere::testing::TableTest<SpendMonthCase> {};

TABLE_TEST_P(SpendMonthTest, IsTheUtcMonthInEveryZone)
{
    const SpendMonthCase& c = GetParam();
    // Named, so that it lives until the test ends and covers both checks below.
    const quillmere::testing::LocalTimeZone zone(c.zone);
    // In the Honolulu row it is still 14:30 on February 28 locally while UTC is already in March,
    // so the answer must be April 1 and not March 1.
    EXPECT_EQ(startOfNextMonth(spendAt(c.now)), spendAt(c.nextMonth));
    const ClaudeSpendLimit limit{1, 2, QStringLiteral("USD"), 50, spendAt(c.nextMonth)};
    // The month's own length counts: halfway is February 15 at midnight in 28 days, but March 16
    // at noon in 31.
    EXPECT_EQ(limit.monthElapsedPercent(spendAt(c.halfway)), 50.0);
}

INSTANTIATE_TABLE(Cases, SpendMonthTest, kSpendMonthCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct SpendResetDayCase {
    const char* name;
    const char* zone; // the computer's
    const char* now;
    const char* resetsAt;
    const char* text;
};

// A reset six days or more ahead names its day on the computer's calendar.
const SpendResetDayCase kSpendResetDayCases[] = {
    {"NewYorkStillInTheOldYear", "America/New_York", "2026-12-20T00:00:00Z", "2027-01-01T00:00:00Z",
     "12d 0h on Dec 31"},
    {"HonoluluStillInTheOldYear", "Pacific/Honolulu", "2026-12-20T00:00:00Z",
     "2027-01-01T00:00:00Z", "12d 0h on Dec 31"},
    {"KolkataInTheNewYear", "Asia/Kolkata", "2026-12-20T00:00:00Z", "2027-01-01T00:00:00Z",
     "12d 0h on Jan 1"},
    {"AucklandInTheNewYear", "Pacific/Auckland", "2026-12-20T00:00:00Z", "2027-01-01T00:00:00Z",
     "12d 0h on Jan 1"},
    // 00:30 EDT, after the clocks moved forward: at the winter offset it would read Mar 14.
    {"NewYorkAfterSpringForward", "America/New_York", "2027-03-01T00:00:00Z",
     "2027-03-15T04:30:00Z", "14d 4h on Mar 15"},
    // 23:30 NZST, after the clocks moved back: at the summer offset it would read Apr 5.
    {"AucklandAfterSummerTime", "Pacific/Auckland", "2027-03-25T11:30:00Z", "2027-04-04T11:30:00Z",
     "10d 0h on Apr 4"},
};

class SpendResetDayTest : public ::quillmere::testing::TableTest<SpendResetDayCase> {};

TABLE_TEST_P(SpendResetDayTest, NamesTheLocalDay)
{
    const SpendResetDayCase& c = GetParam();
    const quillmere::testing::LocalTimeZone zone(c.zone);
    const ClaudeSpendLimit limit{1, 2, QStringLiteral("USD"), 50, spendAt(c.resetsAt)};
    // The countdown is the same in every zone and only the named day moves: midnight UTC on
    // January 1 is still December 31 in New York. Leftover minutes are cut, so 14 days and 4.5
    // hours read "14d 4h".
    EXPECT_EQ(limit.resetText(spendAt(c.now)), QString::fromLatin1(c.text));
}

INSTANTIATE_TABLE(Cases, SpendResetDayTest, kSpendResetDayCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CountdownCase {
    const char* name;
    std::optional<double> toReset;
    const char* text;
};

// The dashboard card's ready-made reset text: whole minutes, hours and minutes, or days and
// hours, each cut, then the reset's time, or its day and time from a day ahead. Now is Friday
// 08:00 UTC.
const CountdownCase kCountdownCases[] = {
    {"NoReset", std::nullopt, "\u2014"},
    {"ResetNow", 0, "\u2014"},
    {"FivePointSevenSeconds", 5.7, "0m at 8:00 AM"},
    {"FiftyNinePointFiveSeconds", 59.5, "0m at 8:00 AM"},
    {"Minute", 60, "1m at 8:01 AM"},
    {"SecondShortOfAnHour", 3599, "59m at 8:59 AM"},
    {"Hour", 3600, "1h 0m at 9:00 AM"},
    {"SecondShortOfAnHourAndForty", 5999, "1h 39m at 9:39 AM"},
    {"SecondShortOfADay", 86399, "23h 59m at 7:59 AM"},
    {"Day", 86400, "1d 0h on Sat 8:00 AM"},
    {"TwoDays", 2 * 86400, "2d 0h on Sun 8:00 AM"},
};

class UsageWindowCountdownTest : public ::quillmere::testing::TableTest<CountdownCase> {};

TABLE_TEST_P(UsageWindowCountdownTest, CutsToTheMinuteAndNamesTheReset)
{
    const CountdownCase& c = GetParam();
    // The expected clock times are in UTC; without this they would shift with the zone of the
    // computer running the test.
    const quillmere::testing::LocalTimeZone zone("UTC");
    // 5999 s is 99 minutes and 59 s, which is cut to "1h 39m". One second short of a day still
    // shows only a time, and at 86400 s the weekday joins it. The texts are read as UTF-8 because
    // the dash for a missing or reached reset is not in Latin-1.
    EXPECT_EQ(usageWindowWindow(40, std::nullopt, c.toReset).resetCountdownText(kUsageWindowNow),
              QString::fromUtf8(c.text));
}

INSTANTIATE_TABLE(Cases, UsageWindowCountdownTest, kCountdownCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::claude
