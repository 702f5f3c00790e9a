/*
 * Checks which achievements a list of active days earns, and the texts and month counts that go
 * with them. A fixed now and a UTC calendar are passed to the catalogue, so results do not depend
 * on the machine's date or zone. Days come from two builders: consecutive runs for streaks, and
 * weekly days for totals that must be reached without a streak.
 */
#include "activity/AchievementCatalog.h"

#include "activity/ActivityDayRuns.h"
#include "support/TableTest.h"

#include <QDate>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::activity {
namespace {

using Confidence = ProviderDaySignal::Confidence;

const base::Calendar kAchievementCalendar{QTimeZone::utc()};
const base::Instant kAchievementNow =
    base::Instant::fromSecondsSince1970(1773144000); // 2026-03-10 12:00 UTC

// `count` active days a week apart, so no streak forms, the last on `last`.
QList<ActivityDay> achievementWeekly(QDate last, int count, const QString& tool = "claude")
{
    QList<ActivityDay> days;
    // Counts down so that the oldest day comes first: with count 3 the days lie 14, 7 and 0 days
    // before `last`.
    for (int i = count - 1; i >= 0; --i) {
        ActivityDay day{last.addDays(-7 * i).toString(Qt::ISODate), {}};
        day.providers.insert(tool, {3, 0.0, 0, Confidence::Strong});
        days.append(day);
    }
    return days;
}

QStringList earnedFor(const QList<ActivityDay>& days)
{
    return AchievementCatalog::earnedIDs(days, kAchievementNow, kAchievementCalendar);
}

const QDate kAchievementToday(2026, 3, 10);

TEST(AchievementCatalogTest, AnEmptyListEarnsNothing)
{
    EXPECT_TRUE(earnedFor({}).isEmpty());
}

TEST(AchievementCatalogTest, SevenDaysEarnExactlyTheFirstStreak)
{
    // The run ends three days before now, so a streak is earned without reaching today. Six days
    // fall one short.
    EXPECT_EQ(earnedFor(activeDayRun(QDate(2026, 3, 7), 7)), QStringList{"streak_7"});
    EXPECT_TRUE(earnedFor(activeDayRun(QDate(2026, 3, 7), 6)).isEmpty());
}

TEST(AchievementCatalogTest, AYearEndingTodayEarnsEveryMilestoneInTextOrder)
{
    // The first active day is 2025-03-11: twelve months before March 2026.
    const QStringList expected{"days_200",  "days_50",    "power_user:claude", "streak_100",
                               "streak_30", "streak_365", "streak_7",          "year_one"};
    // Text order compares character by character, not by number: days_200 comes before days_50,
    // and streak_7 after streak_365.
    EXPECT_EQ(earnedFor(activeDayRun(kAchievementToday, 365)), expected);
}

TEST(AchievementCatalogTest, ElevenMonthsAreNotYetAYear)
{
    // 48 weekly days reach back 47 weeks, to 15 April 2025, which is eleven months before March
    // 2026. 53 days reach back 52 weeks, to 11 March 2025, and make twelve.
    EXPECT_FALSE(earnedFor(achievementWeekly(kAchievementToday, 48)).contains("year_one"));
    EXPECT_TRUE(earnedFor(achievementWeekly(kAchievementToday, 53)).contains("year_one"));
}

TEST(AchievementCatalogTest, FiftiethActiveDayEarnsDays50)
{
    EXPECT_FALSE(earnedFor(achievementWeekly(kAchievementToday, 49)).contains("days_50"));
    EXPECT_TRUE(earnedFor(achievementWeekly(kAchievementToday, 50)).contains("days_50"));
}

TEST(AchievementCatalogTest, NinetiethDayWithOneToolEarnsPowerUser)
{
    EXPECT_FALSE(earnedFor(achievementWeekly(kAchievementToday, 89, "mytool"))
                     .contains("power_user:mytool"));
    EXPECT_TRUE(earnedFor(achievementWeekly(kAchievementToday, 90, "mytool"))
                    .contains("power_user:mytool"));
}

TEST(AchievementCatalogTest, ThreeQualifyingToolsCountOnlyInTheCurrentMonth)
{
    const QStringList tools{"claude", "codex", "gemini"};
    // Five days, 1 to 5 March, are too few for a streak, so explorer_3 stands alone. The same days
    // in February earn nothing, because now lies in March.
    EXPECT_EQ(earnedFor(activeDayRun(QDate(2026, 3, 5), 5, tools)), QStringList{"explorer_3"});
    EXPECT_TRUE(earnedFor(activeDayRun(QDate(2026, 2, 5), 5, tools)).isEmpty());
}

struct TitleCase {
    const char* name;
    const char* id;
    const char* title;
    const char* detail;
};

// The part after the colon replaces {tool}: "power_user:claude" gives "Claude power user", and a
// tool without a known name goes in as written. With no such part the placeholder stays in the
// text. An id that matches no definition becomes its own title and has an empty detail.
const TitleCase kTitleCases[] = {
    {"PlainId", "streak_7", "Seven days", "Active seven days in a row."},
    {"KnownToolNamed", "power_user:claude", "Claude power user", "Ninety active days with Claude."},
    {"UnknownToolAsItStands", "power_user:mytool", "mytool power user",
     "Ninety active days with mytool."},
    {"ParametricWithoutTool", "power_user", "{tool} power user", "Ninety active days with {tool}."},
    {"ExtraAfterColonIgnored", "streak_7:extra", "Seven days", "Active seven days in a row."},
    {"AwardedResolves", "top_01", "Top 0.1%", "Top thousandth of Community for a full month."},
    {"UnknownId", "mystery", "mystery", ""},
    {"OnlyColons", "::", "::", ""},
};

class AchievementCatalogTitleTest : public ::quillmere::testing::TableTest<TitleCase> {};

TABLE_TEST_P(AchievementCatalogTitleTest, FillsInTheTool)
{
    const TitleCase& c = GetParam();
    EXPECT_EQ(AchievementCatalog::title(QString::fromLatin1(c.id)), QString::fromLatin1(c.title));
    EXPECT_EQ(AchievementCatalog::detail(QString::fromLatin1(c.id)), QString::fromLatin1(c.detail));
}

INSTANTIATE_TABLE(Cases, AchievementCatalogTitleTest, kTitleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct MonthsCase {
    const char* name;
    const char* yearMonth;
    qint64 expected;
};

// Counted from March 2026 by year and month: "2025-12" gives 12 + 3 - 12 = 3. "2026-04" would give
// -1 and is held at 0, and text that is not a year and month also gives 0.
const MonthsCase kMonthsCases[] = {
    {"TwelveMonths", "2025-03", 12}, {"FutureMonthIsZero", "2026-04", 0},
    {"AcrossYearEnd", "2025-12", 3}, {"NoHyphen", "202503", 0},
    {"Letters", "2025-xx", 0},
};

class AchievementCatalogMonthsTest : public ::quillmere::testing::TableTest<MonthsCase> {};

TABLE_TEST_P(AchievementCatalogMonthsTest, CountsWholeMonthsToNow)
{
    const MonthsCase& c = GetParam();
    EXPECT_EQ(AchievementCatalog::monthsSince(QString::fromLatin1(c.yearMonth), kAchievementNow,
                                              kAchievementCalendar),
              c.expected);
}

INSTANTIATE_TABLE(Cases, AchievementCatalogMonthsTest, kMonthsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AchievementCatalogTest, CatalogueHoldsEighteenDefinitionsInOrder)
{
    const QList<AchievementCatalog::Definition>& all = AchievementCatalog::definitions();
    ASSERT_EQ(all.size(), 18);
    EXPECT_EQ(all.front().id, QStringLiteral("streak_7"));
    EXPECT_EQ(all.back().id, QStringLiteral("early_builder"));
    EXPECT_EQ(all.back().scope, AchievementCatalog::Scope::Local);
    // Scopes are read in exact case too, so the capitalised form gives no value.
    EXPECT_EQ(achievementScopeFromRaw(u"awarded"), AchievementCatalog::Scope::Awarded);
    EXPECT_EQ(achievementScopeFromRaw(u"Awarded"), std::nullopt);
}

} // namespace
} // namespace quillmere::activity
