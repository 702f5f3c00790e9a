#include "providers/mistral/MistralService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <variant>

namespace quillmere::providers::mistral {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;
using quillmere::testing::meterRows;

constexpr const char* kMistralConsolePath = "/api-ui/trpc/billing.vibeUsage";
constexpr const char* kMistralAdminPath = "/api/local-trpc/billing.vibeUsage";
constexpr const char* kMistralGood =
    R"([{"result":{"data":{"json":{"usage_percentage":42.5,"reset_at":"2026-04-01T00:00:00Z"}}}}])";
constexpr const char* kMistralExpired = "Your Mistral session expired. Sign in again.";

struct MistralReplyCase {
    const char* name;
    CannedReply console;
    CannedReply admin;
    Kind kind;
    std::string message;
    Meters meters;
    std::size_t requests;
};

const MistralReplyCase kMistralReplyCases[] = {
    {"Good",
     replies::json(kMistralGood),
     replies::serverError(),
     Kind::Ok,
     "",
     {{"vibe.monthly", "42.5"}},
     1},
    {"ConsoleFailsAdminReads",
     replies::serverError(),
     replies::json(kMistralGood),
     Kind::Ok,
     "",
     {{"vibe.monthly", "42.5"}},
     2},
    {"ConsoleRefusesAdminFails",
     replies::unauthorized(),
     replies::serverError(),
     Kind::InvalidKey,
     kMistralExpired,
     {},
     2},
    {"BothFail",
     replies::serverError(),
     replies::badGateway(),
     Kind::Transient,
     "Mistral usage request failed (HTTP 502).",
     {},
     2},
    {"HtmlBoth", replies::html(), replies::html(), Kind::InvalidKey, kMistralExpired, {}, 2},
    {"ForeignRedirects",
     replies::foreignRedirect(),
     replies::foreignRedirect(),
     Kind::InvalidKey,
     kMistralExpired,
     {},
     2},
    {"TrpcNoPlanOnTheConsole",
     replies::json(R"([{"error":{"json":{"data":{"httpStatus":403}}}}])"),
     replies::json(kMistralGood),
     Kind::NoPlan,
     "Signed in, but Mistral has no Vibe usage for this account. Vibe usage comes with Le Chat "
     "Pro, Team or a Vibe plan.",
     {},
     1},
    {"RateLimited",
     replies::rateLimited(),
     replies::json(kMistralGood),
     Kind::Transient,
     "Mistral rate limit reached. Usage refreshes on the next cycle.",
     {},
     1},
    {"WrongTypes",
     replies::json(R"({"usage_percentage":"lots"})"),
     replies::json(R"({"usagePercentage":[1]})"),
     Kind::Transient,
     "Mistral returned an unexpected Vibe usage response.",
     {},
     2},
    {"NoConnection",
     replies::noConnection(),
     replies::noConnection(),
     Kind::Transient,
     "Couldn't reach Mistral. Check your connection.",
     {},
     0},
};

class MistralFixture : public ::testing::Test {
protected:
    MistralFixture() { keyring.clock().setNow(base::Instant::fromSecondsSince1970(1774008000)); }

    core::ProviderFetchOutcome fetch()
    {
        MistralHosts hosts;
        hosts.console = host.base();
        hosts.admin = host.base();
        MistralService service(keyring.clock(), hosts);
        return QCoro::waitFor(service.fetch());
    }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    ScopedVariable cookie{"MISTRAL_CONSOLE_COOKIE",
                          QByteArray("Cookie: theme=dark; ory_session_x=s1; csrftoken=t1")};
    ReplyHost host;
};

class MistralReplyTest : public MistralFixture,
                         public ::quillmere::testing::TableRow<MistralReplyCase> {};

TABLE_TEST_P(MistralReplyTest, ConsoleThenAdminGiveTheState)
{
    const MistralReplyCase& c = GetParam();
    if (c.console.refuseConnection) {
        host.answerAll(c.console);
    } else {
        host.answer(kMistralConsolePath, c.console);
        host.answer(kMistralAdminPath, c.admin);
    }
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(meterRows(outcome), c.meters);
    EXPECT_EQ(host.requests().size(), c.requests);
}

INSTANTIATE_TABLE(Cases, MistralReplyTest, kMistralReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class MistralServiceTest : public MistralFixture {};

TEST_F(MistralServiceTest, SendsOnlyTheSessionCookiesAndTheCsrfToken)
{
    host.answer(kMistralConsolePath, replies::json(kMistralGood));
    fetch();
    ASSERT_EQ(host.requests().size(), 1U);
    const quillmere::testing::RecordedRequest sent = host.requests().front();
    EXPECT_EQ(sent.header("cookie"), "csrftoken=t1; ory_session_x=s1");
    EXPECT_EQ(sent.header("x-csrftoken"), "t1");
    EXPECT_EQ(sent.header("accept"), "*/*");
    EXPECT_EQ(sent.header("referer"), host.base().toStdString() + "/");
    EXPECT_EQ(sent.query, "batch=1&input=%7B%220%22%3A%7B%22json%22%3Anull%2C%22meta%22%3A%7B%22"
                          "values%22%3A%5B%22undefined%22%5D%2C%22v%22%3A1%7D%7D%7D");
}

TEST_F(MistralServiceTest, AdminFallbackNamesItsSource)
{
    host.answer(kMistralConsolePath, replies::serverError());
    host.answer(kMistralAdminPath, replies::json(kMistralGood));
    fetch();
    ASSERT_EQ(host.requests().size(), 2U);
    EXPECT_EQ(host.requests().back().header("x-trpc-source"), "nextjs-react");
}

TEST_F(MistralServiceTest, NoSessionNeedsSignIn)
{
    ScopedVariable none("MISTRAL_CONSOLE_COOKIE", std::nullopt);
    EXPECT_FALSE(MistralService(keyring.clock()).isConfigured());
    quillmere::testing::expectState(
        fetch(), Kind::NeedsSetup,
        "Sign in to Mistral to read your Vibe usage. Mistral API keys cannot read plan usage.");
}

TEST_F(MistralServiceTest, TextWithoutASessionCookieIsIncomplete)
{
    ScopedVariable partial("MISTRAL_CONSOLE_COOKIE", QByteArray("csrftoken=t1"));
    EXPECT_TRUE(MistralService(keyring.clock()).isConfigured());
    quillmere::testing::expectState(
        fetch(), Kind::InvalidKey,
        "The saved Mistral session is incomplete. Sign in again in Settings.");
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(MistralServiceTest, PastedCookieWithAControlCharacterNeverLeaves)
{
    // The keyring refuses such text, so it can only come from the environment.
    ScopedVariable pasted("MISTRAL_CONSOLE_COOKIE", QByteArray("ory_kratos_session=a\x01z"));
    quillmere::testing::expectState(
        fetch(), Kind::InvalidKey,
        "Your Mistral session from MISTRAL_CONSOLE_COOKIE holds a line break or another "
        "character that can't be sent. Enter it alone, with nothing around it.");
    EXPECT_TRUE(host.requests().empty());
}

struct MistralUnsendableCase {
    const char* name;
    QByteArray session;
};

const MistralUnsendableCase kMistralUnsendableCases[] = {
    {"ControlCharacter", QByteArray("ory_kratos_session=a\x01z")},
    {"LetterBeyondAscii", QByteArray("ory_kratos_session=a\xc3\xa9z")},
};

class MistralUnsendableTest : public MistralFixture,
                              public ::quillmere::testing::TableRow<MistralUnsendableCase> {};

// The check the sign-in makes of a captured session has no refusal of its own before it.
TABLE_TEST_P(MistralUnsendableTest, AHeaderThatCannotBeSentCountsAsRefused)
{
    MistralHosts hosts;
    hosts.console = host.base();
    hosts.admin = host.base();
    host.answerAll(replies::json(kMistralGood));
    const MistralService::UsageOutcome outcome =
        QCoro::waitFor(MistralService::usageOutcome(QString::fromUtf8(GetParam().session), hosts));
    EXPECT_TRUE(std::holds_alternative<MistralService::Rejected>(outcome));
    EXPECT_TRUE(host.requests().empty());
}

INSTANTIATE_TABLE(Cases, MistralUnsendableTest, kMistralUnsendableCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A stored sign-in that cannot go into a header is spent: it says so and asks for a new one,
// never that the connection failed, and nothing is sent. (The keyring gives back no item that
// holds a control character.)
TEST_F(MistralServiceTest, AStoredSessionThatCannotBeSentAsksForANewSignIn)
{
    ScopedVariable none("MISTRAL_CONSOLE_COOKIE", std::nullopt);
    keyring.putRaw(QStringLiteral("mistral-session"), QByteArray("ory_kratos_session=a\xc3\xa9z"));
    quillmere::testing::expectState(
        fetch(), Kind::InvalidKey,
        "The saved Mistral session is incomplete. Sign in again in Settings.");
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(MistralServiceTest, PaygAtTheLimitSaysSo)
{
    host.answer(kMistralConsolePath,
                replies::json(R"({"usage_percentage":100,"payg_enabled":true})"));
    const core::ProviderFetchOutcome outcome = fetch();
    ASSERT_TRUE(outcome.snapshot);
    const core::ProviderMeter& meter = outcome.snapshot->meters.front();
    EXPECT_EQ(meter.text, QStringLiteral("Allowance used · pay-as-you-go on"));
    EXPECT_EQ(meter.continuesPastLimit, true);
    EXPECT_EQ(meter.windowSeconds, std::nullopt);
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("Vibe"));
}

struct MistralPlanCase {
    const char* name;
    const char* cache;
    std::optional<QString> expected;
};

const MistralPlanCase kMistralPlanCases[] = {
    {"NewestIdentityWins",
     R"({"a":{"stored_at_timestamp":1,"payload":{"plan_type":"api","plan_name":"free"}},)"
     R"("b":{"stored_at_timestamp":"2","payload":{"plan_type":"CHAT","plan_name":" individual "}}})",
     QStringLiteral("Pro")},
    {"ApiScale", R"({"a":{"payload":{"plan_type":"api","plan_name":"scale"}}})",
     QStringLiteral("API Scale")},
    {"ChatFree", R"({"a":{"payload":{"plan_type":"chat","plan_name":"FREE"}}})",
     QStringLiteral("Free")},
    {"ChatUnknown", R"({"a":{"payload":{"plan_type":"chat","plan_name":"gold"}}})", std::nullopt},
    {"NoObjects", R"({"a":1})", std::nullopt},
    {"Truncated", R"({"a":{"payload":{"plan_type":"chat")", std::nullopt},
};

class MistralPlanTest : public MistralFixture,
                        public ::quillmere::testing::TableRow<MistralPlanCase> {};

TABLE_TEST_P(MistralPlanTest, NamesThePlan)
{
    home.write(QStringLiteral(".vibe/whoami_cache.json"), GetParam().cache);
    EXPECT_EQ(MistralService::vibePlanName(), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, MistralPlanTest, kMistralPlanCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MistralServiceTest, OversizedIdentityCacheIsNotRead)
{
    QByteArray cache = R"({"a":{"payload":{"plan_type":"chat","plan_name":"FREE"}},"pad":")";
    cache += QByteArray(65'536, 'x') + "\"}";
    home.write(QStringLiteral(".vibe/whoami_cache.json"), cache);
    EXPECT_EQ(MistralService::vibePlanName(), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::mistral
