#include "providers/opencode/OpenCodeStorageService.h"

#include "base/Clock.h"
#include "providers/ReplyTable.h"
#include "providers/opencode/OpenCodeHosts.h"
#include "support/FifoWatchdog.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quillmere::providers::opencode {
namespace {

using quillmere::testing::ScopedVariable;
using Record = OpenCodeStorageService::UsageRecord;

const base::Instant kOpenCodeNow = base::Instant::fromSecondsSince1970(1774008000); // noon UTC
const base::Instant kOpenCodeMidnight = base::Instant::fromSecondsSince1970(1773964800);
// The start of the day after tomorrow.
const base::Instant kOpenCodeWindowsEnd = base::Instant::fromSecondsSince1970(1774137600);

Record openCodeRecord(const char* session, const char* provider, const char* model, qint64 input,
                      double cost, base::Instant time)
{
    Record record;
    record.sessionID = QString::fromUtf8(session);
    record.provider = QString::fromUtf8(provider);
    record.model = QString::fromUtf8(model);
    record.input = input;
    record.cost = cost;
    record.time = time;
    return record;
}

// ---- Model column -------------------------------------------------------------------------------

struct OpenCodeModelCase {
    const char* name;
    const char* text;
    const char* provider;
    const char* model;
};

const OpenCodeModelCase kOpenCodeModelCases[] = {
    {"JsonProviderAndId", R"({"providerID":"anthropic","id":"claude-x"})", "anthropic", "claude-x"},
    {"JsonModelPath", R"( {"model":"openai/gpt-x"} )", "openai", "gpt-x"},
    {"JsonProviderOnly", R"({"provider":"zen","id":5})", "zen", "unknown"},
    {"BrokenJson", "{not json", "unknown", "unknown"},
    {"PathWithSlashes", "anthropic/claude/x", "anthropic", "claude/x"},
    {"NoProvider", "/x", "unknown", "x"},
    {"NoSlash", "gpt", "unknown", "gpt"},
    {"Empty", "", "unknown", "unknown"},
};

class OpenCodeModelTest : public ::quillmere::testing::TableTest<OpenCodeModelCase> {};

TABLE_TEST_P(OpenCodeModelTest, SplitsProviderAndModel)
{
    const auto [provider, model] =
        OpenCodeStorageService::parseModelColumn(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(provider.toStdString(), GetParam().provider);
    EXPECT_EQ(model.toStdString(), GetParam().model);
}

INSTANTIATE_TABLE(Cases, OpenCodeModelTest, kOpenCodeModelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Summing ------------------------------------------------------------------------------------

TEST(OpenCodeSummingTest, TodayStartsAtMidnightAndSessionsCountOnce)
{
    const QList<Record> records{
        openCodeRecord("s1", "openai", "gpt-5", 10, 0.5, kOpenCodeMidnight),
        openCodeRecord("s1", "openai", "gpt-5", 5, 0.25, kOpenCodeMidnight - 1),
        openCodeRecord("s2", "anthropic", "claude", 1, 0, kOpenCodeNow + 60),
    };
    const OpenCodeUsageSummary summary = OpenCodeStorageService::buildSummary(
        records, kOpenCodeMidnight, kOpenCodeWindowsEnd, kOpenCodeNow, false, false);
    EXPECT_EQ(summary.totalMessages, 3);
    EXPECT_EQ(summary.totalTokens, 16);
    EXPECT_DOUBLE_EQ(summary.totalCost, 0.75);
    EXPECT_EQ(summary.totalSessions, 2);
    EXPECT_EQ(summary.todayMessages, 2);
    EXPECT_EQ(summary.todayTokens, 11);
    EXPECT_EQ(summary.todaySessions, 2);
    EXPECT_EQ(summary.lastActivityAt, kOpenCodeNow + 60);
    ASSERT_EQ(summary.models.size(), 2);
    EXPECT_EQ(summary.models[0].identity(), QStringLiteral("anthropic/claude"));
    EXPECT_EQ(summary.models[1].messages, 2);
    EXPECT_EQ(summary.models[1].lastUsed, kOpenCodeMidnight);
    EXPECT_FALSE(summary.detectedGo);
    EXPECT_TRUE(summary.goWindows.isEmpty());
}

TEST(OpenCodeSummingTest, GoSpendIsEstimatedFromTokens)
{
    const OpenCodeUsageSummary summary = OpenCodeStorageService::buildSummary(
        {openCodeRecord("s", "opencode-go", "kimi", 1'000'000, 0, kOpenCodeNow - 18000)},
        kOpenCodeMidnight, kOpenCodeWindowsEnd, kOpenCodeNow, false, false);
    EXPECT_TRUE(summary.detectedGo);
    ASSERT_EQ(summary.goWindows.size(), 3);
    EXPECT_DOUBLE_EQ(summary.goWindows[0].spend, 3.0);
    EXPECT_EQ(summary.goWindows[0].resetAt, kOpenCodeNow); // exactly five hours old
    EXPECT_EQ(summary.goWindows[1].resetAt, kOpenCodeNow - 18000 + 604800);
}

TEST(OpenCodeSummingTest, OldGoRecordMarksGoWithoutWindows)
{
    const OpenCodeUsageSummary summary = OpenCodeStorageService::buildSummary(
        {openCodeRecord("s", "x", "opencode-go/glm", 5, 1, kOpenCodeNow - 32 * 86400.0),
         openCodeRecord("t", "opencode", "m", 5, 0, base::Instant::distantPast())},
        kOpenCodeMidnight, kOpenCodeWindowsEnd, kOpenCodeNow, false, false);
    EXPECT_TRUE(summary.detectedGo);
    EXPECT_TRUE(summary.detectedZen);
    EXPECT_TRUE(summary.goWindows.isEmpty());
}

TEST(OpenCodeSummingTest, UnknownTimesLeaveNoLastActivity)
{
    const OpenCodeUsageSummary summary = OpenCodeStorageService::buildSummary(
        {openCodeRecord("s", "a", "b", 5, 0, base::Instant::distantPast())}, kOpenCodeMidnight,
        kOpenCodeWindowsEnd, kOpenCodeNow, true, false);
    EXPECT_EQ(summary.lastActivityAt, std::nullopt);
    EXPECT_EQ(summary.todayMessages, 0);
    EXPECT_TRUE(summary.detectedGo);
}

TEST(OpenCodeSummingTest, WindowsRollWithTheirOldestSpend)
{
    const QList<OpenCodeGoWindow> windows =
        OpenCodeStorageService::estimateGoWindows({{kOpenCodeNow - 3600, 1.0},
                                                   {kOpenCodeNow - 86400, 2.0},
                                                   {kOpenCodeNow - 10 * 86400.0, 4.0}},
                                                  kOpenCodeNow);
    ASSERT_EQ(windows.size(), 3);
    EXPECT_EQ(windows[0], (OpenCodeGoWindow{OpenCodeGoWindow::Kind::FiveHour, 1.0,
                                            kOpenCodeNow - 3600 + 18000}));
    EXPECT_EQ(windows[1], (OpenCodeGoWindow{OpenCodeGoWindow::Kind::Weekly, 3.0,
                                            kOpenCodeNow - 86400 + 604800}));
    EXPECT_EQ(windows[2], (OpenCodeGoWindow{OpenCodeGoWindow::Kind::Monthly, 7.0,
                                            kOpenCodeNow - 10 * 86400.0 + 2592000}));
    EXPECT_EQ(OpenCodeStorageService::estimateGoWindows({}, kOpenCodeNow)[0].resetAt, std::nullopt);
}

// ---- Folders and files --------------------------------------------------------------------------

class OpenCodeStoreTest : public ::testing::Test {
protected:
    OpenCodeStoreTest() { dataDir = home.file(QStringLiteral("oc")); }

    QString write(const QString& relative, const QByteArray& contents)
    {
        return home.write(QStringLiteral("oc/") + relative, contents);
    }
    // opencode.db with a session table holding `rows` (SQL value lists).
    void writeDatabase(const QStringList& rows)
    {
        const QString path = dataDir + QStringLiteral("/opencode.db");
        QDir().mkpath(dataDir);
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
        run(database,
            "CREATE TABLE IF NOT EXISTS session (id TEXT, model TEXT, cost REAL, "
            "tokens_input INTEGER, tokens_output INTEGER, tokens_reasoning INTEGER, "
            "tokens_cache_read INTEGER, tokens_cache_write INTEGER, time_updated INTEGER, "
            "time_created INTEGER)");
        for (const QString& row : rows) {
            run(database, ("INSERT INTO session VALUES (" + row + ")").toUtf8().constData());
        }
        sqlite3_close(database);
    }
    static void run(sqlite3* database, const char* sql)
    {
        ASSERT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    OpenCodeUsageSummary load() { return QCoro::waitFor(service.loadSummary()); }

    quillmere::testing::TempHome home;
    QString dataDir;
    ScopedVariable variable{"OPENCODE_DATA_DIR", home.file(QStringLiteral("oc")).toUtf8()};
    base::ManualClock clock{kOpenCodeNow};
    OpenCodeStorageService service{clock, base::Calendar::utc()};
};

TEST_F(OpenCodeStoreTest, FoldersComeFromTheVariableThenTheDefault)
{
    QDir().mkpath(home.file(QStringLiteral("a")));
    QDir().mkpath(home.file(QStringLiteral(".local/share/opencode")));
    ScopedVariable list("OPENCODE_DATA_DIR", QByteArray(" ~/a\t,, ~/a,~/missing"));
    EXPECT_EQ(OpenCodeStorageService::dataDirectories(),
              (QStringList{home.file(QStringLiteral("a")),
                           home.file(QStringLiteral(".local/share/opencode"))}));
}

TEST_F(OpenCodeStoreTest, InstalledOnlyWithOpenCodeFiles)
{
    EXPECT_FALSE(OpenCodeStorageService::isInstalled());
    EXPECT_EQ(load(), OpenCodeUsageSummary{});
    write(QStringLiteral("account.json"), "{}");
    EXPECT_TRUE(OpenCodeStorageService::isInstalled());
}

TEST_F(OpenCodeStoreTest, AccountFilesSetThePlanMarks)
{
    write(QStringLiteral("account.json"), R"({"active":{"OPENCODE-GO":{}}})");
    EXPECT_EQ(OpenCodeStorageService::detectAccountPlans({dataDir}), std::pair(true, false));
    write(QStringLiteral("account.json"), R"({"accounts":{"x":{"serviceID":"opencode-gold"}}})");
    write(QStringLiteral("auth.json"), R"({"opencode":{}})");
    EXPECT_EQ(OpenCodeStorageService::detectAccountPlans({dataDir}), std::pair(true, true));
    write(QStringLiteral("account.json"), "[broken");
    write(QStringLiteral("auth.json"), R"({"zen":1})");
    EXPECT_EQ(OpenCodeStorageService::detectAccountPlans({dataDir}), std::pair(false, true));
}

TEST_F(OpenCodeStoreTest, DatabaseRowsBecomeRecords)
{
    writeDatabase(
        {QStringLiteral("'s1', 'anthropic/claude-x', 0.5, 10, 20, 0, 0, 0, 0, 1700000000000"),
         QStringLiteral("'s2', NULL, 0.01, 0, 0, 0, 0, 0, NULL, NULL"),
         QStringLiteral("'s3', 'x', 0, 0, 0, 0, 0, 0, 1, 1")});
    const OpenCodeUsageSummary summary = load();
    EXPECT_EQ(summary.totalMessages, 2);
    EXPECT_EQ(summary.totalTokens, 30);
    ASSERT_EQ(summary.models.size(), 2);
    EXPECT_EQ(summary.models[0].identity(), QStringLiteral("anthropic/claude-x"));
    EXPECT_EQ(summary.models[0].lastUsed, base::Instant::fromSecondsSince1970(1700000000));
    EXPECT_EQ(summary.models[1].identity(), QStringLiteral("unknown/unknown"));
}

TEST_F(OpenCodeStoreTest, TheLiveDatabaseIsReadThroughAPrivateCopyWithItsLog)
{
    // OpenCode at work: its latest session is still only in the write-ahead log.
    const QString source = home.file(QStringLiteral("running"));
    QDir().mkpath(source);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open((source + QStringLiteral("/opencode.db")).toUtf8().constData(), &writer),
              SQLITE_OK);
    run(writer, "PRAGMA journal_mode=WAL");
    run(writer, "PRAGMA wal_autocheckpoint=0");
    run(writer, "CREATE TABLE session (id TEXT, model TEXT, cost REAL, tokens_input INTEGER, "
                "tokens_output INTEGER, tokens_reasoning INTEGER, tokens_cache_read INTEGER, "
                "tokens_cache_write INTEGER, time_updated INTEGER, time_created INTEGER)");
    run(writer, "INSERT INTO session VALUES ('s1', 'a/b', 1, 10, 20, 0, 0, 0, 1, 1)");
    QDir().mkpath(dataDir);
    for (const QString& name : {QStringLiteral("opencode.db"), QStringLiteral("opencode.db-wal")}) {
        ASSERT_TRUE(
            QFile::copy(source + QLatin1Char('/') + name, dataDir + QLatin1Char('/') + name));
    }
    sqlite3_close(writer);
    const auto contents = [this](const QString& name) {
        QFile file(dataDir + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray database = contents(QStringLiteral("opencode.db"));
    const QByteArray log = contents(QStringLiteral("opencode.db-wal"));
    const QString temporary = home.file(QStringLiteral("tmp"));
    QDir().mkpath(temporary);
    ScopedVariable temporaryFolder("TMPDIR", temporary.toUtf8());

    EXPECT_EQ(load().totalTokens, 30);

    // Not even SQLite's shared-memory file appears beside the live database.
    EXPECT_EQ(QDir(dataDir).entryList(QDir::Files),
              (QStringList{QStringLiteral("opencode.db"), QStringLiteral("opencode.db-wal")}));
    EXPECT_EQ(contents(QStringLiteral("opencode.db")), database);
    EXPECT_EQ(contents(QStringLiteral("opencode.db-wal")), log);
    EXPECT_TRUE(QDir(temporary).isEmpty());
}

// A FIFO in the store's place is no store: it is passed over at once, as a missing one is, so
// the message files are read; a copy of it would wait for a writer and hold up every read after.
TEST_F(OpenCodeStoreTest, AFifoInPlaceOfTheDatabaseIsPassedOver)
{
    write(QStringLiteral("storage/message/ses/msg_1.json"),
          R"({"role":"assistant","tokens":{"input":5},"cost":1})");
    const QString fifo = dataDir + QStringLiteral("/opencode.db");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    OpenCodeUsageSummary summary;
    EXPECT_TRUE(quillmere::testing::endsWithoutAWriter(fifo, [&summary] {
        base::ManualClock own{kOpenCodeNow};
        OpenCodeStorageService reader{own, base::Calendar::utc()};
        summary = QCoro::waitFor(reader.loadSummary());
    }));
    EXPECT_EQ(summary.totalMessages, 1);
    EXPECT_EQ(summary.totalTokens, 5);
}

// What the listing no longer sees can still change before the copy: the copy itself refuses a
// FIFO, as the store or as a companion, at once.
TEST_F(OpenCodeStoreTest, TheCopyRefusesAFifoAtOnce)
{
    const QString fifo = dataDir + QStringLiteral("/opencode.db");
    QDir().mkpath(dataDir);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::optional<OpenCodeStorageService::DatabaseRead> read;
    EXPECT_TRUE(quillmere::testing::endsWithoutAWriter(fifo, [&read, &fifo] {
        read = OpenCodeStorageService::queryDatabase(fifo, OpenCodeHosts::configured());
    }));
    EXPECT_FALSE(read);

    ASSERT_TRUE(QFile::remove(fifo));
    writeDatabase({QStringLiteral("'s1', 'a/b', 1, 1, 1, 0, 0, 0, 1, 1")});
    const QString log = fifo + QStringLiteral("-wal");
    ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    EXPECT_TRUE(quillmere::testing::endsWithoutAWriter(log, [&read, &fifo] {
        read = OpenCodeStorageService::queryDatabase(fifo, OpenCodeHosts::configured());
    }));
    ASSERT_TRUE(read && read->records);
    EXPECT_EQ(read->records->size(), 1); // the store without the companion that is none
}

TEST_F(OpenCodeStoreTest, BrokenDatabaseKeepsTheLastGoodRecords)
{
    writeDatabase({QStringLiteral("'s1', 'a/b', 1, 1, 1, 0, 0, 0, 1, 1")});
    EXPECT_EQ(load().totalMessages, 1);
    write(QStringLiteral("opencode.db"), QByteArray(8192, 'x'));
    EXPECT_EQ(load().totalMessages, 1);
}

TEST_F(OpenCodeStoreTest, DatabaseWithoutSessionTableHasNoRecords)
{
    const QString path = dataDir + QStringLiteral("/opencode.db");
    QDir().mkpath(dataDir);
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
    run(database, "CREATE TABLE other (x INTEGER)");
    sqlite3_close(database);
    EXPECT_EQ(load().totalMessages, 0);
}

TEST_F(OpenCodeStoreTest, ASessionTableThatGoesAwayTakesItsRecordsWithIt)
{
    writeDatabase({QStringLiteral("'s1', 'a/b', 1, 1, 1, 0, 0, 0, 1, 1")});
    EXPECT_EQ(load().totalMessages, 1);
    sqlite3* database = nullptr;
    ASSERT_EQ(
        sqlite3_open((dataDir + QStringLiteral("/opencode.db")).toUtf8().constData(), &database),
        SQLITE_OK);
    run(database, "DROP TABLE session");
    run(database, "CREATE TABLE other (x INTEGER)");
    sqlite3_close(database);
    // A store that reads but holds no sessions is a reading of none, not a failure.
    EXPECT_EQ(load().totalMessages, 0);
}

TEST_F(OpenCodeStoreTest, DatabaseWinsOverMessageFiles)
{
    writeDatabase({QStringLiteral("'s1', 'a/b', 1, 1, 1, 0, 0, 0, 1, 1")});
    write(QStringLiteral("storage/message/ses/msg_1.json"),
          R"({"role":"assistant","tokens":{"input":5},"cost":1})");
    EXPECT_EQ(load().totalMessages, 1);
    EXPECT_EQ(load().models.front().identity(), QStringLiteral("a/b"));
}

TEST_F(OpenCodeStoreTest, MessageFilesAreReadLeniently)
{
    write(QStringLiteral("storage/message/ses_a/msg_1.json"),
          R"({"role":"assistant","providerID":"openai","modelID":"gpt-5",)"
          R"("tokens":{"input":12.9,"output":"7","reasoning":1,"cache":{"read":2,"write":3}},)"
          R"("cost":1,"time":{"created":1700000000000}})");
    write(QStringLiteral("storage/message/ses_a/msg_2.json"), R"({"role":"user","cost":9})");
    write(QStringLiteral("storage/message/ses_a/msg_3.JSON"), R"({"role":"assistant","cost":9})");
    write(QStringLiteral("storage/message/ses_a/note.json"), R"({"role":"assistant","cost":9})");
    write(QStringLiteral("storage/message/ses_a/msg_4.json"), R"({"role":"assistant","cost":0})");
    write(QStringLiteral("storage/message/ses_a/msg_5.json"),
          R"({"role":"assistant","cost":0.002})");
    write(QStringLiteral("storage/message/ses_a/msg_6.json"), "{broken");
    const QList<Record> records = OpenCodeStorageService::parseMessageFolder(
        dataDir + QStringLiteral("/storage/message/ses_a"));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].sessionID, QStringLiteral("ses_a"));
    EXPECT_EQ(records[0].input, 12);
    EXPECT_EQ(records[0].output, 0);
    EXPECT_EQ(records[0].reasoning, 1);
    EXPECT_EQ(records[0].cacheRead, 2);
    EXPECT_EQ(records[0].cacheWrite, 3);
    EXPECT_EQ(records[0].cost, 1.0);
    EXPECT_EQ(records[0].time, base::Instant::fromSecondsSince1970(1700000000));
    EXPECT_EQ(records[1].provider, QStringLiteral("unknown"));
    EXPECT_EQ(records[1].time, base::Instant::distantPast());
    EXPECT_EQ(load().totalMessages, 2);
}

TEST_F(OpenCodeStoreTest, MessagesTheFastParserRefusesAreReadLeniently)
{
    // An integer beyond 64 bits counts as 0, the rest of the message as usual.
    write(QStringLiteral("storage/message/ses_b/msg_1.json"),
          R"({"role":"assistant","providerID":"openai","modelID":"gpt-5",)"
          R"("tokens":{"input":5,"reasoning":123456789012345678901234567890}})");
    // Text that is not UTF-8 is not JSON: skipped, the next file still read.
    write(QStringLiteral("storage/message/ses_b/msg_2.json"),
          QByteArrayLiteral(R"({"role":"assistant","modelID":"caf)") + '\xe9' +
              QByteArrayLiteral(R"(","tokens":{"output":7}})"));
    write(QStringLiteral("storage/message/ses_b/msg_3.json"),
          R"({"role":"assistant","tokens":{"output":7}})");
    const QList<Record> records = OpenCodeStorageService::parseMessageFolder(
        dataDir + QStringLiteral("/storage/message/ses_b"));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].input, 5);
    EXPECT_EQ(records[0].reasoning, 0);
    EXPECT_EQ(records[0].model, QStringLiteral("gpt-5"));
    EXPECT_EQ(records[1].output, 7);
    EXPECT_EQ(records[1].sessionID, QStringLiteral("ses_b"));
}

TEST_F(OpenCodeStoreTest, SettledFolderIsServedFromTheCache)
{
    const QString file =
        write(QStringLiteral("storage/message/ses/msg_1.json"), R"({"role":"assistant","cost":1})");
    const QString folder = QFileInfo(file).absolutePath();
    // Dates the folder that many seconds before the test's now.
    const auto settle = [&folder](double secondsBeforeNow) {
        const auto seconds =
            static_cast<time_t>((kOpenCodeNow - secondsBeforeNow).secondsSince1970);
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
    };
    const auto rewrite = [&file](const QByteArray& json) {
        QFile message(file);
        ASSERT_TRUE(message.open(QIODevice::WriteOnly | QIODevice::Truncate));
        message.write(json);
    };
    settle(599);
    EXPECT_EQ(load().totalMessages, 1);
    // Changed in place, same time and entries: a folder changed 599 s ago is read again.
    rewrite(R"({"role":"user"})");
    settle(599);
    EXPECT_EQ(load().totalMessages, 0);
    settle(600);
    EXPECT_EQ(load().totalMessages, 0);
    // The same change in a folder settled for 600 s: the cache answers.
    rewrite(R"({"role":"assistant","cost":1})");
    settle(600);
    EXPECT_EQ(load().totalMessages, 0);
}

// Hostile numbers in message files (or store rows) and what the summary makes of them.
struct OpenCodeHostileCase {
    const char* name;
    std::vector<const char*> messages; // message files of one session, in order
    std::vector<const char*> rows;     // store rows instead, when any
    qint64 todayTokens;
    qint64 totalTokens;
    double totalCost;
};

// Today at noon, in milliseconds, and a time in 2999.
#define OC_TODAY R"("time":{"created":1774008000000})"
#define OC_FUTURE R"("time":{"created":32472144000000})"

const OpenCodeHostileCase kOpenCodeHostileCases[] = {
    {"NegativeTokensCountZero",
     {R"({"role":"assistant","tokens":{"input":-1000000,"output":2},)" OC_TODAY "}",
      R"({"role":"assistant","tokens":{"input":126},)" OC_TODAY "}"},
     {},
     128,
     128,
     0.0},
    {"HugeCountsSaturate",
     {R"({"role":"assistant","tokens":{"input":9007199254740990,"output":9007199254740990,)"
      R"("reasoning":9007199254740990,"cache":{"read":9e18,"write":9e18}},)" OC_TODAY "}"},
     {},
     std::numeric_limits<qint64>::max(),
     std::numeric_limits<qint64>::max(),
     0.0},
    {"HugeCostsStayFinite",
     {R"({"role":"assistant","cost":1e308,)" OC_TODAY "}",
      R"({"role":"assistant","cost":1e308,)" OC_TODAY "}"},
     {},
     0,
     0,
     std::numeric_limits<double>::max()},
    {"NegativeCostIsIgnored",
     {R"({"role":"assistant","cost":-5,"tokens":{"input":1},)" OC_TODAY "}",
      R"({"role":"assistant","cost":2,)" OC_TODAY "}"},
     {},
     1,
     1,
     2.0},
    {"FutureDatedIsNotToday",
     {R"({"role":"assistant","tokens":{"input":1000000},)" OC_FUTURE "}",
      R"({"role":"assistant","tokens":{"input":3},)" OC_TODAY "}"},
     {},
     3,
     1000003,
     0.0},
    {"StoreRowsWithNegativeCostAndTokens",
     {},
     {"'s1', 'a/b', -3, -7, 5, 0, 0, 0, 1774008000000, 1",
      "'s2', 'a/b', 1.5, 0, 0, 0, 0, 0, 32472144000000, 1"},
     5,
     5,
     1.5},
};

#undef OC_TODAY
#undef OC_FUTURE

class OpenCodeHostileTest : public OpenCodeStoreTest,
                            public ::quillmere::testing::TableRow<OpenCodeHostileCase> {};

TABLE_TEST_P(OpenCodeHostileTest, SumsStayNonNegativeAndFinite)
{
    const OpenCodeHostileCase& c = GetParam();
    int at = 0;
    for (const char* message : c.messages) {
        write(QStringLiteral("storage/message/ses/msg_%1.json").arg(++at), message);
    }
    QStringList rows;
    for (const char* row : c.rows) {
        rows.append(QString::fromUtf8(row));
    }
    if (!rows.isEmpty()) {
        writeDatabase(rows);
    }
    const OpenCodeUsageSummary summary = load();
    EXPECT_EQ(summary.todayTokens, c.todayTokens);
    EXPECT_EQ(summary.totalTokens, c.totalTokens);
    EXPECT_EQ(summary.totalCost, c.totalCost);
    EXPECT_GE(summary.todayCost, 0.0);
    EXPECT_TRUE(std::isfinite(summary.todayCost));
}

INSTANTIATE_TABLE(Cases, OpenCodeHostileTest, kOpenCodeHostileCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(OpenCodeStoreTest, TheSignInComesFromTheDatabases)
{
    EXPECT_EQ(QCoro::waitFor(service.v2SignIn()), std::nullopt);
    writeDatabase({QStringLiteral("'s1', 'a/b', 1, 1, 1, 0, 0, 0, 1, 1")});
    load();
    EXPECT_EQ(QCoro::waitFor(service.v2SignIn()), OpenCodeV2SignIn::of(OpenCodeV2SignIn::Kind::v1));
    sqlite3* database = nullptr;
    ASSERT_EQ(
        sqlite3_open((dataDir + QStringLiteral("/opencode.db")).toUtf8().constData(), &database),
        SQLITE_OK);
    run(database, "CREATE TABLE credential (id TEXT, integration_id TEXT, value TEXT, active "
                  "INTEGER, time_created INTEGER)");
    run(database,
        R"(INSERT INTO credential VALUES ('r1', 'opencode-go', '{"type":"key","key":"k"}', 1, 1))");
    sqlite3_close(database);
    load();
    const std::optional<OpenCodeV2SignIn> signIn = QCoro::waitFor(service.v2SignIn());
    ASSERT_TRUE(signIn && signIn->login);
    EXPECT_EQ(signIn->login->rowID, QStringLiteral("r1"));
    // A store that turns unreadable keeps the sign-in it last gave.
    write(QStringLiteral("opencode.db"), QByteArray(8192, 'x'));
    load();
    EXPECT_EQ(QCoro::waitFor(service.v2SignIn()), signIn);
}

} // namespace
} // namespace quillmere::providers::opencode
