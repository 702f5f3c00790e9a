#include "providers/codex/CodexBrowserLoginService.h"

#include "base/Characters.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Logging.h"
#include "base/NextSignal.h"
#include "platform/Pkce.h"
#include "providers/codex/BuildSettings.h"
#include "system/DesktopServices.h"
#include "system/LinuxDesktopServices.h"
#include "system/NetworkProxyManager.h"

#include <QCoroNetworkReply>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

#include <cmath>
#include <utility>

namespace quillmere::providers::codex {

using platform::HTTPListenerServer;
using platform::OAuthError;

namespace {

constexpr int kTokenTimeoutMs = 60'000;
constexpr qsizetype kLoggedRefreshCharacters = 200;
const QString kCallbackPath = QStringLiteral("/auth/callback");
const QString kScopes =
    QStringLiteral("openid profile email offline_access api.connectors.read api.connectors.invoke");
const QString kOriginator = QStringLiteral("codex_cli_rs");

QString codexRedirectUri(quint16 port)
{
    return QStringLiteral("http://localhost:%1").arg(port) + kCallbackPath;
}

// Form values keep the characters a query allows, except the form's own "&", "=" and "+".
QByteArray formValue(const QString& value)
{
    return QUrl::toPercentEncoding(value, QByteArrayLiteral("!$'()*,;:@/?"));
}

std::optional<QString> codexTextMember(const QJsonObject& json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    return value.isString() ? std::make_optional(value.toString()) : std::nullopt;
}

// "expires_in" counts only as a whole number of seconds.
std::optional<double> codexExpiresIn(const QJsonObject& json)
{
    const QJsonValue value = json.value(QLatin1StringView("expires_in"));
    if (!value.isDouble() || !std::isfinite(value.toDouble()) ||
        value.toDouble() != std::trunc(value.toDouble())) {
        return std::nullopt;
    }
    return value.toDouble();
}

// A refusal the server means for this refresh token, as against a passing failure.
bool namesRefusedGrant(const QByteArray& body)
{
    const QByteArray lower = body.toLower();
    return lower.contains("invalid_grant") || lower.contains("unauthorized_client") ||
           lower.contains("access_denied");
}

// A token endpoint's refusal as a log line may show it: the reply as UTF-8 text with whatever
// could be a secret masked, since a refusal can quote what the request sent and a reply that is
// not 200 can still carry tokens. Masked are the secrets the request sent (as sent and as
// form-encoded), the values of members named like a token or a secret, and long runs of token
// characters holding letters and digits (opaque tokens, JWTs); the rest reads as the server
// wrote it. None when the body is not valid UTF-8.
std::optional<QString> codexLoggedReply(const QByteArray& body, const QStringList& sent)
{
    if (!QByteArrayView(body).isValidUtf8()) {
        return std::nullopt;
    }
    static const QRegularExpression secretMembers(
        QStringLiteral(
            R"(("[^"]*(?:token|secret|password|verifier)[^"]*"\s*:\s*")(?:[^"\\]|\\.)*")"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tokenRuns(QStringLiteral(
        R"((?<![A-Za-z0-9._~+/=-])(?=[A-Za-z0-9._~+/=-]*[0-9])(?=[A-Za-z0-9._~+/=-]*[A-Za-z]))"
        R"([A-Za-z0-9._~+/=-]{24,}(?![A-Za-z0-9._~+/=-]))"));
    const QString masked = QStringLiteral("<redacted>");
    QString text = QString::fromUtf8(body);
    for (const QString& secret : sent) {
        if (!secret.isEmpty()) {
            text.replace(secret, masked);
            text.replace(QString::fromLatin1(formValue(secret)), masked);
        }
    }
    text.replace(secretMembers, QStringLiteral("\\1<redacted>\""));
    text.replace(tokenRuns, masked);
    return text;
}

// A redirect without our state ends the sign-in and never reaches the code exchange.
std::optional<OAuthError> refuseForgedRedirect()
{
    base::consoleLine(u"CodexOAuth", u"Refused a redirect with a wrong or missing state");
    return OAuthError::of(OAuthError::Kind::stateMismatch);
}

std::optional<OAuthError> authorizationError(const HTTPListenerServer::QueryItems& items)
{
    const std::optional<QString> error =
        HTTPListenerServer::singleValue(items, QStringLiteral("error"));
    if (!error) {
        return std::nullopt;
    }
    // The description is the server's free text and may carry personal data: the code only.
    base::consoleLine(u"CodexOAuth", QStringLiteral("Authorization error: ") + *error);
    return OAuthError::of(OAuthError::Kind::invalidOpenAIResponse);
}

} // namespace

CodexBrowserLoginService::CodexBrowserLoginService(base::Clock& clock,
                                                   system::DesktopServices& desktop,
                                                   SessionSource sessions,
                                                   CodexOAuthSettings settings, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_sessions(std::move(sessions))
    , m_settings([&settings] {
        if (settings.clientID.isEmpty()) {
            settings.clientID = QStringLiteral(QUILLMERE_CODEX_CLIENT_ID);
        }
        return std::move(settings);
    }())
    , m_signIn(clock, desktop,
               {.callbackPath = kCallbackPath,
                .port = m_settings.port,
                .exactPort = true,
                .timeoutSeconds = kTimeoutSeconds,
                .console = QStringLiteral("CodexOAuth"),
                .whenGone = OAuthError::Kind::cancelled,
                .makeState = &platform::pkceCodeVerifier,
                .authorizationUrl =
                    [this](quint16 port, const QString& state, const QString& challenge) {
                        return authorizationUrl(port, state, challenge);
                    },
                .stateRefused = &refuseForgedRedirect,
                .redirectError = &authorizationError},
               [this](system::OAuthCode code) {
                   return exchangeCode(code.code, code.verifier, code.port);
               })
{
}

CodexBrowserLoginService::~CodexBrowserLoginService() = default;

CodexBrowserLoginService& CodexBrowserLoginService::shared()
{
    static system::LinuxDesktopServices* const desktop = new system::LinuxDesktopServices();
    static CodexBrowserLoginService* const service =
        new CodexBrowserLoginService(base::Clock::system(), *desktop, [] {
            return system::NetworkProxyManager::shared().credentialSession();
        });
    return *service;
}

QUrl CodexBrowserLoginService::authorizationUrl(quint16 port, const QString& state,
                                                const QString& challenge) const
{
    QUrl url(m_settings.authorizeURL(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), m_settings.clientID);
    query.addQueryItem(QStringLiteral("redirect_uri"), codexRedirectUri(port));
    query.addQueryItem(QStringLiteral("scope"), kScopes);
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("id_token_add_organizations"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("codex_cli_simplified_flow"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("originator"), kOriginator);
    url.setQuery(query);
    return url;
}

QCoro::Task<CodexBrowserLoginService::Result> CodexBrowserLoginService::login()
{
    if (m_signIn.isPending()) {
        co_return OAuthError::of(OAuthError::Kind::alreadyInProgress);
    }
    const platform::OAuthResult<quint64> started = m_signIn.start();
    if (!started.isOk()) {
        if (started.error->kind == OAuthError::Kind::portUnavailable) {
            co_return OAuthError::of(OAuthError::Kind::portInUse, started.error->number);
        }
        co_return *started.error;
    }
    QCoro::Task<Result> outcome = m_signIn.outcome(*started.value);
    co_return co_await std::move(outcome);
}

std::optional<QUrl> CodexBrowserLoginService::pendingAddress() const
{
    return m_signIn.pendingAddress();
}

void CodexBrowserLoginService::cancel()
{
    m_signIn.end(OAuthError::of(OAuthError::Kind::cancelled));
}

QCoro::Task<CodexBrowserLoginService::TokenReply>
CodexBrowserLoginService::postForm(QList<QPair<QString, QString>> fields) const
{
    const QUrl url(m_settings.tokenURL(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        co_return TokenReply{true, std::nullopt, {}, {}};
    }
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setTransferTimeout(kTokenTimeoutMs);
    QByteArray body;
    for (const auto& [name, value] : std::as_const(fields)) {
        if (!body.isEmpty()) {
            body += '&';
        }
        body += name.toUtf8() + '=' + formValue(value);
    }
    const std::shared_ptr<QNetworkAccessManager> session = m_sessions();
    QNetworkReply* const reply =
        system::SameHostRedirectGuard::send(*session, request, QByteArrayLiteral("POST"), body);
    // Nothing below touches the service, which may be gone by now.
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    TokenReply answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        answer.status = status.toInt();
        answer.body = reply->readAll();
    } else if (reply->error() != QNetworkReply::NoError) {
        answer.transportError = reply->errorString();
    }
    co_return answer;
}

QCoro::Task<CodexBrowserLoginService::Result>
CodexBrowserLoginService::exchangeCode(QString code, QString verifier, quint16 port)
{
    if (verifier.isEmpty() || port == 0) {
        co_return OAuthError::of(OAuthError::Kind::missingPKCE);
    }
    const QList<QPair<QString, QString>> fields{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), codexRedirectUri(port)},
        {QStringLiteral("client_id"), m_settings.clientID},
        {QStringLiteral("code_verifier"), verifier},
    };
    QPointer<CodexBrowserLoginService> self(this);
    const TokenReply reply = co_await postForm(fields);
    if (!self) {
        co_return OAuthError::of(OAuthError::Kind::cancelled);
    }
    if (reply.invalidURL) {
        co_return OAuthError::of(OAuthError::Kind::invalidURL);
    }
    if (!reply.status) {
        if (!reply.transportError.isEmpty()) {
            co_return OAuthError::of(OAuthError::Kind::network, 0, reply.transportError);
        }
        co_return OAuthError::of(OAuthError::Kind::invalidOpenAIResponse);
    }
    if (*reply.status != 200) {
        // The reply may echo the code or the verifier: they and anything token-like are masked.
        const std::optional<QString> shown = codexLoggedReply(reply.body, {code, verifier});
        base::consoleLine(u"CodexOAuth", QStringLiteral("Token exchange failed: %1 - %2")
                                             .arg(*reply.status)
                                             .arg(shown.value_or(QStringLiteral("unknown"))));
        co_return OAuthError::of(OAuthError::Kind::tokenExchangeFailed, *reply.status);
    }
    const std::optional<QJsonObject> json = base::json::parseObject(reply.body);
    if (!json) {
        base::consoleLine(u"CodexOAuth", u"Token exchange reply is not a JSON object");
        co_return OAuthError::of(OAuthError::Kind::invalidOpenAIResponse);
    }
    if (!codexTextMember(*json, QLatin1StringView("access_token"))) {
        base::consoleLine(u"CodexOAuth", QStringLiteral("No access_token in response: ") +
                                             json->keys().join(QStringLiteral(", ")));
        co_return OAuthError::of(OAuthError::Kind::invalidOpenAIResponse);
    }
    co_return parseTokenResponse(*json, std::nullopt);
}

QCoro::Task<CodexBrowserLoginService::Result>
CodexBrowserLoginService::refreshTokens(QString refreshToken)
{
    QPointer<CodexBrowserLoginService> self(this);
    if (const auto running = m_refreshes.constFind(refreshToken); running != m_refreshes.cend()) {
        const std::shared_ptr<PendingRefresh> pending = *running;
        while (self && !pending->result) {
            co_await base::nextSignal(this, &CodexBrowserLoginService::refreshEnded);
        }
        if (!pending->result) {
            co_return OAuthError::of(OAuthError::Kind::cancelled);
        }
        // A copy: each caller that joined reads the same result, and QCoro moves from lvalues.
        co_return std::as_const(*pending->result);
    }
    const auto pending = std::make_shared<PendingRefresh>();
    m_refreshes.insert(refreshToken, pending);
    Result result = co_await requestRefresh(refreshToken);
    pending->result = result;
    if (self) {
        m_refreshes.remove(refreshToken);
        Q_EMIT refreshEnded();
    }
    co_return result;
}

QCoro::Task<CodexBrowserLoginService::Result>
CodexBrowserLoginService::requestRefresh(QString refreshToken)
{
    const QList<QPair<QString, QString>> fields{
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("client_id"), m_settings.clientID},
        {QStringLiteral("refresh_token"), refreshToken},
    };
    QPointer<CodexBrowserLoginService> self(this);
    const TokenReply reply = co_await postForm(fields);
    if (!self) {
        co_return OAuthError::of(OAuthError::Kind::cancelled);
    }
    if (reply.invalidURL) {
        co_return OAuthError::of(OAuthError::Kind::invalidURL);
    }
    if (!reply.status) {
        co_return OAuthError::of(OAuthError::Kind::refreshTransient, 0,
                                 reply.transportError.isEmpty()
                                     ? QStringLiteral("Invalid response")
                                     : QStringLiteral("Network: ") + reply.transportError);
    }
    const int status = *reply.status;
    const QByteArray& body = reply.body;
    if (status != 200) {
        // The reply may echo the refresh token: it and anything token-like are masked.
        const QString shown = base::leftCharacters(
            codexLoggedReply(body, {refreshToken}).value_or(QString()), kLoggedRefreshCharacters);
        base::consoleLine(u"CodexOAuth",
                          QStringLiteral("Token refresh failed: %1 - %2").arg(status).arg(shown));
        if (namesRefusedGrant(body)) {
            co_return OAuthError::of(OAuthError::Kind::tokenExchangeFailed, status);
        }
        co_return OAuthError::of(OAuthError::Kind::refreshTransient, 0,
                                 QStringLiteral("HTTP %1").arg(status));
    }
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    if (!json || !codexTextMember(*json, QLatin1StringView("access_token"))) {
        co_return OAuthError::of(OAuthError::Kind::refreshTransient, 0,
                                 QStringLiteral("Decode failed"));
    }
    co_return parseTokenResponse(*json, refreshToken);
}

CodexBrowserLoginService::Result
CodexBrowserLoginService::parseTokenResponse(const QJsonObject& json,
                                             const std::optional<QString>& keptRefresh)
{
    CodexWebCredentials credentials;
    credentials.accessToken =
        codexTextMember(json, QLatin1StringView("access_token")).value_or(QString());
    credentials.refreshToken = codexTextMember(json, QLatin1StringView("refresh_token"));
    if (!credentials.refreshToken) {
        credentials.refreshToken = keptRefresh;
    }
    credentials.idToken = codexTextMember(json, QLatin1StringView("id_token"));
    credentials.expiresAt = m_clock.now() + codexExpiresIn(json).value_or(kDefaultExpiresIn);
    credentials.email = emailFromIDToken(credentials.idToken);
    return credentials;
}

std::optional<QString>
CodexBrowserLoginService::emailFromIDToken(const std::optional<QString>& idToken)
{
    if (!idToken || idToken->isEmpty()) {
        return std::nullopt;
    }
    const QStringList pieces = idToken->split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    // Qt reads Base64 without its "=" padding, which JWT segments leave off.
    QByteArray payload = pieces.at(1).toLatin1();
    payload.replace('-', '+').replace('_', '/');
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> claims = base::json::parseObject(*decoded);
    if (!claims) {
        return std::nullopt;
    }
    return codexTextMember(*claims, QLatin1StringView("email"));
}

} // namespace quillmere::providers::codex
