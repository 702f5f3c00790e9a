/*
 * Checks which histories a ProviderUsageViewModel keeps from the readings it fetches, and what it
 * later derives from them. A test describes readings as plain numbers; the fixture moves a manual
 * clock, turns each description into a snapshot, hands it to a fake service and waits for the
 * refresh. The table then counts what the weekly curve, the weekly ends and the session curve
 * hold, and repeats the run with a second model to see what was saved. The last tests ask for the
 * comparison with past weeks and for the pace. Readings must be applied in time order, as the
 * resets are worked out from the clock.
 */
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/FakeUsageService.h"
#include "core/ProviderUsageViewModel.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/UsageVsUsual.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "forecast/WeeklyUsualComparison.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quillmere::core {
namespace {

using testing_support::FakeUsageService;

constexpr double kHour = 3600.0;
constexpr double kDay = 86400.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One percent meter of a reading; the reset is given as seconds after the reading.
struct MeterSpec {
    const char* id;
    double used;
    double resetIn;
    double windowSeconds;
};

// One fetched reading, `advance` seconds after the previous one.
struct ReadingSpec {
    double advance;
    std::vector<MeterSpec> meters;
    // Marks the reading as one the service already had, which must leave the histories untouched.
    bool reused = false;
};

// What the three usual-week histories hold after the readings.
struct RecordCase {
    const char* name;
    std::vector<ReadingSpec> readings;
    qsizetype weeklyCurveReadings;
    // Counts weeks, not readings: two readings of one week share a single end.
    qsizetype weeklyEnds;
    qsizetype sessionReadings;
    double lastWeeklyPercent; // checked when the weekly histories hold something
    double lastSessionPercent;
};

// A window of 18000 seconds is five hours, so with two hours left the session is three hours old.
MeterSpec session(double used, const char* id = "session")
{
    return {id, used, 2 * kHour, 18000.0};
}

// A window of 604800 seconds is seven days. The tests vary resetIn to place a reading within its
// week.
MeterSpec weekly(double used, double resetIn = 3 * kDay, const char* id = "weekly")
{
    return {id, used, resetIn, 604800.0};
}

// ResetStartsANewWeek reads on day 0 with the reset on day 1, then on day 2 with the reset on day
// 8: the resets are seven days apart, so there are two ends. SameWeekUpdatesItsEnd names the same
// reset twice (2 h + 3 d - 2 h), so the end is replaced by 25 while the curve gains a second
// reading. Two weekly meters of different accounts leave no single week to follow, so neither is
// recorded. Percents above 100 are stored as 100, and ones that are not finite are dropped without
// harming what is there.
const RecordCase kRecordCases[] = {
    {"NewReadingFeedsEveryCurveClamped", {{0, {session(40), weekly(130)}}}, 1, 1, 1, 100, 40},
    {"ReusedReadingRecordsNothing", {{0, {session(40), weekly(50)}, true}}, 0, 0, 0, 0, 0},
    {"NonFinitePercentNeverStored", {{0, {session(kInfinity), weekly(kNaN)}}}, 0, 0, 0, 0, 0},
    {"NonFiniteAfterAReadingKeepsIt",
     {{0, {session(30), weekly(60)}}, {2 * kHour, {session(kNaN), weekly(kNaN)}}},
     1,
     1,
     1,
     60,
     30},
    {"ResetStartsANewWeek",
     {{0, {weekly(55, kDay)}}, {2 * kDay, {weekly(4, 6 * kDay)}}},
     2,
     2,
     0,
     4,
     0},
    {"SameWeekUpdatesItsEnd",
     {{0, {weekly(20)}}, {2 * kHour, {weekly(25, 3 * kDay - 2 * kHour)}}},
     2,
     1,
     0,
     25,
     0},
    {"TwoAccountsWeeklyMetersRecordNoWeek",
     {{0, {weekly(20, 3 * kDay, "a.weekly"), weekly(30, 3 * kDay, "b.weekly")}}},
     0,
     0,
     0,
     0,
     0},
    {"SessionIdIgnoresCaseButWeeklyDoesNot",
     {{0, {session(10, "Session"), weekly(20, 3 * kDay, "Weekly")}}},
     0,
     0,
     1,
     0,
     10},
    {"AccountSessionMeterCounts", {{0, {session(15, "a.fivehour")}}}, 0, 0, 1, 0, 15},
};

class ProviderUsageViewModelForecastTest : public ::quillmere::testing::TableTest<RecordCase> {
protected:
    // Uses m_home, which must therefore stay declared before m_preferences, as members are built
    // in order of declaration.
    ProviderUsageViewModelForecastTest()
        : m_preferences(m_home.file(QStringLiteral("preferences.json")))
    {
    }

    std::unique_ptr<ProviderUsageViewModel> makeModel()
    {
        ProviderUsageEnvironment environment;
        // The model gets plain pointers to the fixture's clock and preferences, so it must not
        // outlive the fixture.
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.workSeconds = [](base::Instant, base::Instant) { return std::nullopt; };
        return std::make_unique<ProviderUsageViewModel>(ToolID::Zai, m_service, std::nullopt,
                                                        QList<int>{}, environment);
    }

    // Fetches each reading in turn at its time.
    void apply(ProviderUsageViewModel& model, const std::vector<ReadingSpec>& readings)
    {
        for (const ReadingSpec& spec : readings) {
            // The clock moves first, because the resets below count from the time of this reading
            // and not from the one before.
            m_clock.advance(spec.advance);
            ProviderUsageSnapshot snapshot;
            for (const MeterSpec& meterSpec : spec.meters) {
                ProviderMeter meter;
                meter.id = QString::fromLatin1(meterSpec.id);
                meter.label = meter.id;
                meter.used = meterSpec.used;
                meter.resetAt = m_clock.now() + meterSpec.resetIn;
                meter.windowSeconds = meterSpec.windowSeconds;
                snapshot.meters.append(meter);
            }
            // Replaces whatever the service held, so the refresh that follows can only bring this
            // reading.
            m_service->outcomes = {{snapshot, ProviderConnectionState::ok(), spec.reused}};
            // Waits until the reading has been applied. Otherwise the next turn would move the
            // clock while it was still being handled.
            QCoro::waitFor(model.refresh());
        }
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
    base::Preferences m_preferences;
    std::shared_ptr<FakeUsageService> m_service = std::make_shared<FakeUsageService>();
};

TABLE_TEST_P(ProviderUsageViewModelForecastTest, RecordsTheUsualWeekHistories)
{
    const RecordCase& c = GetParam();
    const auto model = makeModel();
    apply(*model, c.readings);

    const forecast::WeeklyCurveHistory& curve = model->weeklyCurveHistory();
    const forecast::WeeklyEndsHistory& ends = model->weeklyEndsHistory();
    const forecast::SessionCurveHistory& sessions = model->sessionCurveHistory();
    // The sizes are asserted first because the checks below take the last element, which an empty
    // list does not have.
    ASSERT_EQ(curve.readings.size(), c.weeklyCurveReadings);
    ASSERT_EQ(ends.ends.size(), c.weeklyEnds);
    ASSERT_EQ(sessions.readings.size(), c.sessionReadings);
    if (!curve.readings.isEmpty()) {
        EXPECT_EQ(curve.readings.last().percent, c.lastWeeklyPercent);
        EXPECT_EQ(ends.ends.last().percent, c.lastWeeklyPercent);
    }
    if (!sessions.readings.isEmpty()) {
        EXPECT_EQ(sessions.readings.last().percent, c.lastSessionPercent);
    }
}

TABLE_TEST_P(ProviderUsageViewModelForecastTest, ReloadsWhatItRecorded)
{
    const RecordCase& c = GetParam();
    // The model is a temporary and is gone at the end of this statement, so the next one cannot
    // share anything with it in memory.
    apply(*makeModel(), c.readings);
    // A second instance for the same tool reads the files the first one wrote.
    const auto reloaded = makeModel();
    EXPECT_EQ(reloaded->weeklyCurveHistory().readings.size(), c.weeklyCurveReadings);
    EXPECT_EQ(reloaded->sessionCurveHistory().readings.size(), c.sessionReadings);
}

INSTANTIATE_TABLE(Cases, ProviderUsageViewModelForecastTest, kRecordCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// These tests bring their own readings and run without a table row, so they must not call
// GetParam().
class ProviderUsageVsUsualTest : public ProviderUsageViewModelForecastTest {};

TEST_F(ProviderUsageVsUsualTest, AFinishedWeekGivesPastWeeks)
{
    const auto model = makeModel();
    // The first week ends on day 1 at 55 % and the second reading comes on day 2, so by now that
    // week is over and counts as past. The 4 % of the running week must not appear among the past
    // weeks.
    apply(*model, {{0, {weekly(55, kDay)}}, {2 * kDay, {weekly(4, 6 * kDay)}}});
    const std::optional<forecast::UsageVsUsual> usual = model->usageVsUsual(m_clock.now());
    ASSERT_TRUE(usual.has_value());
    ASSERT_TRUE(usual->pastWeeks.has_value());
    EXPECT_EQ(usual->pastWeeks->weeks.last().percent, 55);
}

TEST_F(ProviderUsageVsUsualTest, NoHistoryGivesNoComparison)
{
    const auto model = makeModel();
    // A single reading of a week still running leaves no finished week to compare with, and the
    // answer is empty rather than a comparison with nothing.
    apply(*model, {{0, {weekly(30), session(10)}}});
    EXPECT_FALSE(model->usageVsUsual(m_clock.now()).has_value());
    EXPECT_FALSE(model->weekVsUsual(m_clock.now()).has_value());
}

TEST_F(ProviderUsageVsUsualTest, WeeklyPaceHasNoOutlookWithoutAForecast)
{
    const auto model = makeModel();
    apply(*model, {{0, {weekly(30)}}});
    const std::optional<MeterPace> paced =
        model->pace(model->snapshot().meters.first(), m_clock.now());
    // The pace itself needs only the window and the reset, so it is there after one reading; its
    // outlook is not.
    ASSERT_TRUE(paced.has_value());
    EXPECT_FALSE(paced->outlook.has_value());
}

} // namespace
} // namespace quillmere::core
