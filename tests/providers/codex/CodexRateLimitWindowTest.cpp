#include "providers/codex/CodexRateLimitWindow.h"

#include "base/Calendar.h"
#include "core/PacingWorkHours.h"
#include "core/UsagePace.h"
#include "support/TableTest.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

// 2027-01-15 08:00:00 UTC, a Friday.
const base::Instant kWindowNow = base::Instant::fromSecondsSince1970(1'800'000'000);

CodexRateLimitWindow window(double used, qint64 minutes, std::optional<double> resetIn)
{
    CodexRateLimitWindow w{used, minutes, std::nullopt};
    if (resetIn) {
        w.resetsAt = kWindowNow + *resetIn;
    }
    return w;
}

class CodexRateLimitWindowTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    const base::Calendar utc = base::Calendar::utc();
    const core::PacingWorkHours off{};
};

TEST_F(CodexRateLimitWindowTest, TheEmptyWindowSaysNothing)
{
    const CodexRateLimitWindow empty;
    EXPECT_FALSE(empty.hasData());
    EXPECT_EQ(empty.elapsedPercent(kWindowNow), 0.0);
    const core::UsagePace pace = empty.pace(kWindowNow, off, utc);
    EXPECT_EQ(pace.usedPercent, 0.0);
    EXPECT_EQ(pace.elapsedPercent, 0.0);
    EXPECT_FALSE(pace.timeUntilReset);
    EXPECT_EQ(empty.timeUntilResetText(kWindowNow), QStringLiteral("Unknown"));
    EXPECT_EQ(empty.resetDescription(kWindowNow, utc), QStringLiteral("Unknown"));
    EXPECT_EQ(empty.resetClockText(utc), QStringLiteral("Unknown"));
    EXPECT_FALSE(empty.limitETAText(kWindowNow));
}

TEST_F(CodexRateLimitWindowTest, AJustPassedResetReadsAsAFreshWindow)
{
    const CodexRateLimitWindow passed = window(80, 300, 0.0);
    EXPECT_TRUE(passed.hasData());
    EXPECT_EQ(passed.currentUsedPercent(kWindowNow), 0.0);
    EXPECT_EQ(passed.timeUntilResetText(kWindowNow), QStringLiteral("Reset"));
    EXPECT_EQ(passed.resetDescription(kWindowNow, utc), QStringLiteral("Reset"));
    EXPECT_FALSE(passed.secondsToLimit(kWindowNow));
    EXPECT_FALSE(passed.limitETAText(kWindowNow));
    EXPECT_EQ(passed.resetClockText(utc), QStringLiteral("8:00 AM"));
}

TEST_F(CodexRateLimitWindowTest, ElapsedIsClampedAndNeedsAKnownLength)
{
    // 300 minutes resetting 6 hours away: the reset lies beyond the window's length.
    EXPECT_EQ(window(10, 300, 6 * 3600.0).elapsedPercent(kWindowNow), 0.0);
    // 300 minutes, 1 hour left: 4 of 5 hours gone.
    EXPECT_DOUBLE_EQ(window(10, 300, 3600.0).elapsedPercent(kWindowNow), 80.0);
    // Unknown length with 1 hour left counts as five hours.
    EXPECT_DOUBLE_EQ(window(10, 0, 3600.0).elapsedPercent(kWindowNow), 80.0);
    // Unknown length beyond 6 hours counts as a week: 1 day of 7 gone with 6 days left.
    EXPECT_DOUBLE_EQ(window(10, 0, 6 * 86400.0).elapsedPercent(kWindowNow), 100.0 / 7.0);
    EXPECT_EQ(window(10, 300, std::nullopt).elapsedPercent(kWindowNow), 0.0);
}

struct UnknownLengthCase {
    const char* name;
    double resetIn; // seconds; the reply gives no length
    double elapsed;
    std::optional<double> toLimit; // with 20 % used
};

const UnknownLengthCase kUnknownLengthCases[] = {
    // Five hours with 4 h left: 1 h of 5 gone; 20 % in 1 h leaves 80 % for 4 h more.
    {"FourHoursLeftIsAFiveHourWindow", 4 * 3600.0, 20.0, 4 * 3600.0},
    // Five hours with 5 h 30 m left: the reset lies past the length, so nothing has gone by.
    {"FiveAndAHalfHoursLeftIsAFiveHourWindow", 5.5 * 3600.0, 0.0, std::nullopt},
    {"ExactlySixHoursLeftIsAFiveHourWindow", 6 * 3600.0, 0.0, std::nullopt},
    // One second past six hours counts as a week: 604800 − 21601 = 583199 s gone, and 20 % in
    // that time leaves 80 % for 4 × 583199 s more.
    {"OneSecondPastSixHoursIsAWeek", 21601.0, 583199.0 / 6048.0, 4 * 583199.0},
};

class CodexUnknownLengthTest : public ::quillmere::testing::TableTest<UnknownLengthCase> {};

TABLE_TEST_P(CodexUnknownLengthTest, IsGuessedFromTheTimeToReset)
{
    const UnknownLengthCase& c = GetParam();
    const CodexRateLimitWindow w = window(20, 0, c.resetIn);
    EXPECT_NEAR(w.elapsedPercent(kWindowNow), c.elapsed, 1e-9);
    const std::optional<double> toLimit = w.secondsToLimit(kWindowNow);
    ASSERT_EQ(toLimit.has_value(), c.toLimit.has_value());
    if (c.toLimit) {
        EXPECT_NEAR(*toLimit, *c.toLimit, 1e-6);
    }
}

INSTANTIATE_TABLE(Cases, CodexUnknownLengthTest, kUnknownLengthCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct SecondsToLimitCase {
    const char* name;
    double used;
    double resetIn; // of a 300-minute window
    std::optional<double> expected;
};

const SecondsToLimitCase kSecondsToLimitCases[] = {
    {"SixtyElapsedIsTooSoon", 10, 18000 - 60, std::nullopt},
    // 10 % in 61 s: 90 % more takes 9 × 61 s.
    {"SixtyOneElapsedCounts", 10, 18000 - 61, 549.0},
    {"NothingUsed", 0, 3600, std::nullopt},
    {"FullAlready", 100, 3600, std::nullopt},
    // 50 % in 4 hours: the other 50 % takes 4 hours more.
    {"HalfwayPace", 50, 3600, 14400.0},
};

class CodexSecondsToLimitTest : public ::quillmere::testing::TableTest<SecondsToLimitCase> {};

TABLE_TEST_P(CodexSecondsToLimitTest, ExtrapolatesTheAverageRate)
{
    const SecondsToLimitCase& c = GetParam();
    const std::optional<double> seconds = window(c.used, 300, c.resetIn).secondsToLimit(kWindowNow);
    ASSERT_EQ(seconds.has_value(), c.expected.has_value());
    if (c.expected) {
        EXPECT_NEAR(*seconds, *c.expected, 1e-6);
    }
}

INSTANTIATE_TABLE(Cases, CodexSecondsToLimitTest, kSecondsToLimitCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct EtaCase {
    const char* name;
    double used;
    double resetIn;
    std::optional<QString> expected;
};

const EtaCase kEtaCases[] = {
    // 80 % of 300 minutes elapsed.
    {"UnderRateIsOnTrack", 70, 3600, QStringLiteral("On track")},
    // 90 % in 4 h: the last 10 % takes 4/9 h = 26 min 40 s, before the reset.
    {"AheadOfRateGivesTheTime", 90, 3600, QStringLiteral("~26m until limit")},
    // 90 % with the reset 5 days away in a 300-minute window: the window's length is
    // unknowable, so no rate.
    {"ResetBeyondTheWindowSaysNothing", 90, 5 * 86400, std::nullopt},
    {"NothingUsedSaysNothing", 0, 3600, std::nullopt},
};

class CodexLimitEtaTest : public CodexRateLimitWindowTest,
                          public ::quillmere::testing::TableRow<EtaCase> {};

TABLE_TEST_P(CodexLimitEtaTest, ReadsTheWayToTheLimit)
{
    const EtaCase& c = GetParam();
    EXPECT_EQ(window(c.used, 300, c.resetIn).limitETAText(kWindowNow), c.expected);
}

INSTANTIATE_TABLE(Cases, CodexLimitEtaTest, kEtaCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct DescriptionCase {
    const char* name;
    qint64 minutes;
    double resetIn;
    const char* expected;
};

const DescriptionCase kDescriptionCases[] = {
    // 08:00 + 2 h 5 min = 10:05.
    {"UnderADayGivesTheClock", 300, 2 * 3600 + 5 * 60, "2h 5m at 10:05 AM"},
    // One minute short of a day: Saturday 07:59, still by the clock.
    {"AMinuteShortOfADayGivesTheClock", 10080, 86340, "23h 59m at 7:59 AM"},
    {"ExactlyADayGivesTheWeekday", 10080, 86400, "1d 0h on Sat 8:00 AM"},
    // Friday 08:00 + 3 d 4 h = Monday 12:00.
    {"DaysGiveTheWeekday", 10080, 3 * 86400 + 4 * 3600, "3d 4h on Mon 12:00 PM"},
    // Six days ahead: Thursday the 21st.
    // A second short of six days: Thursday 07:59:59.
    {"ASecondShortOfSixDaysGivesTheWeekday", 10080, 6 * 86400 - 1, "5d 23h on Thu 7:59 AM"},
    {"SixDaysGiveTheDate", 10080, 6 * 86400, "6d 0h on Jan 21"},
    {"AMinuteShortOfTwoWeekWindowsGivesTheWeekday", 20159, 2 * 86400, "2d 0h on Sun 8:00 AM"},
    {"TwoWeekWindowsGiveTheDate", 20160, 2 * 86400, "2d 0h on Jan 17"},
};

class CodexResetDescriptionTest : public CodexRateLimitWindowTest,
                                  public ::quillmere::testing::TableRow<DescriptionCase> {};

TABLE_TEST_P(CodexResetDescriptionTest, PicksItsPatternByDistance)
{
    const DescriptionCase& c = GetParam();
    EXPECT_EQ(window(5, c.minutes, c.resetIn).resetDescription(kWindowNow, utc),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, CodexResetDescriptionTest, kDescriptionCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(CodexRateLimitWindowTest, PaceTellsShortFromLongWindows)
{
    // 1440 minutes is short: elapsed from the window itself, 12 of 24 hours.
    const core::UsagePace day = window(30, 1440, 12 * 3600.0).pace(kWindowNow, off, utc);
    EXPECT_DOUBLE_EQ(day.elapsedPercent, 50.0);
    EXPECT_EQ(day.timeUntilReset, 12 * 3600.0);
    // 1441 minutes is long; with 86460 s of 86460 left nothing has gone by.
    const core::UsagePace longer = window(30, 1441, 86460.0).pace(kWindowNow, off, utc);
    EXPECT_EQ(longer.elapsedPercent, 0.0);
    // Unknown length, 2 days away: a week is assumed, 5 of 7 days gone.
    const core::UsagePace week = window(30, 0, 2 * 86400.0).pace(kWindowNow, off, utc);
    EXPECT_DOUBLE_EQ(week.elapsedPercent, 500.0 / 7.0);
    EXPECT_EQ(week.usedPercent, 30.0);
}

TEST_F(CodexRateLimitWindowTest, WorkHoursWithoutWorkingTimeFallBackToThePlainShare)
{
    core::PacingWorkHours hours;
    hours.enabled = true; // no weekday chosen: no working second anywhere
    const core::UsagePace pace = window(30, 10080, 2 * 86400.0).pace(kWindowNow, hours, utc);
    EXPECT_DOUBLE_EQ(pace.elapsedPercent, 500.0 / 7.0);
}

TEST_F(CodexRateLimitWindowTest, WorkHoursCountOnlyWorkingTime)
{
    core::PacingWorkHours hours;
    hours.enabled = true;
    hours.weekdays = {1, 2, 3, 4, 5, 6, 7};
    hours.startMinutes = 0;
    hours.endMinutes = 720; // midnight to noon every day
    // A week ending Friday 08:00 + 1 day: 6 days gone, each with 12 working hours, except
    // that today's 8 of 12 have gone and tomorrow's 8 are still ahead. Worked: from Saturday
    // 08:00 to Friday 08:00 = 4 h (Sat) + 5 × 12 h + 8 h (Fri) = 72 h; total adds Friday's
    // last 4 h and Saturday's first 8 h = 84 h.
    const core::UsagePace pace = window(30, 10080, 86400.0).pace(kWindowNow, hours, utc);
    EXPECT_NEAR(pace.elapsedPercent, 72.0 / 84.0 * 100.0, 1e-9);
}

TEST_F(CodexRateLimitWindowTest, ClearingStartsTheWindowAfresh)
{
    const CodexRateLimitWindow cleared = window(80, 300, 3600.0).clearedByReset(kWindowNow);
    EXPECT_EQ(cleared, (CodexRateLimitWindow{0, 300, kWindowNow + 18000}));
    EXPECT_EQ(window(80, 0, 3600.0).clearedByReset(kWindowNow), (CodexRateLimitWindow{0, 0, {}}));
    EXPECT_EQ(window(0, 300, 3600.0).clearedByReset(kWindowNow), window(0, 300, 3600.0));
    EXPECT_EQ(window(80, 300, -1.0).clearedByReset(kWindowNow), window(80, 300, -1.0));
}

TEST_F(CodexRateLimitWindowTest, RoundTripsThroughJson)
{
    const CodexRateLimitWindow original = window(42.5, 300, 1234.25);
    EXPECT_EQ(CodexRateLimitWindow::fromJson(original.toJson()), original);
    EXPECT_FALSE(CodexRateLimitWindow::fromJson(QJsonObject{{"rawUsedPercent", 1}}));
    EXPECT_FALSE(
        CodexRateLimitWindow::fromJson(QJsonObject{{"rawUsedPercent", 1}, {"windowMinutes", 2.5}}));
}

} // namespace
} // namespace quillmere::providers::codex
