/*
 * Checks how a usage meter is compared with the time gone by in its window. Meters are built
 * relative to one fixed instant, so the elapsed share follows from the window length and the
 * seconds to the reset alone. From that share come the level, the note and the delta text. Later
 * tests pass a counter of working seconds in place of plain time, or pick one meter out of a
 * snapshot.
 */
#include "core/MeterPace.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// untilReset counts from kNow, and a negative value puts the reset in the past. The elapsed share
// is (window - untilReset) / window: 18000 and 9000 give 50 %.
ProviderMeter meterPaceMeter(double used, double window, double untilReset,
                             QString id = QStringLiteral("m"))
{
    ProviderMeter result;
    result.id = std::move(id);
    // Reads result.id, because id has been moved from by now.
    result.label = result.id;
    result.used = used;
    result.windowSeconds = window;
    result.resetAt = kNow + untilReset;
    return result;
}

TEST(MeterPaceTest, FiveHourMeterHalfwayAndBehindIsOnTrack)
{
    const ProviderMeter m = meterPaceMeter(40, 18000, 9000);
    const std::optional<MeterPace> pace = pace::meterPace(m, kNow);
    ASSERT_TRUE(pace);
    EXPECT_DOUBLE_EQ(pace->elapsedPercent, 50);
    EXPECT_EQ(pace::paceLevel(m, kNow), MenuBarDangerLevel::Normal);
    EXPECT_EQ(pace::paceNote(m, kNow), QStringLiteral("On track"));
    // 40 % used against 50 % elapsed is 10 points behind.
    EXPECT_EQ(pace::percentDeltaText(*pace), QStringLiteral("▼10%"));
    // The start is the reset minus the window: 9000 - 18000 puts it 9000 seconds before kNow.
    EXPECT_EQ(pace::windowStart(m, kNow), kNow - 9000);
}

TEST(MeterPaceTest, ResetFurtherThanOneWindowGivesNoPace)
{
    // The reset is 8 days off in a 7-day window, so the window would start a day from now and the
    // elapsed share would be negative. All four functions then give nothing.
    const ProviderMeter m = meterPaceMeter(40, 604800, 8 * 86400);
    EXPECT_FALSE(pace::meterPace(m, kNow));
    EXPECT_FALSE(pace::paceLevel(m, kNow));
    EXPECT_FALSE(pace::paceNote(m, kNow));
    EXPECT_FALSE(pace::windowStart(m, kNow));
}

struct LevelCase {
    const char* name;
    double used;
    double window;
    double untilReset;
    // nullopt means that no level is given at all, which is not the same as Normal.
    std::optional<MenuBarDangerLevel> level;
    std::optional<QString> note;
};

// Short window, 5000 s to the reset: elapsed = (W - 5000) / W.
const LevelCase kLevelCases[] = {
    // 60 % used at 30 % elapsed: the limit comes 1428 s from now.
    {"ShortWindowRunningOutSoonIsAlert", 60, 5000 / 0.7, 5000, MenuBarDangerLevel::Alert,
     QStringLiteral("~23m until limit")},
    // 40 % used at 20 % elapsed: the limit comes 1875 s from now, still before the reset.
    {"ShortWindowRunningOutLaterIsCaution", 40, 6250, 5000, MenuBarDangerLevel::Caution,
     QStringLiteral("~31m until limit")},
    {"UsedUpIsAlert", 100, 18000, 9000, MenuBarDangerLevel::Alert, std::nullopt},
    {"DayWindowAheadIsCaution", 60, 86400, 43200, MenuBarDangerLevel::Caution,
     QStringLiteral("~8h 0m until limit")},
    {"WeekWindowBehindIsNormal", 20, 604800, 302400, MenuBarDangerLevel::Normal,
     QStringLiteral("On track")},
    {"ZeroUsedHasNoNote", 0, 18000, 9000, MenuBarDangerLevel::Normal, std::nullopt},
    {"EarlyAheadWithoutEstimateHasNoNote", 5, 18000, 17900, MenuBarDangerLevel::Normal,
     std::nullopt},
    {"ResetPassedHasNoPace", 50, 18000, -1, std::nullopt, std::nullopt},
};

class MeterPaceLevelTest : public ::quillmere::testing::TableTest<LevelCase> {};

TABLE_TEST_P(MeterPaceLevelTest, GradesAndWordsThePace)
{
    const LevelCase& c = GetParam();
    const ProviderMeter m = meterPaceMeter(c.used, c.window, c.untilReset);
    // Among short windows, 1428 s to the limit is an Alert and 1875 s a Caution. With 60 % of a
    // day window used at its middle, each percent took 720 s and the other 40 take 28800 s, or 8
    // hours.
    EXPECT_EQ(pace::paceLevel(m, kNow), c.level);
    // Minutes are cut, not rounded: 1428 s is 23.8 minutes and reads "~23m". A level can come
    // without a note, as when the meter is used up, unused, or only 100 s into its window.
    EXPECT_EQ(pace::paceNote(m, kNow), c.note);
}

INSTANTIATE_TABLE(Cases, MeterPaceLevelTest, kLevelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(MeterPaceTest, WorkHoursPacingFallsBackToPlainShareBeforeAnyWorkTime)
{
    const ProviderMeter m = meterPaceMeter(10, 604800, 604800 - 3600);
    // Tells the two questions apart by the length of the span: the whole week has 36000 working
    // seconds, the hour gone by has none.
    const WorkSecondsCounter noWorkYet = [](base::Instant from, base::Instant to) {
        return std::optional<double>(to - from > 7200 ? 36000.0 : 0.0);
    };
    const std::optional<MeterPace> pace = pace::meterPace(m, kNow, noWorkYet);
    ASSERT_TRUE(pace);
    // 0 of 36000 working seconds would put the pace at 0 %. The plain share is used instead, 3600
    // of 604800 seconds, about 0.6 %.
    EXPECT_DOUBLE_EQ(pace->elapsedPercent, 3600.0 / 604800.0 * 100.0);
}

TEST(MeterPaceTest, WorkHoursPacingCountsWorkedShareOfLongWindows)
{
    const ProviderMeter m = meterPaceMeter(10, 604800, 302400);
    const WorkSecondsCounter workSeconds = [](base::Instant from, base::Instant to) {
        return std::optional<double>(to - from > 400000 ? 40 * 3600.0 : 10 * 3600.0);
    };
    // 10 of 40 working hours are gone, so 25 %, although half of the week has passed on the clock.
    EXPECT_DOUBLE_EQ(pace::meterPace(m, kNow, workSeconds)->elapsedPercent, 25.0);
}

TEST(MeterPaceTest, DeltaOnTheEvenLineReadsUpZero)
{
    // The first two values are the used and the elapsed percent. An even pace takes the upward
    // arrow, and a difference of half a point rounds away from zero in both directions.
    EXPECT_EQ(pace::percentDeltaText(MeterPace{50, 50, 10, {}}), QStringLiteral("▲0%"));
    EXPECT_EQ(pace::percentDeltaText(MeterPace{50.5, 50, 10, {}}), QStringLiteral("▲1%"));
    EXPECT_EQ(pace::percentDeltaText(MeterPace{49.5, 50, 10, {}}), QStringLiteral("▼1%"));
}

TEST(MeterPaceTest, BlockingMeterSkipsOverageAndPastResets)
{
    ProviderUsageSnapshot snapshot;
    ProviderMeter overage = meterPaceMeter(100, 604800, 3600, QStringLiteral("overage"));
    overage.continuesPastLimit = true;
    ProviderMeter past = meterPaceMeter(100, 604800, -60, QStringLiteral("past"));
    // Both are at 100 %, yet neither blocks: one may go on past its limit, the other has already
    // been reset.
    snapshot.meters = {overage, past};
    EXPECT_FALSE(pace::blockingMeter(snapshot, kNow));
    snapshot.meters.append(meterPaceMeter(120, 18000, 600, QStringLiteral("session")));
    snapshot.meters.append(meterPaceMeter(100, 604800, 7200, QStringLiteral("weekly")));
    snapshot.meters.append(meterPaceMeter(100, 604800, 7200, QStringLiteral("weekly2")));
    // The meter with the latest reset wins, not the one with the highest use: session is at 120 %
    // but frees up after 600 s. weekly and weekly2 tie at 7200 s, and the first one stands.
    EXPECT_EQ(pace::blockingMeter(snapshot, kNow)->id, QStringLiteral("weekly"));
}

TEST(MeterPaceTest, TwoAccountsWithWeeklyMetersGiveNoPeriodMeter)
{
    ProviderUsageSnapshot snapshot;
    snapshot.meters = {meterPaceMeter(10, 604800, 3600, QStringLiteral("a.weekly")),
                       meterPaceMeter(20, 604800, 3600, QStringLiteral("b.weekly")),
                       meterPaceMeter(30, 2592000, 3600, QStringLiteral("monthly"))};
    EXPECT_EQ(pace::metersMatching(snapshot, QStringLiteral("weekly")).size(), 2);
    // Two weekly meters leave it open which account is meant, and the single monthly meter is not
    // taken as a way out. With one weekly meter left, that one is chosen over the monthly.
    EXPECT_FALSE(pace::periodMeter(snapshot));
    snapshot.meters.removeFirst();
    EXPECT_EQ(pace::periodMeter(snapshot)->id, QStringLiteral("b.weekly"));
}

TEST(MeterPaceTest, MostConstrainedKeepsTheFirstAmongEquals)
{
    ProviderUsageSnapshot snapshot;
    snapshot.meters = {meterPaceMeter(40, 18000, 60, QStringLiteral("session")),
                       meterPaceMeter(130, 604800, 60, QStringLiteral("weekly")),
                       meterPaceMeter(100, 604800, 60, QStringLiteral("monthly"))};
    EXPECT_EQ(pace::mostConstrainedPercentMeter(snapshot)->id, QStringLiteral("weekly"));
    // The weekly meter stands at 130, but the percent is capped at 100.
    EXPECT_EQ(pace::highestPercent(snapshot), 100.0);
}

TEST(MeterPaceTest, WeeklyMeterFallsBackToALongMenuBarMeter)
{
    ProviderUsageSnapshot snapshot;
    snapshot.meters = {meterPaceMeter(40, 86400, 60, QStringLiteral("daily"))};
    // No meter here is called weekly, so a long enough window stands in: a day qualifies, five
    // hours do not.
    EXPECT_EQ(pace::weeklyMeter(snapshot)->id, QStringLiteral("daily"));
    snapshot.meters = {meterPaceMeter(40, 18000, 60, QStringLiteral("session"))};
    EXPECT_FALSE(pace::weeklyMeter(snapshot));
}

} // namespace
} // namespace quillmere::core
