#include "providers/cursor/CursorService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/cursor/CursorTestTokens.h"
#include "support/TempHome.h"
#include "system/MemorySecretStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace quillmere::providers::cursor {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::meterRows;
using quillmere::testing::ReplyHost;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;

constexpr const char* kCursorUsagePath = "/api/dashboard/get-current-period-usage";
const base::Instant kCursorNow = base::Instant::fromSecondsSince1970(1773000000);

struct CursorMeterCase {
    const char* name;
    CursorPlanUsage plan;
    Meters meters;
};

CursorPlanUsage cursorServicePlan(qint64 spend, qint64 limit, std::optional<bool> percentOnly,
                                  double total, double autoShare, double api)
{
    CursorPlanUsage plan;
    plan.totalSpend = spend;
    plan.limit = limit;
    plan.isPercentOnly = percentOnly;
    plan.totalPercentUsed = total;
    plan.autoPercentUsed = autoShare;
    plan.apiPercentUsed = api;
    return plan;
}

const CursorMeterCase kCursorMeterCases[] = {
    {"DollarLimit", cursorServicePlan(500, 2000, false, 0, 0, 0), {{"plan", "25"}}},
    {"PercentOnly",
     cursorServicePlan(0, 0, true, 40, 30, 55),
     {{"plan", "40"}, {"auto", "30"}, {"api", "55"}}},
    {"NoLimitKnown", cursorServicePlan(1234, 0, false, 0, 0, 0), {{"plan", "12.34"}}},
    {"NoPlanUsage", CursorPlanUsage{}, {{"plan", "0"}}},
};

class CursorMeterTest : public ::testing::TestWithParam<CursorMeterCase> {};

TEST_P(CursorMeterTest, MetersFollowTheKindOfPlan)
{
    const CursorMeterCase& c = GetParam();
    CursorUsageSummary summary;
    summary.planUsage = c.plan;
    core::ProviderFetchOutcome outcome;
    outcome.snapshot = CursorService::snapshot(summary, kCursorNow);
    EXPECT_EQ(meterRows(outcome), c.meters);
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("plan"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CursorMeterTest, ::testing::ValuesIn(kCursorMeterCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CursorServiceSnapshotTest, DollarMeterCarriesLimitResetAndPlan)
{
    CursorUsageSummary summary;
    summary.planUsage.totalSpend = 500;
    summary.planUsage.limit = 2000;
    summary.billingCycleStart = kCursorNow - 86400;
    summary.billingCycleEnd = kCursorNow + 29 * 86400.0;
    summary.planType = QStringLiteral("pro");
    const core::ProviderUsageSnapshot snapshot = CursorService::snapshot(summary, kCursorNow);
    ASSERT_EQ(snapshot.meters.size(), 1);
    EXPECT_EQ(snapshot.meters.front().limit, 20.0);
    EXPECT_EQ(snapshot.meters.front().resetAt, summary.billingCycleEnd);
    EXPECT_EQ(snapshot.meters.front().windowSeconds, 30 * 86400.0);
    EXPECT_EQ(snapshot.plan, QStringLiteral("Pro"));
    EXPECT_EQ(snapshot.refreshedAt, kCursorNow);
}

class CursorServiceTest : public ::testing::Test {
protected:
    CursorServiceTest()
        : secrets(clock)
        , sessions(std::make_shared<CursorSessionSource>(
              home.path(), home.file(QStringLiteral(".config")), &secrets))
        , service(clock, CursorHosts{host.base(), QStringLiteral("https://cursor.com")}, sessions)
    {
    }

    core::ProviderFetchOutcome fetch() { return QCoro::waitFor(service.fetch()); }

    void writeAuthFile(const QString& token)
    {
        home.write(QStringLiteral(".cursor/auth.json"),
                   R"({"accessToken":")" + token.toUtf8() + R"("})");
    }

    const quillmere::testing::TempHome home;
    base::ManualClock clock{kCursorNow};
    system::MemorySecretStore secrets;
    ReplyHost host;
    std::shared_ptr<CursorSessionSource> sessions;
    CursorService service;
};

TEST_F(CursorServiceTest, NoTokenAsksToSignIn)
{
    EXPECT_FALSE(service.isConfigured());
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, Kind::NeedsSetup,
                                    "No Cursor auth token found. Open Cursor and sign in.");
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(CursorServiceTest, TokenOfTheCommandLineReadsTheUsage)
{
    const QString token = quillmere::testing::cursorTokenFor(QStringLiteral("auth0|user_7"));
    writeAuthFile(token);
    host.answer(kCursorUsagePath,
                replies::json(R"({"planUsage":{"totalSpend":500,"limit":2000}})"));
    EXPECT_TRUE(service.isConfigured());
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, Kind::Ok, "");
    EXPECT_EQ(meterRows(outcome), (Meters{{"plan", "25"}}));
    ASSERT_FALSE(host.requests().empty());
    // The test server percent-decodes header values: "%3A%3A" arrives as "::".
    EXPECT_EQ(host.requests().front().header("cookie"),
              "WorkosCursorSessionToken=user_7::" + token.toStdString());
}

TEST_F(CursorServiceTest, RefusedCookieAsksToRefresh)
{
    writeAuthFile(quillmere::testing::cursorTokenFor(QStringLiteral("user_7")));
    host.answer(kCursorUsagePath, replies::unauthorized());
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup,
                                    "Cursor session expired. Open Cursor to refresh.");
}

TEST_F(CursorServiceTest, EncryptedSignInAsksForOwnSignIn)
{
    const QString path = sessions->stateDatabasePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database,
                           "CREATE TABLE ItemTable (key TEXT, value BLOB);"
                           "INSERT INTO ItemTable VALUES "
                           "('cursorAuth/accessToken', 'cursor-safe-storage:djEwAAAA');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
    EXPECT_TRUE(service.isConfigured());
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup,
                                    "Cursor's sign-in is encrypted. Sign in to Cursor here.");
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(CursorServiceTest, UnreadableDatabaseKeepsTheReading)
{
    home.write(QStringLiteral(".config/Cursor/User/globalStorage/state.vscdb"),
               QByteArray(4096, 'x'));
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(
        outcome, Kind::Transient,
        "Cursor's database is busy or could not be read. Try again later.");
    EXPECT_EQ(outcome.snapshot, std::nullopt);
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(CursorServiceTest, HostileReplyIsTransient)
{
    writeAuthFile(quillmere::testing::cursorTokenFor(QStringLiteral("user_7")));
    host.answer(kCursorUsagePath, replies::html());
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, Kind::Transient, "Invalid response from Cursor API");
    EXPECT_EQ(outcome.snapshot, std::nullopt);
}

} // namespace
} // namespace quillmere::providers::cursor
