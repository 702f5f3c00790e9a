#include "providers/claude/api/OAuthLoginService.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Logging.h"
#include "base/NextSignal.h"
#include "platform/NetworkProxyManager.h"
#include "platform/Pkce.h"
#include "system/DesktopServices.h"
#include "system/LinuxDesktopServices.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>
#include <QUuid>

#include <cmath>

namespace quillmere::providers::claude {

Q_DECLARE_LOGGING_CATEGORY(lcClaudeAuth)

using platform::HTTPListenerServer;
using platform::OAuthError;
using platform::OAuthResult;

namespace {

constexpr int kExchangeTimeoutMs = 60'000;
constexpr qint64 kDefaultExpiresIn = 3600;
const QString kCallbackPath = QStringLiteral("/callback");

QString redirectUri(quint16 port)
{
    return QStringLiteral("http://localhost:%1/callback").arg(port);
}

std::optional<QString> text(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1StringView(key));
    return value.isString() ? std::make_optional(value.toString()) : std::nullopt;
}

std::optional<qint64> integer(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1StringView(key));
    if (!value.isDouble() || value.toDouble() != std::trunc(value.toDouble())) {
        return std::nullopt;
    }
    return static_cast<qint64>(value.toDouble());
}

} // namespace

OAuthLoginService::OAuthLoginService(base::Clock& clock, system::DesktopServices& desktop,
                                     SessionSource sessions, ClaudeHosts hosts, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_desktop(desktop)
    , m_sessions(std::move(sessions))
    , m_hosts(std::move(hosts))
{
}

OAuthLoginService::~OAuthLoginService() = default;

OAuthLoginService& OAuthLoginService::shared()
{
    static system::LinuxDesktopServices* const desktop = new system::LinuxDesktopServices();
    static OAuthLoginService* const service =
        new OAuthLoginService(base::Clock::system(), *desktop, [] {
            return platform::NetworkProxyManager::shared().credentialSession();
        });
    return *service;
}

QUrl OAuthLoginService::authorizationUrl(const platform::OAuthLoopbackAttempt& attempt,
                                         const QString& challenge) const
{
    QUrl url(m_hosts.authorizeEndpoint(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("code"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("client_id"), kClaudeOAuthClientId);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri(attempt.localPort()));
    query.addQueryItem(QStringLiteral("scope"),
                       QStringLiteral("org:create_api_key user:profile user:inference"));
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), attempt.state());
    url.setQuery(query);
    return url;
}

QCoro::Task<OAuthResult<ClaudeCredentials>> OAuthLoginService::login()
{
    if (m_attempt) {
        endAttempt(OAuthError::of(OAuthError::Kind::superseded));
    }
    auto attempt = std::make_unique<platform::OAuthLoopbackAttempt>(
        m_clock, m_nextAttempt++, platform::pkceCodeVerifier(),
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const OAuthResult<quint16> started = attempt->listen(kCallbackPath, 0, false);
    if (!started.isOk()) {
        co_return *started.error;
    }
    const QUrl url =
        authorizationUrl(*attempt, platform::pkceCodeChallenge(attempt->codeVerifier()));
    if (url.isEmpty()) {
        co_return OAuthError::of(OAuthError::Kind::invalidURL); // the listener dies with `attempt`
    }
    base::consoleLine(
        u"OAuth", QStringLiteral("Opening browser for login at port %1").arg(attempt->localPort()));
    // If no browser opens, the attempt ends by time-out.
    static_cast<void>(m_desktop.openUrl(url));

    const quint64 id = attempt->id();
    connect(attempt.get(), &platform::OAuthLoopbackAttempt::redirected, this,
            [this, id](quint64 request, const HTTPListenerServer::QueryItems& items) {
                handleCallback(id, request, items);
            });
    connect(attempt.get(), &platform::OAuthLoopbackAttempt::timedOut, this,
            [this] { endAttempt(OAuthError::of(OAuthError::Kind::timeout)); });
    attempt->setAddress(url);
    attempt->startTimer(kTimeoutSeconds);
    m_attempt = std::move(attempt);
    Q_EMIT attemptStarted();

    QPointer<OAuthLoginService> self(this);
    while (self && m_results.count(id) == 0) {
        co_await base::nextSignal(this, &OAuthLoginService::attemptEnded);
    }
    if (!self) {
        co_return OAuthError::of(OAuthError::Kind::superseded);
    }
    const auto found = m_results.find(id);
    OAuthResult<ClaudeCredentials> result = std::move(found->second);
    m_results.erase(found);
    co_return result;
}

std::optional<QUrl> OAuthLoginService::pendingAddress() const
{
    if (!m_attempt) {
        return std::nullopt;
    }
    return m_attempt->address();
}

void OAuthLoginService::cancel()
{
    endAttempt(OAuthError::of(OAuthError::Kind::cancelled));
}

void OAuthLoginService::handleCallback(quint64 attemptId, quint64 request,
                                       const HTTPListenerServer::QueryItems& items)
{
    platform::OAuthLoopbackAttempt* const attempt = m_attempt.get();
    if (attempt == nullptr || attempt->id() != attemptId) {
        return;
    }
    if (!attempt->admit(request, items)) {
        qCWarning(lcClaudeAuth, "sign-in redirect with a wrong or missing state refused");
        return;
    }
    if (attempt->isExchanging()) {
        return; // a reload during the exchange: answered with its outcome
    }
    const std::optional<QString> code =
        HTTPListenerServer::singleValue(items, QStringLiteral("code"));
    if (!code) {
        endAttempt(OAuthError::of(OAuthError::Kind::noCode));
        return;
    }
    attempt->setExchanging();
    runExchange(attemptId, *code);
}

QCoro::Task<> OAuthLoginService::runExchange(quint64 attemptId, QString code)
{
    QPointer<OAuthLoginService> self(this);
    OAuthResult<ClaudeCredentials> result = co_await exchangeCode(
        code, m_attempt->codeVerifier(), m_attempt->localPort(), m_attempt->state());
    if (!self || !m_attempt || m_attempt->id() != attemptId) {
        co_return; // superseded meanwhile
    }
    endAttempt(std::move(result));
}

QCoro::Task<OAuthResult<ClaudeCredentials>>
OAuthLoginService::exchangeCode(QString code, QString verifier, quint16 port, QString state)
{
    if (verifier.isEmpty() || port == 0) {
        co_return OAuthError::of(OAuthError::Kind::missingPKCE);
    }
    const QUrl url(m_hosts.tokenEndpoint(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        co_return OAuthError::of(OAuthError::Kind::invalidURL);
    }
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setTransferTimeout(kExchangeTimeoutMs);
    const QJsonObject body{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), redirectUri(port)},
        {QStringLiteral("client_id"), kClaudeOAuthClientId},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("state"), state},
    };
    const std::shared_ptr<QNetworkAccessManager> session = m_sessions();
    QNetworkReply* const reply = platform::SameHostRedirectGuard::send(
        *session, request, QByteArrayLiteral("POST"), base::json::compact(body));
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError) {
            co_return OAuthError::of(OAuthError::Kind::network, 0, reply->errorString());
        }
        co_return OAuthError::of(OAuthError::Kind::invalidResponse);
    }
    if (status.toInt() != 200) {
        // The reply body may echo the code: only the status is logged.
        qCCritical(lcClaudeAuth, "token exchange FAILED: HTTP %d", status.toInt());
        co_return OAuthError::of(OAuthError::Kind::tokenExchangeFailed, status.toInt());
    }
    const std::optional<QJsonObject> json = base::json::parseObject(reply->readAll());
    const std::optional<QString> accessToken = json ? text(*json, "access_token") : std::nullopt;
    if (!accessToken) {
        co_return OAuthError::of(OAuthError::Kind::invalidResponse);
    }
    const qint64 expiresIn = integer(*json, "expires_in").value_or(kDefaultExpiresIn);
    ClaudeCredentials credentials;
    credentials.userType = ClaudeUserType::subscription;
    credentials.accessToken = accessToken;
    credentials.refreshToken = text(*json, "refresh_token");
    credentials.subscriptionType =
        text(*json, "subscriptionType")
            .value_or(text(*json, "subscription_type").value_or(QStringLiteral("unknown")));
    credentials.expiresAt =
        static_cast<qint64>(std::floor(m_clock.now().secondsSince1970)) + expiresIn;
    qCInfo(lcClaudeAuth, "token exchange OK: hasRefresh=%d expiresIn=%lld scope=%s",
           credentials.refreshToken.has_value() ? 1 : 0, static_cast<long long>(expiresIn),
           qUtf8Printable(text(*json, "scope").value_or(QStringLiteral("<none>"))));
    co_return credentials;
}

void OAuthLoginService::endAttempt(OAuthResult<ClaudeCredentials> result)
{
    const quint64 id = platform::OAuthLoopbackAttempt::end(m_attempt, result.error);
    if (id == 0) {
        return;
    }
    m_results.insert_or_assign(id, std::move(result));
    Q_EMIT attemptEnded(id);
}

} // namespace quillmere::providers::claude
