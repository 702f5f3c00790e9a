#include "providers/cursor/GrokBotService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/cursor/CursorTestTokens.h"
#include "providers/cursor/GrokBotPayloads.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/MemorySecretStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace quillmere::providers::cursor {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::meterRows;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;
using VerdictKind = GrokBotPayloads::Verdict::Kind;

constexpr const char* kGrokBotPath = "/api/dashboard/get-sand-usage-status";
const base::Instant kGrokBotNow = base::Instant::fromSecondsSince1970(1774008000);

// ---- Judging replies ------------------------------------------------------------------------

struct GrokBotVerdictCase {
    const char* name;
    const char* reply;
    VerdictKind kind;
    double percent;
    std::optional<double> resetSeconds;
};

const GrokBotVerdictCase kGrokBotVerdictCases[] = {
    {"TopLevelPercent", R"({"usagePercent":40})", VerdictKind::usage, 40, std::nullopt},
    {"DataWithMilliseconds", R"({"data":{"percentUsed":12.5,"nextResetTimestamp":1774500000000}})",
     VerdictKind::usage, 12.5, 1774500000},
    {"DataWithSeconds", R"({"data":{"percentUsed":12.5,"nextResetTimestamp":1774500000}})",
     VerdictKind::usage, 12.5, 1774500000},
    {"StatusObjectWithIsoReset",
     R"({"status":{"usedPercent":"7","resetsAt":"2026-03-27T04:40:00Z"}})", VerdictKind::usage, 7,
     1774586400},
    {"SecondsObjectReset",
     R"({"usageStatus":{"usagePercent":1,"nextResetTimestampUtc":{"seconds":"1774500000"}}})",
     VerdictKind::usage, 1, 1774500000},
    {"ObjectWithoutPercentIsNotTheStatus", R"({"data":{"x":1},"usedPercent":3})",
     VerdictKind::usage, 3, std::nullopt},
    {"NegativePercentIsZero", R"({"usedPercent":-4,"nextResetTimestamp":"0"})", VerdictKind::usage,
     0, std::nullopt},
    {"NoAllowanceMemberAndOverHundred", R"({"usedPercent":130})", VerdictKind::usage, 130,
     std::nullopt},
    {"AccessFalse", R"({"hasGrokBotAccess":false,"usedPercent":5})", VerdictKind::noAllowance, 0,
     std::nullopt},
    {"EnabledNoText", R"({"enabled":"No","usedPercent":5})", VerdictKind::noAllowance, 0,
     std::nullopt},
    {"ZeroWeeklyAllowance", R"({"weeklyIncludedUsage":0,"usedPercent":5})",
     VerdictKind::noAllowance, 0, std::nullopt},
    {"UnreadableFlagAssumesAccess", R"({"hasAccess":"maybe","usedPercent":5})", VerdictKind::usage,
     5, std::nullopt},
    {"NoPercent", R"({"hasAccess":true,"limit":10})", VerdictKind::unrecognised, 0, std::nullopt},
    {"PercentAsWords", R"({"usedPercent":"lots"})", VerdictKind::unrecognised, 0, std::nullopt},
    // Spaces and tabs around a number are trimmed; a line end is not, and spoils it.
    {"PercentBetweenBlanks", R"({"usedPercent":" 7\t"})", VerdictKind::usage, 7, std::nullopt},
    {"PercentBetweenWideBlanks", R"({"usedPercent":"\u00a07\u2003"})", VerdictKind::usage, 7,
     std::nullopt},
    {"ResetBetweenNoBreakSpaces",
     R"({"usedPercent":1,"nextResetTimestamp":"\u00a01774500000\u00a0"})", VerdictKind::usage, 1,
     1774500000},
    {"PercentWithALineEnd", R"({"usedPercent":"7\n"})", VerdictKind::unrecognised, 0, std::nullopt},
    {"ResetWithALineEnd", R"({"usedPercent":1,"nextResetTimestamp":"1774500000\n"})",
     VerdictKind::usage, 1, std::nullopt},
};

class GrokBotVerdictTest : public ::quillmere::testing::TableTest<GrokBotVerdictCase> {};

TABLE_TEST_P(GrokBotVerdictTest, JudgesTheReply)
{
    const GrokBotVerdictCase& c = GetParam();
    const GrokBotPayloads::Verdict verdict =
        GrokBotPayloads::judge(QJsonDocument::fromJson(c.reply).object());
    EXPECT_EQ(verdict.kind, c.kind);
    if (c.kind == VerdictKind::usage) {
        EXPECT_EQ(verdict.status.usedPercent, c.percent);
        const std::optional<base::Instant> reset =
            c.resetSeconds ? std::optional(base::Instant::fromSecondsSince1970(*c.resetSeconds))
                           : std::nullopt;
        EXPECT_EQ(verdict.status.resetsAt, reset);
    }
}

INSTANTIATE_TABLE(Cases, GrokBotVerdictTest, kGrokBotVerdictCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- The service ----------------------------------------------------------------------------

struct GrokBotReplyCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    std::string message;
    Meters meters;
};

const GrokBotReplyCase kGrokBotReplyCases[] = {
    {"Good",
     replies::json(R"({"usedPercent":42.5,"nextResetTimestamp":1774500000})"),
     Kind::Ok,
     "",
     {{"weekly", "42.5"}}},
    {"NoAllowance",
     replies::json(R"({"hasGrokBotAccess":false})"),
     Kind::NoPlan,
     "No Grok Bot usage on this Cursor account.",
     {}},
    {"ChangedShape",
     replies::json(R"({"hasAccess":true})"),
     Kind::Transient,
     "Cursor's Grok Bot response changed shape.",
     {}},
    {"Html", replies::html(), Kind::Transient, "Cursor's Grok Bot response wasn't JSON.", {}},
    {"JsonArray",
     replies::json("[1]"),
     Kind::Transient,
     "Cursor's Grok Bot response wasn't JSON.",
     {}},
    {"Moved",
     replies::json("{}", 404),
     Kind::Transient,
     "Cursor's Grok Bot usage endpoint moved.",
     {}},
    {"RateLimited",
     replies::rateLimited(),
     Kind::Transient,
     "Cursor is rate limiting. Retrying later.",
     {}},
    {"ServerError", replies::serverError(), Kind::Transient, "Cursor returned HTTP 500.", {}},
    {"ForeignRedirect",
     replies::foreignRedirect(),
     Kind::Transient,
     "Cursor returned HTTP 302.",
     {}},
    {"Refused",
     replies::unauthorized(),
     Kind::InvalidKey,
     "Cursor rejected the session. Paste a fresh one.",
     {}},
};

class GrokBotFixture : public ::testing::Test {
protected:
    GrokBotFixture()
        : secrets(keyring.clock())
        , sessions(std::make_shared<cursor::CursorSessionSource>(
              home.path(), home.file(QStringLiteral(".config")), &secrets))
    {
        keyring.clock().setNow(kGrokBotNow);
    }

    core::ProviderFetchOutcome fetch()
    {
        GrokBotService service(keyring.clock(), GrokBotHosts{host.base(), host.base()}, sessions);
        return QCoro::waitFor(service.fetch());
    }
    bool isConfigured()
    {
        return GrokBotService(keyring.clock(), GrokBotHosts{host.base(), host.base()}, sessions)
            .isConfigured();
    }
    void pasteSession(const QByteArray& text)
    {
        keyring.putRaw(QStringLiteral("grokbot-cursor-session"), text);
    }
    // Cursor's own sign-in, through its command line's auth file; returns the cookie it gives.
    std::string signInToCursor()
    {
        const QString token = quillmere::testing::cursorTokenFor(QStringLiteral("auth0|user_7"));
        home.write(QStringLiteral(".cursor/auth.json"),
                   R"({"accessToken":")" + token.toUtf8() + R"("})");
        // The test server percent-decodes header values: "%3A%3A" arrives as "::".
        return "WorkosCursorSessionToken=user_7::" + token.toStdString();
    }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    system::MemorySecretStore secrets;
    ScopedVariable first{"GROK_BOT_CURSOR_SESSION", std::nullopt};
    ScopedVariable second{"CURSOR_SESSION_COOKIE", std::nullopt};
    ReplyHost host;
    std::shared_ptr<cursor::CursorSessionSource> sessions;
};

class GrokBotReplyTest : public GrokBotFixture,
                         public ::quillmere::testing::TableRow<GrokBotReplyCase> {};

TABLE_TEST_P(GrokBotReplyTest, PastedSessionGivesTheStateAndMeters)
{
    const GrokBotReplyCase& c = GetParam();
    pasteSession("WorkosCursorSessionToken=user_1%3A%3Atok");
    host.answerAll(c.reply);
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(meterRows(outcome), c.meters);
    EXPECT_FALSE(outcome.reused);
}

INSTANTIATE_TABLE(Cases, GrokBotReplyTest, kGrokBotReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class GrokBotServiceTest : public GrokBotFixture {};

TEST_F(GrokBotServiceTest, NothingToSendAsksForASession)
{
    EXPECT_FALSE(isConfigured());
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup,
                                    "Sign into Cursor, or add a session in Settings.");
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(GrokBotServiceTest, EncryptedCursorSignInSaysSo)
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
    EXPECT_TRUE(isConfigured());
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup,
                                    "Cursor's sign-in is encrypted. Sign in to Cursor here.");
}

TEST_F(GrokBotServiceTest, SnapshotHasTheWeeklyMeter)
{
    ScopedVariable variable("CURSOR_SESSION_COOKIE", QByteArray("user_1%3A%3Atok"));
    EXPECT_TRUE(isConfigured());
    host.answer(
        kGrokBotPath,
        replies::json(R"({"data":{"percentUsed":12.5,"nextResetTimestamp":1774500000000}})"));
    const core::ProviderFetchOutcome outcome = fetch();
    ASSERT_TRUE(outcome.snapshot);
    const core::ProviderMeter& weekly = outcome.snapshot->meters.front();
    EXPECT_EQ(weekly.label, QStringLiteral("Weekly usage"));
    EXPECT_EQ(weekly.limit, 100.0);
    EXPECT_EQ(weekly.windowSeconds, 604800.0);
    EXPECT_EQ(weekly.resetAt, base::Instant::fromSecondsSince1970(1774500000));
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("weekly"));
    EXPECT_EQ(outcome.snapshot->refreshedAt, kGrokBotNow);
    EXPECT_EQ(outcome.snapshot->plan, std::nullopt);
    ASSERT_EQ(host.requests().size(), 1U);
    const quillmere::testing::RecordedRequest sent = host.requests().front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "{}");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"content-type", "application/json"},
        {"cookie", "WorkosCursorSessionToken=user_1::tok"},
        {"origin", host.base().toStdString()},
        {"referer", host.base().toStdString() + "/dashboard"},
        {"user-agent", "Quillmere"}};
    EXPECT_EQ(sent.chosenHeaders(), expected);
}

TEST_F(GrokBotServiceTest, RefusedPasteFallsBackToCursorsOwnSession)
{
    pasteSession("user_1%3A%3Atok");
    const std::string own = signInToCursor();
    host.answer(kGrokBotPath, replies::unauthorized(), "WorkosCursorSessionToken=user_1::tok");
    host.answer(kGrokBotPath, replies::json(R"({"usedPercent":9})"), own);
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, Kind::Ok, "");
    EXPECT_EQ(meterRows(outcome), (Meters{{"weekly", "9"}}));
    EXPECT_EQ(host.requests().size(), 2U);
}

TEST_F(GrokBotServiceTest, RefusedPasteAndUnreachableCursorAskToSignInAgain)
{
    pasteSession("user_1%3A%3Atok");
    const std::string own = signInToCursor();
    host.answer(kGrokBotPath, replies::forbidden(), "WorkosCursorSessionToken=user_1::tok");
    host.answer(kGrokBotPath, replies::serverError(), own);
    quillmere::testing::expectState(fetch(), Kind::InvalidKey,
                                    "Cursor rejected the session. Sign into Cursor again.");
}

TEST_F(GrokBotServiceTest, NoAllowanceStopsBeforeTheSecondCandidate)
{
    pasteSession("user_1%3A%3Atok");
    signInToCursor();
    host.answerAll(replies::json(R"({"includedUsage":0,"usedPercent":0})"));
    quillmere::testing::expectState(fetch(), Kind::NoPlan,
                                    "No Grok Bot usage on this Cursor account.");
    EXPECT_EQ(host.requests().size(), 1U);
}

TEST_F(GrokBotServiceTest, UnusableSavedPasteKeepsTheEnvironmentOut)
{
    pasteSession("not a cookie at all");
    ScopedVariable variable("GROK_BOT_CURSOR_SESSION", QByteArray("user_1%3A%3Atok"));
    quillmere::testing::expectState(fetch(), Kind::NeedsSetup,
                                    "Sign into Cursor, or add a session in Settings.");
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(GrokBotServiceTest, UnreachableHostNamesTheFailure)
{
    pasteSession("user_1%3A%3Atok");
    host.answerAll(replies::noConnection());
    const core::ProviderFetchOutcome outcome = fetch();
    ASSERT_EQ(outcome.state.kind(), Kind::Transient);
    EXPECT_TRUE(outcome.state.message()->startsWith(QStringLiteral("Couldn't reach Cursor: ")));
    EXPECT_GT(outcome.state.message()->size(), 24);
}

} // namespace
} // namespace quillmere::providers::cursor
