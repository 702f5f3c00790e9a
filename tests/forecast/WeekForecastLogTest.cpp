/*
 * Tests when a week's forecast is logged: once each as 25, 50 and 75 percent of the window have
 * passed. Moments are given as a share of the week that ends at one fixed reset, so a table row
 * can name a percentage and check dueCheckpoint against it. The forecasts are filled in by hand;
 * record turns them into entries, saves them and trims the list. Tests that reach the disk use a
 * fixture with a temporary home and read back what record wrote.
 */
#include "forecast/WeekForecastLog.h"

#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quillmere::forecast {
namespace {

const base::Instant kWeekForecastLogReset = base::Instant::fromSecondsSince1970(1'800'000'000);

// Counts from the window's start, seven days before the reset: 25 gives hour 42 and 50 gives hour
// 84. Values over 100 land after the reset.
base::Instant atShareOfWeek(double percent)
{
    return kWeekForecastLogReset - 604800.0 + 604800.0 * percent / 100.0;
}

// The time passed to record selects the checkpoint, while nowHours enters the straight-line
// projection. Nothing ties the two together, so a test has to choose them to match.
WeekForecast forecastAt(double nowHours, double current)
{
    WeekForecast forecast;
    forecast.windowStart = kWeekForecastLogReset - 604800.0;
    forecast.nowHours = nowHours;
    forecast.currentPercent = current;
    forecast.end = 70;
    forecast.low = 60;
    forecast.high = 80;
    forecast.weeksHitting = 1;
    forecast.weeksReplayed = 6;
    return forecast;
}

struct DueCase {
    const char* name;
    double weekPercent;
    std::optional<int> due;
};

// A checkpoint is due from its exact share on. Skipped ones are not made up for: 60 percent gives
// 50, not 25.
const DueCase kDueCases[] = {
    {"TooEarly", 24.99, std::nullopt},
    {"Quarter", 25, 25},
    {"PastHalf", 60, 50},
    {"NearTheEnd", 99.9, 75},
    {"ResetPassed", 100.5, std::nullopt},
};

class WeekForecastLogDueTest : public ::quillmere::testing::TableTest<DueCase> {};

TABLE_TEST_P(WeekForecastLogDueTest, NamesTheLatestCheckpointReached)
{
    const DueCase& c = GetParam();
    EXPECT_EQ(WeekForecastLog{}.dueCheckpoint(kWeekForecastLogReset, atShareOfWeek(c.weekPercent)),
              c.due);
}

INSTANTIATE_TABLE(Cases, WeekForecastLogDueTest, kDueCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class WeekForecastLogTest : public ::testing::Test {
protected:
    quillmere::testing::TempHome m_home;
};

TEST_F(WeekForecastLogTest, LogsEachCheckpointOncePerWindow)
{
    WeekForecastLog log = WeekForecastLog::load(QStringLiteral("claude"));
    log.record(forecastAt(42, 30), atShareOfWeek(25));
    // At 40 percent the latest checkpoint is still 25, which the first record has used up.
    EXPECT_FALSE(log.dueCheckpoint(kWeekForecastLogReset, atShareOfWeek(40)));
    log.record(forecastAt(50, 31), atShareOfWeek(30));
    ASSERT_EQ(log.entries.size(), 1);
    EXPECT_EQ(log.dueCheckpoint(kWeekForecastLogReset, atShareOfWeek(50)), 50);
    EXPECT_EQ(WeekForecastLog::load(QStringLiteral("claude")), log);
}

struct NearbyCase {
    const char* name;
    double loggedResetShift;
    bool blocks;
};

// Resets exactly 600 s apart still count as one window.
const NearbyCase kNearbyCases[] = {{"SameWindow", -600, true}, {"OtherWindow", -601, false}};

class WeekForecastLogNearbyTest : public ::quillmere::testing::TableTest<NearbyCase> {};

TABLE_TEST_P(WeekForecastLogNearbyTest, MatchesWindowsWithin600Seconds)
{
    const NearbyCase& c = GetParam();
    WeekForecastLog log;
    WeekForecastLog::Entry entry;
    entry.resetAt = kWeekForecastLogReset + c.loggedResetShift;
    entry.checkpoint = 50;
    log.entries = {entry};
    EXPECT_EQ(log.dueCheckpoint(kWeekForecastLogReset, atShareOfWeek(55)).has_value(), !c.blocks);
}

INSTANTIATE_TABLE(Cases, WeekForecastLogNearbyTest, kNearbyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(WeekForecastLogTest, LinearIsThePaceSoFarProjected)
{
    WeekForecastLog log;
    log.persistenceKey = QStringLiteral("claude");
    log.record(forecastAt(84, 30), atShareOfWeek(50));
    ASSERT_EQ(log.entries.size(), 1);
    // 30 points in 84 hours make 30 / 84 * 168 = 60 at the reset.
    EXPECT_DOUBLE_EQ(log.entries[0].linear, 60);
    EXPECT_EQ(log.entries[0].checkpoint, 50);
    EXPECT_EQ(log.entries[0].resetAt, kWeekForecastLogReset);

    WeekForecastLog atStart;
    atStart.persistenceKey = QStringLiteral("claude");
    atStart.record(forecastAt(0, 12), atShareOfWeek(26));
    ASSERT_EQ(atStart.entries.size(), 1);
    // At hour 0 there is no pace to divide by, so the current 12 percent stands as the projection.
    EXPECT_DOUBLE_EQ(atStart.entries[0].linear, 12);
}

TEST_F(WeekForecastLogTest, KeepsTheNewest36Entries)
{
    WeekForecastLog log;
    log.persistenceKey = QStringLiteral("claude");
    for (int i = 0; i < 37; ++i) {
        WeekForecastLog::Entry entry;
        entry.checkpoint = 25;
        entry.resetAt = kWeekForecastLogReset + i * 604800.0;
        log.entries.append(entry);
    }
    // Leaves 36 entries, so the next record makes one too many. The first of them shares that
    // record's reset but has checkpoint 25, so it does not block 50.
    log.entries.removeLast();
    log.record(forecastAt(84, 30), atShareOfWeek(50));
    ASSERT_EQ(log.entries.size(), 36);
    EXPECT_EQ(log.entries.first().resetAt, kWeekForecastLogReset + 604800.0);
    // Trimming goes by place in the list: the new entry stays last although 35 others have a later
    // reset.
    EXPECT_EQ(log.entries.last().checkpoint, 50);
}

TEST_F(WeekForecastLogTest, AnUndecodableFileLoadsEmptyAndStays)
{
    const QString path = WeekForecastLog::filePath(QStringLiteral("claude"));
    // Valid JSON, but the entry lacks its linear figure.
    const QByteArray contents =
        R"([{"resetAt":8e8,"checkpoint":25,"at":8e8,"currentPercent":1,"end":2,"low":1,"high":3,"weeksHitting":0,"weeksReplayed":2}])";
    // write takes a path relative to the temporary home, so the home's prefix and the slash are
    // cut off.
    m_home.write(path.mid(m_home.path().size() + 1), contents);
    EXPECT_TRUE(WeekForecastLog::load(QStringLiteral("claude")).entries.isEmpty());
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(WeekForecastLogTest, AnUndecodableFileIsKeptAsideBeforeTheNextSaveReplacesIt)
{
    const QString path = WeekForecastLog::filePath(QStringLiteral("claude"));
    const QByteArray contents = R"([{"resetAt":8e8,"checkpoint":25)"; // one byte short and more
    m_home.write(path.mid(m_home.path().size() + 1), contents);
    WeekForecastLog log = WeekForecastLog::load(QStringLiteral("claude"));
    // This save replaces the unreadable file, so its bytes must by then stand unchanged under the
    // .damaged name.
    log.record(forecastAt(84, 30), atShareOfWeek(50));
    QFile kept(path + QStringLiteral(".damaged"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), contents);
}

} // namespace
} // namespace quillmere::forecast
