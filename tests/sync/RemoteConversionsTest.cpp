/*
 * Checks the functions that turn records published by a remote computer into the program's own
 * usage types. Each test fills one record by hand, passes it to a conversion and inspects the
 * result; the tests share only a fixed time. Unusable input is expected to come back as an empty
 * optional, so several tests set a record that is just good enough against one that falls short.
 */
#include "sync/RemoteConversions.h"

#include "forecast/SessionUsualComparison.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeeklyUsualComparison.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/limits/ClaudeLimitResetStatus.h"
#include "support/TableTest.h"
#include "widgets/contract/WidgetCardExtras.h"

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

// 2027-01-15 08:00 UTC, fixed so that results don't depend on when the tests run.
const base::Instant kConversionNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// --- saved-reset groups ------------------------------------------------------------------

struct ResetGroupCase {
    const char* name;
    const char* firstValue;
    std::optional<qint64> count; // nullopt: no groups at all
};

// Only a positive whole number yields a group. A plus sign is accepted, so "+4" reads as 4, while
// "3 left" is refused instead of being read up to the space. The last value has 20 digits and
// exceeds the qint64 maximum of about 9.2e18; it gives no group instead of a clamped count.
const ResetGroupCase kResetGroupCases[] = {
    {"Three", "3", 3},
    {"PlusSign", "+4", 4},
    {"Zero", "0", std::nullopt},
    {"Negative", "-2", std::nullopt},
    {"Words", "3 left", std::nullopt},
    {"Empty", "", std::nullopt},
    {"Beyond64Bits", "99999999999999999999", std::nullopt},
};

class RemoteResetGroupsTest : public ::quillmere::testing::TableTest<ResetGroupCase> {};

TABLE_TEST_P(RemoteResetGroupsTest, TheFirstRowsWholeNumberGivesOneAvailableGroup)
{
    const ResetGroupCase& c = GetParam();
    widgets::WidgetInfoCard card;
    card.id = QStringLiteral("limitReset");
    card.rows = {{QStringLiteral("Available"), QString::fromUtf8(c.firstValue), {}, false}};
    const auto groups = remoteResetGroups(card);
    // A refused value must give no list at all, not an optional that holds an empty list; the next
    // test keeps these two apart.
    if (!c.count) {
        EXPECT_FALSE(groups);
        return;
    }
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1);
    EXPECT_EQ(groups->first().id, QStringLiteral("available"));
    EXPECT_EQ(groups->first().title, QStringLiteral("Available"));
    EXPECT_EQ(groups->first().count, *c.count);
}

INSTANTIATE_TABLE(Cases, RemoteResetGroupsTest, kResetGroupCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(RemoteResetGroupsTest, PublishedGroupsComeAsTheyAreAndAnEmptyListStaysEmpty)
{
    widgets::WidgetInfoCard card;
    card.rows = {{QStringLiteral("Available"), QStringLiteral("5"), {}, false}};
    // The optional is set but its list is empty. That has to win over the row, whose "5" would
    // otherwise become one available group with a count of 5.
    card.resetGroups = QList<widgets::WidgetResetGroup>{};
    const auto empty = remoteResetGroups(card);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    card.resetGroups = QList<widgets::WidgetResetGroup>{
        {QStringLiteral("g"), QStringLiteral("Week"), 2, kConversionNow, QStringLiteral("d")}};
    const auto groups = remoteResetGroups(card);
    ASSERT_TRUE(groups);
    EXPECT_EQ(*groups, (QList<providers::claude::ClaudeLimitResetGroup>{
                           {QStringLiteral("g"), QStringLiteral("Week"), 2, kConversionNow,
                            QStringLiteral("d")}}));
}

// --- card ids ----------------------------------------------------------------------------

TEST(RemoteCardIDsTest, ATakenOrEmptyCardKeyFallsBackToTheRowID)
{
    OtherMacAccounts::Limit weekly;
    weekly.id = QStringLiteral("weekly");
    weekly.cardKey = QStringLiteral("weeklyLimit");
    // The copy keeps weekly's cardKey, so both ask for "weeklyLimit". The first in the list gets
    // it, sonnet becomes "remote-sonnet", and fable, whose cardKey was left empty, becomes
    // "remote-fable".
    OtherMacAccounts::Limit sonnet = weekly;
    sonnet.id = QStringLiteral("sonnet");
    OtherMacAccounts::Limit fable;
    fable.id = QStringLiteral("fable");
    EXPECT_EQ(remoteCardIDs({weekly, sonnet, fable}),
              (QStringList{QStringLiteral("weeklyLimit"), QStringLiteral("remote-sonnet"),
                           QStringLiteral("remote-fable")}));
}

// --- usual curves ------------------------------------------------------------------------

struct WeekCase {
    const char* name;
    size_t usualCount;
    size_t hours;
    size_t percents;
    size_t forecastLow; // the forecast's other paths have 3 points
    bool expectComparison;
    bool expectForecast;
};

// Each later row spoils one length of Complete. A usual curve needs 169 values, 7 × 24 + 1, so 168
// is one too few. An uneven pair for this week (2 hours, 1 percent) costs the whole comparison,
// but an uneven forecast (low path 2, others 3) costs only the forecast.
const WeekCase kWeekCases[] = {
    {"Complete", 169, 2, 2, 3, true, true},
    {"UsualShort", 168, 2, 2, 3, false, false},
    {"ThisWeekUneven", 169, 2, 1, 3, false, false},
    {"ForecastPathsUneven", 169, 2, 2, 2, true, false},
};

class RemoteWeeklyComparisonTest : public ::quillmere::testing::TableTest<WeekCase> {};

TABLE_TEST_P(RemoteWeeklyComparisonTest, NeedsAWholeWeekAndEvenLists)
{
    const WeekCase& c = GetParam();
    widgets::WidgetWeekVsUsual week;
    week.windowStart = kConversionNow - 3600;
    week.nowHours = 1;
    week.currentPercent = 7;
    week.weeksAveraged = 3;
    week.usual.assign(c.usualCount, 1.0);
    week.thisWeekHours.assign(c.hours, 0.5);
    week.thisWeekPercents.assign(c.percents, 2.0);
    week.busiestDay = kConversionNow;
    week.busiestRatio = 1.5;
    widgets::WidgetWeekForecast forecast;
    forecast.pathHours.assign(3, 1.0);
    forecast.pathMid.assign(3, 1.0);
    forecast.pathHigh.assign(3, 1.0);
    forecast.pathLow.assign(c.forecastLow, 1.0);
    week.forecast = forecast;
    const auto comparison = remoteWeeklyComparison(week);
    ASSERT_EQ(comparison.has_value(), c.expectComparison);
    if (!comparison) {
        return;
    }
    EXPECT_EQ(comparison->forecast.has_value(), c.expectForecast);
    EXPECT_EQ(comparison->thisWeek.size(), 2);
    EXPECT_EQ(comparison->weeksAveraged, 3);
    ASSERT_TRUE(comparison->busiestDay);
    EXPECT_EQ(comparison->busiestDay->ratio, 1.5);
    EXPECT_TRUE(comparison->projects);
}

INSTANTIATE_TABLE(Cases, RemoteWeeklyComparisonTest, kWeekCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(RemoteSessionComparisonTest, NeedsTwentyFiveUsualValues)
{
    widgets::WidgetFiveHourUsual session;
    // Parentheses matter: they make 24 copies of 1.0, where braces would make a list of the two
    // values 24 and 1.0.
    session.usual = QList<std::optional<double>>(24, 1.0);
    EXPECT_FALSE(remoteSessionComparison(session));
    // The 25th value is a gap. It counts towards the length and comes out as an empty last value
    // instead of being dropped or turned into 0.
    session.usual.append(std::nullopt);
    session.todayHours = {1.0};
    session.todayPercents = {3.0};
    const auto comparison = remoteSessionComparison(session);
    ASSERT_TRUE(comparison);
    EXPECT_EQ(comparison->usual.size(), 25u);
    EXPECT_FALSE(comparison->usual.back());
    session.todayPercents.push_back(4.0);
    EXPECT_FALSE(remoteSessionComparison(session));
}

TEST(UsageVsUsualFromRemoteTest, PastWeeksAloneAreEnoughAndAStaleWeekDoesNotProject)
{
    widgets::WidgetCardExtras extras;
    EXPECT_FALSE(usageVsUsualFromRemote(extras, true));
    extras.pastWeeks = widgets::WidgetPastWeeks{};
    EXPECT_FALSE(usageVsUsualFromRemote(extras, true)); // a record without weeks
    extras.pastWeeks->weeks = {{kConversionNow, 40.0, std::nullopt, false, true}};
    const auto past = usageVsUsualFromRemote(extras, true);
    ASSERT_TRUE(past);
    ASSERT_TRUE(past->pastWeeks);
    EXPECT_EQ(past->pastWeeks->weeks.first().percent, 40.0);
    EXPECT_TRUE(past->pastWeeks->weeks.first().isRebuilt);

    widgets::WidgetWeekVsUsual week;
    week.usual.assign(169, 1.0);
    extras.weekVsUsual = week;
    // With false the week is still returned, only without projecting.
    const auto stale = usageVsUsualFromRemote(extras, false);
    ASSERT_TRUE(stale && stale->week);
    EXPECT_FALSE(stale->week->projects);
}

// --- daily columns -----------------------------------------------------------------------

TEST(RemoteDailyHistoryTest, StartsAtTheFirstDayWithUsage)
{
    widgets::WidgetDailyColumns columns;
    columns.firstDay = QStringLiteral("2027-01-10");
    // Position counts days from firstDay, so the 5 at index 2 belongs to 2027-01-12. The two
    // leading zero days are left out although sessions has counts for them; the zero after the
    // first usage stays as an entry.
    columns.totals = {0, 0, 5, 0};
    columns.sessions = {1, 1, 3};
    // Holds day positions, not counts: 3 marks 2027-01-13, which is the second entry because two
    // days were skipped.
    columns.recovered = QList<qint64>{3};
    const base::Instant now = base::Instant::fromSecondsSince1970(1'799'000'000); // 2027-01-03
    // Ten days on from 2027-01-03 is 2027-01-13, the day of the last total. The UTC calendar keeps
    // the dates independent of the machine's time zone.
    const auto history = remoteDailyHistory(columns, now + 86400.0 * 10, base::Calendar::utc());
    ASSERT_TRUE(history);
    ASSERT_EQ(history->entries.size(), 2);
    EXPECT_EQ(history->entries.at(0).date, QStringLiteral("2027-01-12"));
    EXPECT_EQ(history->entries.at(0).peakPercent, 5.0);
    EXPECT_EQ(history->entries.at(0).sessionCount, 3);
    EXPECT_FALSE(history->entries.at(0).isReconstructedActivity);
    EXPECT_EQ(history->entries.at(1).date, QStringLiteral("2027-01-13"));
    EXPECT_EQ(history->entries.at(1).sessionCount, 0); // sessions is shorter
    EXPECT_TRUE(history->entries.at(1).isReconstructedActivity);
}

TEST(RemoteDailyHistoryTest, NoUsageOrAnUnreadableFirstDayGivesNone)
{
    widgets::WidgetDailyColumns columns;
    columns.firstDay = QStringLiteral("2027-01-10");
    columns.totals = {0, 0};
    EXPECT_FALSE(remoteDailyHistory(columns, kConversionNow));
    // A total above zero leaves the date as the only reason to refuse.
    columns.totals = {3};
    columns.firstDay = QStringLiteral("10/01/2027");
    EXPECT_FALSE(remoteDailyHistory(columns, kConversionNow));
}

} // namespace
} // namespace quillmere::sync
