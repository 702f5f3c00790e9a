#include "providers/codex/CodexBrowserLoginService.h"

#include "base/Clock.h"
#include "platform/LogCapture.h"
#include "platform/LoopbackBrowser.h"
#include "platform/LoopbackServer.h"
#include "platform/Pkce.h"
#include "providers/codex/CodexLoginRenewer.h"
#include "support/HeldPort.h"
#include "support/TableTest.h"
#include "system/RecordingDesktopServices.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QCoroTask>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::providers::codex {
namespace {

using platform::OAuthError;
using CodexOAuthKind = OAuthError::Kind;
using LoginResult = CodexBrowserLoginService::Result;

constexpr double kCodexNow = 1'800'000'000.0;

// header.payload.signature with `payload` base64url-encoded without padding.
QString codexIdToken(const QByteArray& payload)
{
    return QStringLiteral("eyJhbGciOiJub25lIn0.") +
           QString::fromLatin1(
               payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".sig");
}

class CodexBrowserLoginServiceTest : public ::testing::Test {
protected:
    CodexBrowserLoginServiceTest()
    {

        m_server.server().Post(
            "/oauth/token", [this](const httplib::Request& request, httplib::Response& response) {
                const std::lock_guard lock(m_mutex);
                m_tokenRequests.push_back(request.body);
                response.status = m_tokenStatus;
                response.set_content(m_tokenBody, m_tokenType);
            });
        m_server.start();
        m_settings.issuer = QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
        m_settings.clientID = QStringLiteral("app_test");
        m_settings.port = m_callbackPort.port();
        m_service = std::make_unique<CodexBrowserLoginService>(
            m_clock, m_desktop, [this] { return m_session; }, m_settings);
    }

    void scriptToken(int status, std::string body, std::string type = "application/json")
    {
        const std::lock_guard lock(m_mutex);
        m_tokenStatus = status;
        m_tokenBody = std::move(body);
        m_tokenType = std::move(type);
    }
    std::vector<std::string> tokenRequests()
    {
        const std::lock_guard lock(m_mutex);
        return m_tokenRequests;
    }

    QUrlQuery authorization() const { return QUrlQuery(m_desktop.openedUrls.last()); }
    QByteArray state() const
    {
        return authorization().queryItemValue(QStringLiteral("state")).toUtf8();
    }
    QByteArray browse(const QByteArray& target)
    {
        return QCoro::waitFor(platform::loopbackBrowse(m_settings.port, target));
    }

    std::mutex m_mutex;
    int m_tokenStatus = 200;
    std::string m_tokenBody = R"({"access_token":"access","refresh_token":"refresh",)"
                              R"("expires_in":28800})";
    std::string m_tokenType = "application/json";
    std::vector<std::string> m_tokenRequests;

    system::RecordingDesktopServices m_desktop;
    std::shared_ptr<QNetworkAccessManager> m_session = std::make_shared<QNetworkAccessManager>();
    base::ManualClock m_clock;
    platform::LoopbackServer m_server;
    // The exact port the sign-in listens on, kept from every other test between sign-ins.
    quillmere::testing::HeldPort m_callbackPort{
        quillmere::testing::HeldPort::Sharing::withListeners};
    CodexOAuthSettings m_settings;
    std::unique_ptr<CodexBrowserLoginService> m_service;
};

TEST_F(CodexBrowserLoginServiceTest, AuthorizationUrlCarriesTenItemsInOrder)
{
    QCoro::Task<LoginResult> login = m_service->login();
    ASSERT_EQ(m_desktop.openedUrls.size(), 1);
    const QUrl url = m_desktop.openedUrls.first();
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), m_settings.issuer + "/oauth/authorize");
    QStringList names;
    for (const auto& [name, value] : authorization().queryItems()) {
        names.append(name);
    }
    EXPECT_EQ(names,
              (QStringList{"response_type", "client_id", "redirect_uri", "scope", "code_challenge",
                           "code_challenge_method", "id_token_add_organizations",
                           "codex_cli_simplified_flow", "state", "originator"}));
    const QString encoded = url.toString(QUrl::FullyEncoded);
    EXPECT_TRUE(encoded.contains(
        QStringLiteral("scope=openid%20profile%20email%20offline_access%20api.connectors.read%20"
                       "api.connectors.invoke")));
    EXPECT_TRUE(encoded.contains(
        QStringLiteral("redirect_uri=http://localhost:%1/auth/callback").arg(m_settings.port)));
    EXPECT_TRUE(encoded.contains(QStringLiteral("originator=codex_cli_rs")));
    EXPECT_EQ(state().size(), 43);
    EXPECT_FALSE(state().contains('='));
    m_service->cancel();
    QCoro::waitFor(std::move(login));
}

TEST_F(CodexBrowserLoginServiceTest, SuccessfulSignInSendsTheFormAndReadsTheEmail)
{
    const QString idToken = codexIdToken(R"({"email":"dev@example.com"})");
    scriptToken(200, R"({"access_token":"access","refresh_token":"refresh","id_token":")" +
                         idToken.toStdString() + R"(","expires_in":28800})");
    QCoro::Task<LoginResult> login = m_service->login();
    const QByteArray page = browse("/auth/callback?code=the%2Fcode&state=" + state());
    const LoginResult result = QCoro::waitFor(std::move(login));

    EXPECT_TRUE(page.contains("Connected!")) << page.toStdString();
    ASSERT_TRUE(result.isOk()) << result.error->description().toStdString();
    CodexWebCredentials expected;
    expected.accessToken = QStringLiteral("access");
    expected.refreshToken = QStringLiteral("refresh");
    expected.idToken = idToken;
    expected.expiresAt = base::Instant{kCodexNow + 28800};
    expected.email = QStringLiteral("dev@example.com");
    EXPECT_EQ(*result.value, expected);

    ASSERT_EQ(tokenRequests().size(), 1U);
    const QString body = QString::fromStdString(tokenRequests().front());
    const QStringList fields = body.split(u'&');
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields.at(0), QStringLiteral("grant_type=authorization_code"));
    EXPECT_EQ(fields.at(1), QStringLiteral("code=the/code"));
    EXPECT_EQ(
        fields.at(2),
        QStringLiteral("redirect_uri=http://localhost:%1/auth/callback").arg(m_settings.port));
    EXPECT_EQ(fields.at(3), QStringLiteral("client_id=app_test"));
    const QString verifier = fields.at(4).section(u'=', 1);
    EXPECT_TRUE(fields.at(4).startsWith(QStringLiteral("code_verifier=")));
    EXPECT_EQ(verifier.size(), 43);
    EXPECT_EQ(platform::pkceCodeChallenge(verifier),
              authorization().queryItemValue(QStringLiteral("code_challenge")));
    EXPECT_FALSE(m_service->isPending());
}

TEST_F(CodexBrowserLoginServiceTest, SecondLoginFailsAtOnceAndTheFirstGoesOn)
{
    QCoro::Task<LoginResult> first = m_service->login();
    const LoginResult second = QCoro::waitFor(m_service->login());
    ASSERT_FALSE(second.isOk());
    EXPECT_EQ(second.error->description(), QStringLiteral("A login is already in progress."));
    EXPECT_EQ(m_desktop.openedUrls.size(), 1);
    browse("/auth/callback?code=c&state=" + state());
    EXPECT_TRUE(QCoro::waitFor(std::move(first)).isOk());
}

TEST_F(CodexBrowserLoginServiceTest, BusyPortFailsWithoutOpeningTheBrowser)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, m_settings.port));
    const LoginResult result = QCoro::waitFor(m_service->login());
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(*result.error, OAuthError::of(CodexOAuthKind::portInUse, m_settings.port));
    const QString port = QString::number(m_settings.port);
    EXPECT_EQ(result.error->description(),
              "Port " + port +
                  " on your computer is busy, so OpenAI can't redirect back to Quillmere. The "
                  "usual cause is the Codex CLI being open. Quit Codex or any other tool using "
                  "port " +
                  port +
                  " (`ss -ltnp` in a terminal shows which program holds it), then try Sign in "
                  "with ChatGPT again.");
    // Never a command that ends every process whose command line names codex.
    EXPECT_FALSE(result.error->description().contains(QStringLiteral("pkill")));
    EXPECT_TRUE(m_desktop.openedUrls.isEmpty());
    EXPECT_FALSE(m_service->isPending());
}

struct CodexForgedRedirectCase {
    const char* name;
    const char* target; // "<state>" stands for the sign-in's own state
};

const CodexForgedRedirectCase kCodexForgedRedirectCases[] = {
    {"WrongState", "/auth/callback?code=x&state=forged"},
    {"NoState", "/auth/callback?code=x"},
    {"ErrorWithoutState", "/auth/callback?error=access_denied"},
    {"ErrorWithWrongState", "/auth/callback?error=access_denied&state=forged"},
    {"StateTwice", "/auth/callback?code=x&state=<state>&state=<state>"},
};

class CodexBrowserLoginForgedTest : public CodexBrowserLoginServiceTest,
                                    public ::quillmere::testing::TableRow<CodexForgedRedirectCase> {
};

TABLE_TEST_P(CodexBrowserLoginForgedTest, EndsTheSignInWithStateMismatchAndExchangesNothing)
{
    QCoro::Task<LoginResult> login = m_service->login();
    const QByteArray target = QByteArray(GetParam().target).replace("<state>", state());
    const QByteArray page = browse(target);
    EXPECT_TRUE(page.contains("OAuth state mismatch.")) << page.toStdString();
    const LoginResult result = QCoro::waitFor(std::move(login));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(*result.error, OAuthError::of(CodexOAuthKind::stateMismatch));
    EXPECT_EQ(result.error->description(),
              QStringLiteral("OAuth state mismatch. Please try again."));
    EXPECT_FALSE(m_service->isPending());
    EXPECT_TRUE(tokenRequests().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(browse("/auth/callback"), QByteArray("<refused>"));
}

INSTANTIATE_TABLE(Cases, CodexBrowserLoginForgedTest, kCodexForgedRedirectCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CodexRedirectCase {
    const char* name;
    const char* query; // after the state
    CodexOAuthKind error;
    const char* page;
};

const CodexRedirectCase kCodexRedirectCases[] = {
    {"ErrorWithDescription", "&error=access_denied&error_description=User%20said%20no",
     CodexOAuthKind::invalidOpenAIResponse, "Invalid response from OpenAI."},
    {"ErrorAlone", "&error=server_error", CodexOAuthKind::invalidOpenAIResponse,
     "Invalid response from OpenAI."},
    {"NoCode", "", CodexOAuthKind::noCode, "No authorization code received."},
};

class CodexBrowserLoginRedirectTest : public CodexBrowserLoginServiceTest,
                                      public ::quillmere::testing::TableRow<CodexRedirectCase> {};

TABLE_TEST_P(CodexBrowserLoginRedirectTest, EndsTheSignInAndFreesThePort)
{
    const CodexRedirectCase& c = GetParam();
    QCoro::Task<LoginResult> login = m_service->login();
    const QByteArray page = browse("/auth/callback?state=" + state() + c.query);
    const LoginResult result = QCoro::waitFor(std::move(login));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, c.error);
    EXPECT_TRUE(page.contains(c.page)) << page.toStdString();
    EXPECT_FALSE(page.contains("Connected!"));
    EXPECT_TRUE(tokenRequests().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(browse("/auth/callback"), QByteArray("<refused>"));
}

INSTANTIATE_TABLE(Cases, CodexBrowserLoginRedirectTest, kCodexRedirectCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexBrowserLoginServiceTest, TimesOutAfterFiveMinutesAndTheNextSignInBindsThePort)
{
    QCoro::Task<LoginResult> login = m_service->login();
    m_clock.advance(CodexBrowserLoginService::kTimeoutSeconds - 1);
    EXPECT_TRUE(m_service->isPending());
    m_clock.advance(1);
    const LoginResult result = QCoro::waitFor(std::move(login));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, CodexOAuthKind::timeout);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCoro::Task<LoginResult> again = m_service->login();
    EXPECT_TRUE(m_service->isPending());
    browse("/auth/callback?code=c&state=" + state());
    EXPECT_TRUE(QCoro::waitFor(std::move(again)).isOk());
}

struct CodexExchangeCase {
    const char* name;
    int status;
    std::string body;
    std::optional<OAuthError> error;
    std::optional<QString> refreshToken;
    double expiresIn;
};

const CodexExchangeCase kCodexExchangeCases[] = {
    {"OnlyAccessToken", 200, R"({"access_token":"a"})", std::nullopt, std::nullopt, 3600},
    {"FractionalExpiryIgnored", 200, R"({"access_token":"a","expires_in":10.5})", std::nullopt,
     std::nullopt, 3600},
    {"NumericRefreshIgnored", 200, R"({"access_token":"a","refresh_token":7,"expires_in":60})",
     std::nullopt, std::nullopt, 60},
    {"Refused", 400, R"({"error":"invalid_grant"})",
     OAuthError::of(CodexOAuthKind::tokenExchangeFailed, 400), std::nullopt, 0},
    {"HtmlPage", 200, "<html>maintenance</html>",
     OAuthError::of(CodexOAuthKind::invalidOpenAIResponse), std::nullopt, 0},
    {"NoAccessToken", 200, R"({"id_token":"x"})",
     OAuthError::of(CodexOAuthKind::invalidOpenAIResponse), std::nullopt, 0},
};

class CodexBrowserLoginExchangeTest : public CodexBrowserLoginServiceTest,
                                      public ::quillmere::testing::TableRow<CodexExchangeCase> {};

TABLE_TEST_P(CodexBrowserLoginExchangeTest, ReadsTheTokenReply)
{
    const CodexExchangeCase& c = GetParam();
    scriptToken(c.status, c.body);
    QCoro::Task<LoginResult> login = m_service->login();
    const QByteArray page = browse("/auth/callback?code=c&state=" + state());
    const LoginResult result = QCoro::waitFor(std::move(login));
    if (c.error) {
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(*result.error, *c.error);
        EXPECT_FALSE(page.contains("Connected!"));
        return;
    }
    ASSERT_TRUE(result.isOk()) << result.error->description().toStdString();
    EXPECT_EQ(result.value->refreshToken, c.refreshToken);
    EXPECT_EQ(result.value->expiresAt, base::Instant{kCodexNow + c.expiresIn});
    EXPECT_EQ(result.value->email, std::nullopt);
}

INSTANTIATE_TABLE(Cases, CodexBrowserLoginExchangeTest, kCodexExchangeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CodexRefreshCase {
    const char* name;
    int status;
    std::string body;
    std::string type;
    OAuthError error;
};

const CodexRefreshCase kCodexRefreshCases[] = {
    {"InvalidGrant", 400, R"({"error":"invalid_grant"})", "application/json",
     OAuthError::of(CodexOAuthKind::tokenExchangeFailed, 400)},
    {"RefusedInCapitals", 401, R"({"error":"UNAUTHORIZED_CLIENT"})", "application/json",
     OAuthError::of(CodexOAuthKind::tokenExchangeFailed, 401)},
    {"Unavailable", 503, "<html>down</html>", "text/html",
     OAuthError::of(CodexOAuthKind::refreshTransient, 0, QStringLiteral("HTTP 503"))},
    {"HtmlWithOk", 200, "<html>captive portal</html>", "text/html",
     OAuthError::of(CodexOAuthKind::refreshTransient, 0, QStringLiteral("Decode failed"))},
    {"NoAccessToken", 200, R"({"refresh_token":"r"})", "application/json",
     OAuthError::of(CodexOAuthKind::refreshTransient, 0, QStringLiteral("Decode failed"))},
};

class CodexBrowserLoginRefreshTest : public CodexBrowserLoginServiceTest,
                                     public ::quillmere::testing::TableRow<CodexRefreshCase> {};

TABLE_TEST_P(CodexBrowserLoginRefreshTest, TellsARefusalFromAPassingFailure)
{
    const CodexRefreshCase& c = GetParam();
    scriptToken(c.status, c.body, c.type);
    const LoginResult result = QCoro::waitFor(m_service->refreshTokens(QStringLiteral("old")));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(*result.error, c.error);
}

INSTANTIATE_TABLE(Cases, CodexBrowserLoginRefreshTest, kCodexRefreshCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A refused refresh is logged with the status and the first 200 characters of the reply, so the
// log tells a spent token from an outage. The reply may quote what was sent or carry tokens:
// the sent refresh token, members named like a token and long runs of token characters are
// masked before the cut.
struct CodexRefreshLogCase {
    const char* name;
    int status;
    std::string body;
    const char* line;
};

const CodexRefreshLogCase kCodexRefreshLogCases[] = {
    {"RefusalQuoted", 400, R"({"error":"invalid_grant"})",
     R"([CodexOAuth] Token refresh failed: 400 - {"error":"invalid_grant"})"},
    {"SentTokenMasked", 401,
     R"({"error":"invalid_grant","error_description":"Refresh token rt-spent-7 was already used"})",
     "[CodexOAuth] Token refresh failed: 401 - "
     R"({"error":"invalid_grant","error_description":"Refresh token <redacted> was already used"})"},
    {"TokenMembersMasked", 202,
     R"({"access_token":"at","refresh_token":"r\"t","id_token":"it","expires_in":60})",
     "[CodexOAuth] Token refresh failed: 202 - "
     R"({"access_token":"<redacted>","refresh_token":"<redacted>","id_token":"<redacted>",)"
     R"("expires_in":60})"},
    {"TokenRunMasked", 503, "upstream eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl failed",
     "[CodexOAuth] Token refresh failed: 503 - upstream <redacted> failed"},
    {"LongWordsKept", 400, R"({"error":"unauthorized_client_for_this_endpoint"})",
     R"([CodexOAuth] Token refresh failed: 400 - {"error":"unauthorized_client_for_this_endpoint"})"},
    {"CutAtTwoHundred", 503, std::string(150, 'a') + " " + std::string(150, 'b'),
     "[CodexOAuth] Token refresh failed: 503 - "},
    {"NotUtf8IsEmpty", 500, "\xff\xfe down", "[CodexOAuth] Token refresh failed: 500 - "},
};

class CodexBrowserLoginRefreshLogTest : public CodexBrowserLoginServiceTest,
                                        public ::quillmere::testing::TableRow<CodexRefreshLogCase> {
};

TABLE_TEST_P(CodexBrowserLoginRefreshLogTest, LogsTheStatusAndTheMaskedReply)
{
    const CodexRefreshLogCase& c = GetParam();
    scriptToken(c.status, c.body, "application/json");
    const platform::LogCapture log("quillmere.console");
    const LoginResult result =
        QCoro::waitFor(m_service->refreshTokens(QStringLiteral("rt-spent-7")));
    ASSERT_FALSE(result.isOk());
    QString expected = QString::fromUtf8(c.line);
    if (QByteArrayView(c.name) == "CutAtTwoHundred") {
        expected += QString(150, u'a') + u' ' + QString(49, u'b');
    }
    EXPECT_EQ(log.messages(), QStringList{expected});
}

INSTANTIATE_TABLE(Cases, CodexBrowserLoginRefreshLogTest, kCodexRefreshLogCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The code exchange's refusal is logged whole, with the code and the verifier masked.
TEST_F(CodexBrowserLoginServiceTest, ARefusedCodeIsLoggedWithTheSentSecretsMasked)
{
    QCoro::Task<LoginResult> login = m_service->login();
    scriptToken(400, R"({"error":"invalid_grant","error_description":"code code-42-x is spent"})");
    const platform::LogCapture log("quillmere.console");
    browse("/auth/callback?code=code-42-x&state=" + state());
    const LoginResult result = QCoro::waitFor(std::move(login));
    ASSERT_FALSE(result.isOk());
    EXPECT_TRUE(log.messages().contains(
        QStringLiteral("[CodexOAuth] Token exchange failed: 400 - ") +
        R"({"error":"invalid_grant","error_description":"code <redacted> is spent"})"))
        << log.messages().join(u'\n').toStdString();
}

TEST_F(CodexBrowserLoginServiceTest, TransientRefreshTextNamesTheStatus)
{
    scriptToken(503, "busy", "text/plain");
    const LoginResult result = QCoro::waitFor(m_service->refreshTokens(QStringLiteral("old")));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->description(),
              QStringLiteral("Token refresh transient error: HTTP 503"));
}

TEST_F(CodexBrowserLoginServiceTest, RefreshKeepsTheSentTokenWhenNoNewOneComes)
{
    scriptToken(200, R"({"access_token":"new"})");
    const LoginResult result = QCoro::waitFor(m_service->refreshTokens(QStringLiteral("r+1&x")));
    ASSERT_TRUE(result.isOk()) << result.error->description().toStdString();
    EXPECT_EQ(result.value->accessToken, QStringLiteral("new"));
    EXPECT_EQ(result.value->refreshToken, QStringLiteral("r+1&x"));
    EXPECT_EQ(result.value->expiresAt, base::Instant{kCodexNow + 3600});
    ASSERT_EQ(tokenRequests().size(), 1U);
    EXPECT_EQ(tokenRequests().front(),
              "grant_type=refresh_token&client_id=app_test&refresh_token=r%2B1%26x");
}

TEST_F(CodexBrowserLoginServiceTest, RefreshWithoutTheNetworkIsTransient)
{
    const quillmere::testing::HeldPort refusing;
    m_settings.issuer = refusing.url();
    CodexBrowserLoginService offline(
        m_clock, m_desktop, [this] { return m_session; }, m_settings);
    const LoginResult result = QCoro::waitFor(offline.refreshTokens(QStringLiteral("old")));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, CodexOAuthKind::refreshTransient);
    EXPECT_TRUE(result.error->detail.startsWith(QStringLiteral("Network: ")))
        << result.error->detail.toStdString();
}

TEST_F(CodexBrowserLoginServiceTest, ConcurrentRefreshesOfOneTokenShareOneRequest)
{
    scriptToken(200, R"({"access_token":"new","refresh_token":"next"})");
    QCoro::Task<LoginResult> first = m_service->refreshTokens(QStringLiteral("same"));
    QCoro::Task<LoginResult> second = m_service->refreshTokens(QStringLiteral("same"));
    QCoro::Task<LoginResult> other = m_service->refreshTokens(QStringLiteral("different"));
    const LoginResult a = QCoro::waitFor(std::move(first));
    const LoginResult b = QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(other));
    ASSERT_TRUE(a.isOk());
    ASSERT_TRUE(b.isOk());
    EXPECT_EQ(*a.value, *b.value);
    EXPECT_EQ(tokenRequests().size(), 2U);

    // Once answered, the next refresh of that token asks again.
    QCoro::waitFor(m_service->refreshTokens(QStringLiteral("same")));
    EXPECT_EQ(tokenRequests().size(), 3U);
}

TEST_F(CodexBrowserLoginServiceTest, EveryCallerJoiningARefreshGetsItsTokens)
{
    scriptToken(200, R"({"access_token":"new","refresh_token":"next"})");
    std::vector<QCoro::Task<LoginResult>> callers;
    for (int i = 0; i < 3; ++i) {
        callers.push_back(m_service->refreshTokens(QStringLiteral("same")));
    }
    for (QCoro::Task<LoginResult>& caller : callers) {
        const LoginResult result = QCoro::waitFor(std::move(caller));
        ASSERT_TRUE(result.isOk());
        EXPECT_EQ(result.value->accessToken, QStringLiteral("new"));
        EXPECT_EQ(result.value->refreshToken, QStringLiteral("next"));
    }
    EXPECT_EQ(tokenRequests().size(), 1U);
}

struct CodexEmailCase {
    const char* name;
    std::optional<QString> token;
    std::optional<QString> email;
};

const CodexEmailCase kCodexEmailCases[] = {
    // {"email":"a@b.co"} is 18 bytes: its base64url needs padding to decode.
    {"NeedsPadding", codexIdToken(R"({"email":"a@b.co"})"), QStringLiteral("a@b.co")},
    {"UrlAlphabet", codexIdToken(R"({"email":"a>>>@x.io"})"), QStringLiteral("a>>>@x.io")},
    {"OnePiece", QStringLiteral("onlyone"), std::nullopt},
    {"EmptyPiecesDropped", QStringLiteral("..") + codexIdToken(R"({"email":"c@d.io"})"),
     QStringLiteral("c@d.io")},
    {"NotBase64", QStringLiteral("a.!!!!.c"), std::nullopt},
    {"NotJson", codexIdToken("plain"), std::nullopt},
    {"EmailNotText", codexIdToken(R"({"email":5})"), std::nullopt},
    {"Empty", QString(), std::nullopt},
    {"Absent", std::nullopt, std::nullopt},
};

class CodexEmailFromIDTokenTest : public ::quillmere::testing::TableTest<CodexEmailCase> {};

TABLE_TEST_P(CodexEmailFromIDTokenTest, ReadsTheClaim)
{
    EXPECT_EQ(CodexBrowserLoginService::emailFromIDToken(GetParam().token), GetParam().email);
}

INSTANTIATE_TABLE(Cases, CodexEmailFromIDTokenTest, kCodexEmailCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexBrowserLoginServiceTest, RenewerHandsTheWebServiceTheRefreshedTokens)
{
    scriptToken(200, R"({"access_token":"fresh","refresh_token":"next"})");
    const CodexTokenRenewer renewer = browserLoginRenewer(*m_service);
    const CodexTokenRenewal renewal = QCoro::waitFor(renewer(QStringLiteral("old")));
    ASSERT_TRUE(renewal.credentials.has_value());
    EXPECT_EQ(renewal.credentials->accessToken, QStringLiteral("fresh"));
    EXPECT_EQ(renewal.credentials->refreshToken, QStringLiteral("next"));
    EXPECT_EQ(renewal.failure, CodexTokenRenewal::Failure::None);
}

TEST_F(CodexBrowserLoginServiceTest, RenewerReportsARefusedTokenAsRefused)
{
    scriptToken(400, R"({"error":"invalid_grant"})");
    const CodexTokenRenewer renewer = browserLoginRenewer(*m_service);
    const CodexTokenRenewal renewal = QCoro::waitFor(renewer(QStringLiteral("old")));
    EXPECT_FALSE(renewal.credentials.has_value());
    EXPECT_EQ(renewal.failure, CodexTokenRenewal::Failure::Refused);
}

} // namespace
} // namespace quillmere::providers::codex
