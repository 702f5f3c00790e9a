#include "providers/claude/api/OAuthLoginService.h"

#include "base/Clock.h"
#include "platform/LoopbackBrowser.h"
#include "platform/LoopbackServer.h"
#include "platform/Pkce.h"
#include "support/HeldPort.h"
#include "support/TableTest.h"
#include "system/RecordingDesktopServices.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

namespace quillmere::providers::claude {
namespace {

using platform::OAuthError;
using platform::OAuthResult;
using OAuthKind = OAuthError::Kind;

class OAuthLoginServiceTest : public ::testing::Test {
protected:
    OAuthLoginServiceTest()
    {
        m_server.server().Post("/v1/oauth/token", [this](const httplib::Request& request,
                                                         httplib::Response& response) {
            const std::lock_guard lock(m_mutex);
            m_tokenRequest = request.body;
            response.status = m_tokenStatus;
            response.set_content(m_tokenBody, "application/json");
        });
        m_server.start();
        ClaudeHosts hosts;
        hosts.signInBase = QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
        m_service = std::make_unique<OAuthLoginService>(
            m_clock, m_desktop, [this] { return m_session; }, hosts);
    }

    void scriptToken(int status, std::string body)
    {
        const std::lock_guard lock(m_mutex);
        m_tokenStatus = status;
        m_tokenBody = std::move(body);
    }
    QJsonObject tokenRequest()
    {
        const std::lock_guard lock(m_mutex);
        return QJsonDocument::fromJson(QByteArray::fromStdString(m_tokenRequest)).object();
    }

    QUrlQuery authorization() const { return QUrlQuery(m_desktop.openedUrls.last()); }
    quint16 port() const
    {
        return static_cast<quint16>(
            QUrl(authorization().queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded))
                .port());
    }
    QByteArray state() const
    {
        return authorization().queryItemValue(QStringLiteral("state")).toUtf8();
    }
    QByteArray browse(const QByteArray& target)
    {
        return QCoro::waitFor(platform::loopbackBrowse(port(), target));
    }

    std::mutex m_mutex;
    int m_tokenStatus = 200;
    std::string m_tokenBody = R"({"access_token":"access","refresh_token":"refresh",)"
                              R"("expires_in":28800,"subscriptionType":"max"})";
    std::string m_tokenRequest;

    system::RecordingDesktopServices m_desktop;
    std::shared_ptr<QNetworkAccessManager> m_session = std::make_shared<QNetworkAccessManager>();
    base::ManualClock m_clock;
    platform::LoopbackServer m_server;
    std::unique_ptr<OAuthLoginService> m_service;
};

TEST_F(OAuthLoginServiceTest, AuthorizationUrlCarriesEightItemsInOrder)
{
    QCoro::Task<OAuthResult<ClaudeCredentials>> login = m_service->login();
    ASSERT_EQ(m_desktop.openedUrls.size(), 1);
    const QUrl url = m_desktop.openedUrls.first();
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), QStringLiteral("https://claude.ai/oauth/authorize"));
    QStringList names;
    for (const auto& [name, value] : authorization().queryItems()) {
        names.append(name);
    }
    EXPECT_EQ(names, (QStringList{"code", "client_id", "response_type", "redirect_uri", "scope",
                                  "code_challenge", "code_challenge_method", "state"}));
    const QString encoded = url.toString(QUrl::FullyEncoded);
    EXPECT_TRUE(encoded.contains(
        QStringLiteral("scope=org:create_api_key%20user:profile%20user:inference")));
    EXPECT_TRUE(
        encoded.contains(QStringLiteral("redirect_uri=http://localhost:%1/callback").arg(port())));
    EXPECT_EQ(state().size(), 36);
    m_clock.advance(OAuthLoginService::kTimeoutSeconds);
    QCoro::waitFor(std::move(login));
}

TEST_F(OAuthLoginServiceTest, CancelEndsTheWaitAndClosesTheListener)
{
    EXPECT_EQ(m_service->pendingAddress(), std::nullopt);
    QCoro::Task<OAuthResult<ClaudeCredentials>> login = m_service->login();
    ASSERT_EQ(m_desktop.openedUrls.size(), 1);
    EXPECT_EQ(m_service->pendingAddress(), m_desktop.openedUrls.first());
    m_service->cancel();
    const OAuthResult<ClaudeCredentials> result = QCoro::waitFor(std::move(login));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, OAuthKind::cancelled);
    EXPECT_EQ(m_service->pendingAddress(), std::nullopt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(quillmere::testing::listensHere(port()));
    m_service->cancel(); // nothing pending: nothing happens
}

TEST_F(OAuthLoginServiceTest, SuccessfulSignInExchangesTheCodeWithTheVerifier)
{
    QCoro::Task<OAuthResult<ClaudeCredentials>> login = m_service->login();
    const QByteArray page = browse("/callback?code=the-code&state=" + state());
    const OAuthResult<ClaudeCredentials> result = QCoro::waitFor(std::move(login));

    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK")) << page.toStdString();
    EXPECT_TRUE(page.contains("Connected!"));
    ASSERT_TRUE(result.isOk()) << result.error->description().toStdString();
    ClaudeCredentials expected;
    expected.accessToken = QStringLiteral("access");
    expected.refreshToken = QStringLiteral("refresh");
    expected.subscriptionType = QStringLiteral("max");
    expected.expiresAt = 1'800'000'000 + 28800;
    EXPECT_EQ(*result.value, expected);

    const QJsonObject sent = tokenRequest();
    EXPECT_EQ(sent.value("grant_type").toString(), QStringLiteral("authorization_code"));
    EXPECT_EQ(sent.value("code").toString(), QStringLiteral("the-code"));
    EXPECT_EQ(sent.value("state").toString(), QString::fromUtf8(state()));
    EXPECT_EQ(sent.value("redirect_uri").toString(),
              QStringLiteral("http://localhost:%1/callback").arg(port()));
    EXPECT_EQ(platform::pkceCodeChallenge(sent.value("code_verifier").toString()),
              authorization().queryItemValue(QStringLiteral("code_challenge")));
    EXPECT_FALSE(m_service->isPending());
}

TEST_F(OAuthLoginServiceTest, WrongOrMissingStateIsRefusedAndTheSignInWaitsOn)
{
    QCoro::Task<OAuthResult<ClaudeCredentials>> login = m_service->login();
    for (const QByteArray& target :
         {QByteArray("/callback?code=x&state=forged"), QByteArray("/callback?code=x"),
          QByteArray("/callback?code=x&state="),
          "/callback?code=x&state=" + state() + "&state=" + state()}) {
        const QByteArray page = browse(target);
        EXPECT_TRUE(page.startsWith("HTTP/1.1 400")) << target.toStdString();
        EXPECT_TRUE(page.contains("OAuth state mismatch."));
        EXPECT_TRUE(m_service->isPending());
    }
    EXPECT_TRUE(tokenRequest().isEmpty());
    browse("/callback?code=real&state=" + state());
    EXPECT_TRUE(QCoro::waitFor(std::move(login)).isOk());
}

TEST_F(OAuthLoginServiceTest, RightStateWithoutCodeEndsWithNoCode)
{
    QCoro::Task<OAuthResult<ClaudeCredentials>> login = m_service->login();
    const quint16 listenerPort = port();
    const QByteArray page = browse("/callback?error=access_denied&state=" + state());
    const OAuthResult<ClaudeCredentials> result = QCoro::waitFor(std::move(login));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, OAuthKind::noCode);
    EXPECT_TRUE(page.contains("No authorization code received."));
    EXPECT_FALSE(quillmere::testing::listensHere(listenerPort));
}

TEST_F(OAuthLoginServiceTest, RejectedExchangeShowsNoSuccessPage)
{
    scriptToken(400, R"({"error":"invalid_grant"})");
    QCoro::Task<OAuthResult<ClaudeCredentials>> login = m_service->login();
    const QByteArray page = browse("/callback?code=c&state=" + state());
    const OAuthResult<ClaudeCredentials> result = QCoro::waitFor(std::move(login));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(*result.error, OAuthError::of(OAuthKind::tokenExchangeFailed, 400));
    EXPECT_FALSE(page.contains("Connected!"));
    EXPECT_TRUE(page.contains("Token exchange failed with status 400."));
}

TEST_F(OAuthLoginServiceTest, TimesOutAfterFiveMinutesAndClosesThePort)
{
    QCoro::Task<OAuthResult<ClaudeCredentials>> login = m_service->login();
    const quint16 listenerPort = port();
    m_clock.advance(OAuthLoginService::kTimeoutSeconds - 1);
    EXPECT_TRUE(m_service->isPending());
    m_clock.advance(1);
    const OAuthResult<ClaudeCredentials> result = QCoro::waitFor(std::move(login));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->description(), QStringLiteral("Login timed out. Please try again."));
    EXPECT_FALSE(quillmere::testing::listensHere(listenerPort));
}

TEST_F(OAuthLoginServiceTest, EarlierAttemptsTimerLeavesALaterAttemptAlone)
{
    QCoro::Task<OAuthResult<ClaudeCredentials>> first = m_service->login();
    browse("/callback?code=c&state=" + state());
    ASSERT_TRUE(QCoro::waitFor(std::move(first)).isOk());
    m_clock.advance(200);
    QCoro::Task<OAuthResult<ClaudeCredentials>> second = m_service->login();
    m_clock.advance(100); // the first attempt's 300 s are over
    EXPECT_TRUE(m_service->isPending());
    m_clock.advance(200);
    EXPECT_EQ(QCoro::waitFor(std::move(second)).error->kind, OAuthKind::timeout);
}

TEST_F(OAuthLoginServiceTest, NewSignInSupersedesThePendingOne)
{
    QCoro::Task<OAuthResult<ClaudeCredentials>> first = m_service->login();
    const quint16 firstPort = port();
    QCoro::Task<OAuthResult<ClaudeCredentials>> second = m_service->login();
    EXPECT_EQ(QCoro::waitFor(std::move(first)).error->kind, OAuthKind::superseded);
    // The system may hand the second listener the port the first one gave up.
    if (port() != firstPort) {
        EXPECT_FALSE(quillmere::testing::listensHere(firstPort));
    }
    browse("/callback?code=c&state=" + state());
    EXPECT_TRUE(QCoro::waitFor(std::move(second)).isOk());
}

struct ExchangeCase {
    const char* name;
    std::string body;
    std::optional<OAuthKind> error;
    const char* subscriptionType;
    std::optional<QString> refreshToken;
    qint64 expiresIn;
};

const ExchangeCase kExchangeCases[] = {
    {"OnlyAccessToken", R"({"access_token":"a"})", std::nullopt, "unknown", std::nullopt, 3600},
    {"SnakeCaseType", R"({"access_token":"a","subscription_type":"pro"})", std::nullopt, "pro",
     std::nullopt, 3600},
    {"CamelCaseWins", R"({"access_token":"a","subscriptionType":"max","subscription_type":"pro"})",
     std::nullopt, "max", std::nullopt, 3600},
    {"FractionalExpiryIgnored", R"({"access_token":"a","expires_in":10.5})", std::nullopt,
     "unknown", std::nullopt, 3600},
    {"Array", R"(["a"])", OAuthKind::invalidResponse, "", std::nullopt, 0},
    {"NumericToken", R"({"access_token":5})", OAuthKind::invalidResponse, "", std::nullopt, 0},
    {"NotJson", "<html>", OAuthKind::invalidResponse, "", std::nullopt, 0},
};

class OAuthLoginServiceExchangeTest : public OAuthLoginServiceTest,
                                      public ::quillmere::testing::TableRow<ExchangeCase> {};

TABLE_TEST_P(OAuthLoginServiceExchangeTest, ReadsTheTokenReply)
{
    const ExchangeCase& c = GetParam();
    scriptToken(200, c.body);
    QCoro::Task<OAuthResult<ClaudeCredentials>> login = m_service->login();
    browse("/callback?code=c&state=" + state());
    const OAuthResult<ClaudeCredentials> result = QCoro::waitFor(std::move(login));
    if (c.error) {
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.error->kind, *c.error);
        return;
    }
    ASSERT_TRUE(result.isOk()) << result.error->description().toStdString();
    EXPECT_EQ(result.value->subscriptionType, QString::fromUtf8(c.subscriptionType));
    EXPECT_EQ(result.value->refreshToken, c.refreshToken);
    EXPECT_EQ(result.value->expiresAt, 1'800'000'000 + c.expiresIn);
}

INSTANTIATE_TABLE(Cases, OAuthLoginServiceExchangeTest, kExchangeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::claude
