/*
 * Runs the Fireworks service against a local reply host and checks the connection state, the
 * message, the meters and the requests sent. A fetch takes the key from the environment or a key
 * file and the account slug from a preference or variable. Without a slug it lists the accounts
 * and saves a sole match, then asks for that account's billing summary. A summary that answers 404
 * or holds no amount leads back to the account list. The fixture fixes the clock and isolates the
 * home folder, variables and preferences, so each test starts with a key but no slug.
 */
#include "providers/fireworks/FireworksService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::fireworks {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;
using quillmere::testing::meterRows;

constexpr const char* kFireworksAccounts = "/v1/accounts";
constexpr const char* kFireworksAcmeSummary = "/v1/accounts/acme/billing/summary";
constexpr const char* kFireworksGood =
    R"({"lineItems":[{"totalCost":{"currencyCode":"USD","units":"12","nanos":500000000}}]})";
// Expected for both the unauthorized and the forbidden reply, as either one counts as an invalid
// key.
constexpr const char* kFireworksRejected =
    "Fireworks rejected the API key. Create a new one at app.fireworks.ai and update Settings.";
// Preference under which the slug is stored. Tests write it to play a user's choice and read it
// back to see what detection saved.
constexpr const char* kFireworksSlugKey = "QM.fireworks.accountSlug";

struct FireworksReplyCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    std::string message;
    // Expected rows as meter id and value text. Failed fetches expect none.
    Meters meters;
};

// Replies to the summary request for a known account. A readable object without amounts, even one
// with fields of the wrong type, counts as zero spend, whereas HTML isn't an object and counts as
// unavailable. The foreign redirect is reported as a plain HTTP 302 and not followed.
const FireworksReplyCase kFireworksReplyCases[] = {
    {"Good",
     replies::json(kFireworksGood),
     Kind::Ok,
     "",
     {{"spend30", "12.5"}, {"account", "acme"}}},
    {"EmptyObjectOnAReachableAccount",
     replies::json("{}"),
     Kind::Ok,
     "",
     {{"spend30", "0"}, {"account", "acme"}}},
    {"WrongTypes",
     replies::json(R"({"lineItems":"many","usageBuckets":5})"),
     Kind::Ok,
     "",
     {{"spend30", "0"}, {"account", "acme"}}},
    {"Unauthorized", replies::unauthorized(), Kind::InvalidKey, kFireworksRejected, {}},
    {"Forbidden", replies::forbidden(), Kind::InvalidKey, kFireworksRejected, {}},
    {"RateLimited",
     replies::rateLimited(),
     Kind::Transient,
     "Fireworks rate limit reached. Usage refreshes on the next cycle.",
     {}},
    {"ServerError",
     replies::serverError(),
     Kind::Transient,
     "Fireworks billing API returned HTTP 500.",
     {}},
    {"Html",
     replies::html(),
     Kind::Transient,
     "Fireworks usage data unavailable. Try again later.",
     {}},
    {"ForeignRedirect",
     replies::foreignRedirect(),
     Kind::Transient,
     "Fireworks billing API returned HTTP 302.",
     {}},
    {"NoConnection",
     replies::noConnection(),
     Kind::Transient,
     "Couldn't reach Fireworks. Check your connection.",
     {}},
};

class FireworksFixture : public ::testing::Test {
protected:
    // The fixed time, 2025-03-01 09:30 UTC, makes the billing window in the summary query
    // predictable.
    FireworksFixture() { keyring.clock().setNow(base::Instant::fromSecondsSince1970(1740821400)); }

    // Builds a new service for each call, so a slug can carry over from one fetch to the next only
    // through the preferences. Blocks until the coroutine has finished.
    core::ProviderFetchOutcome fetch()
    {
        FireworksHosts hosts;
        hosts.api = host.base();
        FireworksService service(keyring.clock(), preferences, hosts);
        return QCoro::waitFor(service.fetch());
    }
    // Counts by path alone. The query is recorded separately, so requests for different pages of
    // one list count together.
    std::size_t requestsTo(const std::string& path) const
    {
        std::size_t n = 0;
        for (const quillmere::testing::RecordedRequest& request : host.requests()) {
            n += request.path == path;
        }
        return n;
    }
    std::optional<QString> savedSlug() const
    {
        return preferences.string(QLatin1StringView(kFireworksSlugKey));
    }

    quillmere::testing::TempHome home;
    // Also owns the clock that the constructor sets and the services read.
    ScopedKeyring keyring;
    ScopedVariable key{"FIREWORKS_API_KEY", QByteArray("fw-key")};
    // Cleared, like the slug variable below, so that values set on the machine running the tests
    // can't change a result.
    ScopedVariable otherKey{"FIREWORKS_KEY", std::nullopt};
    ScopedVariable slug{"FIREWORKS_ACCOUNT_SLUG", std::nullopt};
    QTemporaryDir folder;
    // Must stay below the folder: members are initialised in order of declaration, and this one
    // needs the folder's path.
    base::Preferences preferences{folder.filePath(QStringLiteral("preferences.json"))};
    ReplyHost host;
};

class FireworksReplyTest : public FireworksFixture,
                           public ::quillmere::testing::TableRow<FireworksReplyCase> {};

TABLE_TEST_P(FireworksReplyTest, SummaryGivesTheStateAndMeters)
{
    const FireworksReplyCase& c = GetParam();
    // The blank and the line break show that a stored slug is trimmed before use: the account
    // meter reads "acme".
    preferences.setString(QLatin1StringView(kFireworksSlugKey), QStringLiteral(" acme\n"));
    host.answerAll(c.reply);
    // The account list keeps its own good answer whatever the row sends for the summary. The rows
    // without an amount need it, because the service then checks that the key can see "acme"
    // before it reports zero.
    host.answer(kFireworksAccounts, replies::json(R"({"accounts":[{"id":"accounts/acme"}]})"));
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(meterRows(outcome), c.meters);
}

INSTANTIATE_TABLE(Cases, FireworksReplyTest, kFireworksReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class FireworksServiceTest : public FireworksFixture {};

TEST_F(FireworksServiceTest, NoKeyNeedsOneAndAsksNothing)
{
    // Overrides the fixture's key for the rest of this test.
    ScopedVariable none("FIREWORKS_API_KEY", std::nullopt);
    // This service has the default hosts, which is harmless here because it is only asked whether
    // it is configured.
    EXPECT_FALSE(FireworksService(keyring.clock(), preferences).isConfigured());
    quillmere::testing::expectState(
        fetch(), Kind::NeedsKey,
        "Add your Fireworks API key in Settings → Providers → Fireworks (or set "
        "FIREWORKS_API_KEY).");
    EXPECT_TRUE(host.requests().empty());
}

// The file's whole text is taken as the key, not parsed as INI, so the section header and line
// break make it unsendable. The message names the file so the user knows which source to correct,
// and nothing goes to the host.
TEST_F(FireworksServiceTest, MultiLineKeyFileIsRefusedNamingTheFile)
{
    ScopedVariable none("FIREWORKS_API_KEY", std::nullopt);
    home.write(QStringLiteral(".fireworks/auth.ini"), "[default]\napi_key = fw-secret\n");
    quillmere::testing::expectState(
        fetch(), Kind::InvalidKey,
        "Your Fireworks API key from the file ~/.fireworks/auth.ini holds a line break, a blank "
        "or another character that can't be sent. Enter it alone, with nothing around it.");
    EXPECT_TRUE(host.requests().empty());
}

// With no slug in the preferences or the environment, the service lists the accounts, finds just
// "acme", saves it and then asks for its summary.
TEST_F(FireworksServiceTest, OneReachableAccountIsDetectedAndRemembered)
{
    host.answer(kFireworksAccounts, replies::json(R"({"accounts":[{"name":"accounts/acme"}]})"));
    host.answer(kFireworksAcmeSummary, replies::json(kFireworksGood));
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(meterRows(outcome), (Meters{{"spend30", "12.5"}, {"account", "acme"}}));
    EXPECT_EQ(outcome.snapshot->meters[0].currencySymbol, QStringLiteral("$"));
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("spend30"));
    EXPECT_EQ(savedSlug(), QStringLiteral("acme"));
    // The summary is the last request, since the account had to be found first.
    const quillmere::testing::RecordedRequest summary = host.requests().back();
    // The window runs from exactly 30 days before now up to now: two days from 30 January to 1
    // February, then the 28 days of February 2025.
    EXPECT_EQ(summary.query, "startTime=2025-01-30T09%3A30%3A00Z&endTime=2025-03-01T09%3A30%3A00Z");
    EXPECT_EQ(summary.header("authorization"), "Bearer fw-key");
    EXPECT_EQ(summary.header("user-agent"), "Quillmere");
}

// The reply lists prod before dev, but the message names them sorted. Nothing is saved, so the
// choice stays with the user.
TEST_F(FireworksServiceTest, SeveralAccountsAskForAChoiceInOrder)
{
    host.answer(kFireworksAccounts,
                replies::json(R"({"accounts":[{"id":"acme-prod"},{"id":"acme-dev"}]})"));
    quillmere::testing::expectState(
        fetch(), Kind::NeedsSetup,
        "This Fireworks key can reach several accounts (acme-dev, acme-prod). Enter the one you "
        "want in Settings → Providers → Fireworks, or set FIREWORKS_ACCOUNT_SLUG.");
    EXPECT_EQ(savedSlug(), std::nullopt);
}

TEST_F(FireworksServiceTest, NoVisibleAccount)
{
    host.answer(kFireworksAccounts, replies::json(R"({"accounts":[]})"));
    quillmere::testing::expectState(
        fetch(), Kind::NeedsSetup,
        "No Fireworks accounts are visible to this API key. Check the key at app.fireworks.ai.");
}

// Each page names a further page, so only the service's own limit ends the loop. The same account
// comes back ten times and still counts as one, which is why the fetch goes on to the summary and
// succeeds.
TEST_F(FireworksServiceTest, EndlessPagesStopAtTheTenth)
{
    host.answer(kFireworksAccounts,
                replies::json(R"({"accounts":[{"id":"acme"}],"nextPageToken":"more"})"));
    host.answer(kFireworksAcmeSummary, replies::json(kFireworksGood));
    EXPECT_EQ(fetch().state.kind(), Kind::Ok);
    EXPECT_EQ(requestsTo(kFireworksAccounts), 10U);
    // The second request carries the token that the first page gave.
    EXPECT_EQ(host.requests()[1].query, "pageToken=more");
}

// The message names the accounts API, so this failure can be told from one of the billing API.
TEST_F(FireworksServiceTest, AccountsStatusIsNamed)
{
    host.answer(kFireworksAccounts, replies::serverError());
    quillmere::testing::expectState(fetch(), Kind::Transient,
                                    "Fireworks accounts API returned HTTP 500.");
}

// The slug "old" gets a 404, which makes the service list the accounts, switch to "acme" and ask
// again. The new slug goes into the preferences although the old one came from the variable.
TEST_F(FireworksServiceTest, VariableSlugIsUsedAndAStaleOneIsReplaced)
{
    ScopedVariable fromEnvironment("FIREWORKS_ACCOUNT_SLUG", QByteArray("old"));
    host.answer("/v1/accounts/old/billing/summary", replies::json("{}", 404));
    host.answer(kFireworksAccounts, replies::json(R"({"accounts":[{"id":"acme"}]})"));
    host.answer(kFireworksAcmeSummary, replies::json("{}"));
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(meterRows(outcome), (Meters{{"spend30", "0"}, {"account", "acme"}}));
    EXPECT_EQ(savedSlug(), QStringLiteral("acme"));
}

// A rate limit on the first summary has a message of its own, but after detection has been
// repeated a failing summary gives the general one.
TEST_F(FireworksServiceTest, SecondSummaryFailingAfterRedetectionIsUnavailable)
{
    preferences.setString(QLatin1StringView(kFireworksSlugKey), QStringLiteral("old"));
    host.answer("/v1/accounts/old/billing/summary", replies::json("{}", 404));
    host.answer(kFireworksAccounts, replies::json(R"({"accounts":[{"id":"acme"}]})"));
    host.answer(kFireworksAcmeSummary, replies::rateLimited());
    quillmere::testing::expectState(fetch(), Kind::Transient,
                                    "Fireworks usage data unavailable. Try again later.");
}

// An empty summary alone doesn't prove that the account exists, so the service looks for "acme" in
// the list. It finds only "other" and asks for setup instead of showing zero spend.
TEST_F(FireworksServiceTest, NoAmountOnAnUnreachableAccountNeedsSetup)
{
    preferences.setString(QLatin1StringView(kFireworksSlugKey), QStringLiteral("acme"));
    host.answer(kFireworksAcmeSummary, replies::json("{}"));
    host.answer(kFireworksAccounts, replies::json(R"({"accounts":[{"id":"other"}]})"));
    quillmere::testing::expectState(
        fetch(), Kind::NeedsSetup,
        "This Fireworks key can't see the account \"acme\". Clear the account field in Settings "
        "to auto-detect it, or copy the right one from app.fireworks.ai.");
}

// When the account check itself fails, the service gives the slug the benefit of the doubt and
// shows zero. No item named a currency, so the meter has no symbol.
TEST_F(FireworksServiceTest, NoAmountAndARateLimitedCheckStillReadsZero)
{
    preferences.setString(QLatin1StringView(kFireworksSlugKey), QStringLiteral("acme"));
    host.answer(kFireworksAcmeSummary, replies::json("{}"));
    host.answer(kFireworksAccounts, replies::rateLimited());
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(meterRows(outcome), (Meters{{"spend30", "0"}, {"account", "acme"}}));
    EXPECT_EQ(outcome.snapshot->meters[0].currencySymbol, std::nullopt);
}

// A slash would change the path of the request, so the slug is refused before anything is sent,
// the account list included. The text is that of an unseen account, but the state here is
// transient rather than needing setup.
TEST_F(FireworksServiceTest, SlugOutsideTheSetIsNeverSent)
{
    preferences.setString(QLatin1StringView(kFireworksSlugKey), QStringLiteral("acme/prod"));
    quillmere::testing::expectState(
        fetch(), Kind::Transient,
        "This Fireworks key can't see the account \"acme/prod\". Clear the account field in "
        "Settings to auto-detect it, or copy the right one from app.fireworks.ai.");
    EXPECT_TRUE(host.requests().empty());
}

// The first item makes CHF the currency, so the meter shows 3 and not 7, and its text names EUR as
// left out.
TEST_F(FireworksServiceTest, OtherCurrencyItemsAreNamedOnTheMeter)
{
    preferences.setString(QLatin1StringView(kFireworksSlugKey), QStringLiteral("acme"));
    host.answer(kFireworksAcmeSummary,
                replies::json(R"({"lineItems":[{"totalCost":{"currencyCode":"chf","units":3}},)"
                              R"({"totalCost":{"currencyCode":"EUR","units":4}}]})"));
    const core::ProviderFetchOutcome outcome = fetch();
    // Stops the test here if there is no snapshot, as the lines below dereference it.
    ASSERT_TRUE(outcome.snapshot);
    EXPECT_EQ(outcome.snapshot->meters[0].used, 3.0);
    EXPECT_EQ(outcome.snapshot->meters[0].currencySymbol, QStringLiteral("CHF "));
    EXPECT_EQ(outcome.snapshot->meters[0].text, QStringLiteral("Leaves out items in EUR"));
}

} // namespace
} // namespace quillmere::providers::fireworks
