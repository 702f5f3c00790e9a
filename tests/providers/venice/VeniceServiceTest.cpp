/*
 * Runs a VeniceService fetch against a host with canned replies and checks the state, the meters
 * and the request headers. The key comes from the keyring or from one of two environment
 * variables, so a test arranges these and the reply before it calls fetch(). One table covers how
 * balances and failures are read; the single tests cover which key is chosen and when no request
 * may be made.
 */
#include "providers/venice/VeniceService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::providers::venice {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;
using quillmere::testing::meterRows;

constexpr double kVeniceNow = 1774008000.0;
constexpr const char* kVenicePath = "/api/v1/api_keys/rate_limits";

// Also used with status 200: a reply that arrives but holds no usable balances reports the status
// it came with.
std::string veniceFailed(int status)
{
    return "Venice balance request failed (HTTP " + std::to_string(status) + "). Try again later.";
}

struct VeniceReplyCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    std::string message;
    Meters meters;
};

// The total adds the amounts that can be read, 10 + 4.5 + 2.5 = 17, and an amount of zero counts
// but gets no row of its own. Text is trimmed and must be a plain number, so "1,000" counts as
// absent; with no amount left at all, the reply fails. "1e999" is different: it is a number too
// large for a double, and it fails the reply. Only a literal false in accessPermitted blocks, so 0
// does not, and the wording then depends on whether any credit is left.
const VeniceReplyCase kVeniceReplyCases[] = {
    {"AllThree",
     replies::json(R"({"data":{"balances":{"USD":10,"DIEM":4.5,"BUNDLED_CREDITS":"2.5"}}})"),
     Kind::Ok,
     "",
     {{"balance", "17"}, {"diem", "4.5"}, {"bundled", "2.5"}, {"usd", "10"}}},
    {"OnlyDiem",
     replies::json(R"({"data":{"balances":{"DIEM":4.5}}})"),
     Kind::Ok,
     "",
     {{"balance", "4.5"}, {"diem", "4.5"}}},
    {"ZeroDollarsCountButShowNoMeter",
     replies::json(R"({"data":{"balances":{"USD":0,"DIEM":1}}})"),
     Kind::Ok,
     "",
     {{"balance", "1"}, {"diem", "1"}}},
    {"TextAmountWithBlanks",
     replies::json(R"({"data":{"balances":{"USD":" 12.50 "}}})"),
     Kind::Ok,
     "",
     {{"balance", "12.5"}, {"usd", "12.5"}}},
    {"GroupedDigitsAreNotANumber",
     replies::json(R"({"data":{"balances":{"USD":"1,000","DIEM":2}}})"),
     Kind::Ok,
     "",
     {{"balance", "2"}, {"diem", "2"}}},
    {"BooleanAndWordCountAsAbsent",
     replies::json(R"({"data":{"balances":{"USD":true,"DIEM":"many","BUNDLED_CREDITS":3}}})"),
     Kind::Ok,
     "",
     {{"balance", "3"}, {"bundled", "3"}}},
    {"BlockedWithCredit",
     replies::json(R"({"data":{"accessPermitted":false,"balances":{"USD":5}}})"),
     Kind::Ok,
     "",
     {{"balance", "5"}, {"usd", "5"}, {"status", "Blocked"}}},
    {"BlockedWithoutCredit",
     replies::json(R"({"data":{"accessPermitted":false,"balances":{"USD":0}}})"),
     Kind::Ok,
     "",
     {{"balance", "0"}, {"status", "Out of credits"}}},
    {"PermittedAsNumberIsPermitted",
     replies::json(R"({"data":{"accessPermitted":0,"balances":{"USD":0}}})"),
     Kind::Ok,
     "",
     {{"balance", "0"}}},
    {"NoBalanceKeys",
     replies::json(R"({"data":{"balances":{"EUR":3}}})"),
     Kind::Transient,
     veniceFailed(200),
     {}},
    {"BalancesNotAnObject",
     replies::json(R"({"data":{"balances":[1]}})"),
     Kind::Transient,
     veniceFailed(200),
     {}},
    {"DataMissing",
     replies::json(R"({"balances":{"USD":1}})"),
     Kind::Transient,
     veniceFailed(200),
     {}},
    {"NotAnObject", replies::json("[1,2]"), Kind::Transient, veniceFailed(200), {}},
    {"BeyondDouble",
     replies::json(R"({"data":{"balances":{"USD":"1e999"}}})"),
     Kind::Transient,
     veniceFailed(200),
     {}},
    {"Unauthorized",
     replies::unauthorized(),
     Kind::InvalidKey,
     "Venice did not accept this key. Create a new one at https://venice.ai/settings/api.",
     {}},
    {"OtherAddress",
     replies::forbidden(),
     Kind::InvalidKey,
     "This Venice key only works from certain IP addresses, and this computer's is not one of "
     "them. Allow it at https://venice.ai/settings/api, or use another key.",
     {}},
    {"RateLimited", replies::rateLimited(), Kind::Transient, veniceFailed(429), {}},
    {"ServerError", replies::serverError(), Kind::Transient, veniceFailed(500), {}},
    {"Html", replies::html(), Kind::Transient, veniceFailed(200), {}},
    {"ForeignRedirect", replies::foreignRedirect(), Kind::Transient, veniceFailed(302), {}},
    {"NoConnection",
     replies::noConnection(),
     Kind::Transient,
     "Couldn't reach Venice. Check your connection.",
     {}},
};

class VeniceFixture : public ::testing::Test {
protected:
    VeniceFixture() { keyring.clock().setNow(base::Instant::fromSecondsSince1970(kVeniceNow)); }

    // Builds a new service on each call, so the keyring and the variables must be arranged before
    // it.
    core::ProviderFetchOutcome fetch()
    {
        VeniceHosts hosts;
        hosts.api = host.base();
        VeniceService service(keyring.clock(), hosts);
        return QCoro::waitFor(service.fetch());
    }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    // Both variables are fixed for each test, so the result does not depend on the environment the
    // tests are started from.
    ScopedVariable key{"VENICE_API_KEY", QByteArray("vn-key")};
    ScopedVariable otherKey{"VENICE_KEY", std::nullopt};
    ReplyHost host;
};

class VeniceReplyTest : public VeniceFixture,
                        public ::quillmere::testing::TableRow<VeniceReplyCase> {};

TABLE_TEST_P(VeniceReplyTest, BalancesGiveTheStateAndMeters)
{
    const VeniceReplyCase& c = GetParam();
    host.answerAll(c.reply);
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(meterRows(outcome), c.meters);
    // A fresh service has no earlier result to fall back on, so even the failing rows must not be
    // marked as reused.
    EXPECT_FALSE(outcome.reused);
}

INSTANTIATE_TABLE(Cases, VeniceReplyTest, kVeniceReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

using VeniceServiceTest = VeniceFixture;

TEST_F(VeniceServiceTest, SendsTheKeyAsABearerToken)
{
    // The reply is tied to this path, so the snapshot required below also shows that the service
    // asked for the right address.
    host.answer(kVenicePath, replies::json(R"({"data":{"balances":{"USD":1}}})"));
    const core::ProviderFetchOutcome outcome = fetch();
    ASSERT_TRUE(outcome.snapshot);
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("balance"));
    EXPECT_EQ(outcome.snapshot->refreshedAt, base::Instant::fromSecondsSince1970(kVeniceNow));
    EXPECT_EQ(outcome.snapshot->plan, std::nullopt);
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(host.requests()[0].method, "GET");
    EXPECT_EQ(host.requests()[0].header("authorization"), "Bearer vn-key");
    EXPECT_EQ(host.requests()[0].header("accept"), "application/json");
    EXPECT_EQ(host.requests()[0].header("user-agent"), "Quillmere");
}

// The fixture has VENICE_API_KEY set as well, so both sources hold a key and the one in the
// keyring must be chosen.
TEST_F(VeniceServiceTest, SavedKeyWinsOverTheEnvironment)
{
    keyring.putRaw(QStringLiteral("venice"), "saved-key");
    host.answerAll(replies::json(R"({"data":{"balances":{"USD":1}}})"));
    fetch();
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(host.requests()[0].header("authorization"), "Bearer saved-key");
}

TEST_F(VeniceServiceTest, SecondVariableIsUsedWhenTheFirstIsUnset)
{
    // Needs a name: an unnamed temporary would be destroyed at the end of its own line, before
    // fetch() runs. It overrides the value the fixture set for the same variable.
    const ScopedVariable unset{"VENICE_API_KEY", std::nullopt};
    const ScopedVariable second{"VENICE_KEY", QByteArray("second-key")};
    host.answerAll(replies::json(R"({"data":{"balances":{"USD":1}}})"));
    fetch();
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(host.requests()[0].header("authorization"), "Bearer second-key");
}

TEST_F(VeniceServiceTest, NoKeyMakesNoRequest)
{
    const ScopedVariable unset{"VENICE_API_KEY", std::nullopt};
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(
        outcome, Kind::NeedsKey,
        "Add a Venice API key in Settings → Providers → Venice (or set VENICE_API_KEY). Create "
        "one at https://venice.ai/settings/api.");
    EXPECT_TRUE(host.requests().empty());
    // This service is only asked whether a key is present, so it is built without the test's
    // hosts.
    EXPECT_FALSE(VeniceService(keyring.clock()).isConfigured());
}

// A line break in the key would begin another header. The key is therefore refused before any
// request, and the state is InvalidKey rather than NeedsKey, since a key was found.
TEST_F(VeniceServiceTest, KeyWithAControlCharacterNeverLeaves)
{
    const ScopedVariable multiLine{"VENICE_API_KEY", QByteArray("vn-key\nX-Injected: 1")};
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(outcome.state.kind(), Kind::InvalidKey);
    // The message has to name the variable, so the user knows which source to correct. A missing
    // message becomes an empty text and fails this check instead of reading an empty optional.
    EXPECT_TRUE(
        outcome.state.message().value_or(QString()).contains(QStringLiteral("VENICE_API_KEY")));
    EXPECT_TRUE(host.requests().empty());
}

} // namespace
} // namespace quillmere::providers::venice
