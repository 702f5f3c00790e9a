#include "providers/apicredits/APICreditsService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ProviderFetchOutcome.h"
#include "providers/ReplyTable.h"
#include "providers/keys/APICreditBudget.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::apicredits {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using quillmere::testing::ScopedKeyring;
using quillmere::testing::ScopedVariable;
using Kind = core::ProviderConnectionState::Kind;
using Vendor = APICreditsService::Vendor;

constexpr const char* kAnthropicGood =
    R"({"data":[{"starting_at":"2026-03-18T00:00:00Z","cost":{"amount":1234}},)"
    R"({"starting_at":"2026-03-19T00:00:00Z","cost":{"amount":"66"}}],"has_more":false})";
constexpr const char* kOpenAIGood =
    R"({"data":[{"start_time":1773792000,"results":[{"amount":{"value":0.5}},)"
    R"({"amount":{"value":"1.25"}}]},{"start_time":1773878400,"results":[]}],"has_more":false})";

// Meter ids and values, in order.
using MeterValues = std::vector<std::pair<std::string, double>>;

struct ReplyCase {
    const char* name;
    Vendor vendor;
    CannedReply reply;
    Kind kind;
    const char* message; // empty for Ok
    MeterValues meters;
};

const ReplyCase kReplyCases[] = {
    {"AnthropicGood",
     Vendor::anthropic,
     replies::json(kAnthropicGood),
     Kind::Ok,
     "",
     {{"spent", 13.0}, {"today", 0.0}, {"yesterday", 0.66}, {"last7", 13.0}, {"last30", 13.0}}},
    {"AnthropicEmptyObject",
     Vendor::anthropic,
     replies::json("{}"),
     Kind::Transient,
     "Anthropic returned no spend figure. Try again later.",
     {}},
    {"AnthropicEmptyData",
     Vendor::anthropic,
     replies::json(R"({"data":[]})"),
     Kind::Ok,
     "",
     {{"spent", 0.0}, {"today", 0.0}, {"yesterday", 0.0}, {"last7", 0.0}, {"last30", 0.0}}},
    {"AnthropicMissingAmounts",
     Vendor::anthropic,
     replies::json(R"({"data":[{"starting_at":"2026-03-18T00:00:00Z"},{"cost":{}}]})"),
     Kind::Ok,
     "",
     {{"spent", 0.0}, {"today", 0.0}, {"yesterday", 0.0}, {"last7", 0.0}, {"last30", 0.0}}},
    {"AnthropicWrongTypes",
     Vendor::anthropic,
     replies::json(R"({"data":{"cost":5}})"),
     Kind::Transient,
     "Anthropic returned no spend figure. Try again later.",
     {}},
    {"AnthropicNonFiniteAndBooleans",
     Vendor::anthropic,
     replies::json(R"({"data":[{"starting_at":"2026-03-18T00:00:00Z","cost":{"amount":true}},)"
                   R"({"starting_at":"2026-03-18T00:00:00Z","cost":{"amount":"nan"}},)"
                   R"({"starting_at":"2026-03-18T00:00:00Z","cost":{"amount":"250"}}]})"),
     Kind::Ok,
     "",
     {{"spent", 2.5}, {"today", 0.0}, {"yesterday", 0.0}, {"last7", 2.5}, {"last30", 2.5}}},
    {"AnthropicUnauthorized",
     Vendor::anthropic,
     replies::unauthorized(),
     Kind::InvalidKey,
     "Anthropic did not accept this key. Spend is only shared with an Admin key "
     "(sk-ant-admin…) from console.anthropic.com/settings/admin-keys.",
     {}},
    {"AnthropicForbidden",
     Vendor::anthropic,
     replies::forbidden(),
     Kind::InvalidKey,
     "Anthropic did not let this key read spend. It needs an organization Admin key from "
     "console.anthropic.com/settings/admin-keys (an individual Console account first sets up an "
     "organization).",
     {}},
    {"AnthropicRateLimited",
     Vendor::anthropic,
     replies::rateLimited(),
     Kind::Transient,
     "Anthropic is rate limiting spend requests. Trying again later.",
     {}},
    {"AnthropicServerError",
     Vendor::anthropic,
     replies::serverError(),
     Kind::Transient,
     "Anthropic spend request failed (HTTP 500). Try again later.",
     {}},
    {"AnthropicHtml",
     Vendor::anthropic,
     replies::html(),
     Kind::Transient,
     "Anthropic returned no spend figure. Try again later.",
     {}},
    {"AnthropicForeignRedirect",
     Vendor::anthropic,
     replies::foreignRedirect(),
     Kind::Transient,
     "Anthropic spend request failed (HTTP 302). Try again later.",
     {}},
    {"AnthropicNoConnection",
     Vendor::anthropic,
     replies::noConnection(),
     Kind::Transient,
     "Couldn't reach Anthropic. Check your connection.",
     {}},
    {"OpenAIGood",
     Vendor::openAI,
     replies::json(kOpenAIGood),
     Kind::Ok,
     "",
     {{"spent", 1.75}, {"today", 0.0}, {"yesterday", 0.0}, {"last7", 1.75}, {"last30", 1.75}}},
    {"OpenAIMissingData",
     Vendor::openAI,
     replies::json(R"({"object":"page"})"),
     Kind::Transient,
     "OpenAI returned no spend figure. Try again later.",
     {}},
    {"OpenAIUnauthorized",
     Vendor::openAI,
     replies::unauthorized(),
     Kind::InvalidKey,
     "OpenAI did not accept this key. Spend is only shared with an Admin key (sk-admin…) from "
     "platform.openai.com/settings/organization/admin-keys.",
     {}},
    {"OpenAIForbidden",
     Vendor::openAI,
     replies::forbidden(),
     Kind::InvalidKey,
     "OpenAI did not let this key read spend. It needs an organization Admin key from "
     "platform.openai.com/settings/organization/admin-keys.",
     {}},
    {"OpenAIBadGateway",
     Vendor::openAI,
     replies::badGateway(),
     Kind::Transient,
     "OpenAI spend request failed (HTTP 502). Try again later.",
     {}},
};

class APICreditsFixture : public ::testing::Test {
protected:
    APICreditsFixture() { APICreditsService::HistoryCache::resetForTests(); }
    ~APICreditsFixture() override { APICreditsService::HistoryCache::resetForTests(); }

    APICreditsService service(Vendor vendor)
    {
        APICreditsHosts hosts;
        hosts.anthropicAPI = host.base();
        hosts.openAIAPI = host.base();
        return APICreditsService(vendor, keyring.clock(), preferences, hosts);
    }
    core::ProviderFetchOutcome fetch(Vendor vendor)
    {
        APICreditsService made = service(vendor);
        return QCoro::waitFor(made.fetch());
    }
    std::size_t requestCount() const { return host.requests().size(); }

    quillmere::testing::TempHome home;
    ScopedKeyring keyring;
    ScopedVariable anthropicKey{"ANTHROPIC_ADMIN_KEY", QByteArray("sk-ant-admin01-test")};
    ScopedVariable anthropicOther{"ANTHROPIC_ADMIN_API_KEY", std::nullopt};
    ScopedVariable openAIKey{"OPENAI_ADMIN_KEY", QByteArray("sk-admin-test")};
    QTemporaryDir folder;
    base::Preferences preferences{folder.filePath(QStringLiteral("preferences.json"))};
    ReplyHost host;
};

class APICreditsReplyTest : public APICreditsFixture,
                            public ::quillmere::testing::TableRow<ReplyCase> {
protected:
    void SetUp() override
    {
        keyring.clock().setNow(*base::Instant::fromIso8601(u"2026-03-20T12:00:00Z"));
    }
};

TABLE_TEST_P(APICreditsReplyTest, GivesTheStateAndMeters)
{
    const ReplyCase& c = GetParam();
    host.answerAll(c.reply);
    const core::ProviderFetchOutcome outcome = fetch(c.vendor);
    quillmere::testing::expectState(outcome, c.kind, c.message);
    if (!outcome.snapshot) {
        return;
    }
    MeterValues meters;
    for (const core::ProviderMeter& meter : outcome.snapshot->meters) {
        meters.emplace_back(meter.id.toStdString(), meter.used);
    }
    ASSERT_EQ(meters.size(), c.meters.size());
    for (std::size_t i = 0; i < meters.size(); ++i) {
        EXPECT_EQ(meters[i].first, c.meters[i].first);
        EXPECT_NEAR(meters[i].second, c.meters[i].second, 1e-9) << meters[i].first;
    }
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("spent"));
}

INSTANTIATE_TABLE(Cases, APICreditsReplyTest, kReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class APICreditsServiceTest : public APICreditsFixture {
protected:
    void SetUp() override
    {
        keyring.clock().setNow(*base::Instant::fromIso8601(u"2026-03-20T12:00:00Z"));
    }
};

TEST_F(APICreditsServiceTest, NoKeyNeedsOneAndAsksNothing)
{
    ScopedVariable none("ANTHROPIC_ADMIN_KEY", std::nullopt);
    EXPECT_FALSE(service(Vendor::anthropic).isConfigured());
    const core::ProviderFetchOutcome outcome = fetch(Vendor::anthropic);
    EXPECT_EQ(outcome.state, core::ProviderConnectionState::needsKey(QStringLiteral(
                                 "Add an Anthropic Admin key in Settings → Providers → Anthropic "
                                 "API (or set ANTHROPIC_ADMIN_KEY). Create one at "
                                 "console.anthropic.com/settings/admin-keys.")));
    EXPECT_EQ(requestCount(), 0U);
}

TEST_F(APICreditsServiceTest, TheSecondVariableAloneConfigures)
{
    ScopedVariable none("ANTHROPIC_ADMIN_KEY", std::nullopt);
    ScopedVariable second("ANTHROPIC_ADMIN_API_KEY", QByteArray("sk-ant-admin01-other"));
    EXPECT_TRUE(service(Vendor::anthropic).isConfigured());
}

TEST_F(APICreditsServiceTest, KeyWithABlankIsRefusedBeforeAnyRequest)
{
    ScopedVariable bad("OPENAI_ADMIN_KEY", QByteArray("sk-admin one"));
    const core::ProviderFetchOutcome outcome = fetch(Vendor::openAI);
    EXPECT_EQ(outcome.state.kind(), Kind::InvalidKey);
    EXPECT_TRUE(outcome.state.message()->contains(QStringLiteral("OPENAI_ADMIN_KEY")));
    EXPECT_EQ(requestCount(), 0U);
}

TEST_F(APICreditsServiceTest, AnthropicTotalNamesOnlyItsStartAndTheHistoryAsksForDayBuckets)
{
    host.answerAll(replies::json(kAnthropicGood));
    fetch(Vendor::anthropic);
    const std::vector<quillmere::testing::RecordedRequest> requests = host.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].path, "/v1/organizations/analytics/cost");
    EXPECT_EQ(requests[0].query, "starting_at=2026-03-01T00%3A00%3A00Z");
    EXPECT_EQ(requests[0].header("x-api-key"), "sk-ant-admin01-test");
    EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(requests[0].header("anthropic-beta"), "analytics-usage-cost-2026-08-24");
    EXPECT_EQ(requests[0].header("authorization"), "");
    for (const quillmere::testing::RecordedRequest& request : requests) {
        EXPECT_EQ(request.chosenHeaders(),
                  (std::vector<std::pair<std::string, std::string>>{
                      {"accept", "application/json"},
                      {"anthropic-beta", "analytics-usage-cost-2026-08-24"},
                      {"anthropic-version", "2023-06-01"},
                      {"user-agent", "Quillmere"},
                      {"x-api-key", "sk-ant-admin01-test"}}));
    }
    EXPECT_EQ(requests[1].query,
              "starting_at=2026-02-18T00%3A00%3A00Z&ending_at=2026-03-20T00%3A00%3A00Z&"
              "time_bucket_width=1d&order_by=time&order=asc&limit=31");
}

TEST_F(APICreditsServiceTest, OpenAIRequestsUseSecondsAndBearer)
{
    host.answerAll(replies::json(kOpenAIGood));
    fetch(Vendor::openAI);
    const std::vector<quillmere::testing::RecordedRequest> requests = host.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].path, "/v1/organization/costs");
    EXPECT_EQ(requests[0].query, "start_time=1772323200&bucket_width=1d&limit=31");
    for (const quillmere::testing::RecordedRequest& request : requests) {
        EXPECT_EQ(request.chosenHeaders(), (std::vector<std::pair<std::string, std::string>>{
                                               {"accept", "application/json"},
                                               {"authorization", "Bearer sk-admin-test"},
                                               {"user-agent", "Quillmere"}}));
    }
    EXPECT_EQ(requests[1].query,
              "start_time=1771372800&end_time=1773964800&bucket_width=1d&limit=31");
}

TEST_F(APICreditsServiceTest, PageTokenStaysInItsFieldAndThreePagesAreTheMost)
{
    host.answerAll(replies::json(R"({"data":[],"has_more":true,"next_page":"p&limit=1#x"})"));
    const core::ProviderFetchOutcome outcome = fetch(Vendor::anthropic);
    EXPECT_EQ(outcome.state,
              core::ProviderConnectionState::transient(QStringLiteral(
                  "Anthropic sent more spend pages than expected. Try again later.")));
    const std::vector<quillmere::testing::RecordedRequest> requests = host.requests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[1].query, "starting_at=2026-03-01T00%3A00%3A00Z&page=p%26limit%3D1%23x");
}

TEST_F(APICreditsServiceTest, EmptyNextPageEndsThePaging)
{
    host.answerAll(replies::json(R"({"data":[],"has_more":true,"next_page":""})"));
    EXPECT_EQ(fetch(Vendor::anthropic).state.kind(), Kind::Ok);
    EXPECT_EQ(requestCount(), 2U);
}

TEST_F(APICreditsServiceTest, HistoryIsAskedOnceInHalfAnHourPerKey)
{
    host.answerAll(replies::json(kAnthropicGood));
    fetch(Vendor::anthropic);
    EXPECT_EQ(requestCount(), 2U);
    keyring.clock().advance(1799);
    fetch(Vendor::anthropic);
    EXPECT_EQ(requestCount(), 3U); // the period total only
    keyring.clock().advance(1);
    fetch(Vendor::anthropic);
    EXPECT_EQ(requestCount(), 5U);
    ScopedVariable other("ANTHROPIC_ADMIN_KEY", QByteArray("sk-ant-admin01-other"));
    fetch(Vendor::anthropic);
    EXPECT_EQ(requestCount(), 7U);
}

TEST_F(APICreditsServiceTest, FailedHistoryKeepsTheTotalAndIsNotRetriedAtOnce)
{
    host.answerAll(replies::json(R"({"data":[{"cost":{"amount":500},"starting_at":"later"}]})"));
    const core::ProviderFetchOutcome first = fetch(Vendor::anthropic);
    ASSERT_TRUE(first.snapshot);
    ASSERT_EQ(first.snapshot->meters.size(), 1);
    EXPECT_EQ(first.snapshot->meters.front().id, QStringLiteral("spent"));
    EXPECT_DOUBLE_EQ(first.snapshot->meters.front().used, 5.0);
    fetch(Vendor::anthropic);
    EXPECT_EQ(requestCount(), 3U);
}

TEST_F(APICreditsServiceTest, BudgetPutsTheCreditsMeterFirst)
{
    keys::APICreditBudget::save(core::ToolID::AnthropicAPI, preferences, {100.0, 15});
    host.answerAll(replies::json(R"({"data":[{"cost":{"amount":6250}}]})"));
    const core::ProviderFetchOutcome outcome = fetch(Vendor::anthropic);
    ASSERT_TRUE(outcome.snapshot);
    const core::ProviderMeter& credits = outcome.snapshot->meters.front();
    EXPECT_EQ(credits.id, QStringLiteral("credits"));
    EXPECT_EQ(credits.label, QStringLiteral("API credits"));
    EXPECT_DOUBLE_EQ(credits.used, 62.5);
    EXPECT_EQ(credits.text, QStringLiteral("$37.50 of $100.00 left"));
    EXPECT_EQ(credits.resetAt->toIso8601(), QStringLiteral("2026-04-15T00:00:00Z"));
    EXPECT_DOUBLE_EQ(*credits.windowSeconds, 31.0 * 86400.0);
    EXPECT_EQ(outcome.snapshot->menuBarMeterID, QStringLiteral("credits"));
}

struct CreditsTextCase {
    const char* name;
    double budget;
    double total;
    double used; // percent of the budget
    const char* text;
};

const CreditsTextCase kCreditsTextCases[] = {
    {"Overspend", 100.0, 130.0, 130.0, "$0.00 of $100.00 left"},
    {"Part", 100.0, 62.5, 62.5, "$37.50 of $100.00 left"},
    // "%.2f" rounds a tie to even: 37.625 left is $37.62, a budget of 10.125 is $10.12.
    {"TieToEven", 100.0, 62.375, 62.375, "$37.62 of $100.00 left"},
    {"BudgetTieToEven", 10.125, 0.0, 0.0, "$10.12 of $10.12 left"},
};

class APICreditsTextTest : public ::quillmere::testing::TableTest<CreditsTextCase> {};

TABLE_TEST_P(APICreditsTextTest, CreditsMeterSaysWhatIsLeft)
{
    const CreditsTextCase& c = GetParam();
    const base::Instant start = *base::Instant::fromIso8601(u"2026-03-01T00:00:00Z");
    const base::Instant end = *base::Instant::fromIso8601(u"2026-04-01T00:00:00Z");
    const QList<core::ProviderMeter> meters =
        APICreditsService::buildMeters(c.budget, {start, end}, std::nullopt, c.total);
    ASSERT_EQ(meters.size(), 2);
    EXPECT_DOUBLE_EQ(meters[0].used, c.used);
    EXPECT_EQ(meters[0].text, QString::fromLatin1(c.text));
    EXPECT_EQ(meters[1].id, QStringLiteral("spent"));
}

INSTANTIATE_TABLE(Cases, APICreditsTextTest, kCreditsTextCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(APICreditsWindowsTest, TodayIsTheTotalLessThePeriodsWholeDays)
{
    const auto day = [](const char16_t* iso) {
        return static_cast<qint64>(base::Instant::fromIso8601(iso)->secondsSince1970);
    };
    const APICreditsService::DaySpend days{{day(u"2026-03-10T00:00:00Z"), 4.0},
                                           {day(u"2026-03-15T00:00:00Z"), 1.0},
                                           {day(u"2026-03-19T00:00:00Z"), 2.0},
                                           {day(u"2026-03-14T00:00:00Z"), -3.0}};
    const APICreditsService::SpendWindows windows =
        APICreditsService::spendWindows(days, *base::Instant::fromIso8601(u"2026-03-15T00:00:00Z"),
                                        *base::Instant::fromIso8601(u"2026-03-20T08:00:00Z"), 10.0);
    // Period from the 15th: whole days 1 + 2 = 3, so today is 7.
    EXPECT_DOUBLE_EQ(windows.today, 7.0);
    EXPECT_DOUBLE_EQ(windows.yesterday, 2.0);
    EXPECT_DOUBLE_EQ(windows.last7, 1.0 + 2.0 + 7.0);
    EXPECT_DOUBLE_EQ(windows.last30, 4.0 + 1.0 + 2.0 + 7.0);
}

TEST(APICreditsWindowsTest, PeriodStartingTodayGivesTheWholeTotalToToday)
{
    const APICreditsService::SpendWindows windows =
        APICreditsService::spendWindows({}, *base::Instant::fromIso8601(u"2026-03-20T00:00:00Z"),
                                        *base::Instant::fromIso8601(u"2026-03-20T08:00:00Z"), 42.0);
    EXPECT_DOUBLE_EQ(windows.today, 42.0);
}

TEST(APICreditsReaderTest, OpenAIZeroBucketIsSkippedEvenWithoutStart)
{
    const std::optional<QJsonObject> reply =
        QJsonDocument::fromJson(
            R"({"data":[{"results":[{"amount":{"value":0}}]},{"start_time":1773792000,)"
            R"("results":[{"amount":{"value":-2}}]}]})")
            .object();
    const std::optional<APICreditsService::DaysPage> page =
        APICreditsService::parseOpenAIDays(*reply);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->days, (APICreditsService::DaySpend{{1773792000, -2.0}}));
}

TEST(APICreditsReaderTest, AnthropicDayWithoutAmountOrStartIsPassedOver)
{
    const QJsonObject reply =
        QJsonDocument::fromJson(
            R"({"data":[{"cost":{}},{"starting_at":"2026-03-18T00:00:00.250Z","cost":{"amount":0}}]})")
            .object();
    const std::optional<APICreditsService::DaysPage> page =
        APICreditsService::parseAnthropicDays(reply);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->days, (APICreditsService::DaySpend{{1773792000, 0.0}}));
}

} // namespace
} // namespace quillmere::providers::apicredits
