#include "providers/copilot/CopilotAPIService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "support/LocalTimeZone.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace quillmere::providers::copilot {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using Kind = CopilotError::Kind;

const std::string kCopilotQuotaPath = "/copilot_internal/user";
const std::string kCopilotBillingPath = "/users/octocat/settings/billing/premium_request/usage";

base::Instant copilotApiAt(const char* iso)
{
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

class CopilotAPIServiceTest : public ::testing::Test {
protected:
    CopilotAPIService::Config config() const
    {
        CopilotAPIService::Config c;
        c.baseURL = host.base();
        c.home = home.path();
        c.ghCandidates = {home.filePath(QStringLiteral("gh"))};
        c.whichProgram = QStringLiteral("/bin/false"); // finds no gh
        c.hostsFile = home.filePath(QStringLiteral("hosts.yml"));
        return c;
    }

    CopilotFetchResult fetch()
    {
        return QCoro::waitFor(service.fetchUsage(QStringLiteral("tok"), QStringLiteral("octocat")));
    }

    QTemporaryDir home;
    ReplyHost host;
    // 2027-06-03: the UTC month is June even where it is already the 4th.
    base::ManualClock clock{copilotApiAt("2027-06-03T00:00:00Z")};
    base::Preferences preferences{home.filePath(QStringLiteral("preferences.json"))};
    CopilotAPIService service{config(), clock, preferences};
};

struct CopilotQuotaCase {
    const char* name;
    const char* body;
    std::optional<qint64> used; // nullopt: invalidResponse
    qint64 limit;
    const char* end;
    CopilotPlanType plan;
};

const CopilotQuotaCase kCopilotQuotaCases[] = {
    {"Unlimited",
     R"({"quota_snapshots":{"premium_interactions":{"unlimited":true,"entitlement":0,"remaining":0}}})",
     0, 0, "2027-07-01T00:00:00Z", CopilotPlanType::unknown},
    {"FractionTruncatedAndTextNumber",
     R"({"copilot_plan":"individual_pro","quota_reset_date_utc":"2027-06-20T00:00:00.000Z",)"
     R"("quota_snapshots":{"premium_interactions":{"entitlement":"300","remaining":120.5}}})",
     180, 300, "2027-06-20T00:00:00Z", CopilotPlanType::individual},
    {"LocalResetKeyWhenNoUtcText",
     R"({"quota_reset_date":"2027-06-25T10:00:00Z","quota_reset_date_utc":5,)"
     R"("quota_snapshots":{"premium_interactions":{"entitlement":50,"remaining":60}}})",
     -10, 50, "2027-06-25T10:00:00Z", CopilotPlanType::unknown},
    {"BareDateIsNoReset",
     R"({"quota_reset_date":"2027-06-25","quota_snapshots":{"premium_interactions":{}}})", 0, 0,
     "2027-07-01T00:00:00Z", CopilotPlanType::unknown},
    {"EmptySnapshots", R"({"quota_snapshots":{}})", std::nullopt, 0, "", CopilotPlanType::unknown},
    {"NoPremium", R"({"quota_snapshots":{"chat":{}}})", std::nullopt, 0, "",
     CopilotPlanType::unknown},
    {"EmptyObject", "{}", std::nullopt, 0, "", CopilotPlanType::unknown},
    {"Array", "[1]", std::nullopt, 0, "", CopilotPlanType::unknown},
    {"PartialJson", R"({"quota_snapshots":{"premium_inter)", std::nullopt, 0, "",
     CopilotPlanType::unknown},
    {"Html", "<html><body>Sign in</body></html>", std::nullopt, 0, "", CopilotPlanType::unknown},
};

class CopilotQuotaReplyTest : public CopilotAPIServiceTest,
                              public ::quillmere::testing::TableRow<CopilotQuotaCase> {};

TABLE_TEST_P(CopilotQuotaReplyTest, ReadsOrRefuses)
{
    const CopilotQuotaCase& c = GetParam();
    const CopilotFetchResult result = service.parseQuotaReply(QByteArray(c.body));
    if (!c.used) {
        EXPECT_EQ(result.summary, std::nullopt);
        EXPECT_EQ(result.error.kind, Kind::invalidResponse);
        return;
    }
    ASSERT_TRUE(result.summary);
    EXPECT_EQ(result.summary->premiumRequestsUsed, *c.used);
    EXPECT_EQ(result.summary->premiumRequestsLimit, c.limit);
    EXPECT_EQ(result.summary->billingCycleStart, copilotApiAt("2027-06-01T00:00:00Z"));
    EXPECT_EQ(result.summary->billingCycleEnd, copilotApiAt(c.end));
    EXPECT_EQ(result.summary->planType, c.plan);
    EXPECT_TRUE(result.summary->usageItems.isEmpty());
}

INSTANTIATE_TABLE(Cases, CopilotQuotaReplyTest, kCopilotQuotaCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CopilotStatusCase {
    const char* name;
    CannedReply quota;
    CannedReply billing;
    Kind error;
    int status;
};

const CopilotStatusCase kCopilotStatusCases[] = {
    {"QuotaUnauthorized", replies::unauthorized(), replies::json("{}"), Kind::unauthorized, 0},
    {"QuotaForbidden", replies::forbidden(), replies::json("{}"), Kind::unauthorized, 0},
    {"QuotaRateLimited", replies::rateLimited(), replies::json("{}"), Kind::httpError, 429},
    {"QuotaServerError", replies::serverError(), replies::json("{}"), Kind::httpError, 500},
    {"QuotaHtml", replies::html(), replies::json("{}"), Kind::invalidResponse, 0},
    {"BothNotFound", replies::json("{}", 404), replies::json("{}", 404), Kind::notFound, 0},
    {"BillingUnauthorized", replies::json("{}", 404), replies::unauthorized(), Kind::unauthorized,
     0},
    {"BillingBadGateway", replies::json("{}", 404), replies::badGateway(), Kind::httpError, 502},
    {"BillingHtml", replies::json("{}", 404), replies::html(), Kind::invalidResponse, 0},
    {"NoConnection", replies::noConnection(), replies::noConnection(), Kind::transport, 0},
};

class CopilotStatusTest : public CopilotAPIServiceTest,
                          public ::quillmere::testing::TableRow<CopilotStatusCase> {};

TABLE_TEST_P(CopilotStatusTest, FailsWithItsError)
{
    const CopilotStatusCase& c = GetParam();
    if (c.quota.refuseConnection) {
        host.answerAll(c.quota);
    } else {
        host.answer(kCopilotQuotaPath, c.quota);
        host.answer(kCopilotBillingPath, c.billing);
    }
    CopilotAPIService::Config withBase = config();
    withBase.baseURL = host.base();
    CopilotAPIService fresh(withBase, clock, preferences);
    const CopilotFetchResult result =
        QCoro::waitFor(fresh.fetchUsage(QStringLiteral("tok"), QStringLiteral("octocat")));
    EXPECT_EQ(result.summary, std::nullopt);
    EXPECT_EQ(result.error.kind, c.error);
    EXPECT_EQ(result.error.status, c.status);
    EXPECT_FALSE(result.error.errorDescription().isEmpty());
}

INSTANTIATE_TABLE(Cases, CopilotStatusTest, kCopilotStatusCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CopilotAPIServiceTest, QuotaRequestCarriesTheTokenAndAccept)
{
    host.answer(kCopilotQuotaPath,
                replies::json(R"({"quota_snapshots":{"premium_interactions":{"entitlement":300,)"
                              R"("remaining":258}}})"));
    const CopilotFetchResult result = fetch();
    ASSERT_TRUE(result.summary);
    EXPECT_EQ(result.summary->premiumRequestsUsed, 42);
    ASSERT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(host.requests()[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(host.requests()[0].header("accept"), "application/vnd.github+json");
    EXPECT_EQ(host.requests()[0].header("x-github-api-version"), "");
    // No agent of ours: the network layer's default one, which GitHub requires to be there.
    EXPECT_NE(host.requests()[0].header("user-agent"), "Quillmere");
    EXPECT_NE(host.requests()[0].header("user-agent"), "");
}

// Every header a request carries: ours are the listed ones, the rest the network layer's own.
std::set<std::string> copilotHeaderNames(const quillmere::testing::RecordedRequest& request)
{
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers) {
        // The loopback server's own notes of the connection, not headers that were sent.
        if (name != "local_addr" && name != "local_port" && name != "remote_addr" &&
            name != "remote_port") {
            names.insert(name);
        }
    }
    return names;
}

TEST_F(CopilotAPIServiceTest, RequestsSetNoHeadersButTheirOwn)
{
    host.answer(kCopilotQuotaPath, replies::json("{}", 404));
    host.answer(kCopilotBillingPath, replies::json(R"({"usageItems":[]})"));
    ASSERT_TRUE(fetch().summary);
    QCoro::waitFor(service.fetchBillingItems(QStringLiteral("tok"), QStringLiteral("octocat")));
    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Host, Connection, Accept-Encoding, Accept-Language and the default User-Agent come from
    // Qt's HTTP stack; Authorization, Accept and the billing API version are ours. A GET has no
    // body, so no Content-Length either.
    const std::set<std::string> network{"host", "connection", "accept-encoding", "accept-language",
                                        "user-agent"};
    std::set<std::string> quota = network;
    quota.insert({"authorization", "accept"});
    std::set<std::string> billing = quota;
    billing.insert("x-github-api-version");
    EXPECT_EQ(copilotHeaderNames(requests[0]), quota);
    EXPECT_EQ(copilotHeaderNames(requests[1]), billing);
    EXPECT_EQ(copilotHeaderNames(requests[2]), billing);
}

TEST_F(CopilotAPIServiceTest, NotFoundFallsBackToTheBillingReportOfTheUtcMonth)
{
    host.answer(kCopilotQuotaPath, replies::json("{}", 404));
    host.answer(kCopilotBillingPath,
                replies::json(R"({"usage_items":[)"
                              R"({"model":"gpt-5","gross_quantity":30,"net_amount":0.5},)"
                              R"({"model":7,"gross_quantity":"12","net_amount":"0.25"},)"
                              R"({"model":"free","gross_quantity":0,"net_amount":9}]})"));
    const CopilotFetchResult result = fetch();
    ASSERT_TRUE(result.summary);
    EXPECT_EQ(result.summary->premiumRequestsUsed, 42);
    EXPECT_EQ(result.summary->premiumRequestsLimit, 300);
    EXPECT_DOUBLE_EQ(result.summary->totalCost, 0.75);
    ASSERT_EQ(result.summary->usageItems.size(), 2);
    EXPECT_EQ(result.summary->usageItems[1].model, QStringLiteral("Unknown"));
    EXPECT_EQ(result.summary->usageItems[0].unitType, QStringLiteral("requests"));
    EXPECT_EQ(result.summary->usageItems[0].product, QStringLiteral("Copilot"));
    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].query, "year=2027&month=6");
    EXPECT_EQ(requests[1].header("x-github-api-version"), "2026-03-10");
}

struct CopilotReportMonthCase {
    const char* name;
    const char* zone; // the computer's
    const char* now;
    const char* query;
};

// The report asked for is that of the reading's UTC month, which the cycle's dates name, also
// where the computer's date is already or still in another month.
const CopilotReportMonthCase kCopilotReportMonthCases[] = {
    {"NewYorkNewYearsEve", "America/New_York", "2028-01-01T03:00:00Z", "year=2028&month=1"},
    {"HonoluluStillInFebruary", "Pacific/Honolulu", "2028-03-01T00:30:00Z", "year=2028&month=3"},
    {"KolkataAlreadyInMarch", "Asia/Kolkata", "2028-02-29T20:00:00Z", "year=2028&month=2"},
    {"AucklandAlreadyInTheNewYear", "Pacific/Auckland", "2027-12-31T23:30:00Z",
     "year=2027&month=12"},
};

class CopilotReportMonthTest : public CopilotAPIServiceTest,
                               public ::quillmere::testing::TableRow<CopilotReportMonthCase> {};

TABLE_TEST_P(CopilotReportMonthTest, AsksForTheUtcMonth)
{
    const CopilotReportMonthCase& c = GetParam();
    const quillmere::testing::LocalTimeZone zone(c.zone);
    clock.setNow(copilotApiAt(c.now));
    host.answer(kCopilotQuotaPath, replies::json("{}", 404));
    host.answer(kCopilotBillingPath, replies::json(R"({"usageItems":[]})"));
    const CopilotFetchResult result = fetch();
    ASSERT_TRUE(result.summary);
    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].query, c.query);
    QCoro::waitFor(service.fetchBillingItems(QStringLiteral("tok"), QStringLiteral("octocat")));
    ASSERT_EQ(host.requests().size(), 3u);
    EXPECT_EQ(host.requests()[2].query, c.query);
}

INSTANTIATE_TABLE(Cases, CopilotReportMonthTest, kCopilotReportMonthCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CopilotAPIServiceTest, LoginStaysOnePathSegment)
{
    host.answer(kCopilotQuotaPath, replies::json("{}", 404));
    QCoro::waitFor(service.fetchUsage(QStringLiteral("tok"), QStringLiteral("a/../b?c")));
    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/users/a/../b?c/settings/billing/premium_request/usage");
    EXPECT_EQ(requests[1].query, "year=2027&month=6");
}

TEST_F(CopilotAPIServiceTest, EmptyReportIsZeroOfThreeHundred)
{
    const CopilotFetchResult result = CopilotAPIService::parseBillingReply(
        QByteArray(R"({"usageItems":[]})"), base::Instant{}, base::Instant{});
    ASSERT_TRUE(result.summary);
    EXPECT_EQ(result.summary->premiumRequestsUsed, 0);
    EXPECT_EQ(result.summary->premiumRequestsLimit, 300);
    EXPECT_TRUE(result.summary->usageItems.isEmpty());
}

TEST_F(CopilotAPIServiceTest, BillingItemsNeverFail)
{
    host.answer(kCopilotBillingPath, replies::serverError());
    EXPECT_TRUE(
        QCoro::waitFor(service.fetchBillingItems(QStringLiteral("tok"), QStringLiteral("octocat")))
            .isEmpty());
    host.answer(kCopilotBillingPath, replies::html());
    EXPECT_TRUE(
        QCoro::waitFor(service.fetchBillingItems(QStringLiteral("tok"), QStringLiteral("octocat")))
            .isEmpty());
    host.answer(kCopilotBillingPath,
                replies::json(R"({"usageItems":[{"model":"gpt-5","grossQuantity":3}]})"));
    EXPECT_EQ(
        QCoro::waitFor(service.fetchBillingItems(QStringLiteral("tok"), QStringLiteral("octocat")))
            .size(),
        1);
}

struct CopilotIntCase {
    const char* name;
    QJsonValue value;
    qint64 expected;
};

const CopilotIntCase kCopilotIntCases[] = {
    {"Integer", QJsonValue(42), 42},
    {"FractionTowardZero", QJsonValue(-3.9), -3},
    {"Text", QJsonValue(QStringLiteral("+17")), 17},
    {"NegativeText", QJsonValue(QStringLiteral("-5")), -5},
    {"TextWithBlank", QJsonValue(QStringLiteral(" 5")), 0},
    {"DecimalText", QJsonValue(QStringLiteral("5.5")), 0},
    {"Bool", QJsonValue(true), 0},
    {"Missing", QJsonValue(QJsonValue::Undefined), 0},
    {"Huge", QJsonValue(1e300), 0},
};

class CopilotJsonIntTest : public ::quillmere::testing::TableTest<CopilotIntCase> {};

TABLE_TEST_P(CopilotJsonIntTest, Reads)
{
    EXPECT_EQ(CopilotAPIService::copilotJSONInt(GetParam().value), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CopilotJsonIntTest, kCopilotIntCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CopilotJsonDoubleTest, Reads)
{
    EXPECT_EQ(CopilotAPIService::copilotJSONDouble(QJsonValue(0.04)), 0.04);
    EXPECT_EQ(CopilotAPIService::copilotJSONDouble(QJsonValue(QStringLiteral("1.5"))), 1.5);
    EXPECT_EQ(CopilotAPIService::copilotJSONDouble(QJsonValue(QStringLiteral("abc"))), 0.0);
    EXPECT_EQ(CopilotAPIService::copilotJSONDouble(QJsonValue(QStringLiteral("nan"))), 0.0);
    EXPECT_EQ(CopilotAPIService::copilotJSONDouble(QJsonValue()), 0.0);
}

} // namespace
} // namespace quillmere::providers::copilot
