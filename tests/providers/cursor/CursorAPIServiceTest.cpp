#include "providers/cursor/CursorAPIService.h"

#include "platform/LogCapture.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere::providers::cursor {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using ErrorKind = CursorAPIError::Kind;

constexpr const char* kUsagePath = "/api/dashboard/get-current-period-usage";
constexpr const char* kProfilePath = "/api/auth/stripe";
constexpr const char* kEmailPath = "/api/auth/me";
const QString kCookie = QStringLiteral("user_7%3A%3Aa.b.c");

// 2026-03-01T00:00:00Z and 2026-03-31T00:00:00Z.
constexpr double kStart = 1772323200;
constexpr double kEnd = 1774915200;

struct CursorDecodeCase {
    const char* name;
    const char* body;
    std::optional<CursorPlanUsage> plan; // nullopt: the body is refused
    double cycleEnd = kEnd;
};

CursorPlanUsage cursorPlan(qint64 spend, qint64 limit, std::optional<bool> percentOnly,
                           double total = 0)
{
    CursorPlanUsage plan;
    plan.totalSpend = spend;
    plan.limit = limit;
    plan.isPercentOnly = percentOnly;
    plan.totalPercentUsed = total;
    return plan;
}

const CursorDecodeCase kCursorDecodeCases[] = {
    {"DollarPlan",
     R"({"billingCycleStart":"1772323200000","billingCycleEnd":1774915200000,)"
     R"("planUsage":{"totalSpend":1234,"limit":2000}})",
     cursorPlan(1234, 2000, false)},
    {"LimitAsText", R"({"billingCycleEnd":1774915200000,"planUsage":{"limit":" 2000\t"}})",
     cursorPlan(0, 2000, false)},
    {"HalfRoundsAway", R"({"billingCycleEnd":1774915200000,"planUsage":{"limit":1999.5}})",
     cursorPlan(0, 2000, false)},
    {"NegativeHalfRoundsAway", R"({"billingCycleEnd":1774915200000,"planUsage":{"limit":-0.5}})",
     cursorPlan(0, -1, false)},
    {"HugeAmountIsZero", R"({"billingCycleEnd":1774915200000,"planUsage":{"limit":1e13}})",
     cursorPlan(0, 0, false)},
    {"PercentOnlyWithZero",
     R"({"billingCycleEnd":1774915200000,"planUsage":{"limit":0,"apiPercentUsed":0}})",
     cursorPlan(0, 0, true)},
    {"PercentAsBooleanIsNoNumber",
     R"({"billingCycleEnd":1774915200000,"planUsage":{"totalPercentUsed":true}})",
     cursorPlan(0, 0, false)},
    {"NotANumber",
     R"({"billingCycleEnd":1774915200000,"planUsage":{"totalPercentUsed":"NaN","limit":"nan"}})",
     cursorPlan(0, 0, false)},
    {"LimitWithPercents",
     R"({"billingCycleEnd":1774915200000,"planUsage":{"limit":500,"totalPercentUsed":40}})",
     cursorPlan(0, 500, false, 40)},
    {"NoPlanUsage", R"({"billingCycleEnd":1774915200000})", CursorPlanUsage{}},
    {"IsoEndWithFraction", R"({"billingCycleEnd":"2026-03-31T00:00:00.000Z"})", CursorPlanUsage{}},
    {"IsoEndWithoutFraction", R"({"billingCycleEnd":"2026-03-31T00:00:00Z"})", CursorPlanUsage{}},
    {"ZeroEndIsEpoch", R"({"billingCycleEnd":0})", CursorPlanUsage{}, 0},
    {"Array", "[1,2]", std::nullopt},
    {"Html", "<html><body>Sign in</body></html>", std::nullopt},
    {"CutBody", R"({"planUsage":{"limit":20)", std::nullopt},
};

class CursorDecodeTest : public ::quillmere::testing::TableTest<CursorDecodeCase> {};

TABLE_TEST_P(CursorDecodeTest, DecodesTheUsageReply)
{
    const CursorDecodeCase& c = GetParam();
    const std::optional<CursorUsageSummary> summary =
        CursorAPIService::decodeUsageSummary(QByteArray(c.body));
    if (!c.plan) {
        EXPECT_EQ(summary, std::nullopt);
        return;
    }
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->planUsage, *c.plan);
    EXPECT_DOUBLE_EQ(summary->billingCycleEnd.secondsSince1970, c.cycleEnd);
}

INSTANTIATE_TABLE(Cases, CursorDecodeTest, kCursorDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CursorAPIServiceDecodeTest, MessageAndUsageBasedFlag)
{
    const auto summary = CursorAPIService::decodeUsageSummary(
        R"({"autoModelSelectedDisplayMessage":"Auto is on","spendLimitUsage":{"limitType":"none"}})");
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->displayMessage, QStringLiteral("Auto is on"));
    EXPECT_TRUE(summary->noUsageBasedAllowed);
    EXPECT_EQ(summary->billingCycleStart.secondsSince1970, 0.0);
    const auto capital =
        CursorAPIService::decodeUsageSummary(R"({"spendLimitUsage":{"limitType":"None"}})");
    EXPECT_FALSE(capital->noUsageBasedAllowed);
}

TEST(CursorAPIServiceDecodeTest, ProfileFallsThroughToTheSecondKeys)
{
    const auto profile = CursorAPIService::decodeStripeProfile(
        R"({"membershipType":null,"individualMembershipType":"pro","verifiedStudent":true})");
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->membershipType, QStringLiteral("pro"));
    EXPECT_TRUE(profile->isOnStudentPlan);
    EXPECT_EQ(profile->email, std::nullopt);
    EXPECT_EQ(CursorAPIService::decodeStripeProfile("{}")->membershipType, QStringLiteral("free"));
}

class CursorAPIServiceTest : public ::testing::Test {
protected:
    CursorAPIService::UsageResult fetch()
    {
        const CursorAPIService service(
            CursorHosts{host.base(), QStringLiteral("https://cursor.com")});
        return QCoro::waitFor(service.fetchUsage(kCookie));
    }

    ReplyHost host;
};

TEST_F(CursorAPIServiceTest, UsageAndProfileMakeOneSummary)
{
    host.answer(kUsagePath, replies::json(R"({"billingCycleStart":1772323200000,)"
                                          R"("billingCycleEnd":1774915200000,)"
                                          R"("planUsage":{"totalSpend":500,"limit":2000}})"));
    host.answer(kProfilePath,
                replies::json(R"({"membershipType":"pro_plus","email":"dev@example.com"})"));
    const CursorAPIService::UsageResult result = fetch();
    ASSERT_TRUE(result.summary.has_value());
    EXPECT_EQ(result.summary->planType, QStringLiteral("pro_plus"));
    EXPECT_EQ(result.summary->email, QStringLiteral("dev@example.com"));
    EXPECT_DOUBLE_EQ(result.summary->billingCycleStart.secondsSince1970, kStart);

    bool sawUsage = false;
    for (const auto& request : host.requests()) {
        // The test server percent-decodes header values: "%3A%3A" arrives as "::".
        EXPECT_EQ(request.header("cookie"), "WorkosCursorSessionToken=user_7::a.b.c");
        if (request.path == kUsagePath) {
            sawUsage = true;
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.body, "{}");
            EXPECT_EQ(request.header("content-type"), "application/json");
            EXPECT_EQ(request.header("origin"), "https://cursor.com");
            EXPECT_EQ(request.header("referer"), "https://cursor.com/dashboard");
        }
    }
    EXPECT_TRUE(sawUsage);
}

TEST_F(CursorAPIServiceTest, MissingProfileLeavesThePlanTypeEmpty)
{
    host.answer(kUsagePath, replies::json(R"({"planUsage":{"limit":2000}})"));
    const CursorAPIService::UsageResult result = fetch();
    ASSERT_TRUE(result.summary.has_value());
    EXPECT_EQ(result.summary->planType, QString());
}

struct CursorFailureCase {
    const char* name;
    CannedReply reply;
    CursorAPIError error;
    const char* text;
};

const CursorFailureCase kCursorFailureCases[] = {
    {"BadRequest",
     replies::json("{}", 400),
     {ErrorKind::invalidRequest},
     "Invalid request to Cursor API"},
    {"Unauthorized",
     replies::unauthorized(),
     {ErrorKind::unauthorized},
     "Cursor session expired. Open Cursor to refresh."},
    {"Forbidden",
     replies::forbidden(),
     {ErrorKind::unauthorized},
     "Cursor session expired. Open Cursor to refresh."},
    {"RateLimited",
     replies::rateLimited(),
     {ErrorKind::httpError, 429},
     "Cursor API error (HTTP 429)"},
    {"ServerError",
     replies::serverError(),
     {ErrorKind::httpError, 500},
     "Cursor API error (HTTP 500)"},
    {"HtmlPage", replies::html(), {ErrorKind::invalidResponse}, "Invalid response from Cursor API"},
    {"ForeignRedirect",
     replies::foreignRedirect(),
     {ErrorKind::httpError, 302},
     "Cursor API error (HTTP 302)"},
    {"NoConnection",
     replies::noConnection(),
     {ErrorKind::transport, 0, true},
     "Cursor can't be reached. Check your connection."},
};

class CursorFailureTest : public ::quillmere::testing::TableTest<CursorFailureCase> {};

TABLE_TEST_P(CursorFailureTest, UsageFailureIsTheResult)
{
    const CursorFailureCase& c = GetParam();
    ReplyHost host;
    host.answer(kProfilePath, replies::json(R"({"membershipType":"pro"})"));
    if (c.reply.refuseConnection) {
        host.answerAll(c.reply);
    } else {
        host.answer(kUsagePath, c.reply);
    }
    const CursorAPIService service(CursorHosts{host.base(), QStringLiteral("https://cursor.com")});
    const CursorAPIService::UsageResult result = QCoro::waitFor(service.fetchUsage(kCookie));
    EXPECT_EQ(result.summary, std::nullopt);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.error.text().toStdString(), c.text);
}

INSTANTIATE_TABLE(Cases, CursorFailureTest, kCursorFailureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A failed usage request is the answer at once: the profile request still under way is given
// up, not waited for until its time-out (which would log it as timed out).
TEST_F(CursorAPIServiceTest, UsageFailureGivesTheStalledProfileUp)
{
    host.answer(kUsagePath, replies::serverError());
    host.answer(kProfilePath, replies::stalled());
    const platform::LogCapture log("quillmere.providers");
    const CursorAPIService::UsageResult result = fetch();
    EXPECT_EQ(result.summary, std::nullopt);
    EXPECT_EQ(result.error, (CursorAPIError{ErrorKind::httpError, 500}));
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(u'\n').toStdString();
}

TEST_F(CursorAPIServiceTest, EmailNeedsNonEmptyText)
{
    const CursorAPIService service(CursorHosts{host.base(), QStringLiteral("https://cursor.com")});
    host.answer(kEmailPath, replies::json(R"({"email":""})"));
    EXPECT_EQ(QCoro::waitFor(service.fetchEmail(kCookie)), std::nullopt);
    host.answer(kEmailPath, replies::json(R"({"email":"a@b.c"})"));
    EXPECT_EQ(QCoro::waitFor(service.fetchEmail(kCookie)), QStringLiteral("a@b.c"));
    host.answer(kEmailPath, replies::unauthorized());
    EXPECT_EQ(QCoro::waitFor(service.fetchEmail(kCookie)), std::nullopt);
}

struct CursorHeaderCase {
    const char* name;
    const char* path;
    std::vector<std::string> headers; // every header the client itself sets, sorted
};

const CursorHeaderCase kCursorHeaderCases[] = {
    {"Usage", kUsagePath, {"content-type", "cookie", "origin", "referer"}},
    {"Profile", kProfilePath, {"cookie"}},
    {"Email", kEmailPath, {"cookie"}},
};

class CursorHeaderTest : public ::quillmere::testing::TableTest<CursorHeaderCase> {};

// The dashboard gets the cookie and the few headers each request needs: no agent of ours.
TABLE_TEST_P(CursorHeaderTest, EachRequestSetsOnlyItsOwnHeaders)
{
    const CursorHeaderCase& c = GetParam();
    ReplyHost host;
    host.answerAll(replies::json(R"({"email":"a@b.c"})"));
    const CursorAPIService service(CursorHosts{host.base(), QStringLiteral("https://cursor.com")});
    QCoro::waitFor(service.fetchUsage(kCookie));
    QCoro::waitFor(service.fetchEmail(kCookie));
    bool seen = false;
    for (const auto& request : host.requests()) {
        if (request.path == c.path) {
            seen = true;
            EXPECT_EQ(request.ownHeaderNames(), c.headers);
        }
    }
    EXPECT_TRUE(seen);
}

INSTANTIATE_TABLE(Cases, CursorHeaderTest, kCursorHeaderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CursorAPIServiceCookieTest, CookieWithALineBreakNeverLeaves)
{
    ReplyHost host;
    const CursorAPIService service(CursorHosts{host.base(), QStringLiteral("https://cursor.com")});
    const CursorAPIService::UsageResult result =
        QCoro::waitFor(service.fetchUsage(QStringLiteral("u%3A%3At\r\nX-Evil: 1")));
    EXPECT_EQ(result.error, CursorAPIError{ErrorKind::invalidRequest});
    EXPECT_TRUE(host.requests().empty());
}

} // namespace
} // namespace quillmere::providers::cursor
