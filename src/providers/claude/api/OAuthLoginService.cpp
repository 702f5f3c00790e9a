/*
 * Signs the user in through the browser and turns the redirect's code into credentials. login()
 * starts an attempt in m_signIn and awaits its outcome; m_signIn calls back for the page address
 * and, once it has a code, for the exchange. The port, state and PKCE pair of one attempt must
 * match between those two steps, so they are passed as arguments and not kept in the service.
 * Failures come back as OAuthError values.
 */
#include "providers/claude/api/OAuthLoginService.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Logging.h"
#include "system/DesktopServices.h"
#include "system/LinuxDesktopServices.h"
#include "system/NetworkProxyManager.h"

#include <QCoroNetworkReply>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QUuid>

#include <cmath>

namespace quillmere::providers::claude {

Q_DECLARE_LOGGING_CATEGORY(lcClaudeAuth)

using platform::OAuthError;
using platform::OAuthResult;

namespace {

constexpr int kExchangeTimeoutMs = 60'000;
// Seconds, used when the reply has no "expires_in" or one that is not a whole number.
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

// JSON numbers are read as doubles, so 3600 and 3600.0 both give 3600, while 3599.5, the text
// "3600" and a missing key give nullopt.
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
    , m_sessions(std::move(sessions))
    , m_hosts(std::move(hosts))
    , m_signIn(
          clock, desktop,
          {.callbackPath = kCallbackPath,
           .port = 0,
           .exactPort = false,
           .timeoutSeconds = kTimeoutSeconds,
           .console = QStringLiteral("OAuth"),
           .whenGone = OAuthError::Kind::superseded,
           .makeState = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); },
           .authorizationUrl =
               [this](quint16 port, const QString& state, const QString& challenge) {
                   return authorizationUrl(port, state, challenge);
               },
           // Any local process can reach the port: a forged redirect leaves us waiting.
           .stateRefused =
               [] {
                   qCWarning(lcClaudeAuth,
                             "sign-in redirect with a wrong or missing state refused");
                   return std::optional<OAuthError>();
               },
           .redirectError = {}},
          [this](system::OAuthCode code) {
              // The port and state come back with the code, so the exchange repeats what this
              // attempt's authorization page was given.
              return exchangeCode(code.code, code.verifier, code.port, code.state);
          })
{
    // Signal-to-signal connections: listeners follow attempts on the service without knowing about
    // m_signIn.
    connect(&m_signIn, &system::OAuthLoopbackSignInCore::attemptStarted, this,
            &OAuthLoginService::attemptStarted);
    connect(&m_signIn, &system::OAuthLoopbackSignInCore::attemptEnded, this,
            &OAuthLoginService::attemptEnded);
}

OAuthLoginService::~OAuthLoginService() = default;

OAuthLoginService& OAuthLoginService::shared()
{
    // Neither object is ever deleted, so the desktop outlives the service, as the constructor
    // requires.
    static system::LinuxDesktopServices* const desktop = new system::LinuxDesktopServices();
    static OAuthLoginService* const service =
        new OAuthLoginService(base::Clock::system(), *desktop, [] {
            // Proxied like the general session, but no cookie a token reply sets is kept.
            return system::NetworkProxyManager::shared().credentialSession();
        });
    return *service;
}

QUrl OAuthLoginService::authorizationUrl(quint16 port, const QString& state,
                                         const QString& challenge) const
{
    QUrl url(m_hosts.authorizeEndpoint(), QUrl::StrictMode);
    // The host is checked as well because a relative address counts as valid: an empty webBase
    // would leave just "/oauth/authorize". The caller then gets an empty URL.
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("code"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("client_id"), kClaudeOAuthClientId);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri(port));
    query.addQueryItem(QStringLiteral("scope"),
                       QStringLiteral("org:create_api_key user:profile user:inference"));
    // Only the challenge travels through the browser. The verifier it was derived from is first
    // sent in exchangeCode(), where the server checks one against the other.
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    return url;
}

QCoro::Task<OAuthResult<ClaudeCredentials>> OAuthLoginService::login()
{
    // Must come before start(), so that an earlier login() still waiting gets its own `superseded`
    // result and the new attempt is not the one ended.
    m_signIn.end(OAuthError::of(OAuthError::Kind::superseded));
    const OAuthResult<quint64> started = m_signIn.start();
    if (!started.isOk()) {
        co_return *started.error;
    }
    // The value from start() ties this wait to the attempt just started, not to one that a later
    // login() begins.
    QCoro::Task<OAuthResult<ClaudeCredentials>> outcome = m_signIn.outcome(*started.value);
    co_return co_await std::move(outcome);
}

std::optional<QUrl> OAuthLoginService::pendingAddress() const
{
    return m_signIn.pendingAddress();
}

void OAuthLoginService::cancel()
{
    m_signIn.end(OAuthError::of(OAuthError::Kind::cancelled));
}

// The arguments are taken by value because the coroutine suspends during the request, and
// references could dangle by the time it resumes.
QCoro::Task<OAuthResult<ClaudeCredentials>>
OAuthLoginService::exchangeCode(QString code, QString verifier, quint16 port, QString state)
{
    // Without a verifier or a port the request could not prove the PKCE challenge or repeat the
    // redirect address, so it fails before anything is sent.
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
    // Held in the coroutine until the end: a network manager owns its replies, so losing the last
    // reference during the wait would destroy the reply too.
    const std::shared_ptr<QNetworkAccessManager> session = m_sessions();
    QNetworkReply* const reply = system::SameHostRedirectGuard::send(
        *session, request, QByteArrayLiteral("POST"), base::json::compact(body));
    co_await qCoro(reply).waitForFinished();
    // Deletion waits for the event loop, so the reply can still be read below as long as no
    // further co_await comes before readAll().
    reply->deleteLater();
    // The status is looked at before error(), because Qt also reports an error for HTTP replies
    // such as 400. No status at all means that no HTTP answer came, which is what `network` stands
    // for.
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
    // json holds a value from here on, since accessToken could only come from it.
    const qint64 expiresIn = integer(*json, "expires_in").value_or(kDefaultExpiresIn);
    ClaudeCredentials credentials;
    credentials.userType = ClaudeUserType::subscription;
    credentials.accessToken = accessToken;
    credentials.refreshToken = text(*json, "refresh_token");
    // Two spellings of the key are accepted, the camel-case one first; with neither present as
    // text the type is "unknown".
    credentials.subscriptionType =
        text(*json, "subscriptionType")
            .value_or(text(*json, "subscription_type").value_or(QStringLiteral("unknown")));
    // Turns a lifetime into a point in time, in whole seconds since 1970. The clock is read after
    // the reply has arrived and rounded down: at 1000.7 with a lifetime of 3600 the result is
    // 4600.
    credentials.expiresAt =
        static_cast<qint64>(std::floor(m_clock.now().secondsSince1970)) + expiresIn;
    qCInfo(lcClaudeAuth, "token exchange OK: hasRefresh=%d expiresIn=%lld scope=%s",
           credentials.refreshToken.has_value() ? 1 : 0, static_cast<long long>(expiresIn),
           qUtf8Printable(text(*json, "scope").value_or(QStringLiteral("<none>"))));
    co_return credentials;
}

} // namespace quillmere::providers::claude
