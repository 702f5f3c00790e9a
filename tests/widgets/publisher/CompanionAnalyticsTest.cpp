/*
 * Checks the conversion of forecast, history and limit-reset data into the companion's widget
 * cards. Small builders make source values with one decimal too many, so that each test can tell
 * rounded fields from those copied as they are. The tests then go through the week against the
 * usual week, the thinning of long curves, the five-hour day, the daily columns and the saved
 * limit resets. Times hang on kAnalyticsNow and the calendar is UTC, so days and hours are the
 * same on any machine.
 */
#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "base/Preferences.h"
#include "forecast/SessionUsualComparison.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeekForecast.h"
#include "forecast/WeeklyEndsHistory.h"
#include "forecast/WeeklyUsualComparison.h"
#include "history/DailyUsageHistory.h"
#include "providers/claude/limits/ClaudeLimitResetStatus.h"
#include "providers/claude/limits/ScopedLimit.h"
#include "support/TableTest.h"
#include "widgets/publisher/companion/CompanionCards.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere::widgets {
namespace {

namespace Cards = publisher::CompanionCards;
using forecast::SessionUsualComparison;
using forecast::WeekForecast;
using forecast::WeeklyUsualComparison;

// 2027-01-15 08:00 UTC.
const base::Instant kAnalyticsNow = base::Instant::fromSecondsSince1970(1'800'000'000);
// Two days into a week of 168 hours, so hour 48 of the window is kAnalyticsNow.
const base::Instant kWindowStart = kAnalyticsNow - 48.0 * 3600.0;

// Names the test instances after their rows; GoogleTest requires these names to be unique and made
// of letters, digits and underscores.
template <typename Case>
std::string analyticsCaseName(const ::testing::TestParamInfo<Case>& param)
{
    return std::string(param.param.name);
}

// A usual week that gains a quarter point an hour: 12 at hour 48, 42 at hour 168.
std::vector<double> quarterPointWeek()
{
    std::vector<double> usual;
    // Both ends are included, which gives 169 values, and the index is the hour of the week.
    for (int hour = 0; hour <= 168; ++hour) {
        usual.push_back(hour / 4.0);
    }
    return usual;
}

// The window start stays fixed whatever nowHours is, so expected times are counted from
// kWindowStart. No forecast or busiest day is set; tests that need them add them.
WeeklyUsualComparison comparison(double nowHours, double currentPercent)
{
    WeeklyUsualComparison week;
    week.windowStart = kWindowStart;
    week.nowHours = nowHours;
    week.currentPercent = currentPercent;
    week.thisWeek = {{0.0, 0.0}, {nowHours, currentPercent}};
    week.usual = quarterPointWeek();
    week.weeksAveraged = 3;
    return week;
}

// Just the end varies. The limit times and the path stay the same, also for an end the path does
// not match, such as 120.
WeekForecast forecastEnding(double end)
{
    WeekForecast forecast;
    forecast.end = end;
    forecast.low = 80.04;
    forecast.high = 95.16;
    // The two limit times differ, so a test can tell which one was taken.
    forecast.limitAt = kAnalyticsNow + 7200.0;
    forecast.typicalLimitAt = kAnalyticsNow + 9000.0;
    forecast.weeksReplayed = 4;
    forecast.weeksHitting = 1;
    forecast.intensity = 0.456;
    forecast.rangeIsMeasured = true;
    // Each point holds the hour, then the middle, low and high percent.
    forecast.path = {{12.25, 50.04, 40.0, 61.26}, {168.0, 87.65, 80.04, 95.16}};
    return forecast;
}

// --- This week against the usual week ----------------------------------------------------------

TEST(CompanionWeekVsUsualTest, WithoutForecastRunsTheRestOfTheUsualWeek)
{
    // Usual now = 12.5 + 0.5 × 0.25 = 12.625; end = 42 − 12.625 + 75 = 104.375. The limit comes
    // at the first whole hour h ≥ 51 with h / 4 + 75 − 12.625 ≥ 100, h / 4 ≥ 37.625: hour 151.
    const WidgetWeekVsUsual week = Cards::weekVsUsual(comparison(50.5, 75.0));
    EXPECT_EQ(week.windowStart, kWindowStart);
    EXPECT_DOUBLE_EQ(week.nowHours, 50.5);
    EXPECT_DOUBLE_EQ(week.currentPercent, 75.0);
    // Halfway between 12.5 at hour 50 and 12.75 at hour 51.
    EXPECT_DOUBLE_EQ(week.usualNow, 12.625);
    EXPECT_DOUBLE_EQ(week.projectedEnd, 104.375);
    // Hour 150 reaches 37.5 + 62.375 = 99.875, just short; hour 151 reaches 37.75 + 62.375 =
    // 100.125.
    EXPECT_EQ(week.projectedLimitAt, kWindowStart + 151.0 * 3600.0);
    EXPECT_EQ(week.weeksAveraged, 3);
    EXPECT_EQ(week.thisWeekHours, (std::vector<double>{0.0, 50.5}));
    EXPECT_EQ(week.thisWeekPercents, (std::vector<double>{0.0, 75.0}));
    ASSERT_EQ(week.usual.size(), 169u);
    EXPECT_DOUBLE_EQ(week.usual[1], 0.3); // 0.25 rounds away from zero
    EXPECT_DOUBLE_EQ(week.usual[3], 0.8);
    EXPECT_DOUBLE_EQ(week.usual[168], 42.0);
    EXPECT_EQ(week.busiestDay, std::nullopt);
    EXPECT_EQ(week.busiestRatio, std::nullopt);
    EXPECT_EQ(week.forecast, std::nullopt);
}

TEST(CompanionWeekVsUsualTest, AUsualWeekThatStaysBelowTheLimitHasNoLimitTime)
{
    // 42 − 12 + 40 = 70 at the end of the week.
    const WidgetWeekVsUsual week = Cards::weekVsUsual(comparison(48.0, 40.0));
    EXPECT_DOUBLE_EQ(week.projectedEnd, 70.0);
    // The usual week's remaining rise of 30 points never brings 40 up to 100, so there is no time
    // to give.
    EXPECT_EQ(week.projectedLimitAt, std::nullopt);
}

TEST(CompanionWeekVsUsualTest, WithForecastTakesItsEndAndLimit)
{
    // Just under 100, so the limit still counts as ahead. Without a forecast the usual week would
    // end at 42 - 12 + 99.9 = 129.9, far from the 87.65 expected below.
    WeeklyUsualComparison source = comparison(48.0, 99.9);
    source.forecast = forecastEnding(87.65);
    source.busiestDay = WeeklyUsualComparison::BusiestDay{kWindowStart + 3600.0, 1.75};
    const WidgetWeekVsUsual week = Cards::weekVsUsual(source);
    EXPECT_DOUBLE_EQ(week.projectedEnd, 87.65); // unrounded
    // The forecast's limitAt is used, not its typicalLimitAt, which lies 1800 seconds later.
    EXPECT_EQ(week.projectedLimitAt, kAnalyticsNow + 7200.0);
    EXPECT_EQ(week.busiestDay, kWindowStart + 3600.0);
    EXPECT_EQ(week.busiestRatio, 1.75);
    ASSERT_TRUE(week.forecast.has_value());
    // The nested forecast rounds the same end to one decimal that projectedEnd keeps in full.
    EXPECT_DOUBLE_EQ(week.forecast->end, 87.7);
}

TEST(CompanionWeekVsUsualTest, AWeekAtItsLimitHasNoLimitAhead)
{
    // The forecast still carries a limitAt, but at 100 percent the limit is already reached and
    // the time is left out.
    WeeklyUsualComparison source = comparison(48.0, 100.0);
    source.forecast = forecastEnding(120.0);
    EXPECT_EQ(Cards::weekVsUsual(source).projectedLimitAt, std::nullopt);
}

TEST(CompanionWeekForecastTest, RoundsFiguresAndCopiesTheRest)
{
    const WidgetWeekForecast forecast = Cards::weekForecast(forecastEnding(87.65));
    EXPECT_DOUBLE_EQ(forecast.end, 87.7);
    EXPECT_DOUBLE_EQ(forecast.low, 80.0);
    EXPECT_DOUBLE_EQ(forecast.high, 95.2);
    // Intensity keeps two decimals, while the percents and path hours keep one.
    EXPECT_DOUBLE_EQ(forecast.intensity, 0.46);
    EXPECT_EQ(forecast.limitAt, kAnalyticsNow + 7200.0);
    EXPECT_EQ(forecast.typicalLimitAt, kAnalyticsNow + 9000.0);
    EXPECT_EQ(forecast.weeksReplayed, 4);
    EXPECT_EQ(forecast.weeksHitting, 1);
    EXPECT_TRUE(forecast.rangeIsMeasured);
    // The path is split into four parallel lists, one value per point in each, so equal indexes
    // belong together. Hours are rounded too: 12.25 becomes 12.3.
    EXPECT_EQ(forecast.pathHours, (std::vector<double>{12.3, 168.0}));
    EXPECT_EQ(forecast.pathMid, (std::vector<double>{50.0, 87.7}));
    EXPECT_EQ(forecast.pathLow, (std::vector<double>{40.0, 80.0}));
    EXPECT_EQ(forecast.pathHigh, (std::vector<double>{61.3, 95.2}));
}

// --- Thinning ----------------------------------------------------------------------------------

struct ThinCase {
    const char* name;
    int points;
    // Counts the last point as well, which is kept even when the step would pass over it.
    size_t kept;
    double secondTaken; // the hour of the second point kept
};

// Up to 84 points pass whole. With 168, every second point gives hours 0 to 166, which is 84
// points, and the last one makes 85. With 169 the step itself ends on hour 168, so nothing is
// added. With 170 the step takes 85 points up to hour 168, and hour 169 makes 86.
const ThinCase kWeekThinCases[] = {
    {"BelowTheLimitWhole", 83, 83, 1.0},      {"AtTheLimitWhole", 84, 84, 1.0},
    {"EverySecondPlusTheLast", 168, 85, 2.0}, {"LastAlreadyTakenNoDuplicate", 169, 85, 2.0},
    {"OneMoreAppendsTheLast", 170, 86, 2.0},
};

class WeekCurveThinningTest : public ::quillmere::testing::TableTest<ThinCase> {};

TABLE_TEST_P(WeekCurveThinningTest, KeepsEveryStepAndTheLastPoint)
{
    WeeklyUsualComparison week = comparison(48.0, 40.0);
    // Replaces the two points that comparison() put there, which would otherwise be counted too.
    week.thisWeek.clear();
    for (int i = 0; i < GetParam().points; ++i) {
        week.thisWeek.append({i * 1.0, i * 0.5});
    }
    const WidgetWeekVsUsual converted = Cards::weekVsUsual(week);
    ASSERT_EQ(converted.thisWeekHours.size(), GetParam().kept);
    EXPECT_EQ(converted.thisWeekHours.back(), GetParam().points - 1.0);
    EXPECT_EQ(converted.thisWeekPercents.back(), (GetParam().points - 1) * 0.5);
    // The second hour kept shows the step: 1 when the curve is whole, 2 when every second point is
    // taken.
    EXPECT_EQ(converted.thisWeekHours[1], GetParam().secondTaken);
}

INSTANTIATE_TABLE(Table, WeekCurveThinningTest, kWeekThinCases, analyticsCaseName<ThinCase>);

// The day's hours are a quarter apart and rounded. The whole curve has 0.25 as its second hour,
// shown as 0.3; with every second point it is 0.5. From 96 points the step takes 48, and the last
// makes 49.
const ThinCase kDayThinCases[] = {
    {"BelowTheLimitWhole", 47, 47, 0.3},
    {"EverySecondPlusTheLast", 96, 49, 0.5},
};

class DayCurveThinningTest : public ::quillmere::testing::TableTest<ThinCase> {};

TABLE_TEST_P(DayCurveThinningTest, KeepsEveryStepAndTheLastPoint)
{
    SessionUsualComparison day;
    // One slot for each hour from 0 to 24, all without a value, so the usual curve has no part in
    // the thinning.
    day.usual.assign(25, std::nullopt);
    for (int i = 0; i < GetParam().points; ++i) {
        day.today.append({i * 0.25, i * 1.0});
    }
    const WidgetFiveHourUsual converted = Cards::fiveHourUsual(day);
    ASSERT_EQ(converted.todayHours.size(), GetParam().kept);
    EXPECT_EQ(converted.todayPercents.back(), GetParam().points - 1.0);
    EXPECT_EQ(converted.todayHours[1], GetParam().secondTaken);
}

INSTANTIATE_TABLE(Table, DayCurveThinningTest, kDayThinCases, analyticsCaseName<ThinCase>);

TEST(CompanionFiveHourUsualTest, RoundsPresentValuesAndCopiesTheAverage)
{
    SessionUsualComparison day;
    day.dayStart = kAnalyticsNow - 8 * 3600.0;
    day.nowHours = 8.0;
    day.currentPercent = 41.75;
    day.today = {{7.25, 10.04}, {8.0, 41.75}};
    day.usual.assign(25, std::nullopt);
    day.usual[8] = 33.333;
    day.daysAveraged = 6;
    day.averageWindowPercent = 41.77;
    day.windowsAveraged = 9;
    const WidgetFiveHourUsual converted = Cards::fiveHourUsual(day);
    EXPECT_EQ(converted.dayStart, kAnalyticsNow - 8 * 3600.0);
    // The current percent is copied in full, while the same 41.75 as a point of the curve becomes
    // 41.8.
    EXPECT_DOUBLE_EQ(converted.currentPercent, 41.75);
    EXPECT_EQ(converted.todayHours, (std::vector<double>{7.3, 8.0}));
    EXPECT_EQ(converted.todayPercents, (std::vector<double>{10.0, 41.8}));
    ASSERT_EQ(converted.usual.size(), 25);
    // An hour without an average stays empty and keeps its place; a zero would read as a usual day
    // without usage.
    EXPECT_EQ(converted.usual[7], std::nullopt);
    EXPECT_EQ(converted.usual[8], 33.3);
    EXPECT_EQ(converted.daysAveraged, 6);
    // Copied unrounded, unlike the hourly averages.
    EXPECT_EQ(converted.averageWindowPercent, 41.77);
    EXPECT_EQ(converted.windowsAveraged, 9);
}

// --- usualExtras ---------------------------------------------------------------------------------

TEST(CompanionUsualExtrasTest, WithoutUsualTheExtrasStayAsTheyAre)
{
    WidgetCardExtras extras;
    extras.usageRateLabel = QStringLiteral("Weekly");
    // Set beforehand to show that a missing comparison does not clear a section already filled.
    extras.pastWeeks = WidgetPastWeeks{};
    EXPECT_EQ(Cards::usualExtras(extras, std::nullopt), extras);
}

TEST(CompanionUsualExtrasTest, ConvertsEachSectionAndKeepsAnEmptyPastWeekList)
{
    forecast::PastWeek week;
    week.endedAt = kAnalyticsNow - 86400.0;
    week.percent = 66.66;
    week.lastSeen = kAnalyticsNow - 90000.0;
    week.isLowerBound = true;
    // Just the middle part, the past weeks, is given, so the other two sections must stay empty.
    const std::optional<forecast::UsageVsUsual> usual = forecast::UsageVsUsual::make(
        std::nullopt, forecast::PastWeeksSummary{{week}}, std::nullopt);
    const WidgetCardExtras extras = Cards::usualExtras(WidgetCardExtras{}, usual);
    EXPECT_EQ(extras.weekVsUsual, std::nullopt);
    EXPECT_EQ(extras.fiveHourUsual, std::nullopt);
    ASSERT_TRUE(extras.pastWeeks.has_value());
    ASSERT_EQ(extras.pastWeeks->weeks.size(), 1);
    const WidgetPastWeek& converted = extras.pastWeeks->weeks.first();
    EXPECT_DOUBLE_EQ(converted.percent, 66.7);
    EXPECT_EQ(converted.endedAt, kAnalyticsNow - 86400.0);
    EXPECT_EQ(converted.lastSeen, kAnalyticsNow - 90000.0);
    EXPECT_TRUE(converted.isLowerBound);
    EXPECT_FALSE(converted.isRebuilt);

    const std::optional<forecast::UsageVsUsual> empty =
        forecast::UsageVsUsual::make(std::nullopt, forecast::PastWeeksSummary{}, std::nullopt);
    const WidgetCardExtras none = Cards::usualExtras(WidgetCardExtras{}, empty);
    // A summary without weeks still makes a section with an empty list, which differs from having
    // no section at all.
    ASSERT_TRUE(none.pastWeeks.has_value());
    EXPECT_TRUE(none.pastWeeks->weeks.isEmpty());
}

// --- Daily columns -----------------------------------------------------------------------------

class CompanionDailyColumnsTest : public ::testing::Test {
protected:
    Cards::CardContext context()
    {
        Cards::CardContext context{m_preferences, m_accountPreferences, kAnalyticsNow,
                                   base::Calendar(QTimeZone::utc())};
        // Looks the key up when it is called, so a test may fill m_contributors before or after
        // asking for the context. An unknown key gives an empty list. The context refers to the
        // fixture's members and must not outlive the test.
        context.historyContributors = [this](const QString& key) {
            return m_contributors.value(key);
        };
        return context;
    }

    // The date is the day as yyyy-MM-dd text, the form in which the history stores it.
    static history::DailyUsageEntry day(const char* date, double peak, int sessions)
    {
        history::DailyUsageEntry entry;
        entry.date = QString::fromUtf8(date);
        entry.peakPercent = peak;
        entry.sessionCount = sessions;
        return entry;
    }

    // Resets differ in their time alone; the fall from 80 to 5 percent matches the 75 banked.
    static history::AdditionalUsageReset reset(double hoursAgo)
    {
        history::AdditionalUsageReset early;
        early.detectedAt = kAnalyticsNow - hoursAgo * 3600.0;
        early.previousPercent = 80.0;
        early.newPercent = 5.0;
        early.bankedPercent = 75.0;
        return early;
    }

    // The order matters: the preferences file lies in the directory, and the account preferences
    // are built on the preferences.
    QTemporaryDir m_dir;
    base::Preferences m_preferences{m_dir.filePath(QStringLiteral("preferences.json"))};
    accounts::AccountPreferences m_accountPreferences{m_preferences};
    QMap<QString, QList<QString>> m_contributors;
};

TEST_F(CompanionDailyColumnsTest, AHistoryWithoutUsageGivesNoColumns)
{
    history::DailyUsageHistory history;
    // Two sessions without any percent do not count as usage.
    history.entries = {day("2027-01-15", 0.0, 2)};
    EXPECT_EQ(Cards::dailyColumns(history, true, context()), std::nullopt);
}

TEST_F(CompanionDailyColumnsTest, HalfAYearOfColumnsEndingToday)
{
    history::DailyUsageHistory history;
    // The key under which the contributors are looked up; it must match the one inserted below.
    history.persistenceKey = QStringLiteral("claude");
    history::DailyUsageEntry yesterday = day("2027-01-14", 10.0, 1);
    // Marks the day whose column index is expected in the recovered list.
    yesterday.isReconstructedActivity = true;
    history::DailyUsageEntry today = day("2027-01-15", 40.0, 3);
    today.completedUsage = 12.25;
    history.entries = {yesterday, today};
    m_contributors.insert(QStringLiteral("claude"),
                          {QStringLiteral("Ann's Laptop"), QStringLiteral("Studio")});

    const std::optional<WidgetDailyColumns> columns = Cards::dailyColumns(history, true, context());
    ASSERT_TRUE(columns.has_value());
    EXPECT_EQ(columns->firstDay, QStringLiteral("2026-07-18")); // 181 days before today
    ASSERT_EQ(columns->totals.size(), 182u);
    // The peak and the completed usage are added before rounding: 52.25 becomes 52.3.
    EXPECT_DOUBLE_EQ(columns->totals[181], 52.3); // 40 + 12.25
    EXPECT_DOUBLE_EQ(columns->totals[180], 10.0);
    EXPECT_DOUBLE_EQ(columns->totals[0], 0.0);
    EXPECT_EQ(columns->sessions[181], 3);
    // Holds column indexes, not dates: today is 181, so yesterday is 180.
    EXPECT_EQ(columns->recovered, (QList<qint64>{180}));
    EXPECT_EQ(columns->extended, true);
    // Nothing is stored for the week start in this test, which reads as false.
    EXPECT_EQ(columns->weekStartsOnMonday, false);
    // The owner's name is dropped from a device name, and a name without one stays whole.
    EXPECT_EQ(columns->mergedFrom, (QList<QString>{"Laptop", "Studio"}));
    // Resets were asked for, but no day has any, so the list is left out instead of being sent
    // empty.
    EXPECT_EQ(columns->resets, std::nullopt);
}

TEST_F(CompanionDailyColumnsTest, ReadsTheWeekStartAndLeavesUnmergedHistoriesUnmarked)
{
    m_preferences.setBool(QStringLiteral("QM.weekStartsOnMonday"), true);
    history::DailyUsageHistory history;
    history.entries = {day("2027-01-15", 5.0, 1)};
    const std::optional<WidgetDailyColumns> columns = Cards::dailyColumns(history, true, context());
    ASSERT_TRUE(columns.has_value());
    EXPECT_EQ(columns->weekStartsOnMonday, true);
    // No contributors are known for this history, so the field is absent and not an empty list.
    // The recovered days below follow the same rule.
    EXPECT_EQ(columns->mergedFrom, std::nullopt);
    EXPECT_EQ(columns->recovered, std::nullopt);
}

TEST_F(CompanionDailyColumnsTest, QuotaDaysCountNoSessions)
{
    history::DailyUsageHistory history;
    // Both the history and its entry are set to the quota measurement, so the entry is of the kind
    // being displayed.
    history.displayedMeasurement = history::DailyUsageMeasurement::QuotaContribution;
    history::DailyUsageEntry today = day("2027-01-15", 30.0, 4);
    today.measurement = history::DailyUsageMeasurement::QuotaContribution;
    today.lastSampleAt = kAnalyticsNow - 60.0;
    history.entries = {today};
    const std::optional<WidgetDailyColumns> columns = Cards::dailyColumns(history, true, context());
    ASSERT_TRUE(columns.has_value());
    EXPECT_DOUBLE_EQ(columns->totals.back(), 30.0);
    // The entry's four sessions are reported as zero, while its 30 percent still counts in the
    // totals.
    EXPECT_EQ(columns->sessions.back(), 0);
}

TEST_F(CompanionDailyColumnsTest, OnlyTheFiveNewestResetsTravelAndOnlyWhenAsked)
{
    history::DailyUsageHistory history;
    history::DailyUsageEntry yesterday = day("2027-01-14", 20.0, 1);
    history::DailyUsageEntry today = day("2027-01-15", 40.0, 2);
    // The hours keep each reset within its own day: now is 08:00 UTC, so 24 to 30 hours ago is
    // yesterday and 1 to 7 hours ago is today.
    for (const double hoursAgo : {30.0, 28.0, 26.0, 24.0}) {
        yesterday.additionalResets.append(reset(hoursAgo));
    }
    for (const double hoursAgo : {7.0, 5.0, 3.0, 1.0}) {
        today.additionalResets.append(reset(hoursAgo));
    }
    history.entries = {yesterday, today};
    const std::optional<WidgetDailyColumns> columns = Cards::dailyColumns(history, true, context());
    ASSERT_TRUE(columns.has_value() && columns->resets.has_value());
    QList<base::Instant> detected;
    for (const WidgetDailyReset& early : *columns->resets) {
        detected.append(early.detectedAt);
    }
    // The eight resets are stored oldest first within each day and come out newest first across
    // both days: today's four, then the newest of yesterday. Those from 26, 28 and 30 hours ago
    // are dropped.
    EXPECT_EQ(detected,
              (QList<base::Instant>{kAnalyticsNow - 3600.0, kAnalyticsNow - 3 * 3600.0,
                                    kAnalyticsNow - 5 * 3600.0, kAnalyticsNow - 7 * 3600.0,
                                    kAnalyticsNow - 24 * 3600.0}));
    EXPECT_EQ(columns->resets->first().bankedPercent, 75.0);
    // The second argument decides whether resets are included; here the same history has them, yet
    // none come out.
    EXPECT_EQ(Cards::dailyColumns(history, false, context())->resets, std::nullopt);
}

// --- Saved limit resets --------------------------------------------------------------------------

providers::claude::ClaudeLimitResetStatus resetStatus(qint64 resetsLeft)
{
    // A single grant that ends a day after kAnalyticsNow, so it has not expired and resetsLeft
    // alone decides whether it can be used.
    const QJsonObject grant{
        {QStringLiteral("id"), QStringLiteral("g-1")},
        {QStringLiteral("resets_left"), resetsLeft},
        {QStringLiteral("ends_at"), (kAnalyticsNow + 86400.0).toIso8601()},
        {QStringLiteral("clears"), QJsonArray{QStringLiteral("five_hour")}},
    };
    // Built through the JSON reader, so the cards are tested with a status in the form parsing
    // gives it.
    return providers::claude::ClaudeLimitResetStatus::fromJson(
        QJsonObject{{QStringLiteral("grants"), QJsonArray{grant}}});
}

TEST(CompanionLimitResetCardTest, NothingUsableNowGivesNoCard)
{
    EXPECT_EQ(Cards::limitResetCard(std::nullopt, std::nullopt, std::nullopt, kAnalyticsNow),
              std::nullopt);
    // A grant without resets left makes no card, and advice alone does not bring one about.
    EXPECT_EQ(Cards::limitResetCard(resetStatus(0), std::nullopt, QStringLiteral("advice"),
                                    kAnalyticsNow),
              std::nullopt);
}

TEST(CompanionLimitResetCardTest, CountsTheUsableResetsAndAddsTheAdvice)
{
    const std::optional<WidgetInfoCard> card =
        Cards::limitResetCard(resetStatus(2), std::nullopt, std::nullopt, kAnalyticsNow);
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->id, QStringLiteral("limitReset"));
    EXPECT_EQ(card->title, QStringLiteral("Limit Reset"));
    EXPECT_EQ(card->icon, QStringLiteral("hourglass"));
    EXPECT_TRUE(card->showsTitle);
    ASSERT_EQ(card->rows.size(), 1);
    // The value is the number of resets as text, and the detail says where to use them.
    EXPECT_EQ(card->rows.first(),
              (WidgetInfoRow{QStringLiteral("Available"), QStringLiteral("2"),
                             QStringLiteral("Use it in Claude's Usage settings"), false}));
    ASSERT_TRUE(card->resetGroups.has_value());
    ASSERT_EQ(card->resetGroups->size(), 1);
    EXPECT_EQ(card->resetGroups->first().count, 2);
    // The group takes its expiry from the grant's ends_at.
    EXPECT_EQ(card->resetGroups->first().expiresAt, kAnalyticsNow + 86400.0);

    const std::optional<WidgetInfoCard> advised = Cards::limitResetCard(
        resetStatus(2), std::nullopt, QStringLiteral("Your week resets in 2d."), kAnalyticsNow);
    ASSERT_EQ(advised->rows.size(), 2);
    // Advice goes into a second row of its own, with an empty value and the text as the detail;
    // the count row stays first.
    EXPECT_EQ(advised->rows.last(),
              (WidgetInfoRow{QStringLiteral("This week"), QString(),
                             QStringLiteral("Your week resets in 2d."), false}));
}

} // namespace
} // namespace quillmere::widgets
