#include "providers/devin/DevinService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "platform/ReadOnlyDatabase.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/WriterDatabase.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace quillmere::providers::devin {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using Candidate = DevinService::Candidate;
using Kind = core::ProviderConnectionState::Kind;
using Meters = std::vector<std::pair<std::string, double>>;

constexpr const char* kStatusPath = "/exa.seat_management_pb.SeatManagementService/GetUserStatus";
constexpr const char* kGood =
    R"({"userStatus":{"planStatus":{"planInfo":{"planName":" Pro "},)"
    R"("dailyQuotaRemainingPercent":30,"weeklyQuotaRemainingPercent":"80",)"
    R"("dailyQuotaResetAtUnix":1774051200,"weeklyQuotaResetAtUnix":1774483200,)"
    R"("overageBalanceMicros":"2500000"}}})";
const char* const kSignIn = "Run `devin auth login` or sign in to Devin, then refresh.";

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The desktop app's state database, written the way the app keeps it.
void writeDatabase(const QString& path, const char* value)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
    sqlite3_exec(database,
                 "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "INSERT INTO ItemTable VALUES ('windsurfAuthStatus', ?)", -1,
                       &statement, nullptr);
    sqlite3_bind_text(statement, 1, value, -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(database);
}

Meters metersOf(const std::optional<core::ProviderUsageSnapshot>& snapshot)
{
    Meters meters;
    if (snapshot) {
        for (const core::ProviderMeter& meter : snapshot->meters) {
            meters.emplace_back(meter.id.toStdString(), meter.used);
        }
    }
    return meters;
}

class DevinFixture : public ::testing::Test {
protected:
    QString credentials() const
    {
        return folder.filePath(QStringLiteral("home/.local/share/devin/credentials.toml"));
    }
    QString database() const
    {
        return folder.filePath(QStringLiteral("config/Devin/User/globalStorage/state.vscdb"));
    }
    DevinService service()
    {
        return DevinService(clock, folder.filePath(QStringLiteral("home")),
                            folder.filePath(QStringLiteral("config")), host.base());
    }
    core::ProviderFetchOutcome fetch()
    {
        DevinService made = service();
        return QCoro::waitFor(made.fetch());
    }

    QTemporaryDir folder;
    base::ManualClock clock;
    ReplyHost host;
};

struct CredentialsCase {
    const char* name;
    const char* text;
    std::optional<Candidate> expected; // baseURL "default" stands for the default server
};

const CredentialsCase kCredentialsCases[] = {
    {"KeyAndServer", "windsurf_api_key = \"sk-1\"\napi_server_url = \"https://eu.example.com//\"\n",
     Candidate{"sk-1", "https://eu.example.com"}},
    {"HttpServerFallsBack", "windsurf_api_key = sk-1\napi_server_url = http://evil.example\n",
     Candidate{"sk-1", "default"}},
    {"CommentCut", "[auth]\nwindsurf_api_key = sk-2 # mine\n", Candidate{"sk-2", "default"}},
    {"QuotedHashKept", "windsurf_api_key = 'sk-#3'\n", Candidate{"sk-#3", "default"}},
    {"LaterKeyWins", "windsurf_api_key=a\nwindsurf_api_key=b\n", Candidate{"b", "default"}},
    {"LaterInvalidServerWins",
     "windsurf_api_key=a\napi_server_url=https://one.example\napi_server_url=nope\n",
     Candidate{"a", "default"}},
    {"WindowsLineEnds", "windsurf_api_key = sk-4\r\napi_server_url = https://w.example/\r\n",
     Candidate{"sk-4", "https://w.example"}},
    {"OldMacLineEnds", "windsurf_api_key = sk-5\rapi_server_url = https://m.example\r",
     Candidate{"sk-5", "https://m.example"}},
    {"EmptyKey", "windsurf_api_key = \"\"\n", std::nullopt},
    {"NoKey", "api_server_url = https://one.example\n", std::nullopt},
};

class DevinCredentialsTest : public DevinFixture,
                             public ::quillmere::testing::TableRow<CredentialsCase> {};

TABLE_TEST_P(DevinCredentialsTest, ReadsTheCandidate)
{
    const CredentialsCase& c = GetParam();
    writeFile(credentials(), c.text);
    std::optional<Candidate> expected = c.expected;
    if (expected && expected->baseURL == QLatin1String("default")) {
        expected->baseURL = QStringLiteral("https://default.example");
    }
    const QList<Candidate> found = DevinService::candidates(
        credentials(), database(), QStringLiteral("https://default.example"));
    EXPECT_EQ(found.isEmpty() ? std::nullopt : std::optional<Candidate>(found.front()), expected);
}

INSTANTIATE_TABLE(Cases, DevinCredentialsTest, kCredentialsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct SnapshotCase {
    const char* name;
    const char* body;
    Meters meters;
    const char* plan;
    const char* menuBar;
};

const SnapshotCase kSnapshotCases[] = {
    {"Good", kGood, {{"daily", 70.0}, {"weekly", 20.0}, {"extra", 2.5}}, "Pro", "weekly"},
    {"HiddenDailyBecomesWeekly",
     R"({"userStatus":{"planStatus":{"planInfo":{"hideDailyQuota":true},"dailyQuotaRemainingPercent":30}}})",
     {{"weekly", 70.0}},
     "Unknown",
     "weekly"},
    {"OutOfRangeRemaining",
     R"({"userStatus":{"planStatus":{"weeklyQuotaRemainingPercent":130,"dailyQuotaRemainingPercent":-20,)"
     R"("overageBalanceMicros":-5}}})",
     {{"daily", 100.0}, {"weekly", 0.0}, {"extra", 0.0}},
     "Unknown",
     "weekly"},
    {"DailyOnly",
     R"({"userStatus":{"planStatus":{"dailyQuotaRemainingPercent":"x","overageBalanceMicros":1}}})",
     {{"extra", 0.000001}},
     "Unknown",
     "extra"},
    {"PaddedTextIsNoNumber",
     R"({"userStatus":{"planStatus":{"dailyQuotaRemainingPercent":" 30","overageBalanceMicros":1}}})",
     {{"extra", 0.000001}},
     "Unknown",
     "extra"},
    {"NoNumbers", R"({"userStatus":{"planStatus":{"planInfo":{}}}})", {}, "", ""},
    {"NoPlanStatus", R"({"userStatus":{}})", {}, "", ""},
    {"Html", "<html></html>", {}, "", ""},
};

class DevinSnapshotTest : public ::quillmere::testing::TableTest<SnapshotCase> {};

TABLE_TEST_P(DevinSnapshotTest, ReadsTheReply)
{
    const SnapshotCase& c = GetParam();
    const std::optional<core::ProviderUsageSnapshot> snapshot =
        DevinService::snapshot(c.body, base::Instant::fromSecondsSince1970(1774008000));
    EXPECT_EQ(metersOf(snapshot), c.meters);
    if (snapshot) {
        EXPECT_EQ(snapshot->plan, QString::fromUtf8(c.plan));
        EXPECT_EQ(snapshot->menuBarMeterID, QString::fromUtf8(c.menuBar));
    }
}

INSTANTIATE_TABLE(Cases, DevinSnapshotTest, kSnapshotCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct ReplyCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    const char* message;
};

const char* const kUnavailable = "Devin quota data unavailable. Try again later.";

const ReplyCase kReplyCases[] = {
    {"Good", replies::json(kGood), Kind::Ok, ""},
    {"Empty", replies::json("{}"), Kind::Transient, kUnavailable},
    {"MissingFields", replies::json(R"({"userStatus":{"planStatus":{}}})"), Kind::Transient,
     kUnavailable},
    {"WrongTypes", replies::json(R"({"userStatus":{"planStatus":[1]}})"), Kind::Transient,
     kUnavailable},
    {"Unauthorized", replies::unauthorized(), Kind::NeedsSetup, kSignIn},
    {"Forbidden", replies::forbidden(), Kind::NeedsSetup, kSignIn},
    {"RateLimited", replies::rateLimited(), Kind::Transient, kUnavailable},
    {"ServerError", replies::serverError(), Kind::Transient, kUnavailable},
    {"Html", replies::html(), Kind::Transient, kUnavailable},
    {"ForeignRedirect", replies::foreignRedirect(), Kind::Transient, kUnavailable},
    {"NoConnection", replies::noConnection(), Kind::Transient, kUnavailable},
};

class DevinReplyTest : public DevinFixture, public ::quillmere::testing::TableRow<ReplyCase> {};

TABLE_TEST_P(DevinReplyTest, GivesTheState)
{
    const ReplyCase& c = GetParam();
    host.answerAll(c.reply);
    writeFile(credentials(), "windsurf_api_key = sk-file\n");
    quillmere::testing::expectState(fetch(), c.kind, c.message);
}

INSTANTIATE_TABLE(Cases, DevinReplyTest, kReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class DevinServiceTest : public DevinFixture {};

TEST_F(DevinServiceTest, NothingOnDiskNeedsSetupWithoutARequest)
{
    EXPECT_FALSE(service().isConfigured());
    EXPECT_EQ(fetch().state, core::ProviderConnectionState::needsSetup(QString::fromUtf8(kSignIn)));
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(DevinServiceTest, DatabaseKeyIsSentInTheBody)
{
    writeDatabase(database(), R"({"apiKey":"  sk-db  ","name":"x"})");
    host.answer(kStatusPath, replies::json(kGood));
    EXPECT_TRUE(service().isConfigured());
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(outcome.state.kind(), Kind::Ok);
    const std::vector<quillmere::testing::RecordedRequest> requests = host.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("connect-protocol-version"), "1");
    EXPECT_NE(requests[0].body.find(R"("apiKey":"sk-db")"), std::string::npos);
}

TEST_F(DevinServiceTest, SameKeyInBothPlacesIsAskedOnce)
{
    writeFile(credentials(), "windsurf_api_key = sk-same\n");
    writeDatabase(database(), R"({"apiKey":"sk-same"})");
    host.answerAll(replies::serverError());
    fetch();
    EXPECT_EQ(host.requests().size(), 1U);
}

TEST_F(DevinServiceTest, RefusedFirstAndUnreachableSecondNeedsSetup)
{
    writeFile(credentials(), "windsurf_api_key = sk-file\n");
    writeDatabase(database(), R"({"apiKey":"sk-db"})");
    host.answer(kStatusPath, replies::unauthorized());
    host.answer("/other", replies::json("{}"));
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(outcome.state.kind(), Kind::NeedsSetup);
    EXPECT_EQ(host.requests().size(), 2U);
}

TEST_F(DevinServiceTest, LockedDatabaseOnlyLosesItsCandidate)
{
    writeDatabase(database(), R"({"apiKey":"sk-db"})");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(database().toUtf8().constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(DevinService::candidates(credentials(), database(),
                                         QStringLiteral("https://default.example"))
                    .isEmpty());
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(
        DevinService::candidates(credentials(), database(),
                                 QStringLiteral("https://default.example")),
        QList<Candidate>({{QStringLiteral("sk-db"), QStringLiteral("https://default.example")}}));
}

// The desktop app's state database as the running app has it, its key only in the log.
constexpr const char* kLiveDevinState =
    "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB); INSERT INTO "
    "ItemTable VALUES ('windsurfAuthStatus', '{\"apiKey\":\"sk-live\"}')";

TEST_F(DevinServiceTest, DatabaseTheAppHasOpenIsReadWithoutChangingAFile)
{
    quillmere::testing::WriterDatabase app(database(), kLiveDevinState);
    const auto files = app.folderDigests();
    EXPECT_EQ(
        DevinService::candidates(credentials(), database(),
                                 QStringLiteral("https://default.example")),
        QList<Candidate>({{QStringLiteral("sk-live"), QStringLiteral("https://default.example")}}));
    EXPECT_EQ(app.folderDigests(), files);
}

TEST_F(DevinServiceTest, EmptyDatabaseFileGivesNoCandidateAndKeepsItsLog)
{
    quillmere::testing::WriterDatabase app(database(), kLiveDevinState);
    app.crashWithEmptyMainFile();
    const auto files = app.folderDigests();
    EXPECT_TRUE(DevinService::candidates(credentials(), database(),
                                         QStringLiteral("https://default.example"))
                    .isEmpty());
    EXPECT_EQ(app.folderDigests(), files);
}

TEST(ReadOnlyDatabaseTest, NeverCreatesAMissingFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("absent.db"));
    QString error;
    EXPECT_FALSE(platform::ReadOnlyDatabase::open(path, &error));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace quillmere::providers::devin
