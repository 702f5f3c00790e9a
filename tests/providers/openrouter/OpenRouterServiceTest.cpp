/*
 * Runs the OpenRouter service against a local host with scripted replies and checks the resulting
 * state, meters and plan. For each key the service asks two endpoints, credits and key details,
 * and either answer alone can yield meters. A failure is reported only when no meter comes out of
 * any reply, and it counts as an invalid key only if every request was refused. The table covers a
 * single key taken from the environment; the later tests cover where keys come from and how
 * several keys are combined.
 */
#include "providers/openrouter/OpenRouterService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::providers::openrouter {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::meterRows;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;

constexpr const char* kOpenRouterCredits = "/api/v1/credits";
constexpr const char* kOpenRouterKey = "/api/v1/key";
// Shown when replies arrive but hold nothing a meter can be made from, as opposed to an HTTP error
// or a failed connection.
constexpr const char* kOpenRouterUnavailable =
    "OpenRouter usage data unavailable. Try again later.";
constexpr const char* kOpenRouterUnreachable = "Couldn't reach OpenRouter. Check your connection.";

struct OpenRouterReplyCase {
    const char* name;
    CannedReply credits;
    CannedReply key;
    Kind kind;
    // Empty for the rows that succeed.
    std::string message;
    // Pairs of meter id and used value, in the order the outcome lists them.
    Meters meters;
    std::optional<QString> plan;
    // The balance is preferred; without one, as in the row where credits fail, today's usage takes
    // its place.
    std::optional<QString> menuBarMeter;
};

// Balance is credits minus usage, never below zero: 10 - 2.5 gives 7.5, while 0 - 3 gives 0. The
// credits meter needs a positive total, so it is absent from the second and third rows. Numbers
// may arrive as text, and negative ones count as zero. A total without usage gives no balance and
// a limit of 0 gives no key meter, so the free tier row ends with nothing to show. Among failures,
// one that is not a refusal wins: 401 beside 500 reports the 500 and stays Transient.
const OpenRouterReplyCase kOpenRouterReplyCases[] = {
    {"CreditsBought",
     replies::json(R"({"data":{"total_credits":10,"total_usage":2.5}})"),
     replies::json(R"({"data":{}})"),
     Kind::Ok,
     "",
     {{"credits", "2.5"}, {"balance", "7.5"}},
     std::nullopt,
     QStringLiteral("balance")},
    {"NoCreditsBoughtOnlyBalance",
     replies::json(R"({"data":{"total_credits":0,"total_usage":3}})"),
     replies::json(R"({"data":{}})"),
     Kind::Ok,
     "",
     {{"balance", "0"}},
     std::nullopt,
     QStringLiteral("balance")},
    {"NumbersAsTextAndNegatives",
     replies::json(R"({"data":{"total_credits":"-4","total_usage":"-1"}})"),
     replies::json(R"({"data":{"usage_weekly":-2,"usage_monthly":"1.5"}})"),
     Kind::Ok,
     "",
     {{"balance", "0"}, {"week", "0"}, {"month", "1.5"}},
     std::nullopt,
     QStringLiteral("balance")},
    {"CreditsFailKeyAnswers",
     replies::serverError(),
     replies::json(R"({"data":{"usage_daily":0.4,"limit":20,"usage":5,"is_free_tier":false}})"),
     Kind::Ok,
     "",
     {{"today", "0.4"}, {"keyLimit", "5"}},
     QStringLiteral("Pay as you go"),
     QStringLiteral("today")},
    {"FreeTierWithoutUsage",
     replies::json(R"({"data":{"total_credits":1}})"),
     replies::json(R"({"data":{"is_free_tier":true,"limit":0,"usage":3}})"),
     Kind::Transient,
     kOpenRouterUnavailable,
     {},
     std::nullopt,
     std::nullopt},
    {"NoDataObject",
     replies::json(R"({"total_usage":1})"),
     replies::json(R"({"data":[1]})"),
     Kind::Transient,
     kOpenRouterUnavailable,
     {},
     std::nullopt,
     std::nullopt},
    {"Html",
     replies::html(),
     replies::html(),
     Kind::Transient,
     kOpenRouterUnavailable,
     {},
     std::nullopt,
     std::nullopt},
    {"ServerError",
     replies::serverError(),
     replies::badGateway(),
     Kind::Transient,
     "OpenRouter request failed (HTTP 500).",
     {},
     std::nullopt,
     std::nullopt},
    {"ForeignRedirect",
     replies::foreignRedirect(),
     replies::foreignRedirect(),
     Kind::Transient,
     "OpenRouter request failed (HTTP 302).",
     {},
     std::nullopt,
     std::nullopt},
    {"RefusedByBoth",
     replies::unauthorized(),
     replies::forbidden(),
     Kind::InvalidKey,
     "OpenRouter API key invalid. Check your key at openrouter.ai/keys.",
     {},
     std::nullopt,
     std::nullopt},
    {"RefusedByOneOnly",
     replies::unauthorized(),
     replies::serverError(),
     Kind::Transient,
     "OpenRouter request failed (HTTP 500).",
     {},
     std::nullopt,
     std::nullopt},
    {"NoConnection",
     replies::noConnection(),
     replies::noConnection(),
     Kind::Transient,
     kOpenRouterUnreachable,
     {},
     std::nullopt,
     std::nullopt},
};

class OpenRouterFixture : public ::testing::Test {
protected:
    // The service reads time from the keyring's clock, so this is the refresh time the table test
    // expects in a snapshot.
    OpenRouterFixture() { keyring.clock().setNow(base::Instant::fromSecondsSince1970(1774008000)); }

    // Builds a new service for each call, so a test sets its variables, saved keys and replies
    // first. waitFor blocks until the task is done, which keeps the local service alive for as
    // long as the task uses it.
    core::ProviderFetchOutcome fetch()
    {
        OpenRouterHosts hosts;
        hosts.api = host.base();
        OpenRouterService service(keyring.clock(), keys::ProviderKeyAccounts::openRouter(), hosts);
        return QCoro::waitFor(service.fetch());
    }
    // Stores the key list as raw JSON, so a test controls ids, labels and blanks exactly. Saved
    // keys take the place of the one in OPENROUTER_API_KEY.
    void saveKeys(const QByteArray& raw) { keyring.putRaw(QStringLiteral("openrouter"), raw); }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    // The default key for all tests here. A test that needs another value, or none, declares its
    // own ScopedVariable of the same name on top.
    ScopedVariable key{"OPENROUTER_API_KEY", QByteArray("or-key")};
    // Unset so that this second variable cannot supply a key in the tests that need none.
    ScopedVariable other{"OPENROUTER_KEY", std::nullopt};
    ReplyHost host;
};

class OpenRouterReplyTest : public OpenRouterFixture,
                            public ::quillmere::testing::TableRow<OpenRouterReplyCase> {};

TABLE_TEST_P(OpenRouterReplyTest, OneKeyGivesTheStateAndMeters)
{
    const OpenRouterReplyCase& c = GetParam();
    // A refused connection concerns the whole host and not one path, so the row's credits reply is
    // applied to everything and its key reply goes unused.
    if (c.credits.refuseConnection) {
        host.answerAll(c.credits);
    } else {
        host.answer(kOpenRouterCredits, c.credits);
        host.answer(kOpenRouterKey, c.key);
    }
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(meterRows(outcome), c.meters);
    EXPECT_FALSE(outcome.reused);
    // Rows that fail carry no snapshot, and for them the state and the empty meter list are the
    // whole check.
    if (outcome.snapshot) {
        EXPECT_EQ(outcome.snapshot->plan, c.plan);
        EXPECT_EQ(outcome.snapshot->menuBarMeterID, c.menuBarMeter);
        EXPECT_EQ(outcome.snapshot->refreshedAt, base::Instant::fromSecondsSince1970(1774008000));
    }
}

INSTANTIATE_TABLE(Cases, OpenRouterReplyTest, kOpenRouterReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class OpenRouterServiceTest : public OpenRouterFixture {};

TEST_F(OpenRouterServiceTest, NoKeyNeedsOne)
{
    ScopedVariable none("OPENROUTER_API_KEY", std::nullopt);
    // Checked apart from fetch, since isConfigured answers without sending a request.
    EXPECT_FALSE(OpenRouterService(keyring.clock()).isConfigured());
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_FALSE(outcome.snapshot);
    quillmere::testing::expectState(outcome, Kind::NeedsKey,
                                    "Add your OpenRouter API key in Settings → Providers → "
                                    "OpenRouter (or set OPENROUTER_API_KEY).");
    // The missing key is noticed before anything is sent.
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(OpenRouterServiceTest, KeyFileCountsAsConfiguredAndSendsTheBearer)
{
    ScopedVariable none("OPENROUTER_API_KEY", std::nullopt);
    // With the variable unset, this file under the temporary home is the only source of a key.
    home.write(QStringLiteral(".config/openrouter/key.json"), R"({"api_key":"file-key"})");
    EXPECT_TRUE(OpenRouterService(keyring.clock()).isConfigured());
    host.answerAll(replies::json(R"({"data":{"total_usage":1,"total_credits":4}})"));
    fetch();
    // One request for credits and one for key details; the size is asserted before the loop, which
    // would pass on an empty list.
    ASSERT_EQ(host.requests().size(), 2U);
    // Exactly the bearer, Accept and our agent, on both requests.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"accept", "application/json"},
        {"authorization", "Bearer file-key"},
        {"user-agent", "Quillmere"}};
    for (const quillmere::testing::RecordedRequest& request : host.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.chosenHeaders(), expected);
    }
}

TEST_F(OpenRouterServiceTest, SeveralKeysAddTotalsAndNamedMeters)
{
    // The first label has blanks around it and the second is empty: one is trimmed to Work, the
    // other replaced by the key's position, Key 2.
    saveKeys(R"([{"id":"w","label":" Work ","key":"k-w"},{"id":"h","label":"","key":"k-h"}])");
    host.answer(kOpenRouterCredits,
                replies::json(R"({"data":{"total_credits":5,"total_usage":2}})"), "Bearer k-w");
    host.answer(kOpenRouterCredits,
                replies::json(R"({"data":{"total_credits":6,"total_usage":2}})"), "Bearer k-h");
    // Given without a bearer, this reply serves both keys.
    host.answer(kOpenRouterKey, replies::json(R"({"data":{}})"));
    const core::ProviderFetchOutcome outcome = fetch();
    // The sum of both balances comes first: 5 - 2 is 3, 6 - 2 is 4, together 7. Each key's own
    // meters follow in saved order, with its id as prefix so that equal meters stay distinct.
    EXPECT_EQ(meterRows(outcome), (Meters{{"total.balance", "7"},
                                          {"w.credits", "2"},
                                          {"w.balance", "3"},
                                          {"h.credits", "2"},
                                          {"h.balance", "4"}}));
    ASSERT_TRUE(outcome.snapshot);
    const QList<core::ProviderMeter>& meters = outcome.snapshot->meters;
    EXPECT_EQ(meters[0].label, QStringLiteral("Balance (all keys)"));
    EXPECT_EQ(meters[0].kind, core::ProviderMeter::Kind::DollarValue);
    EXPECT_EQ(meters[1].label, QStringLiteral("Work · Credits"));
    // The credits meter takes the credits bought as its limit and the usage as its value.
    EXPECT_EQ(meters[1].limit, 5.0);
    EXPECT_EQ(meters[4].label, QStringLiteral("Key 2 · Balance"));
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("total.balance"));
}

TEST_F(OpenRouterServiceTest, OnlyTheSecondKeyAnsweringShowsItUnprefixed)
{
    saveKeys(R"([{"id":"a","label":"A","key":"k-a"},{"id":"b","label":"B","key":"k-b"}])");
    host.answer(kOpenRouterCredits, replies::serverError(), "Bearer k-a");
    host.answer(kOpenRouterKey, replies::serverError(), "Bearer k-a");
    host.answer(kOpenRouterCredits,
                replies::json(R"({"data":{"total_credits":2,"total_usage":1}})"), "Bearer k-b");
    host.answer(kOpenRouterKey, replies::json(R"({"data":{"is_free_tier":true}})"), "Bearer k-b");
    const core::ProviderFetchOutcome outcome = fetch();
    // With one key answering there is nothing to add up or tell apart, so the ids lose their
    // prefix and no total appears. The plan also comes from that key, and the failure of the other
    // leaves the state at Ok.
    EXPECT_EQ(meterRows(outcome), (Meters{{"credits", "1"}, {"balance", "1"}}));
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("Free tier"));
    EXPECT_EQ(outcome.state.kind(), Kind::Ok);
}

TEST_F(OpenRouterServiceTest, EveryKeyRefusedUsesTheSeveralKeysSentence)
{
    // Two keys are needed here: a single refused key gets a different sentence, as the table
    // shows.
    saveKeys(R"([{"id":"a","label":"","key":"k-a"},{"id":"b","label":"","key":"k-b"}])");
    host.answerAll(replies::unauthorized());
    quillmere::testing::expectState(
        fetch(), Kind::InvalidKey,
        "Every OpenRouter key was rejected. Check them at openrouter.ai/keys.");
}

TEST_F(OpenRouterServiceTest, RefusedKeyBesideAnUnreachableOneIsTransient)
{
    saveKeys(R"([{"id":"a","label":"","key":"k-a"},{"id":"b","label":"","key":"k-b"}])");
    // One key is refused on both endpoints and the other gets 504 on both. As long as some key
    // might still work, the refusal is not reported, and the message names the 504.
    host.answer(kOpenRouterCredits, replies::unauthorized(), "Bearer k-a");
    host.answer(kOpenRouterKey, replies::unauthorized(), "Bearer k-a");
    host.answer(kOpenRouterCredits, replies::json("{}", 504), "Bearer k-b");
    host.answer(kOpenRouterKey, replies::json("{}", 504), "Bearer k-b");
    quillmere::testing::expectState(fetch(), Kind::Transient,
                                    "OpenRouter request failed (HTTP 504).");
}

TEST_F(OpenRouterServiceTest, OnlyTheFirstEightKeysAreAsked)
{
    // Builds nine entries with keys k1 to k9, a comma before each but the first; the second one
    // reads {"id":"2","label":"","key":"k2"}.
    QByteArray list = "[";
    for (int i = 1; i <= 9; ++i) {
        list += QByteArray(i > 1 ? "," : "") + R"({"id":")" + QByteArray::number(i) +
                R"(","label":"","key":"k)" + QByteArray::number(i) + R"("})";
    }
    saveKeys(list + "]");
    host.answerAll(replies::json(R"({"data":{"total_usage":1}})"));
    fetch();
    // Eight keys with two requests each. The loop below shows that the one left out is the last.
    EXPECT_EQ(host.requests().size(), 16U);
    for (const quillmere::testing::RecordedRequest& request : host.requests()) {
        EXPECT_NE(request.header("authorization"), "Bearer k9");
    }
}

TEST_F(OpenRouterServiceTest, KeyWithABlankNeverLeaves)
{
    ScopedVariable broken("OPENROUTER_API_KEY", QByteArray("or key"));
    // The host would answer with usable data, so an invalid key here can only come from the check
    // made before sending.
    host.answerAll(replies::json(R"({"data":{"total_usage":1}})"));
    quillmere::testing::expectState(
        fetch(), Kind::InvalidKey,
        "OpenRouter API key invalid. Check your key at openrouter.ai/keys.");
    EXPECT_TRUE(host.requests().empty());
}

} // namespace
} // namespace quillmere::providers::openrouter
