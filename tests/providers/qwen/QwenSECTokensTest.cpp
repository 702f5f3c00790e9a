#include "providers/qwen/QwenSECTokens.h"

#include "base/Clock.h"
#include "providers/ReplyTable.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace quillmere::providers::qwen {
namespace {

namespace replies = quillmere::testing::replies;
using quillmere::testing::CannedReply;
using quillmere::testing::ReplyHost;
using QwenConsole::Region;

constexpr const char* kQwenIntlPage = "/ap-southeast-1/";
constexpr const char* kQwenInfo = "/tool/user/info.json";

CannedReply qwenPageWithToken(const char* token)
{
    CannedReply reply;
    reply.contentType = "text/html";
    reply.body = std::string("<script>window.sec_token = '") + token + "';</script>";
    return reply;
}

class QwenSECTokensTest : public ::testing::Test {
protected:
    std::optional<QString> token(bool force = false, Region region = Region::international,
                                 const QString& cookie = QStringLiteral("a=1"))
    {
        return QCoro::waitFor(tokens.token(cookie, region, force));
    }
    std::size_t requests() const { return host.requests().size(); }

    base::ManualClock clock;
    ReplyHost host;
    QwenSECTokens tokens{clock, [this] {
                             QwenHosts loopback;
                             loopback.internationalConsole = host.base();
                             loopback.chinaConsole = host.base();
                             return loopback;
                         }()};
};

TEST_F(QwenSECTokensTest, PageTokenIsReusedForJustUnderHalfAnHour)
{
    host.answer(kQwenIntlPage, qwenPageWithToken("tok1"));
    EXPECT_EQ(token(), QStringLiteral("tok1"));
    ASSERT_EQ(requests(), 1u);
    EXPECT_EQ(host.requests()[0].header("cookie"), "a=1");
    clock.advance(1799.0);
    EXPECT_EQ(token(), QStringLiteral("tok1"));
    EXPECT_EQ(requests(), 1u);
    clock.advance(1.0);
    host.answer(kQwenIntlPage, qwenPageWithToken("tok2"));
    EXPECT_EQ(token(), QStringLiteral("tok2"));
    EXPECT_EQ(requests(), 2u);
}

TEST_F(QwenSECTokensTest, UserInfoAnswersWhenThePageHasNoToken)
{
    host.answer(kQwenIntlPage, replies::html());
    host.answer(kQwenInfo, replies::json(R"({"data":"{\"user\":{\"secToken\":\" t9 \"}}"})"));
    EXPECT_EQ(token(), QStringLiteral("t9"));
    EXPECT_EQ(requests(), 2u);
}

TEST_F(QwenSECTokensTest, FailureIsRememberedForFiveMinutes)
{
    EXPECT_EQ(token(), std::nullopt);
    EXPECT_EQ(requests(), 2u);
    clock.advance(299.0);
    EXPECT_EQ(token(), std::nullopt);
    EXPECT_EQ(requests(), 2u);
    clock.advance(1.0);
    EXPECT_EQ(token(), std::nullopt);
    EXPECT_EQ(requests(), 4u);
}

TEST_F(QwenSECTokensTest, CookieTokenIsTheFallback)
{
    EXPECT_EQ(token(false, Region::international, QStringLiteral("a=1; SECTOKEN=c1")),
              QStringLiteral("c1"));
}

TEST_F(QwenSECTokensTest, FailedRenewalKeepsTheEarlierTokenAndRestartsItsTime)
{
    host.answer(kQwenIntlPage, qwenPageWithToken("tok1"));
    token();
    clock.advance(1800.0);
    host.answer(kQwenIntlPage, replies::serverError());
    EXPECT_EQ(token(), QStringLiteral("tok1"));
    EXPECT_EQ(requests(), 3u);
    clock.advance(1799.0);
    EXPECT_EQ(token(), QStringLiteral("tok1"));
    EXPECT_EQ(requests(), 3u);
}

TEST_F(QwenSECTokensTest, ForcedRenewalFailureReplacesAFreshToken)
{
    host.answer(kQwenIntlPage, qwenPageWithToken("tok1"));
    token();
    host.answer(kQwenIntlPage, replies::unauthorized());
    EXPECT_EQ(token(true), std::nullopt);
    EXPECT_EQ(token(), std::nullopt);
    EXPECT_EQ(requests(), 3u); // the page and the user info once each for the forced renewal
}

TEST_F(QwenSECTokensTest, RegionsHaveTheirOwnEntries)
{
    host.answer(kQwenIntlPage, qwenPageWithToken("intl"));
    host.answer("/cn-beijing/", qwenPageWithToken("cn"));
    EXPECT_EQ(token(false, Region::international), QStringLiteral("intl"));
    EXPECT_EQ(token(false, Region::chinaMainland), QStringLiteral("cn"));
    EXPECT_EQ(requests(), 2u);
}

} // namespace
} // namespace quillmere::providers::qwen
