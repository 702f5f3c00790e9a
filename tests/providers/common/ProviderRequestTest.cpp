#include "providers/common/ProviderRequest.h"

#include "platform/LogCapture.h"
#include "providers/ReplyTable.h"
#include "providers/keys/BearerHeaders.h"
#include "support/Patience.h"
#include "support/TableTest.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::providers {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::ReplyHost;
using Failure = ProviderReply::Failure;

class ProviderRequestTest : public ::testing::Test {
protected:
    ProviderReply get(const QString& path, HeaderList headers = {}, qint64 cap = 1 << 20)
    {
        ProviderRequest request;
        request.url = QUrl(host.base() + path);
        request.headers = std::move(headers);
        request.maxBodyBytes = cap;
        return QCoro::waitFor(sendProviderRequest(std::move(request)));
    }

    ReplyHost host;
};

TEST_F(ProviderRequestTest, SendsTheAgentAndTheCallersHeaders)
{
    host.answer("/v1/usage", replies::json(R"({"ok":true})"));
    const ProviderReply reply = get(QStringLiteral("/v1/usage"), keys::bearerHeaders("sk-1"));
    EXPECT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.body, QByteArrayLiteral(R"({"ok":true})"));
    const std::vector<quillmere::testing::RecordedRequest> requests = host.requests();
    ASSERT_EQ(requests.size(), 1U);
    const quillmere::testing::RecordedRequest& sent = requests.front();
    EXPECT_EQ(sent.header("user-agent"), "Quillmere");
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-1");
    EXPECT_EQ(sent.header("accept"), "application/json");
}

TEST_F(ProviderRequestTest, ErrorStatusKeepsItsBodyAndRetryAfter)
{
    host.answer("/limited", replies::rateLimited());
    const ProviderReply reply = get(QStringLiteral("/limited"));
    EXPECT_FALSE(reply.isSuccess());
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(reply.failure, Failure::none);
    EXPECT_EQ(reply.retryAfter, QStringLiteral("120"));
}

TEST_F(ProviderRequestTest, RedirectIsNotFollowed)
{
    host.answer("/moved", replies::foreignRedirect());
    const ProviderReply reply = get(QStringLiteral("/moved"));
    EXPECT_EQ(reply.status, 302);
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_EQ(host.requests().size(), 1U);
}

TEST_F(ProviderRequestTest, NoConnectionIsStatusZero)
{
    host.answerAll(replies::noConnection());
    const ProviderReply reply = get(QStringLiteral("/anything"));
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.failure, Failure::transport);
}

TEST_F(ProviderRequestTest, BodyOverTheCapIsRefused)
{
    host.answer("/huge", replies::json(std::string(64 * 1024, ' ') + "{}"));
    const ProviderReply reply = get(QStringLiteral("/huge"), {}, 4096);
    EXPECT_EQ(reply.failure, Failure::tooLarge);
    EXPECT_FALSE(reply.isSuccess());
    EXPECT_TRUE(reply.body.isEmpty());
}

TEST_F(ProviderRequestTest, CancelledRequestEndsAtOnceWithoutALine)
{
    host.answer("/slow", replies::stalled());
    const platform::LogCapture log("quillmere.providers");
    ProviderRequest request;
    request.url = QUrl(host.base() + QStringLiteral("/slow"));
    request.cancel.cancel();
    const ProviderReply reply = QCoro::waitFor(sendProviderRequest(std::move(request)));
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.failure, Failure::transport);
    EXPECT_EQ(log.messages(), QStringList{});
}

struct FailedFetchCase {
    const char* name;
    quillmere::testing::CannedReply reply;
    qint64 cap;
    const char* line; // nullptr: this layer logs nothing, the provider names the status
};

const FailedFetchCase kFailedFetchCases[] = {
    {"CutOffBody", replies::cutOff(), 1 << 20,
     "request to 127.0.0.1 failed: body cut off (RemoteHostClosedError)"},
    {"StallPastTheTimeOut", replies::stalled(), 1 << 20,
     "request to 127.0.0.1 failed: timed out (OperationCanceledError)"},
    {"LostNetwork", replies::noConnection(), 1 << 20,
     "request to 127.0.0.1 failed: network lost (ConnectionRefusedError)"},
    {"BodyOverTheCap", replies::json(std::string(64 * 1024, ' ') + "{}"), 4096,
     "request to 127.0.0.1 failed: body too large"},
    {"ServerError", replies::serverError(), 1 << 20, nullptr},
    {"Success", replies::json("{}"), 1 << 20, nullptr},
};

class ProviderRequestFailureTest : public ProviderRequestTest,
                                   public ::quillmere::testing::TableRow<FailedFetchCase> {};

TABLE_TEST_P(ProviderRequestFailureTest, LogsOneLineNamingItsKind)
{
    host.answerAll(GetParam().reply);
    const platform::LogCapture log("quillmere.providers");
    ProviderRequest request;
    // The query holds a secret, which the line never shows.
    request.url = QUrl(host.base() + QStringLiteral("/v1/usage?key=sk-secret"));
    request.maxBodyBytes = GetParam().cap;
    // Only the stalled host is meant to run out the time-out; the others answer long before a
    // guard that a busy machine cannot reach.
    request.timeoutMs = GetParam().reply.stalls ? 200 : quillmere::testing::kPatienceMs;
    QCoro::waitFor(sendProviderRequest(std::move(request)));
    const QStringList expected =
        GetParam().line ? QStringList{QString::fromLatin1(GetParam().line)} : QStringList{};
    EXPECT_EQ(log.messages(), expected);
}

INSTANTIATE_TABLE(Cases, ProviderRequestFailureTest, kFailedFetchCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct UnsafeCase {
    const char* name;
    QByteArray header;
    QByteArray value;
};

const UnsafeCase kUnsafeCases[] = {
    {"LineBreakInCookie", "Cookie", "a=1\r\nX-Injected: yes"},
    {"BlankInsideBearer", "Authorization", "Bearer sk-1 sk-2"},
    {"TabInsideBearer", "Authorization", "Bearer sk-1\tx"},
    {"EmptyBearer", "Authorization", "Bearer "},
    {"NulInHeader", "x-api-key", QByteArray("k\0y", 3)},
};

class ProviderRequestUnsafeTest : public ProviderRequestTest,
                                  public ::quillmere::testing::TableRow<UnsafeCase> {};

TABLE_TEST_P(ProviderRequestUnsafeTest, NothingLeaves)
{
    const UnsafeCase& c = GetParam();
    const ProviderReply reply = get(QStringLiteral("/x"), {{c.header, c.value}});
    EXPECT_EQ(reply.failure, Failure::unsafeHeader);
    EXPECT_EQ(reply.status, 0);
    EXPECT_TRUE(host.requests().empty());
}

INSTANTIATE_TABLE(Cases, ProviderRequestUnsafeTest, kUnsafeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers
