/*
 * Builds comparisons from readings made by hand and checks the usual day, today's curve and the
 * average of ended windows. Readings come from at, which places them relative to kToday, and go
 * through compare, which supplies a fixed now of 13:30 UTC. Nothing is read from disk or from the
 * clock, so each expected number can be worked out from the readings in its test.
 */
#include "forecast/SessionUsualComparison.h"

#include "base/Calendar.h"
#include "forecast/SessionCurveHistory.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::forecast {
namespace {

// The two instants below are computed from this calendar, one after the other, so the order of the
// three must stay.
const base::Calendar kSessionUsualUtc = base::Calendar::utc();
const base::Instant kToday = kSessionUsualUtc.startOfDay(QDate(2027, 1, 15));
const base::Instant kSessionUsualNow = kToday + 13.5 * 3600;

// A reading `daysAgo` days before today at `hours` o'clock, of a window resetting 2 h later.
SessionCurveReading at(int daysAgo, double hours, double percent)
{
    // Whole days of 86400 s are exact here because the calendar is UTC, where no clock change
    // shortens or lengthens a day.
    const base::Instant t = kToday - daysAgo * 86400.0 + hours * 3600;
    return SessionCurveReading{t, percent, t + 7200};
}

// By default a window is running: it resets an hour after now and stands at 30 percent.
std::optional<SessionUsualComparison>
compare(const QList<SessionCurveReading>& readings,
        std::optional<base::Instant> reset = kSessionUsualNow + 3600, double current = 30)
{
    return SessionUsualComparison::build(readings, reset, current, kSessionUsualNow,
                                         kSessionUsualUtc);
}

TEST(SessionUsualComparisonTest, NeedsThreePastDaysWithAWindow)
{
    // Readings on three dates, but one of them is today, which does not count as a past day.
    const QList<SessionCurveReading> twoDays{at(1, 9, 10), at(2, 9, 20), at(0, 9, 5)};
    EXPECT_FALSE(compare(twoDays));
    QList<SessionCurveReading> idle;
    // Five days would be enough by number, so the refusal comes from the readings: all at 0
    // percent and without a reset.
    for (int day = 1; day <= 5; ++day) {
        idle.append(SessionCurveReading{kToday - day * 86400.0, 0, std::nullopt});
    }
    EXPECT_FALSE(compare(idle));
    // The days are out of order on purpose; the list need not be sorted by day.
    const auto three = compare({at(3, 9, 30), at(1, 9, 10), at(2, 9, 20), at(0, 9, 5)});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->daysAveraged, 3);
    EXPECT_FALSE(
        compare({at(3, 9, 30), at(1, 9, 10), at(2, 9, 20)}, kSessionUsualNow, std::nan("")));
}

TEST(SessionUsualComparisonTest, AveragesTheLastReadingOfEachHourAcrossDays)
{
    // Slot 10 stands for the hour from 9 to 10. Yesterday has two readings in it, and the later
    // one, 45 at 9:50, counts instead of the 30. The reading at 23:30 lands in slot 24, which is
    // the same midnight as slot 0.
    const auto comparison =
        compare({at(3, 9 + 20 / 60.0, 40), at(2, 9 + 55 / 60.0, 60), at(1, 9 + 10 / 60.0, 30),
                 at(1, 9 + 50 / 60.0, 45), at(1, 23.5, 8)});
    ASSERT_TRUE(comparison);
    // Both midnights have a slot, 0 and 24, hence 25 and not 24.
    ASSERT_EQ(comparison->usual.size(), 25U);
    EXPECT_DOUBLE_EQ(*comparison->usual[10], (40 + 60 + 45) / 3.0);
    EXPECT_FALSE(comparison->usual[11]);
    EXPECT_EQ(comparison->usual[0], comparison->usual[24]);
    // Only one day has a reading for this slot, so it is averaged over that day, not over all
    // three.
    EXPECT_DOUBLE_EQ(*comparison->usual[0], 8);
    // Between a present and an absent hour the present one is read; between two absent ones
    // nothing is.
    EXPECT_EQ(comparison->usualPercent(10.5), comparison->usual[10]);
    EXPECT_FALSE(comparison->usualPercent(15.5));
}

TEST(SessionUsualComparisonTest, EndsTodayAtNowWithTheRunningPercent)
{
    const QList<SessionCurveReading> readings{at(3, 9, 30), at(2, 9, 20), at(1, 9, 10),
                                              at(0, 10, 12)};
    const auto running = compare(readings);
    ASSERT_TRUE(running);
    EXPECT_DOUBLE_EQ(running->nowHours, 13.5);
    // The current percent is added as a last point at now, after the recorded readings.
    EXPECT_EQ(running->today, (QList<SessionUsualComparison::Point>{{10, 12}, {13.5, 30}}));
    EXPECT_EQ(running->todayPercent(13.5), 30);
    // Today's curve has no value after now, nor at 9, before its first point at 10.
    EXPECT_FALSE(running->todayPercent(13.6));
    EXPECT_FALSE(running->todayPercent(9));
    // 11.75 is halfway between 10 and 13.5, so the value is halfway between 12 and 30.
    EXPECT_DOUBLE_EQ(*running->todayPercent(11.75), 21);

    // The window ended a second ago, so the current 30 no longer applies and today ends at 0.
    const auto ended = compare(readings, kSessionUsualNow - 1);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->today.last(), (SessionUsualComparison::Point{13.5, 0}));
}

struct WindowsCase {
    const char* name;
    double secondResetShift; // of a reading 30 min after the first, against the first's reset
    int windows;
};

// Resets less than 5400 s apart belong to one window; exactly 5400 s makes two.
const WindowsCase kWindowsCases[] = {
    {"OneWindowAt5399", 5399, 1},
    {"TwoWindowsAt5400", 5400, 2},
};

class SessionEndedWindowsTest : public ::quillmere::testing::TableTest<WindowsCase> {};

TABLE_TEST_P(SessionEndedWindowsTest, CountsWindowsByTheirResetTimes)
{
    const WindowsCase& c = GetParam();
    QList<SessionCurveReading> readings{at(3, 9, 30), at(2, 9, 20), at(1, 9, 10)};
    SessionCurveReading later = at(1, 9.5, 50);
    // last() is still the 9:00 reading of the same day here, so the shift is against its reset.
    // This has to come before the append.
    later.resetAt = *readings.last().resetAt + c.secondResetShift;
    readings.append(later);
    const auto comparison = compare(readings);
    ASSERT_TRUE(comparison);
    EXPECT_EQ(comparison->windowsAveraged, 2 + c.windows);
    // At least three ended windows: their final percents average.
    const double expected = c.windows == 1 ? (30 + 20 + 50) / 3.0 : (30 + 20 + 10 + 50) / 4.0;
    EXPECT_DOUBLE_EQ(*comparison->averageWindowPercent, expected);
}

INSTANTIATE_TABLE(Cases, SessionEndedWindowsTest, kWindowsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SessionUsualComparisonTest, LeavesOutTheRunningWindowAndNeedsThreeEnded)
{
    // Its reset is the one compare passes by default, which marks it as part of the running
    // window.
    const SessionCurveReading running{kSessionUsualNow - 600, 25, kSessionUsualNow + 3600};
    const auto comparison = compare({at(3, 9, 30), at(2, 9, 20), at(1, 9, 10), running});
    ASSERT_TRUE(comparison);
    EXPECT_EQ(comparison->windowsAveraged, 3);
    // Two windows on the same day, at 9:00 and 15:00, count separately.
    const auto two = compare({at(3, 9, 30), at(3, 15, 20), at(2, 9, 20), at(1, 9, 10), running});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->windowsAveraged, 4);
    QList<SessionCurveReading> fewer{at(3, 9, 30), at(2, 9, 20), at(1, 9, 10)};
    // Without its reset the oldest reading no longer gives a window. The comparison is still built
    // and reports two windows, but two are too few for an average.
    fewer[0].resetAt.reset();
    const auto twoEnded = compare(fewer);
    ASSERT_TRUE(twoEnded);
    EXPECT_EQ(twoEnded->windowsAveraged, 2);
    EXPECT_FALSE(twoEnded->averageWindowPercent);
}

} // namespace
} // namespace quillmere::forecast
