#include "providers/cursor/CursorSignIn.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "platform/Pkce.h"
#include "providers/common/ProviderRequest.h"
#include "providers/cursor/BuildSettings.h"
#include "providers/cursor/CursorSessionSource.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <utility>

namespace quillmere::providers::cursor {

Q_LOGGING_CATEGORY(lcCursorSignIn, "quillmere.CursorSignIn")

namespace {

constexpr int kRenewalTimeoutMs = 20000;
constexpr QLatin1StringView kAccessTokenKey{"accessToken"};
constexpr QLatin1StringView kRefreshTokenKey{"refreshToken"};

QUrl signInUrl(const QString& base, const QString& path, const QueryItems& query)
{
    return providerUrl(base, path, query).value_or(QUrl());
}

} // namespace

QString cursorSignInErrorText(CursorSignInError error)
{
    switch (error) {
    case CursorSignInError::alreadyOpen:
        return QStringLiteral("A Cursor sign-in is already waiting in your browser.");
    case CursorSignInError::browserUnavailable:
        return QStringLiteral("Couldn't open your browser to sign in to Cursor.");
    case CursorSignInError::cancelled:
        return QStringLiteral("Sign-in cancelled.");
    case CursorSignInError::timeout:
        return QStringLiteral("The Cursor sign-in timed out. Try again.");
    case CursorSignInError::keychainSaveFailed:
        return QStringLiteral("Signed in, but the session couldn't be saved to the keyring.");
    }
    return QString();
}

CursorSignIn::Request::Request(QString uuidText, QString verifierText,
                               const CursorSignInHosts& hosts)
    : uuid(std::move(uuidText))
    , verifier(std::move(verifierText))
{
    loginURL = signInUrl(hosts.web, QStringLiteral("/loginDeepControl"),
                         {{QStringLiteral("challenge"), challenge(verifier)},
                          {QStringLiteral("uuid"), uuid},
                          {QStringLiteral("mode"), QStringLiteral("login")},
                          {QStringLiteral("redirectTarget"), QStringLiteral("cli")}});
    pollURL = signInUrl(hosts.api, QStringLiteral("/auth/poll"),
                        {{QStringLiteral("uuid"), uuid}, {QStringLiteral("verifier"), verifier}});
}

QJsonObject CursorSignIn::Tokens::toJson() const
{
    return QJsonObject{{kAccessTokenKey, accessToken}, {kRefreshTokenKey, refreshToken}};
}

std::optional<CursorSignIn::Tokens> CursorSignIn::Tokens::fromJson(const QJsonObject& json)
{
    const QJsonValue access = json.value(kAccessTokenKey);
    const QJsonValue refresh = json.value(kRefreshTokenKey);
    if (!access.isString() || !refresh.isString()) {
        return std::nullopt;
    }
    return Tokens{access.toString(), refresh.toString()};
}

QString CursorSignIn::clientID()
{
    return QStringLiteral(QUILLMERE_CURSOR_CLIENT_ID);
}

QString CursorSignIn::makeVerifier()
{
    return platform::pkceCodeVerifier();
}

QString CursorSignIn::challenge(const QString& verifier)
{
    return platform::pkceCodeChallenge(verifier);
}

QCoro::Task<CursorSignIn::PollOutcome> CursorSignIn::poll(Request request, base::Clock& clock,
                                                          base::CancellationToken cancel)
{
    const base::Instant deadline = clock.now() + kPollSeconds;
    double wait = kFirstWaitSeconds;
    ProviderRequest ask;
    ask.url = request.pollURL;
    ask.headers = {{"Content-Type", "application/json"}};
    ask.namesQuillmere = false; // Cursor gets only the header above
    while (true) {
        if (!(clock.now() < deadline)) {
            co_return CursorSignInError::timeout;
        }
        if (cancel.isCancelled()) {
            co_return CursorSignInError::cancelled;
        }
        const ProviderReply reply = co_await sendProviderRequest(ask);
        if (cancel.isCancelled()) {
            co_return CursorSignInError::cancelled;
        }
        if (reply.status == 200 && reply.failure == ProviderReply::Failure::none) {
            if (std::optional<Tokens> tokens = parsePollReply(reply.body)) {
                co_return std::move(*tokens);
            }
        }
        // Until the user finishes in the browser Cursor answers 404: wait and ask again.
        if (!co_await clock.sleep(wait, cancel)) {
            co_return CursorSignInError::cancelled;
        }
        if (!(clock.now() < deadline)) {
            co_return CursorSignInError::timeout;
        }
        wait = std::min(wait * kWaitGrowth, kMaxWaitSeconds);
    }
}

std::optional<CursorSignIn::Tokens> CursorSignIn::parsePollReply(const QByteArray& body)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    if (!json) {
        return std::nullopt;
    }
    const std::optional<Tokens> tokens = Tokens::fromJson(*json);
    if (!tokens || tokens->accessToken.isEmpty() || tokens->refreshToken.isEmpty() ||
        !CursorSessionSource::tokenSubject(tokens->accessToken)) {
        return std::nullopt;
    }
    return tokens;
}

QCoro::Task<CursorSignIn::Renewal> CursorSignIn::requestRenewal(QString refreshToken,
                                                                CursorSignInHosts hosts)
{
    const std::optional<QUrl> url = providerUrl(hosts.api, QStringLiteral("/oauth/token"));
    if (!url) {
        co_return Renewal{};
    }
    ProviderRequest request;
    request.url = *url;
    request.verb = QByteArrayLiteral("POST");
    request.timeoutMs = kRenewalTimeoutMs;
    request.headers = {{"Content-Type", "application/json"}};
    request.namesQuillmere = false; // Cursor gets only the header above
    request.body =
        QJsonDocument(QJsonObject{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                  {QStringLiteral("client_id"), clientID()},
                                  {QStringLiteral("refresh_token"), refreshToken}})
            .toJson(QJsonDocument::Compact);
    const ProviderReply reply = co_await sendProviderRequest(request);
    if (reply.failure != ProviderReply::Failure::none || reply.status == 0) {
        co_return Renewal{};
    }
    co_return parseRenewalReply(reply.status, reply.body);
}

CursorSignIn::Renewal CursorSignIn::parseRenewalReply(int status, const QByteArray& body)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    if (!json) {
        return Renewal{};
    }
    if (json->value(QLatin1StringView("shouldLogout")) == QJsonValue(true)) {
        return Renewal{Renewal::Kind::ended, {}};
    }
    const QJsonValue access = json->value(QLatin1StringView("access_token"));
    if (status >= 200 && status <= 299 && access.isString() &&
        CursorSessionSource::tokenSubject(access.toString())) {
        return Renewal{Renewal::Kind::renewed, access.toString()};
    }
    return Renewal{};
}

std::optional<double> CursorSignIn::secondsUntilExpiry(QStringView token, base::Instant now)
{
    const std::optional<QJsonObject> claims = CursorSessionSource::tokenClaims(token, true);
    const QJsonValue exp = claims ? claims->value(QLatin1StringView("exp")) : QJsonValue();
    if (!exp.isDouble()) {
        return std::nullopt;
    }
    return exp.toDouble() - now.secondsSince1970;
}

} // namespace quillmere::providers::cursor
