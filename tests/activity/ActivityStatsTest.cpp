/*
 * Exercises the ActivityStats calculations with hand-built ActivityDay lists and fixed instants,
 * so no store, clock or window takes part. Small builders turn day keys into active or idle
 * records, which go straight into the calls for streaks, weekday, tool ranking, period figures and
 * session buckets. Calls that depend on the present receive it as an argument, either a day key or
 * an instant, next to a shared UTC calendar. Where one rule has many edge cases, a table of named
 * rows feeds a single parameterised test.
 */
#include "activity/ActivityStats.h"

#include "support/TableTest.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quillmere::activity {
namespace {

using Confidence = ProviderDaySignal::Confidence;

// UTC makes a day key's local midnight the same as its UTC midnight, so the expected windows below
// can be worked out from the keys alone.
const base::Calendar kStatsCalendar{QTimeZone::utc()};
const base::Instant kStatsTenthOfMarch =
    base::Instant::fromSecondsSince1970(1773144000); // 2026-03-10 12:00 UTC

// One full-strength signal (three sessions) of `tool`.
ActivityDay statsActiveDay(const char* key, const char* tool = "claude")
{
    ActivityDay day{QString::fromLatin1(key), {}};
    day.providers.insert(QString::fromLatin1(tool), {3, 0.0, 0, Confidence::Strong});
    return day;
}

ActivityDay statsIdleDay(const char* key)
{
    // The record exists and names a tool at full confidence, but its counts are zero. That keeps
    // "recorded but inactive" apart from "no record at all", which other tests cover by leaving
    // the key out.
    ActivityDay day{QString::fromLatin1(key), {}};
    day.providers.insert(QStringLiteral("claude"), {0, 0.0, 0, Confidence::Strong});
    return day;
}

QList<ActivityDay> statsActiveRun(const QStringList& keys, const char* tool = "claude")
{
    QList<ActivityDay> days;
    for (const QString& key : keys) {
        // The buffer behind qPrintable lives until the end of this statement, which is long enough
        // because statsActiveDay copies the key into a QString.
        days.append(statsActiveDay(qPrintable(key), tool));
    }
    return days;
}

TEST(ActivityStatsTest, CountsActiveDaysAndBreaksStreaksAtAnInactiveDay)
{
    // The idle record sits between two active days: the active count skips it and gives 2, while
    // the streak restarts after it and stays at 1.
    const QList<ActivityDay> days{statsActiveDay("2026-03-01"), statsIdleDay("2026-03-02"),
                                  statsActiveDay("2026-03-03")};
    EXPECT_EQ(ActivityStats::activeDays(days), 2);
    EXPECT_EQ(ActivityStats::longestStreak(days, kStatsCalendar), 1);
}

TEST(ActivityStatsTest, AMissingDayBreaksTheStreakAndOrderDoesNotMatter)
{
    const QList<ActivityDay> ascending = statsActiveRun({"2026-03-01", "2026-03-02", "2026-03-04"});
    // The same days in reverse must give the same answer, so callers need not sort before asking
    // for a streak.
    QList<ActivityDay> descending = ascending;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(ActivityStats::longestStreak(ascending, kStatsCalendar), 2);
    EXPECT_EQ(ActivityStats::longestStreak(descending, kStatsCalendar), 2);
    // The latest active day, 4 March, is one day before today and therefore still open; 3 March is
    // missing, so the count stops at 1.
    EXPECT_EQ(
        ActivityStats::currentStreak(descending, QStringLiteral("2026-03-05"), kStatsCalendar), 1);
}

TEST(ActivityStatsTest, StreaksRunAcrossTheYearEnd)
{
    const QList<ActivityDay> days = statsActiveRun({"2025-12-30", "2025-12-31", "2026-01-01"});
    EXPECT_EQ(ActivityStats::longestStreak(days, kStatsCalendar), 3);
    EXPECT_EQ(ActivityStats::currentStreak(days, QStringLiteral("2026-01-02"), kStatsCalendar), 3);
}

struct CurrentStreakCase {
    const char* name;
    QList<ActivityDay> days;
    const char* today;
    qint64 expected;
};

// The streak is anchored at the latest active day, which may lie at most one day before today.
// With today 10 March, a run ending on the 9th still counts 2, but one ending on the 8th gives 0.
// An anchor after today is accepted, as with a record for the 11th, and a today that is no date
// gives 0.
const CurrentStreakCase kCurrentStreakCases[] = {
    {"ThroughToday", statsActiveRun({"2026-03-08", "2026-03-09", "2026-03-10"}), "2026-03-10", 3},
    {"TodayNotYetActive", statsActiveRun({"2026-03-08", "2026-03-09"}), "2026-03-10", 2},
    {"TwoDaysAgoIsOver", statsActiveRun({"2026-03-08"}), "2026-03-10", 0},
    {"InactiveRecordEndsTheCount",
     {statsActiveDay("2026-03-07"), statsIdleDay("2026-03-08"), statsActiveDay("2026-03-09")},
     "2026-03-10",
     1},
    {"LatestDayAfterTodayStillCounts", statsActiveRun({"2026-03-10", "2026-03-11"}), "2026-03-10",
     2},
    {"UnreadableToday", statsActiveRun({"2026-03-10"}), "today", 0},
    {"NoActiveDay", {statsIdleDay("2026-03-10")}, "2026-03-10", 0},
};

class ActivityStatsCurrentStreakTest : public ::quillmere::testing::TableTest<CurrentStreakCase> {};

TABLE_TEST_P(ActivityStatsCurrentStreakTest, CountsBackFromTheLatestActiveDay)
{
    const CurrentStreakCase& c = GetParam();
    EXPECT_EQ(ActivityStats::currentStreak(c.days, QString::fromLatin1(c.today), kStatsCalendar),
              c.expected);
}

INSTANTIATE_TABLE(Cases, ActivityStatsCurrentStreakTest, kCurrentStreakCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ActivityStatsTest, AKeyThatIsNotADateCountsAsActiveButNowhereElse)
{
    // The active count never needs the date behind a key, so it includes both records. Streaks and
    // weekdays do need it: the longest streak sees 9 March alone, and the weekday has nothing to
    // count.
    const QList<ActivityDay> days{statsActiveDay("2026-03-09"), statsActiveDay("yyyy-mm-dd")};
    EXPECT_EQ(ActivityStats::activeDays(days), 2);
    EXPECT_EQ(ActivityStats::longestStreak(days, kStatsCalendar), 1);
    EXPECT_EQ(ActivityStats::currentStreak(days, QStringLiteral("2026-03-10"), kStatsCalendar),
              0); // the latest key by text is the unreadable one
    EXPECT_EQ(ActivityStats::busiestWeekday({statsActiveDay("yyyy-mm-dd")}, kStatsCalendar),
              std::nullopt);
}

TEST(ActivityStatsTest, BusiestWeekdayNumbersSundayAsOne)
{
    // 2026-03-08 is a Sunday, 2026-03-14 a Saturday.
    EXPECT_EQ(ActivityStats::busiestWeekday({statsActiveDay("2026-03-08")}, kStatsCalendar), 1);
    // Two Saturdays outvote one Monday, which gives 7. The numbering differs from
    // QDate::dayOfWeek, where Monday is 1 and Sunday 7.
    EXPECT_EQ(ActivityStats::busiestWeekday(
                  statsActiveRun({"2026-03-14", "2026-03-21", "2026-03-09"}), kStatsCalendar),
              7);
    EXPECT_EQ(ActivityStats::busiestWeekday({}, kStatsCalendar), std::nullopt);
}

TEST(ActivityStatsTest, RanksToolsByDaysThenByIdentifier)
{
    QList<ActivityDay> days;
    // Gemini is present on days 1 to 5, the other two tools on days 1 to 3. The tie at 3 falls to
    // the identifier, so claude precedes codex although codex is inserted first.
    for (int i = 1; i <= 5; ++i) {
        ActivityDay day{QStringLiteral("2026-03-0%1").arg(i), {}};
        // Partial confidence still makes a day count for the tool, so gemini reaches 5.
        day.providers.insert(QStringLiteral("gemini"), {1, 0.0, 0, Confidence::Partial});
        if (i <= 3) {
            day.providers.insert(QStringLiteral("codex"), {1, 0.0, 0, Confidence::Strong});
            day.providers.insert(QStringLiteral("claude"), {1, 0.0, 0, Confidence::Strong});
        }
        // A tool with zero counts must stay out of the ranking altogether, not appear in it with 0
        // days.
        day.providers.insert(QStringLiteral("idle"), {0, 0.0, 0, Confidence::Strong});
        days.append(day);
    }
    const QList<ActivityStats::ToolCount> expected{{"gemini", 5}, {"claude", 3}, {"codex", 3}};
    EXPECT_EQ(ActivityStats::toolRanking(days), expected);
}

TEST(ActivityStatsTest, FirstActiveMonthSkipsEarlierInactiveDays)
{
    // The earliest active day stands last in the list, so taking the first active entry would
    // wrongly give 2026-01. October is earlier still but idle.
    const QList<ActivityDay> days{statsIdleDay("2025-10-02"), statsActiveDay("2026-01-05"),
                                  statsActiveDay("2025-11-30")};
    EXPECT_EQ(ActivityStats::firstActiveMonth(days), QStringLiteral("2025-11"));
    EXPECT_EQ(ActivityStats::firstActiveMonth({statsIdleDay("2025-10-02")}), std::nullopt);
}

TEST(ActivityStatsTest, DaysInPeriodKeepOneDayOfSlackOnEachSide)
{
    // Now is noon on 10 March. Midnight of the 11th falls within a day after now and is kept, that
    // of the 12th is not; 28 February is the one day kept before the month.
    const QList<ActivityDay> days = statsActiveRun(
        {"2026-03-12", "2026-02-27", "2026-02-28", "2026-03-01", "2026-03-10", "2026-03-11"});
    QStringList kept;
    for (const ActivityDay& day :
         ActivityStats::daysInPeriod(u"m:2026-03", days, kStatsTenthOfMarch, kStatsCalendar)) {
        kept.append(day.day);
    }
    EXPECT_EQ(kept, (QStringList{"2026-02-28", "2026-03-01", "2026-03-10", "2026-03-11"}));
    // The month needs two digits; a malformed key selects no days instead of being read leniently.
    EXPECT_TRUE(ActivityStats::daysInPeriod(u"m:2026-3", days, kStatsTenthOfMarch, kStatsCalendar)
                    .isEmpty());
}

TEST(ActivityStatsTest, PeriodStatsOfTheTenthDaySpreadDepthOverTenDays)
{
    // The run ends on 5 March, five days before now, so the longest streak is 5 while the current
    // one is 0. Three sessions a day make 15, hence the bucket 10-19.
    const QList<ActivityDay> days =
        statsActiveRun({"2026-03-01", "2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05"});
    const std::optional<ActivityStats::PeriodStats> stats = ActivityStats::periodStats(
        QStringLiteral("m:2026-03"), days, kStatsTenthOfMarch, kStatsCalendar);
    // An empty optional must end the test here, because the lines below dereference it.
    ASSERT_TRUE(stats);
    // Five days of intensity 66.71…: 333.6 / 1000 of the largest possible depth.
    const ActivityStats::PeriodStats expected{"m:2026-03",          5, 5, 0, 3336, "10-19",
                                              {{"claude", 5, 5000}}};
    // The tool's own depth is separate from the overall one: five days of full weight over ten
    // days is 0.5, written as 5000.
    EXPECT_EQ(*stats, expected);
}

TEST(ActivityStatsTest, PeriodStatsOfTheFirstDaySpreadOverThreeDays)
{
    // 1 March 08:00 UTC: E is 3, so one day of intensity 66.71 gives 2224.
    const base::Instant firstMorning = base::Instant::fromSecondsSince1970(1772352000);
    const std::optional<ActivityStats::PeriodStats> stats = ActivityStats::periodStats(
        QStringLiteral("m:2026-03"), {statsActiveDay("2026-03-01")}, firstMorning, kStatsCalendar);
    ASSERT_TRUE(stats);
    // 66.71 / 300 is 0.2224. Dividing by the single day elapsed would give 6671, so one early day
    // cannot look like a deep month.
    EXPECT_EQ(stats->depthBp, 2224);
    EXPECT_EQ(stats->activeDays, 1);
    EXPECT_EQ(stats->currentStreak, 1);
}

TEST(ActivityStatsTest, PeriodStatsCapDaysAtTheDaysElapsed)
{
    // The slack day before the month is in the window but cannot lift the count above 1.
    const base::Instant firstMorning = base::Instant::fromSecondsSince1970(1772352000);
    // Both days are active and adjacent, so without the cap the count and the streak would each be
    // 2. The cap applies to the tool's days as well.
    const std::optional<ActivityStats::PeriodStats> stats = ActivityStats::periodStats(
        QStringLiteral("m:2026-03"), statsActiveRun({"2026-02-28", "2026-03-01"}), firstMorning,
        kStatsCalendar);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->activeDays, 1);
    EXPECT_EQ(stats->longestStreak, 1);
    ASSERT_EQ(stats->providers.size(), 1);
    EXPECT_EQ(stats->providers.front().activeDays, 1);
}

TEST(ActivityStatsTest, PeriodStatsOfAnInvalidKeyOrAnEmptyList)
{
    EXPECT_EQ(ActivityStats::periodStats(QStringLiteral("m:2026-3"), {}, kStatsTenthOfMarch,
                                         kStatsCalendar),
              std::nullopt);
    // A valid period without days yields a full record of zeros with the bucket "0" and no tools;
    // the empty optional is kept for keys that cannot be read.
    const ActivityStats::PeriodStats empty{"m:2026-03", 0, 0, 0, 0, "0", {}};
    EXPECT_EQ(ActivityStats::periodStats(QStringLiteral("m:2026-03"), {}, kStatsTenthOfMarch,
                                         kStatsCalendar),
              empty);
}

TEST(ActivityStatsTest, SessionsTakeTheLargerCountPerSignal)
{
    // Claude contributes the larger of 3 and 5, codex 2, which makes 7. Adding up all three counts
    // would give 10 and the next bucket, 10-19.
    ActivityDay first{QStringLiteral("2026-03-02"), {}};
    first.providers.insert(QStringLiteral("claude"), {3, 0.0, 5, Confidence::Strong});
    first.providers.insert(QStringLiteral("codex"), {2, 0.0, 0, Confidence::Strong});
    const std::optional<ActivityStats::PeriodStats> stats = ActivityStats::periodStats(
        QStringLiteral("m:2026-03"), {first}, kStatsTenthOfMarch, kStatsCalendar);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->sessionsBucket, QStringLiteral("5-9"));
}

TEST(ActivityStatsTest, PresenceAloneWeighsPointFour)
{
    // No sessions are recorded here, yet the day has intensity and its tool a depth of 0.4, where
    // a full-strength day has 1.
    ActivityDay day{QStringLiteral("2026-03-02"), {}};
    day.providers.insert(QStringLiteral("claude"), {0, 0.0, 10, Confidence::PresenceOnly});
    EXPECT_NEAR(day.intensity(), 35.60, 0.005);
    const std::optional<ActivityStats::PeriodStats> stats = ActivityStats::periodStats(
        QStringLiteral("m:2026-03"), {day}, kStatsTenthOfMarch, kStatsCalendar);
    ASSERT_TRUE(stats);
    ASSERT_EQ(stats->providers.size(), 1);
    EXPECT_EQ(stats->providers.front().depthBp, 400); // 0.4 / 10 days
}

struct BucketCase {
    const char* name;
    qint64 sessions;
    const char* label;
};

// Rows sit on both sides of several limits, since an off-by-one shows there first: 4 and 5, or 159
// and 160. Negative totals share the label of zero, and a total close to the qint64 maximum must
// not overflow.
const BucketCase kBucketCases[] = {
    {"Zero", 0, "0"},
    {"Negative", -4, "0"},
    {"One", 1, "1-4"},
    {"Four", 4, "1-4"},
    {"Five", 5, "5-9"},
    {"Nineteen", 19, "10-19"},
    {"Twenty", 20, "20-39"},
    {"Seventy9", 79, "40-79"},
    {"OneFiftyNine", 159, "80-159"},
    {"OneSixty", 160, "160+"},
    {"Huge", 9'000'000'000'000'000'000, "160+"},
};

class ActivityStatsBucketTest : public ::quillmere::testing::TableTest<BucketCase> {};

TABLE_TEST_P(ActivityStatsBucketTest, LabelsTheSessionTotal)
{
    EXPECT_EQ(ActivityStats::sessionBucketLabel(GetParam().sessions),
              QString::fromLatin1(GetParam().label));
}

INSTANTIATE_TABLE(Cases, ActivityStatsBucketTest, kBucketCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::activity
