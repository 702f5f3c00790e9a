/*
 * Runs SyntheticService against a local reply host and checks the outcome it builds from the
 * available keys. SyntheticFixture fixes the clock, provides an environment key and points the
 * service at the host; a test may then save several keys, choose replies per bearer token and call
 * fetch(). The outcome's state, meters, labels and plan are compared, along with the requests the
 * host recorded. Two further tables call the static helpers menuBarMeterID and regenNote directly,
 * without any request.
 */
#include "providers/synthetic/SyntheticService.h"

#include "base/Clock.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::providers::synthetic {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;
using Meters = quillmere::testing::MeterRows;
using quillmere::testing::meterRows;

constexpr const char* kSyntheticPath = "/v2/quotas";
// Yields four meters. 10 % of 200 requests gives "+10% (20 requests)"; 2 of 40 credits gives "+5%
// ($2.00)"; the weekly limit also supplies the credits meter from its 10 used, and search shows
// its count of 3. Changing a number here changes the expectations of several tests.
constexpr const char* kSyntheticFull =
    R"({"plan":"Pro","rollingFiveHourLimit":{"limit":200,"remaining":150,"tickPercent":0.1},)"
    R"("weeklyTokenLimit":{"maxCredits":"$40.00","usedCredits":10,"nextRegenCredits":2},)"
    R"("search":{"hourly":{"used":3,"limit":100}}})";
constexpr const char* kSyntheticNoQuota = "Synthetic returned no quota data. Try again later.";
constexpr const char* kSyntheticRefused =
    "synthetic.new API key not accepted. Check it at synthetic.new, then paste it again.";

struct SyntheticReplyCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    std::string message;
    Meters meters;
};

// Refusals are kept apart from other failures: unauthorized and forbidden replies give InvalidKey,
// while rate limits, server errors, redirects, a lost connection and replies without readable
// quotas share one Transient message. The key from the environment has no ID of its own, and its
// meters start with synthetic.default.
const SyntheticReplyCase kSyntheticReplyCases[] = {
    {"Good",
     replies::json(kSyntheticFull),
     Kind::Ok,
     "",
     {{"synthetic.default.fivehour", "+10% (20 requests)"},
      {"synthetic.default.weekly", "+5% ($2.00)"},
      {"synthetic.default.credits", "10"},
      {"synthetic.default.search", "3"}}},
    {"EmptyObject", replies::json("{}"), Kind::Transient, kSyntheticNoQuota, {}},
    {"MissingFields",
     replies::json(R"({"rollingFiveHourLimit":{"limit":200}})"),
     Kind::Transient,
     kSyntheticNoQuota,
     {}},
    {"WrongTypes",
     replies::json(R"({"rollingFiveHourLimit":[1],"search":"many","data":7})"),
     Kind::Transient,
     kSyntheticNoQuota,
     {}},
    {"NotAnObject", replies::json("[1,2]"), Kind::Transient, kSyntheticNoQuota, {}},
    {"Unauthorized", replies::unauthorized(), Kind::InvalidKey, kSyntheticRefused, {}},
    {"Forbidden", replies::forbidden(), Kind::InvalidKey, kSyntheticRefused, {}},
    {"RateLimited", replies::rateLimited(), Kind::Transient, kSyntheticNoQuota, {}},
    {"ServerError", replies::serverError(), Kind::Transient, kSyntheticNoQuota, {}},
    {"Html", replies::html(), Kind::Transient, kSyntheticNoQuota, {}},
    {"ForeignRedirect", replies::foreignRedirect(), Kind::Transient, kSyntheticNoQuota, {}},
    {"NoConnection", replies::noConnection(), Kind::Transient, kSyntheticNoQuota, {}},
};

class SyntheticFixture : public ::testing::Test {
protected:
    SyntheticFixture() { keyring.clock().setNow(base::Instant::fromSecondsSince1970(1774008000)); }

    core::ProviderFetchOutcome fetch()
    {
        // A new service is built for each call, so no service object is shared between fetches.
        // Setting hosts.api sends the requests to the local host, and QCoro::waitFor blocks until
        // the coroutine has finished, which lets tests stay ordinary functions.
        SyntheticHosts hosts;
        hosts.api = host.base();
        SyntheticService service(keyring.clock(), hosts);
        return QCoro::waitFor(service.fetch());
    }
    // Stores the text as given, so a test controls the exact JSON array of id, label and key. Keys
    // saved here are used in place of the SYNTHETIC_API_KEY set by the fixture.
    void saveKeys(const QByteArray& raw) { keyring.putRaw(QStringLiteral("synthetic"), raw); }
    std::size_t requestsWith(const std::string& authorization) const
    {
        std::size_t n = 0;
        for (const quillmere::testing::RecordedRequest& request : host.requests()) {
            n += request.path == kSyntheticPath && request.header("authorization") == authorization;
        }
        return n;
    }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    // Gives each test a single key by default. A test that needs another value declares a local
    // ScopedVariable, which is destroyed before this one.
    ScopedVariable key{"SYNTHETIC_API_KEY", QByteArray("syn-key")};
    ReplyHost host;
};

class SyntheticReplyTest : public SyntheticFixture,
                           public ::quillmere::testing::TableRow<SyntheticReplyCase> {};

TABLE_TEST_P(SyntheticReplyTest, OneKeyGivesTheStateAndMeters)
{
    const SyntheticReplyCase& c = GetParam();
    host.answerAll(c.reply);
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, c.kind, c.message);
    EXPECT_EQ(meterRows(outcome), c.meters);
}

INSTANTIATE_TABLE(Cases, SyntheticReplyTest, kSyntheticReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class SyntheticServiceTest : public SyntheticFixture {};

TEST_F(SyntheticServiceTest, NoKeyNeedsOne)
{
    // An empty optional removes the variable that the fixture set, leaving neither a saved key nor
    // one from the environment.
    ScopedVariable none("SYNTHETIC_API_KEY", std::nullopt);
    EXPECT_FALSE(SyntheticService(keyring.clock()).isConfigured());
    const core::ProviderFetchOutcome outcome = fetch();
    EXPECT_FALSE(outcome.snapshot);
    EXPECT_EQ(outcome.state,
              core::ProviderConnectionState::needsKey(QStringLiteral(
                  "Add your synthetic.new API key in Settings → Providers → Synthetic (or set "
                  "SYNTHETIC_API_KEY).")));
}

TEST_F(SyntheticServiceTest, OneKeySendsTheBearerAndLeavesLabelsPlain)
{
    host.answer(kSyntheticPath, replies::json(kSyntheticFull));
    const core::ProviderFetchOutcome outcome = fetch();
    ASSERT_TRUE(outcome.snapshot);
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("Pro"));
    EXPECT_EQ(outcome.snapshot->meters[0].label, QStringLiteral("5-Hour Requests"));
    // The reply states a tick percent but no tick time, and the meter is not marked as
    // regenerating.
    EXPECT_EQ(outcome.snapshot->meters[0].regenerates, false);
    EXPECT_EQ(outcome.snapshot->meters[2].kind, core::ProviderMeter::Kind::Dollars);
    EXPECT_EQ(outcome.snapshot->meters[2].limit, 40.0);
    EXPECT_EQ(outcome.snapshot->meters[3].unit, QStringLiteral("searches"));
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("synthetic.default.fivehour"));
    EXPECT_EQ(outcome.snapshot->refreshedAt, base::Instant::fromSecondsSince1970(1774008000));
    EXPECT_EQ(requestsWith("Bearer syn-key"), 1U);
}

TEST_F(SyntheticServiceTest, KeyWithALineBreakNeverLeavesAndNamesItsSource)
{
    ScopedVariable broken("SYNTHETIC_API_KEY", QByteArray("syn\nkey"));
    // The host would answer any request with a good reply, so the invalid state and the empty
    // request list together show that the key was turned down before sending. The message names
    // the variable the key came from.
    host.answerAll(replies::json(kSyntheticFull));
    EXPECT_EQ(fetch().state,
              core::ProviderConnectionState::invalidKey(QStringLiteral(
                  "Your Synthetic API key from SYNTHETIC_API_KEY holds a line break, a blank or "
                  "another character that can't be sent. Enter it alone, with nothing around "
                  "it.")));
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(SyntheticServiceTest, OneLabelledKeyInAnArrayActsAsASingleKey)
{
    // With one entry, the label `Work` appears neither before the meter label nor before the plan;
    // with two keys it does.
    saveKeys(R"([{"id":"w","label":"Work","key":"k-w"}])");
    host.answer(kSyntheticPath, replies::json(kSyntheticFull));
    const core::ProviderFetchOutcome outcome = fetch();
    ASSERT_TRUE(outcome.snapshot);
    EXPECT_EQ(outcome.snapshot->meters[0].label, QStringLiteral("5-Hour Requests"));
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("Pro"));
}

TEST_F(SyntheticServiceTest, TheQuotaRequestCarriesTheKeyTheAcceptAndTheAgentOnly)
{
    host.answerAll(replies::json(kSyntheticFull));
    fetch();
    const std::vector<quillmere::testing::RecordedRequest> requests = host.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].chosenHeaders(),
              (std::vector<std::pair<std::string, std::string>>{{"accept", "application/json"},
                                                                {"authorization", "Bearer syn-key"},
                                                                {"user-agent", "Quillmere"}}));
}

TEST_F(SyntheticServiceTest, RefusedKeyAmongSeveralShowsNotAccepted)
{
    saveKeys(R"([{"id":"w","label":"Work","key":"k-w"},{"id":"h","label":"Home","key":"k-h"}])");
    // The third argument ties a reply to one bearer token, so each key can meet a different answer
    // in the same fetch.
    host.answer(kSyntheticPath, replies::json(kSyntheticFull), "Bearer k-w");
    host.answer(kSyntheticPath, replies::forbidden(), "Bearer k-h");
    const core::ProviderFetchOutcome outcome = fetch();
    // One working key is enough for Ok; the refused one turns into an extra meter instead of an
    // error. With two keys saved, meter IDs start with the key's ID, and labels and plan with its
    // label, even though only one key returned a plan.
    EXPECT_EQ(outcome.state.kind(), Kind::Ok);
    EXPECT_EQ(meterRows(outcome), (Meters{{"w.fivehour", "+10% (20 requests)"},
                                          {"w.weekly", "+5% ($2.00)"},
                                          {"w.credits", "10"},
                                          {"w.search", "3"},
                                          {"h.key", "Not accepted"}}));
    EXPECT_EQ(outcome.snapshot->meters[0].label, QStringLiteral("Work · 5-Hour Requests"));
    EXPECT_EQ(outcome.snapshot->meters[4].label, QStringLiteral("Home · Key"));
    EXPECT_EQ(outcome.snapshot->meters[4].textColorHex, QStringLiteral("FF9F0A"));
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("Work: Pro"));
}

// The refused key leaves a note and the unavailable one leaves no trace, so the state is Ok with a
// single meter. An empty label adds no prefix, and a note has no percent for the menu bar to show.
TEST_F(SyntheticServiceTest, ARefusedAndAnUnavailableKeyGiveTheRefusalNoteAlone)
{
    saveKeys(R"([{"id":"a","label":"","key":"k-a"},{"id":"b","label":"","key":"k-b"}])");
    host.answer(kSyntheticPath, replies::unauthorized(), "Bearer k-a");
    host.answer(kSyntheticPath, replies::serverError(), "Bearer k-b");
    const core::ProviderFetchOutcome outcome = fetch();
    quillmere::testing::expectState(outcome, Kind::Ok, "");
    EXPECT_EQ(meterRows(outcome), (Meters{{"a.key", "Not accepted"}}));
    EXPECT_EQ(outcome.snapshot->meters[0].label, QStringLiteral("Key"));
    EXPECT_EQ(outcome.snapshot->plan, std::nullopt);
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, std::nullopt);
}

// Without a refusal there is no note to show, so a server error and an empty reply end in the
// Transient state rather than Ok.
TEST_F(SyntheticServiceTest, NoKeyAnsweringIsNoQuotaData)
{
    saveKeys(R"([{"id":"a","label":"","key":"k-a"},{"id":"b","label":"","key":"k-b"}])");
    host.answer(kSyntheticPath, replies::serverError(), "Bearer k-a");
    host.answer(kSyntheticPath, replies::json("{}"), "Bearer k-b");
    quillmere::testing::expectState(fetch(), Kind::Transient, kSyntheticNoQuota);
}

// When each key is refused, the refusal becomes the state itself; one refused key beside an
// unavailable one stays Ok with a note.
TEST_F(SyntheticServiceTest, EveryKeyRefusedIsInvalid)
{
    saveKeys(R"([{"id":"a","label":"","key":"k-a"},{"id":"b","label":"","key":"k-b"}])");
    host.answer(kSyntheticPath, replies::unauthorized());
    quillmere::testing::expectState(fetch(), Kind::InvalidKey, kSyntheticRefused);
}

TEST_F(SyntheticServiceTest, PlansOfLabelledKeysAreJoined)
{
    saveKeys(R"([{"id":"a","label":"A","key":"k-a"},{"id":"b","label":"B","key":"k-b"}])");
    host.answer(kSyntheticPath, replies::json(R"({"plan":"Pro","search":{"hourly":{"used":1}}})"),
                "Bearer k-a");
    host.answer(kSyntheticPath, replies::json(R"({"plan":"Team","search":{"hourly":{"used":2}}})"),
                "Bearer k-b");
    const core::ProviderFetchOutcome outcome = fetch();
    ASSERT_TRUE(outcome.snapshot);
    EXPECT_EQ(outcome.snapshot->plan, QStringLiteral("A: Pro · B: Team"));
    // Search meters are counts and not percents, so although both keys answer, no meter qualifies
    // for the menu bar.
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, std::nullopt);
}

TEST_F(SyntheticServiceTest, OnlyTheFirstFiveKeysAreAsked)
{
    saveKeys(R"([{"id":"1","label":"","key":"k1"},{"id":"2","label":"","key":"k2"},)"
             R"({"id":"3","label":"","key":"k3"},{"id":"4","label":"","key":"k4"},)"
             R"({"id":"5","label":"","key":"k5"},{"id":"6","label":"","key":"k6"}])");
    host.answerAll(replies::json(R"({"search":{"hourly":{"used":1}}})"));
    fetch();
    EXPECT_EQ(host.requests().size(), 5U);
    EXPECT_EQ(requestsWith("Bearer k6"), 0U);
}

core::ProviderMeter syntheticPercent(const char* id, double used)
{
    // The other fields keep their defaults, and menuBarMeterID accepts such a meter as a percent
    // meter. The ID must be Latin-1 text.
    core::ProviderMeter meter;
    meter.id = QLatin1StringView(id);
    meter.used = used;
    return meter;
}

struct SyntheticMenuBarCase {
    const char* name;
    QList<core::ProviderMeter> meters;
    std::optional<QString> expected;
};

// The part of an ID before the dot is the key. A five-hour meter removes the weekly of its own
// key, so a.weekly at 90 is out and a.fivehour at 40 beats b.weekly at 20. On equal use the
// smaller ID wins, whatever the list order. A subscription counts only as a fallback, so at 90 %
// it still loses to a weekly at 10 %.
const SyntheticMenuBarCase kSyntheticMenuBarCases[] = {
    {"FiveHourHidesItsOwnWeekly",
     {syntheticPercent("a.fivehour", 40), syntheticPercent("a.weekly", 90),
      syntheticPercent("b.weekly", 20)},
     QStringLiteral("a.fivehour")},
    {"EqualUseTakesTheSmallerId",
     {syntheticPercent("b.fivehour", 40), syntheticPercent("a.fivehour", 40)},
     QStringLiteral("a.fivehour")},
    {"SubscriptionOnlyThroughTheFallback",
     {syntheticPercent("a.subscription", 10)},
     QStringLiteral("a.subscription")},
    {"SubscriptionIsNoCandidateBesideAWeekly",
     {syntheticPercent("a.subscription", 90), syntheticPercent("b.weekly", 10)},
     QStringLiteral("b.weekly")},
    {"NoPercentMeter", {}, std::nullopt},
};

class SyntheticMenuBarTest : public ::quillmere::testing::TableTest<SyntheticMenuBarCase> {};

TABLE_TEST_P(SyntheticMenuBarTest, PicksTheMeter)
{
    EXPECT_EQ(SyntheticService::menuBarMeterID(GetParam().meters), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, SyntheticMenuBarTest, kSyntheticMenuBarCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct SyntheticNoteCase {
    const char* name;
    std::optional<double> percent;
    std::optional<double> amount;
    bool isLimited;
    // True passes the unit `requests`; false passes no unit, and the amount is then written in
    // dollars.
    bool requests;
    std::optional<QString> expected;
};

// Percents below 1 keep one decimal, larger ones none. Request amounts round halves up, 2.5 to 3,
// and are raised to at least 1, so 0.4 reads 1. 1e20 is beyond a 64-bit integer and must still
// print in full. At 0 % and limited, the note becomes "Limit reached" and the amount of 5 is left
// out.
const SyntheticNoteCase kSyntheticNoteCases[] = {
    {"SmallPercentOneDecimal", 0.5, std::nullopt, false, true, QStringLiteral("+0.5%")},
    {"AmountRaisedToOne", 40, 0.4, false, true, QStringLiteral("+40% (1 requests)")},
    {"HalfRoundsAway", 12, 2.5, false, true, QStringLiteral("+12% (3 requests)")},
    {"Dollars", 0.5, 1.25, false, false, QStringLiteral("+0.5% ($1.25)")},
    // "%.0f", "%.1f" and "%.2f" round a tie to even: 12.5 is "12", 0.25 is "0.2", 1.125 "1.12".
    {"PercentTieToEven", 12.5, std::nullopt, false, true, QStringLiteral("+12%")},
    {"SmallPercentTieToEven", 0.25, std::nullopt, false, true, QStringLiteral("+0.2%")},
    {"DollarTieToEven", 0.5, 1.125, false, false, QStringLiteral("+0.5% ($1.12)")},
    {"HugeAmountStillWhole", 1, 1e20, false, true,
     QStringLiteral("+1% (100000000000000000000 requests)")},
    {"ZeroPercentLimited", 0, 5, true, true, QStringLiteral("Limit reached")},
    {"Nothing", std::nullopt, std::nullopt, false, true, std::nullopt},
};

class SyntheticNoteTest : public ::quillmere::testing::TableTest<SyntheticNoteCase> {};

TABLE_TEST_P(SyntheticNoteTest, WritesTheNote)
{
    const SyntheticNoteCase& c = GetParam();
    SyntheticQuotas::Lane lane;
    lane.regenPercent = c.percent;
    lane.regenAmount = c.amount;
    lane.isLimited = c.isLimited;
    const std::optional<QString> unit =
        c.requests ? std::optional<QString>(QStringLiteral("requests")) : std::nullopt;
    EXPECT_EQ(SyntheticService::regenNote(lane, unit), c.expected);
}

INSTANTIATE_TABLE(Cases, SyntheticNoteTest, kSyntheticNoteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::synthetic
