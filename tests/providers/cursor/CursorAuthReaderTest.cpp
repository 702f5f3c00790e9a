#include "providers/cursor/CursorAuthReader.h"

#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/WriterDatabase.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <limits>
#include <utility>
#include <vector>

namespace quillmere::providers::cursor {
namespace {

// 2026-03-15T12:00:00Z; the day starts at 1773532800 in UTC.
constexpr double kReaderNow = 1773576000;
constexpr double kReaderDayStart = 1773532800;

QByteArray readerMillis(double seconds)
{
    return QByteArray::number(qint64(seconds * 1000));
}

// A small SQLite file of our own making, standing in for one of Cursor's.
class ReaderDatabase {
public:
    explicit ReaderDatabase(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &m_database), SQLITE_OK);
    }
    ~ReaderDatabase() { sqlite3_close(m_database); }
    ReaderDatabase(const ReaderDatabase&) = delete;
    ReaderDatabase& operator=(const ReaderDatabase&) = delete;

    void run(const char* sql)
    {
        ASSERT_EQ(sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

    void put(const char* table, const QString& key, const QByteArray& value, bool asBlob = false)
    {
        const QByteArray insert = "INSERT INTO " + QByteArray(table) + " VALUES (?, ?)";
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(m_database, insert.constData(), -1, &statement, nullptr),
                  SQLITE_OK);
        const QByteArray keyBytes = key.toUtf8();
        sqlite3_bind_text(statement, 1, keyBytes.constData(), -1, SQLITE_TRANSIENT);
        if (asBlob) {
            sqlite3_bind_blob(statement, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_text(statement, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        }
        ASSERT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

private:
    sqlite3* m_database = nullptr;
};

class CursorAuthReaderTest : public ::testing::Test {
protected:
    CursorAuthReaderTest()
        : reader(home.file(QStringLiteral(".config")), home.path())
    {
    }

    ReaderDatabase& state()
    {
        if (!m_state) {
            m_state = std::make_unique<ReaderDatabase>(reader.stateDBPath());
            m_state->run("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
                         "CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value "
                         "BLOB);");
        }
        return *m_state;
    }

    ReaderDatabase& tracking()
    {
        if (!m_tracking) {
            m_tracking = std::make_unique<ReaderDatabase>(reader.trackingDBPath());
            m_tracking->run("CREATE TABLE scored_commits (commitHash TEXT, v1AiPercentage REAL, "
                            "v2AiPercentage REAL, tabLinesAdded INTEGER, tabLinesDeleted INTEGER, "
                            "composerLinesAdded INTEGER, composerLinesDeleted INTEGER, "
                            "humanLinesAdded INTEGER, humanLinesDeleted INTEGER)");
        }
        return *m_tracking;
    }

    void putConversation(const QString& id, const QByteArray& json)
    {
        state().put("cursorDiskKV", QStringLiteral("composerData:") + id, json);
    }

    // A pass of the reader itself, which may answer its last reading.
    std::optional<CursorUsageData> pass(double seconds = kReaderNow)
    {
        return QCoro::waitFor(
            reader.read(base::Instant::fromSecondsSince1970(seconds), base::Calendar::utc()));
    }
    void putTodaysStats(int accepted)
    {
        state().put("ItemTable", QStringLiteral("aiCodeTracking.dailyStats.v1.5.2026-03-15"),
                    R"({"tabAcceptedLines":)" + QByteArray::number(accepted) + "}");
    }

    std::optional<CursorUsageData> read()
    {
        return CursorAuthReader::readUsageData(reader.stateDBPath(), reader.trackingDBPath(),
                                               base::Instant::fromSecondsSince1970(kReaderNow),
                                               base::Calendar::utc());
    }

    const quillmere::testing::TempHome home;
    CursorAuthReader reader;
    std::unique_ptr<ReaderDatabase> m_state;
    std::unique_ptr<ReaderDatabase> m_tracking;
};

TEST_F(CursorAuthReaderTest, PathsFollowTheConfigAndHomeFolders)
{
    EXPECT_EQ(reader.stateDBPath(),
              home.path() + QStringLiteral("/.config/Cursor/User/globalStorage/state.vscdb"));
    EXPECT_EQ(reader.trackingDBPath(),
              home.path() + QStringLiteral("/.cursor/ai-tracking/ai-code-tracking.db"));
}

TEST_F(CursorAuthReaderTest, WithoutAStateDatabaseOnlyTheAttributionIsRead)
{
    tracking().run("INSERT INTO scored_commits VALUES ('c1', 10, 40, 1, 2, 3, 4, 5, 6)");
    const std::optional<CursorUsageData> data = read();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->todayStats, CursorDailyStats{});
    EXPECT_TRUE(data->weekStats.isEmpty());
    EXPECT_TRUE(data->todayConversations.isEmpty());
    EXPECT_EQ(data->primaryModel, std::nullopt);
    EXPECT_EQ(data->recentAttribution, (CursorAIAttribution{40, 1, 2, 3, 4, 5, 6, 1}));
}

TEST_F(CursorAuthReaderTest, NothingAtAllIsAnEmptyReading)
{
    EXPECT_EQ(read(), CursorUsageData{});
}

TEST_F(CursorAuthReaderTest, TheWeekIsDatedEvenOnDaysWithoutStatistics)
{
    state().put("ItemTable", QStringLiteral("aiCodeTracking.dailyStats.v1.5.2026-03-10"),
                R"("{"tabSuggestedLines":0,"tabAcceptedLines":0,"composerSuggestedLines":0,)"
                R"("composerAcceptedLines":0}")");
    state().put("ItemTable", QStringLiteral("aiCodeTracking.dailyStats.v1.5.2026-03-12"),
                R"({"tabSuggestedLines":10,"tabAcceptedLines":4,"composerSuggestedLines":7.5,)"
                R"("composerAcceptedLines":"3"})");
    const std::optional<CursorUsageData> data = read();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->todayStats, CursorDailyStats{});
    const QList<CursorDailyStats> expected{
        {QStringLiteral("2026-03-09")}, {QStringLiteral("2026-03-10")},
        {QStringLiteral("2026-03-11")}, {QStringLiteral("2026-03-12"), 10, 4, 0, 0},
        {QStringLiteral("2026-03-13")}, {QStringLiteral("2026-03-14")},
        {QStringLiteral("2026-03-15")}};
    EXPECT_EQ(data->weekStats, expected);
}

TEST_F(CursorAuthReaderTest, TodaysStatisticsComeFromEitherTableWithoutQuotes)
{
    state().put("cursorDiskKV", QStringLiteral("aiCodeTracking.dailyStats.v1.5.2026-03-15"),
                R"("{"tabSuggestedLines":8,"tabAcceptedLines":5,"composerSuggestedLines":6,)"
                R"("composerAcceptedLines":2}")",
                true);
    const std::optional<CursorUsageData> data = read();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->todayStats, (CursorDailyStats{QStringLiteral("2026-03-15"), 8, 5, 6, 2}));
    EXPECT_EQ(data->weekStats.back(), data->todayStats);
}

TEST_F(CursorAuthReaderTest, QuotedValueThatIsNoObjectCountsNothing)
{
    state().put("ItemTable", QStringLiteral("aiCodeTracking.dailyStats.v1.5.2026-03-15"),
                R"("[1,2]")");
    EXPECT_EQ(read()->todayStats, CursorDailyStats{});
}

TEST_F(CursorAuthReaderTest, TodaysConversationsNewestFirstWithTheirTokens)
{
    // Created today, last changed yesterday: not today's.
    putConversation(QStringLiteral("old"), R"({"createdAt":)" + readerMillis(kReaderDayStart + 60) +
                                               R"(,"lastUpdatedAt":)" +
                                               readerMillis(kReaderDayStart - 60) + "}");
    putConversation(QStringLiteral("c1"),
                    R"({"createdAt":)" + readerMillis(kReaderDayStart + 100) +
                        R"(,"subtitle":"Fix the parser","modelConfig":{"modelName":"m-a"},)"
                        R"("unifiedMode":"agent","totalLinesAdded":12,"totalLinesRemoved":3.5})");
    putConversation(QStringLiteral("c2"),
                    R"({"createdAt":)" + readerMillis(kReaderDayStart - 86400) +
                        R"(,"lastUpdatedAt":)" + readerMillis(kReaderDayStart + 200) +
                        R"(,"name":"Tests","subtitle":"ignored"})");
    putConversation(QStringLiteral("c3"), "not json");
    state().put("cursorDiskKV", QStringLiteral("bubbleId:c1:m1"),
                R"({"tokenCount":{"inputTokens":100,"outputTokens":20}})");
    state().put("cursorDiskKV", QStringLiteral("bubbleId:c1:m2"),
                R"({"tokenCount":{"inputTokens":0.5,"outputTokens":5}})", true);
    state().put("cursorDiskKV", QStringLiteral("bubbleId:c1:m3"), "cut {");
    state().put("cursorDiskKV", QStringLiteral("bubbleId:c10:m1"),
                R"({"tokenCount":{"inputTokens":999,"outputTokens":999}})");
    const std::optional<CursorUsageData> data = read();
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->todayConversations.size(), 2);
    const CursorConversation& newest = data->todayConversations[0];
    EXPECT_EQ(newest.id, QStringLiteral("c2"));
    EXPECT_EQ(newest.name, QStringLiteral("Tests"));
    EXPECT_EQ(newest.model, std::nullopt);
    const CursorConversation& first = data->todayConversations[1];
    CursorConversation expected;
    expected.id = QStringLiteral("c1");
    expected.name = QStringLiteral("Fix the parser");
    expected.model = QStringLiteral("m-a");
    expected.mode = QStringLiteral("agent");
    expected.totalLinesAdded = 12;
    expected.inputTokens = 100;
    expected.outputTokens = 25;
    expected.createdAt = base::Instant::fromSecondsSince1970(kReaderDayStart + 100);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(data->primaryModel, QStringLiteral("m-a"));
}

TEST_F(CursorAuthReaderTest, WildcardsInAnIdMatchOnlyThemselves)
{
    const QByteArray today = R"({"createdAt":)" + readerMillis(kReaderDayStart + 1) + "}";
    putConversation(QStringLiteral("a%"), today);
    putConversation(QStringLiteral("b_"), today);
    state().put("cursorDiskKV", QStringLiteral("bubbleId:ab:m1"),
                R"({"tokenCount":{"inputTokens":7,"outputTokens":7}})");
    state().put("cursorDiskKV", QStringLiteral("bubbleId:bc:m1"),
                R"({"tokenCount":{"inputTokens":7,"outputTokens":7}})");
    state().put("cursorDiskKV", QStringLiteral("bubbleId:a%:m1"),
                R"({"tokenCount":{"inputTokens":1,"outputTokens":2}})");
    const std::optional<CursorUsageData> data = read();
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->todayConversations.size(), 2);
    for (const CursorConversation& c : data->todayConversations) {
        EXPECT_EQ(c.inputTokens, c.id == QStringLiteral("a%") ? 1 : 0) << c.id.toStdString();
        EXPECT_EQ(c.outputTokens, c.id == QStringLiteral("a%") ? 2 : 0) << c.id.toStdString();
    }
}

TEST_F(CursorAuthReaderTest, ThePrimaryModelIsTheMostUsed)
{
    const auto on = [](const char* model) {
        return R"({"createdAt":)" + readerMillis(kReaderDayStart + 5) +
               R"(,"modelConfig":{"modelName":")" + QByteArray(model) + R"("}})";
    };
    putConversation(QStringLiteral("1"), on("m-b"));
    putConversation(QStringLiteral("2"), on("m-a"));
    putConversation(QStringLiteral("3"), on("m-b"));
    putConversation(QStringLiteral("4"), on("m-a"));
    putConversation(QStringLiteral("5"), on("m-b"));
    EXPECT_EQ(read()->primaryModel, QStringLiteral("m-b"));
}

TEST_F(CursorAuthReaderTest, AttributionAveragesTheLatestTwentyCommits)
{
    // Five old commits at 90 % that the twenty newer ones push out.
    for (int i = 0; i < 5; ++i) {
        tracking().run("INSERT INTO scored_commits VALUES ('old', 90, 90, 100, 100, 100, 100, "
                       "100, 100)");
    }
    for (int i = 0; i < 19; ++i) {
        tracking().run("INSERT INTO scored_commits VALUES ('new', 0, 50, 1, 0, 2, 0, 3, NULL)");
    }
    // v2 of 0 falls back to v1.
    tracking().run("INSERT INTO scored_commits VALUES ('v1', 35, 0, 1, 1, 1, 1, 1, 1)");
    const std::optional<CursorUsageData> data = read();
    ASSERT_TRUE(data.has_value());
    // (19 * 50 + 35) / 20 = 49.25
    EXPECT_EQ(data->recentAttribution, (CursorAIAttribution{49.25, 20, 1, 39, 1, 58, 1, 20}));
}

TEST_F(CursorAuthReaderTest, ATrackingDatabaseWithoutItsTableCountsNothing)
{
    ReaderDatabase other(reader.trackingDBPath());
    other.run("CREATE TABLE something_else (x INTEGER)");
    EXPECT_EQ(read(), CursorUsageData{});
}

TEST_F(CursorAuthReaderTest, ADatabaseCursorHoldsGivesNoReadingRatherThanPartOfOne)
{
    state().put("ItemTable", QStringLiteral("aiCodeTracking.dailyStats.v1.5.2026-03-15"),
                R"({"tabAcceptedLines":1})");
    ReaderDatabase writer(reader.stateDBPath());
    writer.run("BEGIN EXCLUSIVE");
    EXPECT_EQ(read(), std::nullopt);
    writer.run("ROLLBACK");
    EXPECT_EQ(read()->todayStats.tabAcceptedLines, 1);
}

TEST_F(CursorAuthReaderTest, AFileThatIsNoDatabaseGivesNoReading)
{
    home.write(QStringLiteral(".config/Cursor/User/globalStorage/state.vscdb"),
               "this is not a database, just text long enough to have a header");
    EXPECT_EQ(read(), std::nullopt);
}

// Cursor's two databases as Cursor writes them, each with one row in its log.
constexpr const char* kLiveCursorState =
    "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB); CREATE TABLE "
    "cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB); INSERT INTO ItemTable VALUES "
    "('aiCodeTracking.dailyStats.v1.5.2026-03-15', '{\"tabAcceptedLines\":7}')";
constexpr const char* kLiveCursorTracking =
    "CREATE TABLE scored_commits (commitHash TEXT, v1AiPercentage REAL, v2AiPercentage REAL, "
    "tabLinesAdded INTEGER, tabLinesDeleted INTEGER, composerLinesAdded INTEGER, "
    "composerLinesDeleted INTEGER, humanLinesAdded INTEGER, humanLinesDeleted INTEGER); INSERT "
    "INTO scored_commits VALUES ('c1', 10, 40, 1, 2, 3, 4, 5, 6)";

TEST_F(CursorAuthReaderTest, DatabasesCursorHasOpenAreReadWithoutChangingAFile)
{
    quillmere::testing::WriterDatabase state(reader.stateDBPath(), kLiveCursorState);
    quillmere::testing::WriterDatabase tracking(reader.trackingDBPath(), kLiveCursorTracking);
    const auto stateFiles = state.folderDigests();
    const auto trackingFiles = tracking.folderDigests();
    const std::optional<CursorUsageData> data = read();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->todayStats.tabAcceptedLines, 7);
    EXPECT_EQ(data->recentAttribution, (CursorAIAttribution{40, 1, 2, 3, 4, 5, 6, 1}));
    EXPECT_EQ(state.folderDigests(), stateFiles);
    EXPECT_EQ(tracking.folderDigests(), trackingFiles);
}

TEST_F(CursorAuthReaderTest, EmptyDatabaseFilesKeepTheLogsBesideThem)
{
    quillmere::testing::WriterDatabase state(reader.stateDBPath(), kLiveCursorState);
    quillmere::testing::WriterDatabase tracking(reader.trackingDBPath(), kLiveCursorTracking);
    state.crashWithEmptyMainFile();
    tracking.crashWithEmptyMainFile();
    const auto stateFiles = state.folderDigests();
    const auto trackingFiles = tracking.folderDigests();
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_EQ(state.folderDigests(), stateFiles);
    EXPECT_EQ(tracking.folderDigests(), trackingFiles);
}

struct ConversationTimeCase {
    const char* name;
    QByteArray json;
    bool today;
};

const QByteArray kReaderToday = readerMillis(kReaderDayStart + 30);
const QByteArray kReaderYesterday = readerMillis(kReaderDayStart - 30);

const ConversationTimeCase kConversationTimeCases[] = {
    {"TimesAfterTheMessages",
     R"({"conversation":[{"text":"a \"createdAt\": 1"},{"text":"b"}],"lastUpdatedAt":)" +
         kReaderToday + "}",
     true},
    {"YesterdayOnly", R"({"createdAt":)" + kReaderYesterday + "}", false},
    {"TimeAsText", R"({"createdAt":")" + kReaderToday + R"("})", false},
    {"NoTimes", R"({"name":"x"})", false},
    {"ZeroLastUpdateFallsBackToCreation", R"({"lastUpdatedAt":0,"createdAt":)" + kReaderToday + "}",
     true},
    {"NegativeLastUpdateFallsBackToCreation",
     R"({"lastUpdatedAt":-5,"createdAt":)" + kReaderToday + "}", true},
    {"FractionOfAMillisecond", R"({"createdAt":)" + kReaderToday + ".5}", true},
    {"TheFirstInstantOfTheDay", R"({"createdAt":)" + readerMillis(kReaderDayStart) + "}", true},
    {"ArrayRoot", "[" + kReaderToday + "]", false},
    {"NestedTimesOnly", R"({"meta":{"createdAt":)" + kReaderToday + "}}", false},
};

class ConversationTimeTest : public CursorAuthReaderTest,
                             public ::quillmere::testing::TableRow<ConversationTimeCase> {};

TABLE_TEST_P(ConversationTimeTest, OnlyTodaysActivityCounts)
{
    putConversation(QStringLiteral("c"), GetParam().json);
    const std::optional<CursorUsageData> data = read();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->todayConversations.size(), GetParam().today ? 1 : 0);
}

INSTANTIATE_TABLE(Cases, ConversationTimeTest, kConversationTimeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Hostile numbers and sizes in Cursor's databases, next to one conversation "c" of today.
struct CursorHostileCase {
    const char* name;
    std::vector<const char*> state;    // statements run on the state database
    std::vector<const char*> tracking; // statements run on the tracking database
    qint64 inputTokens;
    qint64 outputTokens;
    qint64 acceptedLines;
    CursorAIAttribution attribution;
    int conversations;
};

const CursorHostileCase kCursorHostileCases[] = {
    {"NegativeBubbleTokensCountZero",
     {R"(INSERT INTO cursorDiskKV VALUES ('bubbleId:c:1',
        '{"tokenCount":{"inputTokens":-1000000,"outputTokens":-5}}'))",
      R"(INSERT INTO cursorDiskKV VALUES ('bubbleId:c:2',
        '{"tokenCount":{"inputTokens":100,"outputTokens":20}}'))"},
     {},
     100,
     20,
     0,
     {},
     1},
    {"OverflowingBubbleTokensSaturate",
     {R"(INSERT INTO cursorDiskKV WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n
        WHERE i < 1100) SELECT 'bubbleId:c:' || i,
        '{"tokenCount":{"inputTokens":9007199254740990,"outputTokens":1}}' FROM n)"},
     {},
     std::numeric_limits<qint64>::max(),
     1100,
     0,
     {},
     1},
    {"NegativeDailyStatsCountZero",
     {R"(INSERT INTO ItemTable VALUES ('aiCodeTracking.dailyStats.v1.5.2026-03-15',
        '{"tabAcceptedLines":-1000,"composerAcceptedLines":7}'))"},
     {},
     0,
     0,
     7,
     {},
     1},
    {"CommitNumbersHeldToSoundValues",
     {},
     {"INSERT INTO scored_commits VALUES ('a', 1e308, 1e308, -5, 9223372036854775807, "
      "9223372036854775807, 0, -1, 0)",
      "INSERT INTO scored_commits VALUES ('b', -75, 0, 2, 1, 9223372036854775807, 0, 0, 0)"},
     0,
     0,
     0,
     // (100 + 0) / 2
     {50.0, 2, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), 0, 0, 0, 2},
     1},
    {"AConversationOverTheCapIsPassedOver",
     {"INSERT INTO cursorDiskKV VALUES ('composerData:big', zeroblob(33554433))"},
     {},
     0,
     0,
     0,
     {},
     1},
};

class CursorHostileTest : public CursorAuthReaderTest,
                          public ::quillmere::testing::TableRow<CursorHostileCase> {};

TABLE_TEST_P(CursorHostileTest, SumsStayNonNegativeAndBounded)
{
    const CursorHostileCase& c = GetParam();
    putConversation(QStringLiteral("c"),
                    R"({"createdAt":)" + readerMillis(kReaderDayStart + 60) + "}");
    for (const char* sql : c.state) {
        state().run(sql);
    }
    for (const char* sql : c.tracking) {
        tracking().run(sql);
    }
    const std::optional<CursorUsageData> data = read();
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->todayConversations.size(), c.conversations);
    EXPECT_EQ(data->todayConversations[0].inputTokens, c.inputTokens);
    EXPECT_EQ(data->todayConversations[0].outputTokens, c.outputTokens);
    EXPECT_EQ(data->todayStats.acceptedLines(), c.acceptedLines);
    EXPECT_EQ(data->recentAttribution, c.attribution);
}

INSTANTIATE_TABLE(Cases, CursorHostileTest, kCursorHostileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Spoils the file in place and puts its time back: to a reader it is the same file.
void spoilCursorDatabaseInPlace(const QString& databasePath)
{
    const QByteArray path = QFile::encodeName(databasePath);
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    {
        QFile handle(databasePath);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        handle.write(QByteArray(64, 'x'));
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
}

TEST_F(CursorAuthReaderTest, UnchangedFilesGiveTheLastReadingWithoutBeingRead)
{
    putTodaysStats(3);
    const std::optional<CursorUsageData> first = pass();
    ASSERT_EQ(first->todayStats.tabAcceptedLines, 3);
    spoilCursorDatabaseInPlace(reader.stateDBPath());
    EXPECT_EQ(pass(), first);
    EXPECT_EQ(read(), std::nullopt); // what a real read now finds
}

TEST_F(CursorAuthReaderTest, TheEmptyWalAReaderLeavesIsNoChange)
{
    state().run("PRAGMA journal_mode=WAL");
    putTodaysStats(3);
    m_state.reset(); // the last writer goes and takes its -wal along
    ASSERT_FALSE(QFileInfo::exists(reader.stateDBPath() + QStringLiteral("-wal")));
    const std::optional<CursorUsageData> first = pass();
    ASSERT_EQ(first->todayStats.tabAcceptedLines, 3);
    spoilCursorDatabaseInPlace(reader.stateDBPath());
    EXPECT_EQ(pass(), first);
}

TEST_F(CursorAuthReaderTest, AWriteToTheWalIsReadAtTheNextPass)
{
    state().run("PRAGMA journal_mode=WAL");
    putTodaysStats(3);
    ASSERT_EQ(pass()->todayStats.tabAcceptedLines, 3);
    ASSERT_TRUE(QFileInfo::exists(reader.stateDBPath() + QStringLiteral("-wal")));
    putTodaysStats(4444);
    EXPECT_EQ(pass()->todayStats.tabAcceptedLines, 4444);
}

TEST_F(CursorAuthReaderTest, TheNextDayIsReadAgain)
{
    putTodaysStats(3);
    ASSERT_EQ(pass()->weekStats.last().date, QStringLiteral("2026-03-15"));
    const std::optional<CursorUsageData> tomorrow = pass(kReaderNow + 86400);
    ASSERT_TRUE(tomorrow.has_value());
    EXPECT_EQ(tomorrow->weekStats.last().date, QStringLiteral("2026-03-16"));
    EXPECT_EQ(tomorrow->todayStats.tabAcceptedLines, 0);
}

TEST_F(CursorAuthReaderTest, AFailedPassIsNotKept)
{
    putTodaysStats(3);
    ReaderDatabase writer(reader.stateDBPath());
    writer.run("BEGIN EXCLUSIVE");
    EXPECT_EQ(pass(), std::nullopt);
    writer.run("ROLLBACK");
    EXPECT_EQ(pass()->todayStats.tabAcceptedLines, 3);
}

} // namespace
} // namespace quillmere::providers::cursor
