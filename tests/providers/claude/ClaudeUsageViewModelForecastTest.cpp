/*
 * Feeds usage replies to the view model and checks the forecast data it derives from them: session
 * and weekly curves, week ends, checkpoint forecasts and the weekly pace. Replies go in through
 * applyLimits(), with the manual clock giving the time of each reading, and results are read from
 * the model's histories and, in some tests, loaded again from storage. Tests that need a forecast
 * call seedPastWeeks() before the first model(), because the seeded weeks reach the model through
 * storage alone.
 */
#include "ClaudeLimitsSamples.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "forecast/SessionCurveHistory.h"
#include "forecast/WeekForecast.h"
#include "forecast/WeekForecastLog.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "forecast/WeeklyUsualComparison.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/KeychainService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/MemorySecretStore.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::providers::claude {
namespace {

using samples::kNow;
using samples::window;

constexpr double kHour = 3600.0;
constexpr double kWeek = 7 * 24 * kHour;
// At kNow 24 % of the week is gone: the first checkpoint is two hours away.
constexpr double kWeeklyResetIn = 0.76 * kWeek;

class ClaudeUsageViewModelForecastTest : public ::testing::Test {
protected:
    ClaudeUsageViewModel& model()
    {
        if (!m_model) {
            ClaudeUsageViewModel::Environment environment;
            environment.clock = &m_clock;
            environment.preferences = &m_preferences;
            environment.keychain = &m_keychain;
            environment.home = m_home.path();
            // The tests never call start(); applyLimits() alone is enough to record readings.
            environment.hasPrimaryAccount = [] { return false; };
            environment.parseTranscripts = false;
            m_model = std::make_unique<ClaudeUsageViewModel>(std::move(environment));
        }
        return *m_model;
    }

    // A reply whose windows reset at fixed instants, read at the clock's time.
    UsageLimits reply(double session, double weekly) const
    {
        // Both offsets count from kNow, not from the current clock, so replies at different times
        // still belong to the same session and week.
        return samples::limits(
            QJsonObject{{QStringLiteral("five_hour"), window(session, 2 * kHour)},
                        {QStringLiteral("seven_day"), window(weekly, kWeeklyResetIn)}});
    }

    // Four finished weeks on file, each rising evenly to 40 %, so the forecaster has past
    // weeks to replay.
    static void seedPastWeeks()
    {
        // The end of the week now running. Seeded weeks end one to four weeks before it, so the
        // newest stops where the current week starts and none of them overlaps it.
        const base::Instant reset = kNow + kWeeklyResetIn;
        // The instant given, five weeks before kNow, lies ahead of all seeded readings: the oldest
        // week starts 4.24 weeks before kNow.
        forecast::WeeklyCurveHistory seeded(QStringLiteral("claude"), kNow - 5 * kWeek);
        for (int k = 4; k >= 1; --k) {
            const base::Instant start = reset - (k + 1) * kWeek;
            // One reading every six hours makes 28 a week, for example 20 % at 84 hours; the last
            // of them, at 162 hours, stands at about 38.6 %.
            for (double t = 0; t < kWeek; t += 6 * kHour) {
                seeded.record(40.0 * t / kWeek, start + kWeek, start + t);
            }
            // Closes the week at the full 40 %, an hour before its reset, since the loop stops
            // short of that figure.
            seeded.record(40.0, start + kWeek, start + kWeek - kHour);
        }
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock{kNow};
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    system::MemorySecretStore m_secrets{m_clock};
    KeychainService m_keychain{m_secrets, m_preferences, m_home.path()};
    std::unique_ptr<ClaudeUsageViewModel> m_model;
};

TEST_F(ClaudeUsageViewModelForecastTest, TwoRepliesAnHourApartRecordBothCurvesAndTheEnd)
{
    model().applyLimits(reply(10, 20));
    m_clock.advance(kHour);
    model().applyLimits(reply(15, 22));

    const base::Instant weeklyReset = kNow + kWeeklyResetIn;
    // Both readings carry the same reset, which is what makes them two points of one week and not
    // two weeks.
    const QList<forecast::WeeklyCurveReading> weekly{{kNow, 20, weeklyReset},
                                                     {kNow + kHour, 22, weeklyReset}};
    EXPECT_EQ(model().weeklyCurveHistory().readings, weekly);
    ASSERT_EQ(model().sessionCurveHistory().readings.size(), 2);
    EXPECT_EQ(model().sessionCurveHistory().readings[1].percent, 15);
    EXPECT_EQ(model().sessionCurveHistory().readings[1].resetAt, kNow + 2 * kHour);
    // The second reply updates the week's end instead of adding another, so one entry remains with
    // the latest 22 %.
    ASSERT_EQ(model().weeklyEndsHistory().ends.size(), 1);
    EXPECT_EQ(model().weeklyEndsHistory().ends[0].percent, 22);

    // What a restart reads back.
    EXPECT_EQ(forecast::WeeklyCurveHistory::load(QStringLiteral("claude"), m_clock.now()), weekly);
    EXPECT_EQ(forecast::SessionCurveHistory::load(QStringLiteral("claude"), m_clock.now()).size(),
              2);
}

TEST_F(ClaudeUsageViewModelForecastTest, CrossingACheckpointLogsOneForecast)
{
    seedPastWeeks();
    model().applyLimits(reply(10, 8));
    // The first reply comes at 24 % of the week, before the 25 % checkpoint, so nothing may be
    // logged yet.
    EXPECT_TRUE(model().weeklyCurveHistory().forecastLog.entries.isEmpty());

    // The checkpoint lies 42 hours into the week and kNow is at 40.32 hours, so three hours later
    // the week stands at 43.32 hours, about 25.8 %. The reply an hour after that is past the same
    // checkpoint and must not log it again.
    m_clock.advance(3 * kHour); // past a quarter of the week
    model().applyLimits(reply(10, 9));
    m_clock.advance(kHour);
    model().applyLimits(reply(10, 10));

    const QList<forecast::WeekForecastLog::Entry>& entries =
        model().weeklyCurveHistory().forecastLog.entries;
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].checkpoint, 25);
    EXPECT_EQ(entries[0].resetAt, kNow + kWeeklyResetIn);
    // Time and percentage come from the first reply after the crossing, at three hours with 9 %,
    // not from the moment of the crossing or the later 10 %.
    EXPECT_EQ(entries[0].at, kNow + 3 * kHour);
    EXPECT_EQ(entries[0].currentPercent, 9);
    EXPECT_EQ(forecast::WeekForecastLog::load(QStringLiteral("claude")).entries, entries);
}

TEST_F(ClaudeUsageViewModelForecastTest, TheWeeklyPaceCarriesTheUsualWeekOutlook)
{
    seedPastWeeks();
    model().applyLimits(reply(10, 8));

    // The pace and the comparison are asked for separately; equal ends show that the pace's
    // outlook agrees with the forecast from past weeks. The ASSERTs guard the dereferences that
    // follow.
    const std::optional<forecast::WeeklyUsualComparison> comparison = model().weekVsUsual();
    ASSERT_TRUE(comparison);
    ASSERT_TRUE(comparison->forecast);
    const std::optional<core::UsagePace> pace = model().weekForecast();
    ASSERT_TRUE(pace);
    ASSERT_TRUE(pace->outlook);
    EXPECT_EQ(pace->outlook->end, comparison->forecast->end);
}

struct WindowCase {
    const char* name;
    QJsonObject reply;
    // Also the expected number of week ends, since a single reply with a weekly window adds one
    // reading and one end.
    int weeklyReadings;
    int sessionReadings;
};

// Builds an entry of the "limits" array, the other reply shape: the window is named by its kind
// field instead of by its key. ScopedWindows expects the same counts from it as BothWindows does
// from named keys.
QJsonObject scoped(const char* kind, double percent, double resetIn)
{
    return QJsonObject{{QStringLiteral("kind"), QLatin1String(kind)},
                       {QStringLiteral("percent"), percent},
                       {QStringLiteral("resets_at"), (kNow + resetIn).toIso8601()}};
}

const WindowCase kWindowCases[] = {
    {"BothWindows",
     {{QStringLiteral("five_hour"), window(5, kHour)},
      {QStringLiteral("seven_day"), window(5, kWeek / 2)}},
     1,
     1},
    {"OnlySession", {{QStringLiteral("five_hour"), window(5, kHour)}}, 0, 1},
    {"OnlyWeekly", {{QStringLiteral("seven_day"), window(5, kWeek / 2)}}, 1, 0},
    {"ScopedWindows",
     {{QStringLiteral("limits"),
       QJsonArray{scoped("weekly_all", 5, kWeek / 2), scoped("session", 5, kHour)}}},
     1,
     1},
    {"NoWindows", {}, 0, 0},
};

class ClaudeForecastWindowsTest : public ClaudeUsageViewModelForecastTest,
                                  public ::quillmere::testing::TableRow<WindowCase> {};

TABLE_TEST_P(ClaudeForecastWindowsTest, RecordsOnlyTheWindowsTheReplyHas)
{
    const WindowCase& c = GetParam();
    // One reply on a fresh model, so a count is 1 if the window is present and 0 if not; an absent
    // window must not be recorded as 0 %.
    model().applyLimits(samples::limits(c.reply));
    EXPECT_EQ(model().weeklyCurveHistory().readings.size(), c.weeklyReadings);
    EXPECT_EQ(model().weeklyEndsHistory().ends.size(), c.weeklyReadings);
    EXPECT_EQ(model().sessionCurveHistory().readings.size(), c.sessionReadings);
}

INSTANTIATE_TABLE(Cases, ClaudeForecastWindowsTest, kWindowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::claude
