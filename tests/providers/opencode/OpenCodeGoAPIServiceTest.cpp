#include "providers/opencode/OpenCodeGoAPIService.h"

#include "providers/ReplyTable.h"
#include "support/TableTest.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::providers::opencode {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::ReplyHost;
using Credential = OpenCodeGoAPIService::Credential;
using Result = OpenCodeGoAPIService::AccountResult;
using Kind = OpenCodeGoWindow::Kind;

const base::Instant kGoAPINow =
    base::Instant::fromSecondsSince1970(1748779200); // 2025-06-01 12:00Z
constexpr const char* kGoUsagePath = "/zen/go/v1/usage";

// ---- Replies ------------------------------------------------------------------------------------

struct OpenCodeGoReplyCase {
    const char* name;
    const char* body;
    QList<OpenCodeGoWindow> expected;
};

const OpenCodeGoReplyCase kOpenCodeGoReplyCases[] = {
    {"CappedWithMilliseconds",
     R"({"usage":{"rolling":{"status":"OK","percent":150,"resetsAt":"2025-06-01T12:00:00.123Z"}}})",
     {{Kind::FiveHour, 12.0, base::Instant::fromMilliseconds(1748779200123.0)}}},
    {"ResetWithoutFraction",
     R"({"usage":{"rolling":{"percent":10,"resetsAt":"2025-06-01T12:00:00Z"}}})",
     {{Kind::FiveHour, 1.2, base::Instant::fromSecondsSince1970(1748779200)}}},
    {"WeeklySpend", R"({"usage":{"weekly":{"percent":45}}})", {{Kind::Weekly, 13.5, {}}}},
    {"NegativeIsZero", R"({"usage":{"monthly":{"percent":-5}}})", {{Kind::Monthly, 0.0, {}}}},
    {"PercentAsTextDropped", R"({"usage":{"weekly":{"percent":"45"}}})", {}},
    {"StatusOtherThanOkDropped", R"({"usage":{"weekly":{"status":"exceeded","percent":45}}})", {}},
    {"StatusNotTextKept",
     R"({"usage":{"weekly":{"status":1,"percent":10}}})",
     {{Kind::Weekly, 3.0, {}}}},
    {"UnreadableResetLeftOut",
     R"({"usage":{"weekly":{"percent":10,"resetsAt":"soon"}}})",
     {{Kind::Weekly, 3.0, {}}}},
    {"FixedOrder",
     R"({"usage":{"monthly":{"percent":50},"weekly":{"percent":50},"rolling":{"percent":50}}})",
     {{Kind::FiveHour, 6.0, {}}, {Kind::Weekly, 15.0, {}}, {Kind::Monthly, 30.0, {}}}},
    {"EmptyUsage", R"({"usage":{}})", {}},
    {"UsageNotObject", R"({"usage":[1]})", {}},
    {"Html", "<html>sign in</html>", {}},
};

class OpenCodeGoReplyTest : public ::quillmere::testing::TableTest<OpenCodeGoReplyCase> {};

TABLE_TEST_P(OpenCodeGoReplyTest, ReadsTheWindows)
{
    EXPECT_EQ(OpenCodeGoAPIService::parseWindows(GetParam().body), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, OpenCodeGoReplyTest, kOpenCodeGoReplyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct OpenCodeGoStatusCase {
    const char* name;
    int status;
    const char* body;
    Result::Kind expected;
};

const OpenCodeGoStatusCase kOpenCodeGoStatusCases[] = {
    {"Good", 200, R"({"usage":{"weekly":{"percent":1}}})", Result::Kind::windows},
    {"GoodButEmpty", 200, R"({"usage":{}})", Result::Kind::unavailable},
    {"Unauthorized", 401, "", Result::Kind::rejected},
    {"Forbidden", 403, "", Result::Kind::rejected},
    {"RateLimited", 429, "", Result::Kind::unavailable},
    {"ServerError", 503, "", Result::Kind::unavailable},
    {"NoHttpReply", 0, "", Result::Kind::unavailable},
};

class OpenCodeGoStatusTest : public ::quillmere::testing::TableTest<OpenCodeGoStatusCase> {};

TABLE_TEST_P(OpenCodeGoStatusTest, SortsTheAnswer)
{
    EXPECT_EQ(OpenCodeGoAPIService::result(GetParam().status, GetParam().body).kind,
              GetParam().expected);
}

INSTANTIATE_TABLE(Cases, OpenCodeGoStatusTest, kOpenCodeGoStatusCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Requests -----------------------------------------------------------------------------------

class OpenCodeGoAPITest : public ::testing::Test {
protected:
    OpenCodeGoAPITest()
        : service(OpenCodeHosts{host.base(), host.base(), host.base()},
                  [this](const QString& source) { recorded.append(source); })
    {
        host.answer(kGoUsagePath, replies::json(R"({"usage":{"weekly":{"percent":20}}})"));
    }

    static Credential key(const char* token)
    {
        return Credential{QString::fromUtf8(token), std::nullopt, QString::fromUtf8(token),
                          std::nullopt};
    }
    Result usage(const Credential& credential, double at = 0)
    {
        return QCoro::waitFor(service.usage(credential, kGoAPINow + at));
    }
    std::optional<QList<OpenCodeGoWindow>> cached(const Credential& credential, double at = 0)
    {
        return QCoro::waitFor(service.cachedWindows(credential, kGoAPINow + at));
    }

    ReplyHost host;
    QStringList recorded;
    OpenCodeGoAPIService service;
    const QList<OpenCodeGoWindow> twentyPercent{{Kind::Weekly, 6.0, {}}};
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct OpenCodeGoHeadersCase {
    const char* name;
    std::optional<const char*> orgID;
    Headers expected; // every header the request carries beyond the network layer's own
};

const OpenCodeGoHeadersCase kOpenCodeGoHeadersCases[] = {
    {"WithOrganisation",
     "org_1",
     {{"accept", "application/json"},
      {"authorization", "Bearer tok"},
      {"x-opencode-org-id", "org_1"}}},
    {"WithoutOrganisation",
     std::nullopt,
     {{"accept", "application/json"}, {"authorization", "Bearer tok"}}},
};

class OpenCodeGoHeadersTest : public ::quillmere::testing::TableTest<OpenCodeGoHeadersCase> {
protected:
    ReplyHost host;
};

// No agent of ours either: OpenCode gets the bearer, Accept and the organisation, nothing more.
TABLE_TEST_P(OpenCodeGoHeadersTest, SendsOnlyItsOwnHeaders)
{
    host.answer(kGoUsagePath, replies::json(R"({"usage":{"weekly":{"percent":20}}})"));
    QStringList recorded;
    OpenCodeGoAPIService service(OpenCodeHosts{host.base(), host.base(), host.base()},
                                 [&recorded](const QString& source) { recorded.append(source); });
    Credential credential{QStringLiteral("tok"), std::nullopt, QStringLiteral("tok"), std::nullopt};
    if (GetParam().orgID) {
        credential.orgID = QString::fromUtf8(*GetParam().orgID);
    }
    EXPECT_EQ(QCoro::waitFor(service.usage(credential, kGoAPINow)).kind, Result::Kind::windows);
    ASSERT_EQ(host.requests().size(), 1u);
    const auto request = host.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, kGoUsagePath);
    EXPECT_EQ(request.query, "");
    EXPECT_EQ(request.chosenHeaders(), GetParam().expected);
    EXPECT_EQ(recorded, QStringList{QStringLiteral("opencode-go-api")});
}

INSTANTIATE_TABLE(Cases, OpenCodeGoHeadersTest, kOpenCodeGoHeadersCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(OpenCodeGoAPITest, AnAnswerIsReusedForFiveMinutes)
{
    usage(key("tok"));
    usage(key("tok"), 10);
    usage(key("tok"), 299);
    EXPECT_EQ(host.requests().size(), 1u);
    usage(key("tok"), 300);
    EXPECT_EQ(host.requests().size(), 2u);
}

TEST_F(OpenCodeGoAPITest, ARefusalIsReusedToo)
{
    host.answer(kGoUsagePath, replies::forbidden());
    EXPECT_EQ(usage(key("tok")).kind, Result::Kind::rejected);
    EXPECT_EQ(usage(key("tok"), 200).kind, Result::Kind::rejected);
    EXPECT_EQ(host.requests().size(), 1u);
}

TEST_F(OpenCodeGoAPITest, ASecondCallerJoinsTheFirstRequest)
{
    QCoro::Task<Result> first = service.usage(key("tok"), kGoAPINow);
    QCoro::Task<Result> second = service.usage(key("tok"), kGoAPINow + 1);
    const Result a = QCoro::waitFor(std::move(first));
    const Result b = QCoro::waitFor(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.kind, Result::Kind::windows);
    EXPECT_EQ(host.requests().size(), 1u);
}

TEST_F(OpenCodeGoAPITest, AFailedAnswerKeepsTheLastGoodWindows)
{
    EXPECT_EQ(cached(key("tok")), twentyPercent);
    host.answer(kGoUsagePath, replies::json(R"({"usage":{}})"));
    EXPECT_EQ(cached(key("tok"), 300), twentyPercent);
    EXPECT_EQ(host.requests().size(), 2u);
}

TEST_F(OpenCodeGoAPITest, ARefusedCredentialShowsNoOldWindows)
{
    EXPECT_EQ(cached(key("tok")), twentyPercent);
    host.answer(kGoUsagePath, replies::unauthorized());
    EXPECT_EQ(cached(key("tok"), 300), std::nullopt);
    host.answer(kGoUsagePath, replies::json(R"({"usage":{"weekly":{"percent":20}}})"));
    EXPECT_EQ(cached(key("tok"), 600), twentyPercent);
}

TEST_F(OpenCodeGoAPITest, AnExpiredTokenIsNeverSent)
{
    const QList<OpenCodeGoWindow> windows{{Kind::FiveHour, 1.0, kGoAPINow + 100},
                                          {Kind::Weekly, 2.0, kGoAPINow + 1000},
                                          {Kind::Monthly, 3.0, {}}};
    host.answer(kGoUsagePath,
                replies::json(
                    R"({"usage":{)"
                    R"("rolling":{"percent":8.333333333333334,"resetsAt":"2025-06-01T12:01:40Z"},)"
                    R"("weekly":{"percent":6.666666666666667,"resetsAt":"2025-06-01T12:16:40Z"},)"
                    R"("monthly":{"percent":5}}})"));
    Credential credential = key("tok");
    credential.expiresAt = kGoAPINow + 50;
    ASSERT_EQ(cached(credential).value_or(QList<OpenCodeGoWindow>()).size(), 3);
    // Past the expiry: the five-hour window has reset, the others still hold.
    const std::optional<QList<OpenCodeGoWindow>> left = cached(credential, 400);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 2);
    EXPECT_EQ(left->at(0).kind, Kind::Weekly);
    EXPECT_EQ(left->at(1).kind, Kind::Monthly);
    EXPECT_EQ(host.requests().size(), 1u);
    EXPECT_EQ(cached(credential, 5000).value_or(QList<OpenCodeGoWindow>()).size(), 1);
    Credential unknown = key("other");
    unknown.expiresAt = kGoAPINow;
    EXPECT_EQ(cached(unknown), std::nullopt);
    EXPECT_EQ(host.requests().size(), 1u);
}

TEST_F(OpenCodeGoAPITest, ForgottenStatesAskAgain)
{
    usage(key("a"));
    usage(key("b"));
    service.forgetStates({QStringLiteral("b")});
    usage(key("a"), 1);
    usage(key("b"), 1);
    EXPECT_EQ(host.requests().size(), 3u);
    service.forgetStates({});
    usage(key("b"), 2);
    EXPECT_EQ(host.requests().size(), 4u);
}

TEST_F(OpenCodeGoAPITest, NoConnectionIsUnavailable)
{
    OpenCodeGoAPIService unreachable(OpenCodeHosts{QStringLiteral("http://127.0.0.1:1"), {}, {}});
    EXPECT_EQ(QCoro::waitFor(unreachable.usage(key("tok"), kGoAPINow)).kind,
              Result::Kind::unavailable);
}

} // namespace
} // namespace quillmere::providers::opencode
