/*
 * Runs one TypeSafeService fetch against a host with canned replies and checks the resulting
 * state, the meter count, the log lines or the request that went out. Accounts come from the
 * preferences and their cookies from the keyring, so a test stores both and sets the reply before
 * it fetches. Two tables put a single account through many replies; the remaining tests cover no
 * account, two accounts and an unusable session.
 */
#include "providers/typesafe/TypeSafeService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderFetchOutcome.h"
#include "platform/LogCapture.h"
#include "providers/ReplyTable.h"
#include "providers/typesafe/TypeSafeSessionAccount.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::typesafe {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using Kind = core::ProviderConnectionState::Kind;

// One bucket with requests above zero and no key id gives the six totals, average cost included,
// and no rows per key.
constexpr const char* kTypeSafeGood =
    R"({"buckets":[{"day":"2026-03-01","requests":2,"inputTokens":1000000,"outputTokens":5}]})";
constexpr const char* kTypeSafeExpired = "Your TypeSafe session expired. Sign in again.";
constexpr const char* kTypeSafeUnavailableText = "TypeSafe usage is temporarily unavailable.";

// This 403 must be told apart from the plain one of replies::forbidden(), which means an expired
// sign-in. The capitals make the match depend on ignoring case.
CannedReply typeSafeCrossOrigin()
{
    CannedReply reply = replies::json(R"({"detail":"CROSS-ORIGIN request refused"})", 403);
    return reply;
}

struct TypeSafeServiceCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    std::string message;
    std::size_t meters;
};

// A body that does not decode, such as a count of 0.5 or an HTML page, is Transient, so the user
// is not told to sign in again for it. The redirect is reported as HTTP 302 instead of being
// followed. An empty bucket list is a valid reply and gives NoPlan.
const TypeSafeServiceCase kTypeSafeServiceCases[] = {
    {"Good", replies::json(kTypeSafeGood), Kind::Ok, "", 6},
    {"NoBuckets", replies::json(R"({"buckets":[]})"), Kind::NoPlan,
     "TypeSafe returned no usage yet. Make a Jev request, then refresh.", 0},
    {"WrongTypes", replies::json(R"({"buckets":[{"day":1}]})"), Kind::Transient,
     kTypeSafeUnavailableText, 0},
    {"Fractions",
     replies::json(R"({"buckets":[{"day":"d","requests":0.5,"inputTokens":1,"outputTokens":1}]})"),
     Kind::Transient, kTypeSafeUnavailableText, 0},
    {"Unauthorized", replies::unauthorized(), Kind::InvalidKey, kTypeSafeExpired, 0},
    {"Forbidden", replies::forbidden(), Kind::InvalidKey, kTypeSafeExpired, 0},
    {"CrossOrigin", typeSafeCrossOrigin(), Kind::Transient,
     "TypeSafe refused Quillmere's usage request. Your sign-in is fine; signing in again will "
     "not help. Check for a Quillmere update.",
     0},
    {"RateLimited", replies::rateLimited(), Kind::Transient,
     "TypeSafe rate limit reached. Usage refreshes on the next cycle.", 0},
    {"ServerError", replies::serverError(), Kind::Transient,
     "TypeSafe usage request failed (HTTP 500).", 0},
    {"Html", replies::html(), Kind::Transient, kTypeSafeUnavailableText, 0},
    {"ForeignRedirect", replies::foreignRedirect(), Kind::Transient,
     "TypeSafe usage request failed (HTTP 302).", 0},
    {"NoConnection", replies::noConnection(), Kind::Transient, kTypeSafeUnavailableText, 0},
};

class TypeSafeFixture : public ::testing::Test {
protected:
    core::ProviderFetchOutcome fetch()
    {
        TypeSafeHosts hosts;
        hosts.console = host.base();
        TypeSafeService service(keyring.clock(), preferences, hosts);
        return QCoro::waitFor(service.fetch());
    }
    // Returns the id of the last account listed, which is the one just stored only if remote is
    // new: a known user keeps its old place. EXPECT_TRUE is needed because ASSERT_TRUE returns
    // without a value and would not compile here.
    QUuid addAccount(const char* remote, const char* cookie)
    {
        const bool added = QCoro::waitFor(TypeSafeSessionAccount::upsert(
            preferences, QString::fromUtf8(remote), QStringLiteral("L"), QString::fromUtf8(cookie),
            keyring.clock().now()));
        EXPECT_TRUE(added);
        keyring.clock().advance(1);
        return TypeSafeSessionAccount::all(preferences).constLast().id;
    }

    ScopedKeyring keyring;
    // Must stay above preferences, whose initialiser asks it for a path; members are built in the
    // order they are declared.
    QTemporaryDir folder;
    base::Preferences preferences{folder.filePath(QStringLiteral("preferences.json"))};
    ReplyHost host;
};

class TypeSafeServiceReplyTest : public TypeSafeFixture,
                                 public ::quillmere::testing::TableRow<TypeSafeServiceCase> {};

TABLE_TEST_P(TypeSafeServiceReplyTest, OneAccountsReplyGivesTheState)
{
    const TypeSafeServiceCase& c = GetParam();
    addAccount("u1", "sid=1");
    host.answerAll(c.reply);
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(outcome.snapshot ? std::size_t(outcome.snapshot->meters.size()) : 0u, c.meters);
}

INSTANTIATE_TABLE(Cases, TypeSafeServiceReplyTest, kTypeSafeServiceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct TypeSafeLogCase {
    const char* name;
    CannedReply reply;
    QStringList lines;
};

// The summary takes the body's code before its detail, and a code that is present but not text
// gives "-" even beside a readable detail. The cross-origin body has no code, so its detail is
// logged. A good reply logs nothing.
const TypeSafeLogCase kTypeSafeLogCases[] = {
    {"CodeText",
     replies::json(R"({"code":"session_gone","detail":"x"})", 500),
     {QStringLiteral("TypeSafe usage HTTP 500: session_gone")}},
    {"DetailNumber",
     replies::json(R"({"detail":5})", 503),
     {QStringLiteral("TypeSafe usage HTTP 503: -")}},
    {"CodeNumberBesideDetailText",
     replies::json(R"({"code":7,"detail":"text"})", 400),
     {QStringLiteral("TypeSafe usage HTTP 400: -")}},
    {"CrossOrigin",
     typeSafeCrossOrigin(),
     {QStringLiteral("TypeSafe usage HTTP 403: CROSS-ORIGIN request refused")}},
    {"Good", replies::json(kTypeSafeGood), {}},
};

class TypeSafeServiceLogTest : public TypeSafeFixture,
                               public ::quillmere::testing::TableRow<TypeSafeLogCase> {};

TABLE_TEST_P(TypeSafeServiceLogTest, AnErrorStatusIsLoggedWithTheBodysSummary)
{
    const TypeSafeLogCase& c = GetParam();
    addAccount("u1", "sid=1");
    host.answerAll(c.reply);
    // Has to exist before fetch() to catch its messages, and comes after addAccount() so that
    // storing the account cannot add lines.
    const platform::LogCapture log("quillmere.TypeSafe");
    fetch();
    EXPECT_EQ(log.messages(), c.lines);
}

INSTANTIATE_TABLE(Cases, TypeSafeServiceLogTest, kTypeSafeLogCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

using TypeSafeServiceTest = TypeSafeFixture;

TEST_F(TypeSafeServiceTest, NoAccountAsksToSignIn)
{
    quillmere::testing::expectState(
        fetch(), Kind::NeedsSetup,
        "Sign in to TypeSafe to read Jev usage. TypeSafe API keys cannot access account usage.");
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(TypeSafeServiceTest, SendsTheSessionLikeTheConsolePage)
{
    addAccount("u1", "sid=1; other=2");
    host.answerAll(replies::json(kTypeSafeGood));
    fetch();
    ASSERT_EQ(host.requests().size(), 1u);
    const quillmere::testing::RecordedRequest sent = host.requests()[0];
    EXPECT_EQ(sent.path, "/api/usage");
    EXPECT_EQ(sent.query, "granularity=day");
    // The stored cookie text goes out unchanged, with both pairs in one header.
    EXPECT_EQ(sent.header("cookie"), "sid=1; other=2");
    EXPECT_EQ(sent.header("origin"), host.base().toStdString());
    EXPECT_EQ(sent.header("sec-fetch-site"), "same-origin");
    EXPECT_EQ(sent.header("accept"), "application/json");
}

// The first account's keyring item holds only blanks, which counts as no session and sends
// nothing; the second is sent and gets a 401. Hence one request for two accounts, and one shared
// state.
TEST_F(TypeSafeServiceTest, MissingItemAndRefusalMeanExpired)
{
    const QUuid first = addAccount("u1", "sid=1");
    addAccount("u2", "sid=2");
    keyring.putRaw(TypeSafeSessionAccount::keyringAccount(first), "  ");
    host.answerAll(replies::unauthorized());
    quillmere::testing::expectState(fetch(), Kind::InvalidKey, kTypeSafeExpired);
    EXPECT_EQ(host.requests().size(), 1u);
}

// With one account expired and the other rate limited, the Transient state wins, since a later
// refresh may still succeed without a new sign-in.
TEST_F(TypeSafeServiceTest, OneExpiredOneLimitedIsTheLimit)
{
    const QUuid first = addAccount("u1", "sid=1");
    addAccount("u2", "sid=2");
    keyring.putRaw(TypeSafeSessionAccount::keyringAccount(first), "");
    host.answerAll(replies::rateLimited());
    quillmere::testing::expectState(fetch(), Kind::Transient,
                                    "TypeSafe rate limit reached. Usage refreshes on the next "
                                    "cycle.");
}

// A line break in a header value would begin another header, so this session counts as expired
// before anything is sent. The list and the item are written directly, not through upsert(), so
// fetch() meets exactly these bytes.
TEST_F(TypeSafeServiceTest, SessionWithAControlCharacterNeverLeaves)
{
    const TypeSafeSessionAccount account{QUuid::createUuid(), QStringLiteral("u1"),
                                         QStringLiteral("L"), keyring.clock().now()};
    ASSERT_TRUE(TypeSafeSessionAccount::save(preferences, {account}));
    keyring.putRaw(TypeSafeSessionAccount::keyringAccount(account.id), "sid=1\r\nX-Evil: 1");
    quillmere::testing::expectState(fetch(), Kind::InvalidKey, kTypeSafeExpired);
    EXPECT_TRUE(host.requests().empty());
}

} // namespace
} // namespace quillmere::providers::typesafe
