/*
 * Runs whole fetches of the Kimi service against a local reply host and checks the resulting
 * state, message, meters and requests. The fixture points the coding and Moonshot addresses at
 * that host, sets one coding key and drives a manual clock so that waits pass without real delay.
 * A table covers single replies from the coding endpoint. The other tests cover what spans several
 * requests: retries, holds, further credentials, Moonshot balances, the CLI sign-in and the local
 * logs.
 */
#include "providers/kimi/KimiService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "providers/kimi/KimiCodingHold.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillmere::providers::kimi {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;
using quillmere::testing::meterRows;

// The manual clock starts here for each test, and the stored times, token expiries and log times
// below are chosen around it.
constexpr double kKimiServiceNow = 1774008000.0;
// The second path is asked after the first answers 404.
constexpr const char* kKimiUsages = "/coding/v1/usages";
constexpr const char* kKimiUsage = "/coding/v1/usage";
constexpr const char* kKimiRejected =
    "Kimi Code rejected this token. Sign in again with the Kimi Code CLI, or paste a coding key "
    "(sk-kimi-…) from https://www.kimi.com/code.";
constexpr const char* kKimiRateLimited =
    "Kimi Code is rate limiting requests. Showing last known usage.";

struct KimiCodingCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    std::string message;
    Meters meters;
};

// A page of HTML fails although its status is 200, and the message still quotes that status. A
// redirect to a foreign host is reported as HTTP 302 rather than followed. A reply with a limit
// but no used amount is no quota, and the text "40" is read as a number.
const KimiCodingCase kKimiCodingCases[] = {
    {"Good",
     replies::json(R"({"usage":{"limit":100,"used":"40"}})"),
     Kind::Ok,
     "",
     {{"weekly", "40"}}},
    {"WrongTypes",
     replies::json(R"({"usage":"lots","limits":7})"),
     Kind::Transient,
     "Kimi Code returned no quota. Try again later.",
     {}},
    {"MissingFields",
     replies::json(R"({"usage":{"limit":100}})"),
     Kind::Transient,
     "Kimi Code returned no quota. Try again later.",
     {}},
    {"Unauthorized", replies::unauthorized(), Kind::InvalidKey, kKimiRejected, {}},
    {"RateLimited", replies::rateLimited(), Kind::Transient, kKimiRateLimited, {}},
    {"NotFound",
     replies::json("{}", 404),
     Kind::Transient,
     "Kimi Code usage endpoint not found. Try updating the Kimi Code CLI.",
     {}},
    {"Html",
     replies::html(),
     Kind::Transient,
     "Kimi Code request failed (HTTP 200). Try again later.",
     {}},
    {"ForeignRedirect",
     replies::foreignRedirect(),
     Kind::Transient,
     "Kimi Code request failed (HTTP 302). Try again later.",
     {}},
    {"NoConnection",
     replies::noConnection(),
     Kind::Transient,
     "Couldn't reach Kimi Code. Check your connection.",
     {}},
};

class KimiFixture : public ::testing::Test {
protected:
    KimiFixture()
    {
        // The hold is shared by the whole process and outlasts any one service. It is cleared
        // before and after each test, or a rejection in one could stop the requests of the next.
        KimiCodingHold::shared().clearForTests();
        keyring.clock().setNow(base::Instant::fromSecondsSince1970(kKimiServiceNow));
    }
    ~KimiFixture() override { KimiCodingHold::shared().clearForTests(); }

    // Sends the coding and Moonshot traffic to the local host under separate prefixes, so a test
    // can tell the requests apart by path. The international Moonshot address comes before the
    // Chinese one, and that is the order the fallback tests build on.
    KimiHosts hosts() const
    {
        KimiHosts kimiHosts;
        kimiHosts.coding = host.base() + QStringLiteral("/coding/v1");
        kimiHosts.moonshot = {host.base() + QStringLiteral("/intl"),
                              host.base() + QStringLiteral("/cn")};
        return kimiHosts;
    }
    // Runs a fetch, moving the manual clock on whenever the fetch waits on it.
    core::ProviderFetchOutcome fetch(std::optional<KimiHosts> override = {})
    {
        // A new service is made for each fetch, so whatever a second fetch remembers must be kept
        // outside the service object.
        KimiService service(keyring.clock(), preferences, override.value_or(hosts()));
        QTimer driver;
        // An interval of 0 fires on each pass of the event loop, which waitFor keeps running until
        // the fetch is done.
        driver.setInterval(0);
        QObject::connect(&driver, &QTimer::timeout, &driver, [this] {
            // The clock moves just while something sleeps on it. A fetch that does not wait leaves
            // the time untouched, which the exact times checked below depend on.
            if (keyring.clock().sleeperCount() > 0) {
                keyring.clock().advance(0.5);
            }
        });
        driver.start();
        return QCoro::waitFor(service.fetch());
    }
    std::size_t requestsTo(const std::string& path) const
    {
        std::size_t n = 0;
        for (const quillmere::testing::RecordedRequest& request : host.requests()) {
            // Adds 1 for an exact match, so a request to /coding/v1/usage is not counted as one to
            // /coding/v1/usages.
            n += request.path == path;
        }
        return n;
    }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    // One credential is set by default and the other sources are unset. Tests change this with a
    // ScopedVariable of their own, which ends before these members do.
    ScopedVariable coding{"KIMI_CODING_API_KEY", QByteArray("sk-kimi-one")};
    ScopedVariable codeKey{"KIMI_CODE_API_KEY", std::nullopt};
    ScopedVariable moonshot{"MOONSHOT_API_KEY", std::nullopt};
    ScopedVariable kimiKey{"KIMI_API_KEY", std::nullopt};
    ScopedVariable codeHome{"KIMI_CODE_HOME", std::nullopt};
    ScopedVariable shareDir{"KIMI_SHARE_DIR", std::nullopt};
    QTemporaryDir folder;
    // Needs `folder` to be declared above it, since its path is taken from there.
    base::Preferences preferences{folder.filePath(QStringLiteral("preferences.json"))};
    ReplyHost host;
};

class KimiCodingTest : public KimiFixture, public ::quillmere::testing::TableRow<KimiCodingCase> {};

TABLE_TEST_P(KimiCodingTest, OneCredentialGivesTheStateAndMeters)
{
    const KimiCodingCase& c = GetParam();
    // Every path gets the same reply, so the NotFound row answers 404 on the second usage path as
    // well.
    host.answerAll(c.reply);
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(meterRows(outcome), c.meters);
}

INSTANTIATE_TABLE(Cases, KimiCodingTest, kKimiCodingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class KimiServiceTest : public KimiFixture {};

TEST_F(KimiServiceTest, SuccessIsRememberedAndSentWithTheBearer)
{
    host.answer(kKimiUsages, replies::json(R"({"usage":{"limit":100,"used":40}})"));
    EXPECT_EQ(fetch().state.kind(), Kind::Ok);
    // The stored time equals the start of the clock exactly, as a fetch that succeeds at once does
    // not wait.
    EXPECT_EQ(preferences.doubleValue(QStringLiteral("QM.kimi.codingQuotaLastSuccess")),
              kKimiServiceNow);
    EXPECT_EQ(host.requests().front().header("authorization"), "Bearer sk-kimi-one");
}

TEST_F(KimiServiceTest, UsageIsAskedAfterANotFoundUsages)
{
    host.answer(kKimiUsages, replies::json("{}", 404));
    host.answer(kKimiUsage, replies::json(R"({"usage":{"limit":10,"remaining":5}})"));
    // No used amount is given, so it is worked out from the rest: 10 - 5 = 5, which is 50 percent.
    EXPECT_EQ(meterRows(fetch()), (Meters{{"weekly", "50"}}));
}

TEST_F(KimiServiceTest, RejectionIsHeldForSixHours)
{
    host.answerAll(replies::forbidden());
    quillmere::testing::expectState(fetch(), Kind::InvalidKey, kKimiRejected);
    EXPECT_EQ(requestsTo(kKimiUsages), 1U);
    // Six hours are 21600 seconds. At 21599 the hold still stands, so the same message comes back
    // with no new request, and 2 more seconds take the clock past its end.
    keyring.clock().advance(21599);
    quillmere::testing::expectState(fetch(), Kind::InvalidKey, kKimiRejected);
    EXPECT_EQ(requestsTo(kKimiUsages), 1U);
    keyring.clock().advance(2);
    // The outcome is not looked at here, because the request count alone shows that the hold has
    // ended.
    fetch();
    EXPECT_EQ(requestsTo(kKimiUsages), 2U);
}

TEST_F(KimiServiceTest, ServerErrorsAreTriedThreeTimesThenHeld)
{
    host.answerAll(replies::serverError());
    quillmere::testing::expectState(fetch(), Kind::Transient,
                                    "Kimi Code request failed (HTTP 500). Try again later.");
    // The waits between the three attempts pass on the manual clock. The next fetch starts right
    // after them and must find the hold in place, so the count stays at 3.
    EXPECT_EQ(requestsTo(kKimiUsages), 3U);
    fetch();
    EXPECT_EQ(requestsTo(kKimiUsages), 3U);
}

TEST_F(KimiServiceTest, RateLimitStopsAtOnceBeforeTheNextCredential)
{
    ScopedVariable second("KIMI_CODE_API_KEY", QByteArray("sk-kimi-two"));
    host.answerAll(replies::rateLimited());
    quillmere::testing::expectState(fetch(), Kind::Transient, kKimiRateLimited);
    // Counts the requests on all paths, so neither the second key nor the other usage path was
    // tried.
    EXPECT_EQ(host.requests().size(), 1U);
}

TEST_F(KimiServiceTest, SecondCredentialAfterARejection)
{
    ScopedVariable second("KIMI_CODE_API_KEY", QByteArray("sk-kimi-two"));
    // The replies are tied to the bearer sent, so one path can reject the first key and accept the
    // second.
    host.answer(kKimiUsages, replies::unauthorized(), "Bearer sk-kimi-one");
    host.answer(kKimiUsages, replies::json(R"({"usage":{"limit":4,"used":1}})"),
                "Bearer sk-kimi-two");
    EXPECT_EQ(meterRows(fetch()), (Meters{{"weekly", "25"}}));
}

TEST_F(KimiServiceTest, MoonshotChinaAfterAnInternationalRejection)
{
    // With the coding key gone, the Moonshot key is the one credential left.
    ScopedVariable none("KIMI_CODING_API_KEY", std::nullopt);
    ScopedVariable key("MOONSHOT_API_KEY", QByteArray("sk-moon"));
    host.answer("/intl/v1/users/me/balance", replies::unauthorized());
    host.answer("/cn/v1/users/me/balance",
                replies::json(R"({"data":{"available_balance":"12.5","cash_balance":0,)"
                              R"("voucher_balance":3}})"));
    const core::ProviderFetchOutcome outcome = fetch();
    // The balance arrives as text and is still read. The voucher of 3 gets a meter, while the cash
    // balance of 0 gets none.
    EXPECT_EQ(meterRows(outcome), (Meters{{"balance", "12.5"}, {"voucher", "3"}}));
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("Moonshot API"));
}

TEST_F(KimiServiceTest, MoonshotInternationalFailureBeatsAChinaRejection)
{
    ScopedVariable none("KIMI_CODING_API_KEY", std::nullopt);
    ScopedVariable key("MOONSHOT_API_KEY", QByteArray("sk-moon"));
    host.answer("/intl/v1/users/me/balance", replies::serverError());
    host.answer("/cn/v1/users/me/balance", replies::unauthorized());
    // The Chinese address is asked last, but its rejection must not hide the server error.
    // Reporting an invalid key here would blame a key that the international address has not
    // judged.
    quillmere::testing::expectState(fetch(), Kind::Transient,
                                    "Moonshot request failed (HTTP 500). Try again later.");
}

TEST_F(KimiServiceTest, RecentCodingSuccessKeepsTheCodingFailure)
{
    ScopedVariable key("MOONSHOT_API_KEY", QByteArray("sk-moon"));
    // A coding success 100 seconds ago. With it on record, the failing coding quota is reported as
    // it is and the Moonshot key, though set, is not used.
    preferences.setDouble(QStringLiteral("QM.kimi.codingQuotaLastSuccess"), kKimiServiceNow - 100);
    host.answerAll(replies::serverError());
    quillmere::testing::expectState(fetch(), Kind::Transient,
                                    "Kimi Code request failed (HTTP 500). Try again later.");
    EXPECT_EQ(requestsTo("/intl/v1/users/me/balance"), 0U);
}

TEST_F(KimiServiceTest, NothingConfiguredNeedsAKey)
{
    ScopedVariable none("KIMI_CODING_API_KEY", std::nullopt);
    // Made with the default hosts, as isConfigured is asked without a fetch.
    EXPECT_FALSE(KimiService(keyring.clock(), preferences).isConfigured());
    quillmere::testing::expectState(
        fetch(), Kind::NeedsKey,
        "Sign in with the Kimi Code CLI, or paste a Kimi Code (sk-kimi-…) or Moonshot (sk-…) API "
        "key in Settings → Providers → Kimi.");
}

TEST_F(KimiServiceTest, CliSignInSkipsAnExpiringRootForANestedToken)
{
    ScopedVariable none("KIMI_CODING_API_KEY", std::nullopt);
    // The root token expires at 1774008030, 30 seconds after the present, and is passed over as
    // too close to its end. The nested one expires at 1774011600000 in milliseconds, an hour
    // ahead, so it is used, with the blanks around it trimmed before it goes into the header.
    home.write(QStringLiteral(".kimi/credentials.json"),
               R"({"access_token":"root","expires_at":1774008030,)"
               R"("nested":{"token":" cli-token ","expiresAt":1774011600000}})");
    host.answer(kKimiUsages, replies::json(R"({"usage":{"limit":4,"used":2}})"));
    EXPECT_EQ(fetch().state.kind(), Kind::Ok);
    EXPECT_EQ(host.requests().front().header("authorization"), "Bearer cli-token");
}

TEST_F(KimiServiceTest, PlainHttpBaseOffThisComputerIsRefused)
{
    // A copy of the local hosts with just the coding address changed, so a request to another path
    // would still reach the reply host and be counted.
    KimiHosts open = hosts();
    open.coding = QStringLiteral("http://kimi.example/coding/v1");
    quillmere::testing::expectState(
        fetch(open), Kind::Transient,
        "KIMI_CODE_BASE_URL must be an https address, or http on this computer.");
    // The address is refused before anything is sent, so the key does not travel over plain http.
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(KimiServiceTest, LogsWhenNothingElseReads)
{
    ScopedVariable none("KIMI_CODING_API_KEY", std::nullopt);
    // The event is 1000 seconds before the present and so lies in both windows, which is why its
    // 12 tokens show up in the session and in the week.
    home.write(QStringLiteral(".kimi/sessions/s/wire.jsonl"),
               R"({"type":"usage","time":1774007000,"usage":{"output_tokens":12}})");
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_EQ(meterRows(outcome), (Meters{{"session", "12"}, {"weekly", "12"}}));
}

} // namespace
} // namespace quillmere::providers::kimi
