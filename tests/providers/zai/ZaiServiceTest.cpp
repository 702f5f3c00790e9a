/*
 * Runs the Z.ai service against a local reply server and checks the connection state, meters, plan
 * and log lines that come out. A test first sets replies per path, and per authorization header
 * where two keys must differ, then calls fetch(), which builds a new service and waits for its
 * outcome. What the service remembers about accounts lives in ZaiAccountMemory, outside the
 * service object, so a second fetch() in a test sees what the first one left. The fixture clears
 * that memory around every test and supplies a clock that moves only when told to.
 */
#include "providers/zai/ZaiService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "platform/LogCapture.h"
#include "providers/ReplyTable.h"
#include "providers/zai/ZaiAccountMemory.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::providers::zai {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;
using quillmere::testing::meterRows;

constexpr const char* kQuotaPath = "/api/monitor/usage/quota/limit";
constexpr const char* kPlanPath = "/api/biz/subscription/list";
// The weekly entry comes before the session and its reset time is in milliseconds, while the
// others use seconds; the session's percentage is a string. The tests thus also cover sorting and
// lenient reading. 1200 searches of 1000 must show as 1200.
constexpr const char* kQuota =
    R"({"code":200,"msg":"ok","success":true,"data":{"limits":[)"
    R"({"type":"TOKENS_LIMIT","unit":6,"number":1,"percentage":30,"nextResetTime":1774500000000},)"
    R"({"type":"TOKENS_LIMIT","unit":3,"number":5,"percentage":"12.5","nextResetTime":1774015200},)"
    R"({"type":"TIME_LIMIT","usage":1000,"currentValue":1200,"nextResetTime":1774015200}]}})";
// The spaces around the name are deliberate: the expected plan is the trimmed name.
constexpr const char* kPlan = R"({"data":[{"productName":"  GLM Coding Pro "}]})";

const char* const kKeysPage = "z.ai/manage-apikey/apikey-list";

// The reply is given on every path except the plan list. The message is empty for Kind::Ok, and
// the meters are empty wherever no snapshot is expected.
struct ReplyCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    std::string message;
    Meters meters;
};

// A success field that is not the boolean false does not refuse the reply: "yes" falls through to
// the missing limits. When the envelope does refuse, its trimmed text picks the state: "Token
// expired" means a bad key although the HTTP status is fine, "No active Coding Plan" means no
// plan, and other text is passed on after the provider's name. An HTML page counts as a failed
// request even with status 200, and a redirect to a foreign host is reported as 302. A token entry
// without fields becomes a weekly meter at 0.
const ReplyCase kReplyCases[] = {
    {"Good",
     replies::json(kQuota),
     Kind::Ok,
     "",
     {{"session", "12.5"}, {"weekly", "30"}, {"webSearches", "1200"}}},
    {"EmptyObject",
     replies::json("{}"),
     Kind::Transient,
     "Z.ai returned no usage limits. Try again later.",
     {}},
    {"MissingFields",
     replies::json(R"({"data":{"limits":[{"type":"TOKENS_LIMIT"}]}})"),
     Kind::Ok,
     "",
     {{"weekly", "0"}}},
    {"WrongTypes",
     replies::json(R"({"data":{"limits":"many"},"success":"yes"})"),
     Kind::Transient,
     "Z.ai returned no usage limits. Try again later.",
     {}},
    {"EnvelopeMessage",
     replies::json(R"({"success":false,"code":1001,"msg":" Quota busy "})"),
     Kind::Transient,
     "Z.ai: Quota busy",
     {}},
    {"EnvelopeTokenWord",
     replies::json(R"({"code":500,"msg":"Token expired"})"),
     Kind::InvalidKey,
     std::string("Z.ai rejected this API key (Token expired). Check it at ") + kKeysPage +
         ", and make sure it is from the same region as your account.",
     {}},
    {"EnvelopeNoPlan",
     replies::json(R"({"success":false,"msg":"No active Coding Plan"})"),
     Kind::NoPlan,
     "No active GLM Coding Plan. Subscribe at z.ai/subscribe to see usage.",
     {}},
    {"EnvelopeBare",
     replies::json(R"({"success":false})"),
     Kind::Transient,
     "Z.ai request failed. Try again later.",
     {}},
    {"Unauthorized",
     replies::unauthorized(),
     Kind::InvalidKey,
     std::string("Z.ai API key invalid. Check your key at ") + kKeysPage + ".",
     {}},
    {"RateLimited",
     replies::rateLimited(),
     Kind::Transient,
     "Z.ai request failed (HTTP 429). Try again later.",
     {}},
    {"ServerError",
     replies::serverError(),
     Kind::Transient,
     "Z.ai request failed (HTTP 500). Try again later.",
     {}},
    {"Html",
     replies::html(),
     Kind::Transient,
     "Z.ai request failed (HTTP 200). Try again later.",
     {}},
    {"ForeignRedirect",
     replies::foreignRedirect(),
     Kind::Transient,
     "Z.ai request failed (HTTP 302). Try again later.",
     {}},
    {"NoConnection",
     replies::noConnection(),
     Kind::Transient,
     "Couldn't reach Z.ai. Check your connection.",
     {}},
};

// Gives a test one key from the environment, a temporary home, a manual clock and a reply server.
// The base constructor runs before a test body, so a test needs to set only what differs from
// that.
class ZaiFixture : public ::testing::Test {
protected:
    ZaiFixture()
    {
        // The account memory is static and would carry refused keys and last readings from one
        // test into the next. It is cleared again in the destructor so that nothing leaks to tests
        // outside this fixture.
        ZaiAccountMemory::resetForTests();
        keyring.clock().setNow(base::Instant::fromSecondsSince1970(1774008000));
    }
    ~ZaiFixture() override { ZaiAccountMemory::resetForTests(); }

    // Without accounts the service falls back to the key in the environment; with a list it uses
    // those keys instead. The service is new on each call, so whatever carries over between two
    // calls comes from the account memory and not from the object.
    core::ProviderFetchOutcome fetch(std::optional<QList<keys::ProviderKeyAccount>> accounts = {})
    {
        ZaiHosts hosts;
        hosts.api = host.base();
        // The service is a local that the running coroutine still uses, so the wait has to finish
        // before this function returns and destroys it.
        ZaiService service(
            keyring.clock(), hosts, [this](const QString& source) { recorded.append(source); },
            accounts);
        return QCoro::waitFor(service.fetch());
    }
    std::size_t quotaRequests(const std::string& authorization) const
    {
        std::size_t n = 0;
        for (const quillmere::testing::RecordedRequest& request : host.requests()) {
            // The comparison adds 1 or 0. Requests for the plan list carry the same key, so the
            // path is checked too or they would be counted as well.
            n += request.path == kQuotaPath && request.header("authorization") == authorization;
        }
        return n;
    }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    ScopedVariable key{"ZAI_API_KEY", QByteArray("zai-key-1")};
    // Held unset, so that a value in the environment of whoever runs the tests cannot change a
    // result.
    ScopedVariable other{"GLM_API_KEY", std::nullopt};
    ReplyHost host;
    QStringList recorded;
};

// TableRow adds the row to a fixture that already is a googletest Test; the quota table needs no
// fixture and uses TableTest instead.
class ZaiReplyTest : public ZaiFixture, public ::quillmere::testing::TableRow<ReplyCase> {};

TABLE_TEST_P(ZaiReplyTest, OneKeyGivesTheStateAndMeters)
{
    const ReplyCase& c = GetParam();
    host.answerAll(c.reply);
    // The plan reply is set apart from the general one, so a failing row fails because of its
    // quota reply and not for want of a plan.
    host.answer(kPlanPath, replies::json(kPlan));
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(meterRows(outcome), c.meters);
    // Failed rows bring no snapshot and have no plan to look at.
    if (outcome.snapshot) {
        EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("GLM Coding Pro"));
    }
}

INSTANTIATE_TABLE(Cases, ZaiReplyTest, kReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct EnvelopeLogCase {
    const char* name;
    const char* body;
    const char* line;
};

// A missing code is logged as -1 and a missing success as true, which is why the second row is
// refused yet says success=true. The envelope's own text is not part of the line.
const EnvelopeLogCase kEnvelopeLogCases[] = {
    {"RefusedWithCode", R"({"success":false,"code":1001,"msg":"Quota busy"})",
     "quota envelope rejected: code=1001 success=false"},
    {"CodeOnly", R"({"code":500,"msg":"Token expired"})",
     "quota envelope rejected: code=500 success=true"},
    {"NoCode", R"({"success":false})", "quota envelope rejected: code=-1 success=false"},
};

class ZaiEnvelopeLogTest : public ZaiFixture,
                           public ::quillmere::testing::TableRow<EnvelopeLogCase> {};

TABLE_TEST_P(ZaiEnvelopeLogTest, ARefusedEnvelopeIsLoggedWithItsCodeAndSuccess)
{
    const EnvelopeLogCase& c = GetParam();
    host.answerAll(replies::json(c.body));
    // The capture has to exist before the fetch, or the line would be missed. The full list is
    // compared, so a second line in this category fails the test too, even though the plan path
    // gets the same refused body.
    const platform::LogCapture log("quillmere.zai");
    fetch();
    EXPECT_EQ(log.messages(), QStringList{QString::fromUtf8(c.line)});
}

INSTANTIATE_TABLE(Cases, ZaiEnvelopeLogTest, kEnvelopeLogCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class ZaiServiceTest : public ZaiFixture {};

TEST_F(ZaiServiceTest, APlanListHoldingANonObjectNamesNoPlan)
{
    host.answerAll(replies::json(kQuota));
    // As with limits, one entry that is no object voids the whole list, so the good name beside it
    // is not used. The meters survive: a bad plan reply costs just the plan.
    host.answer(kPlanPath, replies::json(R"({"data":[{"productName":"GLM Coding Pro"},5]})"));
    const core::ProviderFetchOutcome outcome = fetch();
    ASSERT_TRUE(outcome.snapshot);
    EXPECT_EQ(outcome.snapshot->plan, std::nullopt);
}

TEST_F(ZaiServiceTest, NoKeyNeedsOne)
{
    // Hides the fixture's key until the end of this test, then the fixture's own variable puts the
    // environment back.
    ScopedVariable none("ZAI_API_KEY", std::nullopt);
    EXPECT_FALSE(ZaiService(keyring.clock()).isConfigured());
    EXPECT_EQ(fetch().state, core::ProviderConnectionState::needsKey(QStringLiteral(
                                 "Add your Z.ai API key in Settings → Providers → Z.ai (or set "
                                 "ZAI_API_KEY).")));
}

TEST_F(ZaiServiceTest, SingleKeyMetersAreUnprefixedWithTheSessionInTheMenuBar)
{
    host.answer(kQuotaPath, replies::json(kQuota));
    host.answer(kPlanPath, replies::json(R"({"data":[]})"));
    const core::ProviderFetchOutcome outcome = fetch();
    ASSERT_TRUE(outcome.snapshot);
    EXPECT_EQ(outcome.snapshot->plan, std::nullopt);
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("session"));
    // Meters come in the order session, weekly, searches, so index 2 is the searches. The session
    // at index 0 lasts 5 × 3600 = 18000 seconds.
    const core::ProviderMeter& searches = outcome.snapshot->meters[2];
    EXPECT_EQ(searches.unit, QStringLiteral("searches"));
    EXPECT_EQ(searches.limit, 1000.0);
    EXPECT_EQ(outcome.snapshot->meters[0].windowSeconds, 18000.0);
    EXPECT_EQ(quotaRequests("Bearer zai-key-1"), 1U);
}

// Identifier, name and key. The second account has no name on purpose: its label must fall back to
// the provider's name and its position, "Z.ai 2".
const QList<keys::ProviderKeyAccount> kTwoAccounts{
    {QStringLiteral("A"), QStringLiteral("Work"), QStringLiteral("key-a")},
    {QStringLiteral("B"), QString(), QStringLiteral("key-b")}};

TEST_F(ZaiServiceTest, SeveralKeysArePrefixedAndTheFullestSessionLeads)
{
    host.answer(kQuotaPath, replies::json(kQuota), "Bearer key-a");
    // Key B's session is at 75 percent against 12.5 for key A, so B leads the menu bar although A
    // comes first.
    host.answer(
        kQuotaPath,
        replies::json(R"({"data":{"limits":[{"type":"TOKENS_LIMIT","unit":3,"percentage":75}]}})"),
        "Bearer key-b");
    // Key B gets no plan reply, so the plan line names the one known plan after its account.
    host.answer(kPlanPath, replies::json(kPlan), "Bearer key-a");
    const core::ProviderFetchOutcome outcome = fetch(kTwoAccounts);
    EXPECT_EQ(meterRows(outcome), (Meters{{"A.session", "12.5"},
                                          {"A.weekly", "30"},
                                          {"A.webSearches", "1200"},
                                          {"B.session", "75"}}));
    EXPECT_EQ(outcome.snapshot->meters[0].label, QStringLiteral("Work · Session"));
    EXPECT_EQ(outcome.snapshot->meters[3].label, QStringLiteral("Z.ai 2 · Session"));
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("B.session"));
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("Work: GLM Coding Pro"));
    // Two entries for two keys: the source is recorded once per account asked.
    EXPECT_EQ(recorded, QStringList({QStringLiteral("provider-zai-account"),
                                     QStringLiteral("provider-zai-account")}));
}

TEST_F(ZaiServiceTest, RefusedKeyIsNotAskedAgainForSixHours)
{
    host.answer(kQuotaPath, replies::json(kQuota), "Bearer key-a");
    host.answer(kQuotaPath, replies::unauthorized(), "Bearer key-b");
    const core::ProviderFetchOutcome first = fetch(kTwoAccounts);
    // One working key is enough for an Ok state; the refused one shows up as a status row at the
    // end.
    EXPECT_EQ(first.state.kind(), Kind::Ok);
    EXPECT_EQ(meterRows(first).back(),
              (std::pair<std::string, std::string>{"B.status", "Not accepted"}));
    // 21599 seconds is one short of six hours (6 × 3600 = 21600), so the key is still left alone.
    // The fetch made here does not restart the wait: one more second and the key is asked again.
    keyring.clock().advance(21599);
    fetch(kTwoAccounts);
    EXPECT_EQ(quotaRequests("Bearer key-b"), 1U);
    keyring.clock().advance(1);
    fetch(kTwoAccounts);
    EXPECT_EQ(quotaRequests("Bearer key-b"), 2U);
}

TEST_F(ZaiServiceTest, AllRefusedIsInvalidKey)
{
    // Set without a key, so both accounts get the refusal. The message differs from the one for a
    // single bad key.
    host.answer(kQuotaPath, replies::unauthorized());
    EXPECT_EQ(fetch(kTwoAccounts).state,
              core::ProviderConnectionState::invalidKey(
                  QStringLiteral("Z.ai rejected every API key. Check them at %1, and make sure "
                                 "each is from the same region as its account.")
                      .arg(QLatin1String(kKeysPage))));
}

TEST_F(ZaiServiceTest, OneRefusedOneWithoutPlanHasNoLimits)
{
    host.answer(kQuotaPath, replies::unauthorized(), "Bearer key-a");
    host.answer(kQuotaPath, replies::json(R"({"success":false,"msg":"no coding plan"})"),
                "Bearer key-b");
    // Neither key brings limits and their reasons differ, so the state blames neither the keys nor
    // the plan and asks to try later.
    EXPECT_EQ(fetch(kTwoAccounts).state, core::ProviderConnectionState::transient(QStringLiteral(
                                             "Z.ai returned no usage limits. Try again later.")));
}

TEST_F(ZaiServiceTest, UnreachableKeyShowsItsLastReadingMarkedStale)
{
    host.answer(kQuotaPath, replies::json(kQuota));
    // This first fetch is needed for its side effect: it stores a reading for both keys.
    fetch(kTwoAccounts);
    host.answer(kQuotaPath, replies::serverError(), "Bearer key-b");
    const core::ProviderFetchOutcome outcome = fetch(kTwoAccounts);
    const Meters meters = meterRows(outcome);
    // Three meters for A, three remembered ones for B and B's status row make 7. The size is
    // asserted because the next lines index up to 6.
    ASSERT_EQ(meters.size(), 7U);
    EXPECT_EQ(meters[5].first, "B.webSearches");
    EXPECT_EQ(meters[6], (std::pair<std::string, std::string>{
                             "B.status", "Couldn't update, showing the last reading"}));
}

TEST_F(ZaiServiceTest, UnreachableWithNothingRememberedSaysSo)
{
    host.answer(kQuotaPath, replies::json(kQuota), "Bearer key-a");
    host.answer(kQuotaPath, replies::serverError(), "Bearer key-b");
    // Key B has never been read in this test, so it has no meters to show and its row is the
    // status alone, without the words about a last reading.
    EXPECT_EQ(meterRows(fetch(kTwoAccounts)).back(),
              (std::pair<std::string, std::string>{"B.status", "Couldn't update"}));
}

} // namespace
} // namespace quillmere::providers::zai
