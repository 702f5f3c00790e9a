#include "providers/claude/api/UsageAPIService.h"

#include "base/Clock.h"
#include "base/HeaderValue.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "base/Utf8.h"
#include "core/CooldownCoordination.h"
#include "core/PlanNames.h"
#include "platform/FetchFailure.h"
#include "platform/NetworkReachability.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/common/RetryAfter.h"
#include "system/CloudKeyValueStore.h"
#include "system/NetworkProxyManager.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::claude {

Q_DECLARE_LOGGING_CATEGORY(lcClaudeAuth)

namespace {

// Console lines go to the base's console category, which prints them as they are.
Q_LOGGING_CATEGORY(lcApiConsole, "quillmere.console")

constexpr double kRequestSpacing = 10.0;
constexpr double kSavedResetInterval = 3600.0;
constexpr double kGatePruneAge = 3600.0;
constexpr int kMaxConsecutive = 32;
constexpr int kMaxForbidden = 16;
constexpr int kMaxSavedResetReads = 8;
constexpr int kRequestTimeoutMs = 60'000;
constexpr int kRefreshTimeoutMs = 30'000;

const QByteArray kBeta = QByteArrayLiteral("oauth-2025-04-20");
const QByteArray kCodeAgent = QByteArrayLiteral("claude-code/2.0.32");
const QByteArray kCliAgent = QByteArrayLiteral("claude-cli/2.1.300 (external, cli)");
const QByteArray kAcceptAny = QByteArrayLiteral("application/json, text/plain, */*");

void apiConsole(const QString& line)
{
    qCInfo(lcApiConsole).noquote() << QStringLiteral("📊 [API] ") + line;
}

// "2026-01-31 14:05:00 +0000"
QString consoleDate(base::Instant instant)
{
    return instant.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000");
}

std::optional<QUrl> parsedUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

// The token comes from a file or a reply: callers refuse it unless hasSafeToken().
bool hasSafeToken(const QString& token)
{
    return base::isSafeHeaderValue(token.toUtf8());
}

QNetworkRequest bearerRequest(const QUrl& url, const QString& token, const QByteArray& agent,
                              const QByteArray& accept)
{
    Q_ASSERT(hasSafeToken(token));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("User-Agent", agent);
    request.setRawHeader("anthropic-beta", kBeta);
    request.setRawHeader("Accept", accept);
    // No Accept-Encoding of our own: Qt unpacks a reply only when it chose the encodings itself,
    // and it cannot unpack brotli.
    request.setTransferTimeout(kRequestTimeoutMs);
    return request;
}

bool isPermissionError(const QByteArray& body)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    return json && json->value(QLatin1StringView("error"))
                           .toObject()
                           .value(QLatin1StringView("type"))
                           .toString() == QLatin1StringView("permission_error");
}

std::optional<ClaudeLimitResetStatus> savedResetAnswer(const QByteArray& body)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    if (!json) {
        return std::nullopt;
    }
    const QJsonValue value = json->value(QLatin1StringView("cedar_ember"));
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    return ClaudeLimitResetStatus::fromJson(value);
}

// The refresh endpoint's form encoding: only letters, digits and "-._~" stay as they are.
QByteArray formField(const QString& key, const QString& value)
{
    return QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
}

std::optional<QString> errorCode(const QByteArray& body)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    if (!json) {
        return std::nullopt;
    }
    const QJsonValue error = json->value(QLatin1StringView("error"));
    if (error.isString()) {
        return error.toString();
    }
    for (const char* key : {"type", "code"}) {
        const QJsonValue member = error.toObject().value(QLatin1StringView(key));
        if (member.isString()) {
            return member.toString();
        }
    }
    return std::nullopt;
}

std::optional<QString> refreshKind(const QByteArray& body)
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    const QJsonValue description =
        json ? json->value(QLatin1StringView("error_description")) : QJsonValue();
    if (!description.isString()) {
        return std::nullopt;
    }
    const QString text = description.toString().toLower();
    if (text.contains(QLatin1StringView("refresh token expired"))) {
        return QStringLiteral("expired");
    }
    if (text.contains(QLatin1StringView("not found")) ||
        text.contains(QLatin1StringView("invalid"))) {
        return QStringLiteral("invalid");
    }
    return std::nullopt;
}

bool isPermanentRefreshFailure(int status, const QByteArray& body)
{
    // A body that is not UTF-8 holds no marker: its bytes are not read as text at all.
    const std::optional<QString> decoded = base::strictUtf8(body);
    if (!decoded) {
        return false;
    }
    const QString text = decoded->toLower();
    if (text.contains(QLatin1StringView("invalid_grant")) ||
        text.contains(QLatin1StringView("unauthorized_client"))) {
        return true;
    }
    if (text.contains(QLatin1StringView("<html")) ||
        text.contains(QLatin1StringView("<!doctype"))) {
        return false;
    }
    const bool errorMarker = text.contains(QLatin1StringView("\"error\":")) ||
                             text.contains(QLatin1StringView("error="));
    return (status == 401 || status == 403) && errorMarker;
}

APIError transportFailure(APIError::Kind kind, QString detail, bool unreachable)
{
    return unreachable ? APIError::offline(kind, std::move(detail))
                       : APIError::of(kind, std::move(detail));
}

} // namespace

struct UsageAPIService::Reply {
    std::optional<int> status; // absent: no HTTP reply
    QByteArray body;
    std::optional<QString> retryAfter;
    std::optional<QString> transportError;
    bool unreachable = false; // with transportError: no network reached the host
};

UsageAPIService::UsageAPIService(base::Clock& clock, base::Preferences& preferences,
                                 SessionSource sessions, CooldownPublisher publishCooldown,
                                 ClaudeHosts hosts, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_preferences(preferences)
    , m_sessions(std::move(sessions))
    , m_publishCooldown(std::move(publishCooldown))
    , m_hosts(std::move(hosts))
{
    loadGateState();
}

UsageAPIService::~UsageAPIService() = default;

UsageAPIService& UsageAPIService::shared()
{
    static UsageAPIService* const service = new UsageAPIService(
        base::Clock::system(), base::Preferences::shared(),
        // Proxied like the general session, but no reply's cookie rides with another account.
        [] { return system::NetworkProxyManager::shared().credentialSession(); },
        [](base::Instant deadline) {
            sync::markCooldownUntil(deadline, system::CloudKeyValueStore::shared(),
                                    base::Preferences::shared());
        });
    return *service;
}

void UsageAPIService::loadGateState()
{
    const base::Instant now = m_clock.now();
    const QJsonObject deadlines = m_preferences.dictionary(kDeadlinesKey).value_or(QJsonObject());
    const bool allNumbers = std::all_of(deadlines.begin(), deadlines.end(),
                                        [](const QJsonValue& value) { return value.isDouble(); });
    if (allNumbers) {
        for (auto it = deadlines.begin(); it != deadlines.end(); ++it) {
            const base::Instant deadline = base::Instant::fromSecondsSince1970(it->toDouble());
            if (deadline > now) {
                m_rateLimitState.insert(it.key(), RateLimitState{1, deadline});
            }
        }
    }
    const QJsonArray forbidden = m_preferences.array(kForbiddenKey).value_or(QJsonArray());
    const bool allTexts = std::all_of(forbidden.begin(), forbidden.end(),
                                      [](const QJsonValue& value) { return value.isString(); });
    if (allTexts) {
        for (const QJsonValue& value : forbidden) {
            m_forbiddenTokens.append(value.toString());
        }
        m_forbiddenTokens =
            m_forbiddenTokens.mid(std::max<qsizetype>(0, m_forbiddenTokens.size() - kMaxForbidden));
    }
}

void UsageAPIService::persistGateState(base::Instant now)
{
    QJsonObject deadlines;
    for (auto it = m_rateLimitState.cbegin(); it != m_rateLimitState.cend(); ++it) {
        if (it->retryAt > now) {
            deadlines.insert(it.key(), it->retryAt.secondsSince1970);
        }
    }
    m_preferences.setDictionary(kDeadlinesKey, deadlines);
    m_preferences.setArray(kForbiddenKey, QJsonArray::fromStringList(m_forbiddenTokens));
}

bool UsageAPIService::enforceRateLimitGate(const QString& key, base::Instant now) const
{
    const auto entry = m_rateLimitState.constFind(key);
    if (entry == m_rateLimitState.cend() || !(entry->retryAt > now)) {
        return true;
    }
    const auto seconds = static_cast<qint64>(std::ceil(entry->retryAt - now));
    apiConsole(
        QStringLiteral("Rate limit gate [%1]: suppressing request for %2s").arg(key).arg(seconds));
    return false;
}

std::optional<base::Instant> UsageAPIService::retryAfterDate(const QString& accessToken,
                                                             base::Instant now) const
{
    const auto entry = m_rateLimitState.constFind(ClaudeTokenSync::sha256Hex(accessToken));
    if (entry == m_rateLimitState.cend() || !(entry->retryAt > now)) {
        return std::nullopt;
    }
    return entry->retryAt;
}

void UsageAPIService::clearRateLimit(const QString& key)
{
    if (m_rateLimitState.remove(key) > 0) {
        persistGateState(m_clock.now());
    }
}

base::Instant UsageAPIService::recordRateLimit(const QString& key,
                                               const std::optional<QString>& retryAfter,
                                               base::Instant now)
{
    m_rateLimitState.removeIf(
        [now](const auto& entry) { return !(entry.value().retryAt > now - kGatePruneAge); });
    const auto entry = m_rateLimitState.constFind(key);
    const int count = entry == m_rateLimitState.cend() ? 1 : entry->consecutive + 1;
    const int attempt = std::min(count, kMaxConsecutive);
    const base::Instant deadline = now + providers::rateLimitBackoffDelay(retryAfter, attempt, now);
    m_rateLimitState.insert(key, RateLimitState{attempt, deadline});
    persistGateState(now);
    if (m_publishCooldown) {
        m_publishCooldown(deadline);
    }
    return deadline;
}

void UsageAPIService::rememberForbiddenToken(const QString& key)
{
    m_forbiddenTokens.append(key);
    while (m_forbiddenTokens.size() > kMaxForbidden) {
        m_forbiddenTokens.removeFirst();
    }
    persistGateState(m_clock.now());
}

QCoro::Task<bool> UsageAPIService::waitForRequestSpacing(base::CancellationToken cancel)
{
    if (m_lastRequestAt) {
        // A clock set backwards would make the wait longer than the spacing itself.
        const double remaining =
            std::min(kRequestSpacing - (m_clock.now() - *m_lastRequestAt), kRequestSpacing);
        if (remaining > 0.0) {
            QPointer<UsageAPIService> self(this);
            const bool slept = co_await m_clock.sleep(remaining, cancel);
            if (!self || !slept) {
                co_return false;
            }
        }
    }
    m_lastRequestAt = m_clock.now();
    co_return true;
}

QCoro::Task<UsageAPIService::Reply> UsageAPIService::send(QNetworkRequest request, QByteArray verb,
                                                          QByteArray body, const char* what)
{
    // Held until the reply finishes, so a proxy change cannot pull the session away.
    const std::shared_ptr<QNetworkAccessManager> session = m_sessions();
    QNetworkReply* const reply =
        system::SameHostRedirectGuard::send(*session, std::move(request), verb, body);
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    Reply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<platform::FetchFailure> failure =
        system::SameHostRedirectGuard::wasRefused(*reply) ? std::nullopt
                                                          : platform::fetchFailureOf(*reply);
    if (failure) {
        // The kind only: the body and the token are the account's.
        qCWarning(lcClaudeAuth, "%s failed: %s", what,
                  qUtf8Printable(platform::fetchFailureReason(*failure, reply->error())));
    }
    // A success whose body broke off is no reply to read: the session failed to bring it.
    const bool brokenSuccess = failure && status.toInt() >= 200 && status.toInt() <= 299;
    if (status.isValid() && !brokenSuccess) {
        result.status = status.toInt();
        result.body = reply->readAll();
        if (reply->hasRawHeader("Retry-After")) {
            result.retryAfter = QString::fromLatin1(reply->rawHeader("Retry-After"));
        }
    } else if (reply->error() != QNetworkReply::NoError) {
        result.transportError = reply->errorString();
        result.unreachable = platform::isUnreachable(reply->error());
    }
    co_return result;
}

QCoro::Task<APIResult<UsageLimits>> UsageAPIService::fetchUsage(QString accessToken,
                                                                base::CancellationToken cancel)
{
    const std::optional<QUrl> url = parsedUrl(m_hosts.apiBase + QStringLiteral("/api/oauth/usage"));
    if (!url) {
        co_return APIError::of(APIError::Kind::invalidURL);
    }
    if (!hasSafeToken(accessToken)) {
        qCCritical(lcClaudeAuth, "usage fetch: the access token is not a valid header value");
        co_return APIError::of(APIError::Kind::unsafeToken);
    }
    const QString key = ClaudeTokenSync::sha256Hex(accessToken);
    if (m_forbiddenTokens.contains(key)) {
        co_return APIError::http(403);
    }
    if (!enforceRateLimitGate(key, m_clock.now())) {
        co_return APIError::of(APIError::Kind::rateLimited);
    }
    QPointer<UsageAPIService> self(this);
    if (!co_await waitForRequestSpacing(cancel) || !self) {
        co_return APIError::of(APIError::Kind::cancelled);
    }
    QNetworkRequest request = bearerRequest(*url, accessToken, kCodeAgent, kAcceptAny);
    request.setRawHeader("Content-Type", "application/json");
    const Reply reply = co_await send(request, QByteArrayLiteral("GET"), {}, "usage fetch");
    if (!self) {
        co_return APIError::of(APIError::Kind::cancelled);
    }
    if (reply.transportError) {
        co_return transportFailure(APIError::Kind::transport, *reply.transportError,
                                   reply.unreachable);
    }
    if (!reply.status) {
        co_return APIError::of(APIError::Kind::invalidResponse);
    }
    const int status = *reply.status;
    if (status < 200 || status > 299) {
        // Bodies can carry account details: only the status is logged.
        qCCritical(lcClaudeAuth, "usage fetch: HTTP %d", status);
        if (status == 401) {
            co_return APIError::of(APIError::Kind::unauthorized);
        }
        if (status == 429) {
            const base::Instant deadline = recordRateLimit(key, reply.retryAfter, m_clock.now());
            apiConsole(QStringLiteral("Subscription rate limited; next request after ") +
                       consoleDate(deadline));
            co_return APIError::of(APIError::Kind::rateLimited);
        }
        if (status == 403 && isPermissionError(reply.body)) {
            rememberForbiddenToken(key);
            qCCritical(lcClaudeAuth, "usage fetch: permission_error, not retried with this token");
        }
        co_return APIError::http(status);
    }
    clearRateLimit(key);
    QString decodeError;
    std::optional<UsageLimits> limits = UsageLimits::decode(reply.body, &decodeError);
    if (!limits) {
        // The sentence names the part that failed, never a value of the reply; the caller, who
        // knows what it still shows, logs it (noteUnreadableUsage).
        co_return APIError::of(APIError::Kind::decodingError, decodeError);
    }
    limits->cedar_ember = co_await fetchSavedResetStatus(accessToken, key, m_clock.now());
    co_return std::move(*limits);
}

QCoro::Task<std::optional<ClaudeLimitResetStatus>>
UsageAPIService::fetchSavedResetStatus(QString accessToken, QString key, base::Instant now)
{
    const auto found = m_savedResetReads.constFind(key);
    const std::optional<SavedResetRead> previous =
        found == m_savedResetReads.cend() ? std::nullopt : std::make_optional(*found);
    // A triedAt in the future (clock set back) counts as fresh.
    if (previous && now - previous->triedAt < kSavedResetInterval) {
        co_return previous->status;
    }
    const std::optional<ClaudeLimitResetStatus> previousStatus =
        previous ? previous->status : std::nullopt;
    // Stamped before the request: whatever happens, this token is not asked again for an hour.
    m_savedResetReads.insert(key, SavedResetRead{previousStatus, now});
    if (m_savedResetReads.size() > kMaxSavedResetReads) {
        const auto oldest = std::min_element(
            m_savedResetReads.cbegin(), m_savedResetReads.cend(),
            [](const SavedResetRead& a, const SavedResetRead& b) { return a.triedAt < b.triedAt; });
        m_savedResetReads.erase(oldest);
    }
    const std::optional<QUrl> url =
        parsedUrl(m_hosts.apiBase + QStringLiteral("/api/oauth/usage?cedar_ember=1"));
    if (!url || !hasSafeToken(accessToken)) {
        co_return previousStatus;
    }
    QPointer<UsageAPIService> self(this);
    const Reply reply = co_await send(bearerRequest(*url, accessToken, kCliAgent, kAcceptAny),
                                      QByteArrayLiteral("GET"), {}, "saved-reset read");
    if (!self || !reply.status) {
        co_return previousStatus;
    }
    if (*reply.status != 200) {
        qCInfo(lcClaudeAuth, "saved-reset read: HTTP %d, keeping the last answer for an hour",
               *reply.status);
        co_return previousStatus;
    }
    const std::optional<ClaudeLimitResetStatus> answer = savedResetAnswer(reply.body);
    if (const auto entry = m_savedResetReads.find(key); entry != m_savedResetReads.end()) {
        *entry = SavedResetRead{answer, now};
    }
    co_return answer;
}

QCoro::Task<APIResult<UsageAPIService::Plan>>
UsageAPIService::fetchPlan(QString accessToken, base::CancellationToken cancel)
{
    const std::optional<QUrl> url =
        parsedUrl(m_hosts.apiBase + QStringLiteral("/api/oauth/profile"));
    if (!url) {
        co_return APIError::of(APIError::Kind::invalidURL);
    }
    if (!hasSafeToken(accessToken)) {
        qCCritical(lcClaudeAuth, "plan lookup: the access token is not a valid header value");
        co_return APIError::of(APIError::Kind::unsafeToken);
    }
    const QString key = ClaudeTokenSync::sha256Hex(accessToken);
    if (!enforceRateLimitGate(key, m_clock.now())) {
        co_return APIError::of(APIError::Kind::rateLimited);
    }
    QPointer<UsageAPIService> self(this);
    if (!co_await waitForRequestSpacing(cancel) || !self) {
        co_return APIError::of(APIError::Kind::cancelled);
    }
    const Reply reply =
        co_await send(bearerRequest(*url, accessToken, kCodeAgent, "application/json"),
                      QByteArrayLiteral("GET"), {}, "plan lookup");
    if (!self) {
        co_return APIError::of(APIError::Kind::cancelled);
    }
    if (reply.transportError) {
        co_return transportFailure(APIError::Kind::transport, *reply.transportError,
                                   reply.unreachable);
    }
    if (!reply.status) {
        co_return APIError::of(APIError::Kind::invalidResponse);
    }
    const int status = *reply.status;
    if (status == 429) {
        recordRateLimit(key, reply.retryAfter, m_clock.now());
        co_return APIError::of(APIError::Kind::rateLimited);
    }
    if (status < 200 || status > 299) {
        qCInfo(lcClaudeAuth, "plan lookup: HTTP %d", status);
        co_return APIError::http(status);
    }
    Plan plan{core::claudeOrganizationPlanLabel(reply.body), core::claudeRateLimitTier(reply.body)};
    qCInfo(lcClaudeAuth).noquote()
        << QStringLiteral("plan lookup: %1")
               .arg(plan.label.value_or(QStringLiteral("no recognised plan")));
    co_return plan;
}

QCoro::Task<APIResult<OAuthTokenResponse>> UsageAPIService::refreshAccessToken(QString refreshToken)
{
    const std::optional<QUrl> url = parsedUrl(m_hosts.tokenEndpoint());
    if (!url) {
        co_return APIError::of(APIError::Kind::invalidURL);
    }
    QNetworkRequest request(*url);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setTransferTimeout(kRefreshTimeoutMs);
    const QByteArray body =
        formField(QStringLiteral("grant_type"), QStringLiteral("refresh_token")) + '&' +
        formField(QStringLiteral("refresh_token"), refreshToken) + '&' +
        formField(QStringLiteral("client_id"), kClaudeOAuthClientId);
    const Reply reply = co_await send(request, QByteArrayLiteral("POST"), body, "token refresh");
    if (reply.transportError) {
        co_return transportFailure(APIError::Kind::tokenRefreshTransient,
                                   QStringLiteral("Network: ") + *reply.transportError,
                                   reply.unreachable);
    }
    if (!reply.status) {
        co_return APIError::of(APIError::Kind::tokenRefreshTransient,
                               QStringLiteral("Invalid response"));
    }
    const int status = *reply.status;
    if (status >= 200 && status <= 299) {
        QString decodeError;
        std::optional<OAuthTokenResponse> response =
            OAuthTokenResponse::decode(reply.body, &decodeError);
        if (!response) {
            co_return APIError::of(APIError::Kind::tokenRefreshTransient,
                                   QStringLiteral("Failed to decode: ") + decodeError);
        }
        apiConsole(QStringLiteral("OAuth token refreshed successfully, expires in %1s")
                       .arg(response->expiresIn));
        co_return std::move(*response);
    }
    const QString code = errorCode(reply.body).value_or(QStringLiteral("none"));
    const std::optional<QString> kind = refreshKind(reply.body);
    apiConsole(QStringLiteral("Token refresh failed: HTTP %1 code=%2").arg(status).arg(code));
    qCCritical(lcClaudeAuth).noquote()
        << QStringLiteral("token refresh failed: HTTP %1 code=%2 kind=%3")
               .arg(status)
               .arg(code, kind.value_or(QStringLiteral("other")));
    if (isPermanentRefreshFailure(status, reply.body)) {
        qCCritical(lcClaudeAuth, "refresh classified PERMANENT (HTTP %d), user must re-auth",
                   status);
        const QString suffix = kind == QStringLiteral("expired")
                                   ? QStringLiteral(", refresh token expired")
                                   : QString();
        co_return APIError::of(APIError::Kind::tokenRefreshFailed,
                               QStringLiteral("HTTP %1 (%2%3)").arg(status).arg(code, suffix));
    }
    qCInfo(lcClaudeAuth, "refresh classified TRANSIENT (HTTP %d), will retry", status);
    co_return APIError::of(APIError::Kind::tokenRefreshTransient,
                           QStringLiteral("HTTP %1").arg(status));
}

} // namespace quillmere::providers::claude
