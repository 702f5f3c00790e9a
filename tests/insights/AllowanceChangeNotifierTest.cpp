/*
 * Runs readings of weekly usage and daily cost through the notifier and checks when it reports
 * that a point of the limit buys less work than the week before. The notifier updates a tracker,
 * stores it in the preferences and may post to a recording notification center, so the tests look
 * at the posted requests and at the tracker itself. Two tests drive a tracker directly, without
 * preferences or notices. Time comes from a manual clock, which has to be moved on a week before a
 * second week is measured.
 */
#include "insights/AllowanceChangeNotifier.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "insights/AllowanceChangeTracker.h"
#include "support/TableTest.h"
#include "system/RecordingNotificationCenter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace quillmere::insights {
namespace {

const QString kIdentifier = QStringLiteral("qm.codex.allowance");
const QString kStamp = QStringLiteral("2026-12-04");
constexpr double kAllowanceChangeDay = 86400.0;

class AllowanceChangeNotifierTest : public ::testing::Test {
protected:
    // One reading `daysIn` days into the week that resets at `resetAt`.
    void read(base::Instant resetAt, double percent, double todayCost, bool notify = true)
    {
        notifier->record(resetAt, kStamp, kIdentifier, notify, percent, todayCost);
    }

    // A whole week on its own day: a first reading at `startPercent` and a last one
    // `points` and `dollars` above it. Leaves the clock on that day.
    void measureWeek(double points, double dollars, bool notify = true)
    {
        // Both readings use one reset instant, which keeps them in the same week, and the clock
        // stands still between them, so both costs belong to one day. measureWeek(40, 12) runs
        // from 10% to 50% for 12 dollars, or 0.3 dollars a point.
        const base::Instant resetAt = clock.now() + 3 * kAllowanceChangeDay;
        read(resetAt, 10, 0, notify);
        read(resetAt, 10 + points, dollars, notify);
    }

    // Moves the next reset far past the six hours that separate two weeks, and starts a new day
    // for the daily cost.
    void nextWeek() { clock.advance(7 * kAllowanceChangeDay); }

    void reopen()
    {
        // The new notifier is built before the assignment destroys the old one, so it finds what
        // earlier record() calls stored and nothing that a destructor might save.
        notifier = std::make_unique<AllowanceChangeNotifier>(QStringLiteral("QM.codex"),
                                                             QStringLiteral("Codex"), defaults,
                                                             notices, clock, base::Calendar::utc());
    }

    // Declaration order matters: notices takes the clock, and the notifier takes the preferences,
    // notices and clock, so it is built last and destroyed first. The directory outlives the
    // preferences whose file it holds.
    QTemporaryDir dir;
    base::Preferences defaults{dir.filePath(QStringLiteral("preferences.json"))};
    base::ManualClock clock;
    system::RecordingNotificationCenter notices{clock};
    std::unique_ptr<AllowanceChangeNotifier> notifier = std::make_unique<AllowanceChangeNotifier>(
        QStringLiteral("QM.codex"), QStringLiteral("Codex"), defaults, notices, clock,
        base::Calendar::utc());
};

// A first week of 40 points, then the second week's points and dollars so far.
struct WeekCase {
    const char* name;
    double firstDollars;
    double points;
    double dollars;
    std::optional<int> dropPercent; // nullopt: no notice
};

// 12 dollars over the first week's 40 points is 0.3 a point. 6 dollars for 30 points is 0.2, a
// third less, and posts; 7 for 30 is about 0.233, 22% less, and does not. The last three rows drop
// further but stay silent, because a week has too few points or costs under a dollar: 0.5 for 30
// points against 1.2 for 40 is 44% less.
const WeekCase kWeekCases[] = {
    {"ThirdLess", 12, 30, 6, 33},
    {"UnderAQuarterLess", 12, 30, 7, std::nullopt},
    {"SameWork", 12, 30, 9, std::nullopt},
    {"SecondWeekTooFewPoints", 12, 19, 1, std::nullopt},
    {"SecondWeekUnderADollar", 1.2, 30, 0.5, std::nullopt},
    {"FirstWeekUnderADollar", 0.9, 30, 0.1, std::nullopt},
};

class AllowanceWeekTest : public AllowanceChangeNotifierTest,
                          public ::quillmere::testing::TableRow<WeekCase> {};

TABLE_TEST_P(AllowanceWeekTest, ComparesTheCostOfAPointWithLastWeek)
{
    const WeekCase& c = GetParam();
    measureWeek(40, c.firstDollars);
    nextWeek();
    measureWeek(c.points, c.dollars);
    if (!c.dropPercent) {
        EXPECT_TRUE(notices.added().isEmpty());
        return;
    }
    ASSERT_EQ(notices.added().size(), 1);
    const system::NotificationRequest& request = notices.added().front();
    EXPECT_EQ(request.identifier, kIdentifier);
    EXPECT_EQ(request.title, QStringLiteral("Codex: weekly allowance looks smaller"));
    EXPECT_FALSE(request.playsSound); // the notice is silent
    EXPECT_TRUE(
        request.body.startsWith(QStringLiteral("Each 1% of your weekly limit covered about ") +
                                QString::number(*c.dropPercent) + QStringLiteral("% less")))
        << request.body.toStdString();
}

INSTANTIATE_TABLE(Cases, AllowanceWeekTest, kWeekCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(AllowanceChangeNotifierTest, NoticeTextReadsAsOneSentencePair)
{
    // A drop of 0.335 reads as 34%, so the share is rounded and not cut off at 33%.
    const auto [title, body] = AllowanceChangeNotifier::notificationText(
        QStringLiteral("Claude"), AllowanceChangeTracker::Notice{0.335, base::Instant{}});
    EXPECT_EQ(title, QStringLiteral("Claude: weekly allowance looks smaller"));
    EXPECT_EQ(body, QStringLiteral(
                        "Each 1% of your weekly limit covered about 34% less work this week than "
                        "last week, by the API value of this computer's Claude logs. Use on the "
                        "web, a phone or another computer also counts toward the limit, so this "
                        "is an estimate."));
}

TEST_F(AllowanceChangeNotifierTest, DeliveredNoticeIsNotRepeatedThatWeek)
{
    measureWeek(40, 12);
    nextWeek();
    measureWeek(30, 6);
    const base::Instant resetAt = notifier->tracker().week->resetAt;
    // 35 points for 7 dollars is still 0.2 a point, a drop that would post again if the week were
    // not marked as notified.
    read(resetAt, 45, 7);
    EXPECT_EQ(notices.added().size(), 1);
    EXPECT_EQ(notifier->tracker().notifiedResetAt, resetAt);
    // Remembered across a restart too.
    reopen();
    read(resetAt, 50, 8);
    EXPECT_EQ(notices.added().size(), 1);
}

TEST_F(AllowanceChangeNotifierTest, FailedDeliveryIsTriedAgain)
{
    measureWeek(40, 12);
    nextWeek();
    notices.failWith(QStringLiteral("The desktop shows no notifications."));
    measureWeek(30, 6);
    EXPECT_FALSE(notifier->tracker().notifiedResetAt.has_value());
    notices.failWith({});
    // 32 points for 6.5 dollars is still about 32% less. The failed attempt left the week
    // unmarked, so this reading tries again; added() counts both attempts.
    read(notifier->tracker().week->resetAt, 42, 6.5);
    EXPECT_EQ(notices.added().size(), 2);
    EXPECT_EQ(notices.deliveredNotifications().size(), 1);
    EXPECT_TRUE(notifier->tracker().notifiedResetAt.has_value());
}

TEST_F(AllowanceChangeNotifierTest, NoticeHeldBackWhileSwitchedOffComesLaterThatWeek)
{
    measureWeek(40, 12);
    nextWeek();
    // With notify off the week is still measured but not marked, so the later reading, 31 points
    // for 6.2 dollars, can post.
    measureWeek(30, 6, false);
    EXPECT_TRUE(notices.added().isEmpty());
    EXPECT_FALSE(notifier->tracker().notifiedResetAt.has_value());
    read(notifier->tracker().week->resetAt, 41, 6.2, true);
    EXPECT_EQ(notices.added().size(), 1);
}

TEST_F(AllowanceChangeNotifierTest, SettingOffPostsNothing)
{
    // record() is still asked to notify; the stored setting alone holds the notice back.
    defaults.setBool(QStringLiteral("QM.notifications.allowanceChangeEnabled"), false);
    measureWeek(40, 12);
    nextWeek();
    measureWeek(30, 6);
    EXPECT_TRUE(notices.added().isEmpty());
}

TEST_F(AllowanceChangeNotifierTest, ThinFirstWeekLeavesNoPreviousFigure)
{
    // 15 points are too few for a cost per point, although 12 dollars would be enough. The second
    // week's 1 dollar for 30 points then has nothing to be compared with.
    measureWeek(15, 12);
    nextWeek();
    measureWeek(30, 1);
    EXPECT_FALSE(notifier->tracker().previousCostPerPoint.has_value());
    EXPECT_TRUE(notices.added().isEmpty());
}

// Reset instants of a second reading against a week that resets at R.
struct ResetCase {
    const char* name;
    double laterBy;
    bool newWeek;
};

const ResetCase kResetCases[] = {
    {"FiveHoursLaterIsTheSameWeek", 5 * 3600, false},
    {"EarlierIsTheSameWeek", -3600, false},
    {"SixHoursLaterIsANewWeek", 6 * 3600, true},
};

class AllowanceResetTest : public AllowanceChangeNotifierTest,
                           public ::quillmere::testing::TableRow<ResetCase> {};

TABLE_TEST_P(AllowanceResetTest, GroupsReadingsIntoWeeks)
{
    const base::Instant resetAt = clock.now() + 3 * kAllowanceChangeDay;
    read(resetAt, 10, 0);
    read(resetAt + GetParam().laterBy, 30, 2);
    const AllowanceChangeTracker::Week& week = *notifier->tracker().week;
    // A week that goes on keeps its first 10%, while a new one starts at the 30% just read. The
    // later of the two reset instants is kept, so an earlier one does not pull the week back.
    EXPECT_EQ(week.startPercent, GetParam().newWeek ? 30 : 10);
    EXPECT_EQ(week.resetAt, GetParam().laterBy > 0 ? resetAt + GetParam().laterBy : resetAt);
}

INSTANTIATE_TABLE(Cases, AllowanceResetTest, kResetCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(AllowanceChangeNotifierTest, DistantPastOrUnreadableWeekOnlyFeedsTheCounter)
{
    // The readings in turn reset two hours more than a week ahead, reset in the past, have no
    // reset, and have a percentage that is not a number. None opens a week, but the day's cost
    // rises 3, 4, 5, 6, so the counter ends at 6.
    read(clock.now() + 7 * kAllowanceChangeDay + 7200, 10, 3);
    read(clock.now() - 60, 10, 4);
    notifier->record(std::nullopt, kStamp, kIdentifier, true, 10, 5);
    read(clock.now() + kAllowanceChangeDay, std::numeric_limits<double>::quiet_NaN(), 6);
    EXPECT_FALSE(notifier->tracker().week.has_value());
    EXPECT_EQ(notifier->tracker().costCounter, 6);
}

TEST(AllowanceChangeTrackerTest, DayCounterOnlyGrows)
{
    const base::Calendar calendar = base::Calendar::utc();
    const base::Instant morning{1'800'000'000.0};
    AllowanceChangeTracker tracker;
    std::vector<double> totals;
    // 5 and 8 bring the counter to 8. The fall to 6 adds nothing but becomes the new base, so 9
    // adds 3 and gives 11. The negative and infinite figures change nothing.
    for (const double figure :
         {5.0, 8.0, 6.0, 9.0, -1.0, std::numeric_limits<double>::infinity()}) {
        tracker.recordDailyCost(figure, morning, calendar);
        totals.push_back(tracker.costCounter);
    }
    // A new day counts from zero, so the 4 is added in full and gives 15.
    tracker.recordDailyCost(4, morning + kAllowanceChangeDay, calendar);
    totals.push_back(tracker.costCounter);
    EXPECT_EQ(totals, (std::vector<double>{5, 8, 8, 11, 11, 11, 15}));
    EXPECT_EQ(tracker.counterDay, QStringLiteral("2027-1-16"));
}

TEST(AllowanceChangeTrackerTest, AFallInTheWeekIsTheWeeksReadingAsRead)
{
    const base::Instant start{1'800'000'000.0};
    const base::Instant reset = start + 3 * kAllowanceChangeDay;
    AllowanceChangeTracker tracker;
    tracker.recordWeek(reset, 10, start);
    // The week opened with the counter at 0, so setting it by hand charges the week 12 dollars.
    tracker.costCounter = 12;
    tracker.recordWeek(reset, 50, start + 3600);
    // Down to 40 with the same reset: the week spans 30 points, not the 40 it once showed.
    tracker.recordWeek(reset, 40, start + 7200);
    ASSERT_TRUE(tracker.week);
    EXPECT_EQ(tracker.week->percent, 40);
    // The next week's first reading closes this one at 12 dollars for 30 points.
    tracker.recordWeek(reset + 7 * kAllowanceChangeDay, 0, reset + 3600);
    // 12 / 30 is 0.4; holding on to the peak of 50% would give 12 / 40, or 0.3.
    EXPECT_EQ(tracker.previousCostPerPoint, 0.4);
}

TEST_F(AllowanceChangeNotifierTest, NewPriceStampDropsTheMeasurements)
{
    measureWeek(40, 12);
    nextWeek();
    read(clock.now() + 3 * kAllowanceChangeDay, 10, 0);
    ASSERT_TRUE(notifier->tracker().previousCostPerPoint.has_value());
    const double counter = notifier->tracker().costCounter;
    notifier->record(clock.now() + 3 * kAllowanceChangeDay, QStringLiteral("2027-01-01"),
                     kIdentifier, true, 12, 0);
    // Another price stamp drops last week's figure and starts the week over at the 12% just read.
    // The counter is a running total and stays.
    EXPECT_FALSE(notifier->tracker().previousCostPerPoint.has_value());
    EXPECT_EQ(notifier->tracker().week->startPercent, 12);
    EXPECT_EQ(notifier->tracker().costCounter, counter);
    EXPECT_EQ(notifier->tracker().prices, QStringLiteral("2027-01-01"));
}

TEST_F(AllowanceChangeNotifierTest, RoundTripsThroughThePreferences)
{
    measureWeek(40, 12);
    nextWeek();
    measureWeek(10, 2);
    const AllowanceChangeTracker held = notifier->tracker();
    reopen();
    EXPECT_EQ(notifier->tracker(), held);
}

// Stored data the notifier does not trust: it starts from an empty tracker.
const char* const kDamagedTrackers[] = {
    R"({"costCounter":3})",
    R"({"counterToday":3})",
    R"({"costCounter":"3","counterToday":1})",
    R"({"costCounter":3,"counterToday":1,"week":{"resetAt":1}})",
    R"(not json)",
};

class DamagedTrackerTest : public AllowanceChangeNotifierTest,
                           public ::quillmere::testing::TableRow<const char*> {};

TABLE_TEST_P(DamagedTrackerTest, StartsEmpty)
{
    // The rows lack one counter, lack the other, hold a number as text, hold a week with nothing
    // but its reset, and are not JSON. The data must be in place before reopen(), since a notifier
    // reads its tracker when it is built.
    defaults.setData(QStringLiteral("QM.codex.allowanceChange"), QByteArray(GetParam()));
    reopen();
    EXPECT_EQ(notifier->tracker(), AllowanceChangeTracker());
}

INSTANTIATE_TABLE(Cases, DamagedTrackerTest, kDamagedTrackers);

} // namespace
} // namespace quillmere::insights
