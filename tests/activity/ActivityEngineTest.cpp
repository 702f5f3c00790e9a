/*
 * Exercises the import of daily usage histories, from JSON files in a folder to days held in the
 * store. The table at the top checks how the key in a file name is matched to a tool. The import
 * fixture writes `daily-<key>.json` files into a temporary folder and compares the merged days
 * that the static import returns. A derived fixture adds a store, a hand-moved clock and an
 * engine, to check when an import runs and what it leaves behind. Files have to be written before
 * the import is called, since the folder starts out empty.
 */
#include "activity/ActivityEngine.h"

#include "base/Clock.h"
#include "history/ActivityStore.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::activity {
namespace {

using Confidence = ProviderDaySignal::Confidence;

struct HistoryKeyCase {
    const char* name;
    const char* key;
    const char* tool; // nullptr: none
};

// A key belongs to a tool when it is the tool's name, or that name followed by a dash and more
// text. "grokx" has no dash after "grok" and so matches nothing, while "grokbot-x" goes to
// "grokbot" although "grok" is also how it begins. The match is case-sensitive.
const HistoryKeyCase kHistoryKeyCases[] = {
    {"ToolItself", "claude", "claude"},
    {"ToolWithAccount", "claude-work", "claude"},
    {"LongerToolWins", "grokbot-x", "grokbot"},
    {"ShorterToolStill", "grok-x", "grok"},
    {"GrokBotItself", "grokbot", "grokbot"},
    {"NoDashNoTool", "grokx", nullptr},
    {"Unknown", "unknown", nullptr},
    {"CaseMatters", "Claude", nullptr},
    {"Empty", "", nullptr},
    {"LastTool", "openaiapi-team", "openaiapi"},
};

class ActivityEngineHistoryKeyTest : public ::quillmere::testing::TableTest<HistoryKeyCase> {};

TABLE_TEST_P(ActivityEngineHistoryKeyTest, FindsTheTool)
{
    const HistoryKeyCase& c = GetParam();
    // A null tool becomes an empty optional, which differs from an optional holding an empty
    // string, so a row without a tool demands that no value comes back.
    const std::optional<QString> expected =
        c.tool ? std::optional<QString>(QString::fromLatin1(c.tool)) : std::nullopt;
    EXPECT_EQ(ActivityEngine::toolForHistoryKey(QString::fromLatin1(c.key)), expected);
}

INSTANTIATE_TABLE(Cases, ActivityEngineHistoryKeyTest, kHistoryKeyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Builds one history entry as a JSON object; callers add the brackets and commas of the list.
// Usage is the sum of `peak` and `completed`, as the expected values below show.
QByteArray entry(const char* date, const char* measurement, double peak, int sessions,
                 double completed)
{
    // The two strings go in with one call, which fills %1 and %2 in a single pass. Each later call
    // fills the lowest marker left, so the order has to stay peak, sessions, completed.
    return QStringLiteral(R"({"date":"%1","measurement":"%2","peakPercent":%3,)"
                          R"("sessionCount":%4,"completedUsage":%5})")
        .arg(QString::fromLatin1(date), QString::fromLatin1(measurement))
        .arg(peak)
        .arg(sessions)
        .arg(completed)
        .toUtf8();
}

class ActivityEngineImportTest : public ::testing::Test {
protected:
    void write(const QString& name, const QByteArray& bytes) const
    {
        // The file is closed, and its bytes flushed, when `file` goes out of scope, so an import
        // called afterwards reads the full contents. A failed open ends only this helper, not the
        // test that called it.
        QFile file(m_histories.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QList<ActivityDay> import() const
    {
        return ActivityEngine::importDailyHistories(m_histories.path());
    }

    QTemporaryDir m_histories;
};

// Each value is the larger of the two accounts, taken by itself and not summed: sessions are
// max(2, 1) = 2 from the first file, and usage is max(30 + 0, 5 + 50) = 55 from the second.
TEST_F(ActivityEngineImportTest, TwoAccountsOfOneToolGiveTheLargerValues)
{
    write(QStringLiteral("daily-claude.json"),
          "[" + entry("2026-03-01", "sessionWindows", 30, 2, 0) + "]");
    write(QStringLiteral("daily-claude-work.json"),
          "[" + entry("2026-03-01", "sessionWindows", 5, 1, 50) + "]");
    EXPECT_EQ(import(), (QList<ActivityDay>{ActivityDay{
                            QStringLiteral("2026-03-01"),
                            {{QStringLiteral("claude"), {2, 55.0, 0, Confidence::Strong}}}}}));
}

// Only the first file counts. "unknown" names no tool, and notes.json lacks the "daily-" start,
// though both hold the same well-formed entry.
TEST_F(ActivityEngineImportTest, OtherToolsArePartialAndUnknownKeysSkipped)
{
    write(QStringLiteral("daily-grokbot-x.json"),
          "[" + entry("2026-03-02", "sessionWindows", 10, 1, 0) + "]");
    write(QStringLiteral("daily-unknown.json"),
          "[" + entry("2026-03-02", "sessionWindows", 10, 1, 0) + "]");
    write(QStringLiteral("notes.json"),
          "[" + entry("2026-03-02", "sessionWindows", 10, 1, 0) + "]");
    EXPECT_EQ(import(), (QList<ActivityDay>{ActivityDay{
                            QStringLiteral("2026-03-02"),
                            {{QStringLiteral("grokbot"), {1, 10.0, 0, Confidence::Partial}}}}}));
}

// One quota entry decides for the whole file: codex has one on 2 March, so its session entry of 1
// March is dropped even though no quota entry covers that day. Gemini's file has none and keeps
// both of its days.
TEST_F(ActivityEngineImportTest, QuotaEntriesWinOverSessionWindows)
{
    write(QStringLiteral("daily-codex.json"),
          "[" + entry("2026-03-01", "sessionWindows", 80, 3, 0) + "," +
              entry("2026-03-02", "quotaContribution", 7, 0, 0) + "]");
    write(QStringLiteral("daily-gemini.json"),
          "[" + entry("2026-03-01", "sessionWindows", 20, 1, 0) + "," +
              entry("2026-03-02", "sessionWindows", 30, 1, 0) + "]");
    EXPECT_EQ(import(),
              (QList<ActivityDay>{
                  ActivityDay{QStringLiteral("2026-03-01"),
                              {{QStringLiteral("gemini"), {1, 20.0, 0, Confidence::Partial}}}},
                  ActivityDay{QStringLiteral("2026-03-02"),
                              {{QStringLiteral("codex"), {0, 7.0, 0, Confidence::Strong}},
                               {QStringLiteral("gemini"), {1, 30.0, 0, Confidence::Partial}}}}}));
}

// Sessions alone do not make a day: three sessions with 0 usage give nothing. Usage alone does,
// and there the count of -2 is raised to 0.
TEST_F(ActivityEngineImportTest, EntriesWithoutUsageAreSkippedAndNegativeSessionsClamped)
{
    write(QStringLiteral("daily-kimi.json"),
          "[" + entry("2026-03-01", "sessionWindows", 0, 3, 0) + "," +
              entry("2026-03-02", "sessionWindows", 12, -2, 0) + "]");
    EXPECT_EQ(import(), (QList<ActivityDay>{ActivityDay{
                            QStringLiteral("2026-03-02"),
                            {{QStringLiteral("kimi"), {0, 12.0, 0, Confidence::Partial}}}}}));
}

struct BadHistoryCase {
    const char* name;
    QByteArray contents;
};

// 1e999 is valid JSON syntax but beyond the range of a double, while NaN is not JSON at all. The
// last row is 33 MiB of spaces before an empty list, so its size is what sets it apart.
const BadHistoryCase kBadHistoryCases[] = {
    {"Truncated", R"([{"date":"2026-03-01","peakPer)"},
    {"WrongType", R"([{"date":"2026-03-01","peakPercent":"10","sessionCount":1}])"},
    {"NaN", R"([{"date":"2026-03-01","peakPercent":NaN,"sessionCount":1}])"},
    {"Infinite", R"([{"date":"2026-03-01","peakPercent":1e999,"sessionCount":1}])"},
    {"NotAList", R"({"date":"2026-03-01"})"},
    {"Huge", QByteArray(33 << 20, ' ') + "[]"},
};

// Joins the import fixture to a table row, so a test has write() and import() as well as
// GetParam().
class ActivityEngineBadHistoryTest : public ActivityEngineImportTest,
                                     public ::quillmere::testing::TableRow<BadHistoryCase> {};

TABLE_TEST_P(ActivityEngineBadHistoryTest, SkipsThatFileOnly)
{
    write(QStringLiteral("daily-cursor.json"), GetParam().contents);
    write(QStringLiteral("daily-devin.json"),
          "[" + entry("2026-03-01", "sessionWindows", 10, 1, 0) + "]");
    EXPECT_EQ(import(), (QList<ActivityDay>{ActivityDay{
                            QStringLiteral("2026-03-01"),
                            {{QStringLiteral("devin"), {1, 10.0, 0, Confidence::Partial}}}}}));
}

INSTANTIATE_TABLE(Cases, ActivityEngineBadHistoryTest, kBadHistoryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Each number is finite by itself, but 1.7e308 + 1.7e308 exceeds the largest double, about
// 1.8e308. Checking the inputs one by one would not catch this; the sum has to be checked.
TEST_F(ActivityEngineImportTest, AnOverflowingSumIsSkipped)
{
    write(QStringLiteral("daily-qwen.json"),
          "[" + entry("2026-03-01", "sessionWindows", 1.7e308, 1, 1.7e308) + "]");
    EXPECT_TRUE(import().isEmpty());
}

TEST_F(ActivityEngineImportTest, AMissingFolderGivesNothing)
{
    EXPECT_TRUE(ActivityEngine::importDailyHistories(m_histories.filePath(QStringLiteral("none")))
                    .isEmpty());
}

class ActivityEngineTest : public ActivityEngineImportTest {
protected:
    // Members are built in the order they are declared, and the order matters: the store needs the
    // folder and the clock, and the engine needs the store. Destruction runs the other way, so the
    // engine goes first.
    QTemporaryDir m_support;
    base::ManualClock m_clock;
    ActivityStore m_store{m_support.filePath(QStringLiteral("activity")), m_clock};
    ActivityEngine m_engine{m_store, m_clock, m_histories.path()};
};

// The calls come 0, 60, 119 and 130 seconds after the start. Skipped calls do not restart the
// wait, or the last one, only 11 seconds after the call before it, would not be due. The time is
// noted even though the folder is empty.
TEST_F(ActivityEngineTest, ImportIfDueWaitsTwoMinutesBetweenImports)
{
    const base::Instant start = m_clock.now();
    m_engine.importIfDue();
    EXPECT_EQ(m_engine.lastImport(), start);
    m_clock.advance(60);
    m_engine.importIfDue();
    EXPECT_EQ(m_engine.lastImport(), start);
    m_clock.advance(59);
    m_engine.importIfDue();
    EXPECT_EQ(m_engine.lastImport(), start);
    m_clock.advance(11);
    m_engine.importIfDue();
    EXPECT_EQ(m_engine.lastImport(), start + 130);
}

// Unlike importIfDue(), an import that finds nothing leaves no time behind, and the store's folder
// is not created either.
TEST_F(ActivityEngineTest, ImportNowWithNothingFoundChangesNothing)
{
    QCoro::waitFor(m_engine.importNow());
    EXPECT_EQ(m_engine.lastImport(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(m_support.filePath(QStringLiteral("activity"))));
}

TEST_F(ActivityEngineTest, ImportNowMergesAndNotesTheTime)
{
    write(QStringLiteral("daily-codex.json"),
          "[" + entry("2026-03-01", "sessionWindows", 10, 1, 0) + "]");
    QCoro::waitFor(m_engine.importNow());
    // The manual clock stands still unless advanced, so exact equality holds however long the
    // import took.
    EXPECT_EQ(m_engine.lastImport(), m_clock.now());
    EXPECT_EQ(QCoro::waitFor(m_store.allDays()),
              (QList<ActivityDay>{
                  ActivityDay{QStringLiteral("2026-03-01"),
                              {{QStringLiteral("codex"), {1, 10.0, 0, Confidence::Strong}}}}}));
}

} // namespace
} // namespace quillmere::activity
