/*
 * Reads Codex usage from the ChatGPT backend with tokens the caller passes in, and turns replies
 * into plain values or errors. `fetchUsage` runs the whole path: renew the tokens if they are
 * about to expire, read the account from the access token's claims, send the request, sort the
 * reply with `classify`, then decode the limits. `send` is the shorter path for other JSON calls
 * and leaves renewal out. Renewals go through `renew` and `sharedRenewal`, which share the table
 * of running renewals and the one remembered previous refresh token. The service may be destroyed
 * while a coroutine waits, so code that uses members after a wait first checks a lifetime watch
 * taken before it.
 */
#include "providers/codex/CodexWebUsageService.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Logging.h"
#include "providers/codex/CodexGlobalResetFeed.h"
#include "providers/codex/CodexJsonValues.h"
#include "providers/codex/CodexUsageDecoders.h"
#include "providers/common/ProviderRequest.h"
#include "providers/common/RetryAfter.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QPromise>
#include <QUrl>

#include <cmath>

namespace quillmere::providers::codex {
namespace {

// Seconds before expiry at which credentials count as due, so that a token is not sent in its last
// minute.
constexpr double kRenewBefore = 60.0;
constexpr double kGraceSeconds = 300.0;
constexpr double kDefaultRetryAfter = 300.0;
// More whole seconds than a 64-bit count holds cannot be shown: such a wait is held here.
constexpr double kLongestRetryAfter = 9e18;
constexpr int kWebTimeoutMs = 60000;
// Compared with `>`, so a window of 604800 s (seven days) is the shortest one that counts as
// weekly.
constexpr qint64 kWeeklyFromSeconds = 604799;
constexpr QStringView kWebUsageTag = u"CodexWebUsage";
// These two are keys of objects inside the token's claims. They are looked up as text and not
// requested.
const QString kAuthClaim = QStringLiteral("https://api.openai.com/auth");
const QString kProfileClaim = QStringLiteral("https://api.openai.com/profile");

using Kind = CodexWebServiceError::Kind;

// Reads the text `key` inside the object claim `claim`. A claim that is missing or not an object
// acts as an empty object, so it gives nullopt just as a missing key or a non-text value does. An
// empty text is still returned as a value, and callers that care must test for it.
std::optional<QString> claimText(const QJsonObject& claims, const QString& claim,
                                 QLatin1StringView key)
{
    const QJsonValue value = claims.value(claim).toObject().value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// Keeps only scheme and authority: a port stays, while a path or trailing slash in the base is
// dropped. This is the form an Origin header needs.
QString webOrigin(const QString& base)
{
    const QUrl url(base);
    return url.scheme() + QStringLiteral("://") + url.authority();
}

HeaderList webHeaders(const QString& base, const QString& accessToken,
                      const std::optional<QString>& accountId, bool hasBody)
{
    HeaderList headers{{"Authorization", "Bearer " + accessToken.toUtf8()}};
    // The account header is left out when the claim is missing or empty, rather than sent with an
    // empty value.
    if (accountId && !accountId->isEmpty()) {
        headers.append(
            qMakePair(QByteArray("ChatGPT-Account-Id"), QByteArray(accountId->toUtf8())));
    }
    headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    if (hasBody) {
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    }
    const QByteArray origin = webOrigin(base).toUtf8();
    headers.append(qMakePair(QByteArray("Origin"), QByteArray(origin)));
    headers.append(qMakePair(QByteArray("Referer"), QByteArray(origin + '/')));
    headers.append(qMakePair(QByteArray("User-Agent"), QByteArray("Mozilla/5.0")));
    return headers;
}

// nullopt for a success; the failure otherwise. The body of a failed reply is not read.
std::optional<CodexWebServiceError> classify(const ProviderReply& reply, base::Instant now)
{
    // The failure kind is settled before the status, because a reply that failed below HTTP has no
    // status to go by. The headers carry the access token and account id, both taken from the
    // token, so a refused header is reported as a token problem.
    switch (reply.failure) {
    case ProviderReply::Failure::unsafeHeader:
        return CodexWebServiceError::of(Kind::InvalidToken);
    case ProviderReply::Failure::transport:
        return CodexWebServiceError::network(reply.transportError);
    case ProviderReply::Failure::tooLarge:
        return CodexWebServiceError::transient(QStringLiteral("Invalid response"));
    case ProviderReply::Failure::none:
        break;
    }
    const int status = reply.status;
    if (status == 401 || status == 403) {
        return CodexWebServiceError::of(Kind::NeedsRelogin);
    }
    // Only this answer fills `retryAfter`, and it needs `now` because the header may give a date
    // instead of a number of seconds.
    if (status == 429) {
        CodexWebServiceError error = CodexWebServiceError::of(Kind::RateLimited);
        error.retryAfter = CodexWebUsageService::retryAfterSeconds(reply.retryAfter, now);
        return error;
    }
    if (status >= 500 && status <= 599) {
        return CodexWebServiceError::transient(QStringLiteral("HTTP ") + QString::number(status));
    }
    if (status >= 200 && status <= 299) {
        return std::nullopt;
    }
    // What is left is any status outside 2xx and 5xx other than 401, 403 and 429. A 404, for
    // example, becomes HttpError with status 404, and so does a redirect status that reaches this
    // point.
    CodexWebServiceError error = CodexWebServiceError::of(Kind::HttpError);
    error.status = status;
    return error;
}

// Weekly means seven days or longer, so a 30-day window falls under it too.
enum class CodexWindowKind { Session, Weekly };

// Reads one window and tells its kind from its length. A length of 18000 s gives 300 minutes and
// Session, and 604800 s gives 10080 minutes and Weekly. Without a usable length the minutes are 0
// and the kind is Session. Only a missing object gives nullopt; missing fields inside it fall back
// one by one.
std::optional<std::pair<CodexWindowKind, CodexRateLimitWindow>>
decodeUsageWindow(const std::optional<QJsonObject>& object, base::Instant now)
{
    if (!object) {
        return std::nullopt;
    }
    const QJsonValue used = object->value(QLatin1StringView("used_percent"));
    const QJsonValue length = object->value(QLatin1StringView("limit_window_seconds"));
    const QJsonValue resetAt = object->value(QLatin1StringView("reset_at"));
    const QJsonValue after = object->value(QLatin1StringView("reset_after_seconds"));
    CodexRateLimitWindow window;
    window.rawUsedPercent = used.isDouble() ? used.toDouble() : 0.0;
    qint64 seconds = 0;
    if (length.isDouble()) {
        seconds = codexRoundedInteger(length.toDouble()).value_or(0);
    }
    // Whole minutes only: a length of 90 s becomes 1, and one below 60 s becomes 0, the same as an
    // unknown length.
    window.windowMinutes = seconds / 60;
    // The absolute time wins over the relative one. The relative one counts from `now` and is
    // taken only when it is a whole number: 3600 sets a reset one hour ahead, while 3600.5 leaves
    // the reset unset.
    if (resetAt.isDouble()) {
        window.resetsAt = base::Instant::fromSecondsSince1970(resetAt.toDouble());
    } else if (after.isDouble() && std::trunc(after.toDouble()) == after.toDouble()) {
        window.resetsAt = now + after.toDouble();
    }
    return std::pair(
        seconds > kWeeklyFromSeconds ? CodexWindowKind::Weekly : CodexWindowKind::Session, window);
}

CodexRateLimits decodeUsageLimits(const QJsonObject& body, base::Instant now)
{
    const std::optional<QJsonObject> rateLimit =
        codexObjectUnder(body, QLatin1StringView("rate_limit"));
    CodexRateLimits limits;
    // Windows are filed by their length and not by the key they came under. A `primary_window` of
    // 604800 s therefore lands in `limits.secondary`, and `limits.primary` keeps its defaults
    // unless the other window is shorter. If both are of one kind, the one under
    // `secondary_window` stays, as it is read last.
    for (const QLatin1StringView key :
         {QLatin1StringView("primary_window"), QLatin1StringView("secondary_window")}) {
        const auto decoded =
            decodeUsageWindow(rateLimit ? codexObjectUnder(*rateLimit, key) : std::nullopt, now);
        if (decoded) {
            (decoded->first == CodexWindowKind::Weekly ? limits.secondary : limits.primary) =
                decoded->second;
        }
    }
    limits.credits = decodeWebCredits(codexObjectUnder(body, QLatin1StringView("credits")));
    limits.spendLimit =
        decodeWebSpendLimit(codexObjectUnder(body, QLatin1StringView("spend_control")), now);
    limits.namedLimits = decodeWebNamedLimits(
        codexObjectListUnder(body, QLatin1StringView("additional_rate_limits")), now);
    limits.bankedResetCount = decodeWebAvailableCount(
        codexObjectUnder(body, QLatin1StringView("rate_limit_reset_credits")));
    return limits;
}

// The credentials after a renewal: the new ones, with the e-mail and plan kept when the
// renewal did not say.
CodexWebCredentials merged(CodexWebCredentials renewed, const CodexWebCredentials& before)
{
    if (!renewed.email) {
        renewed.email = before.email;
    }
    if (!renewed.planType) {
        renewed.planType = before.planType;
    }
    return renewed;
}

// What a request answers when its service went while it ran; no one is left to read it.
CodexWebServiceError goneError()
{
    return CodexWebServiceError::transient(QStringLiteral("the service was closed"));
}

} // namespace

CodexWebServiceError CodexWebServiceError::transient(QString reason)
{
    CodexWebServiceError error = of(Kind::Transient);
    error.reason = std::move(reason);
    return error;
}

CodexWebServiceError CodexWebServiceError::network(const QString& description)
{
    return transient(
        QStringLiteral("Network: ") +
        (description.isEmpty() ? QStringLiteral("The server could not be reached.") : description));
}

// The wait is cut to whole seconds, so 12.9 shows as 12. The cast relies on `retryAfter` fitting a
// 64-bit count, which the upper bound in `retryAfterSeconds` ensures.
QString CodexWebServiceError::errorDescription() const
{
    switch (kind) {
    case Kind::RateLimited:
        return QStringLiteral("ChatGPT usage endpoint rate-limited (retry in %1s).")
            .arg(static_cast<qint64>(retryAfter));
    case Kind::HttpError:
        return QStringLiteral("ChatGPT usage endpoint returned HTTP %1.").arg(status);
    case Kind::Transient:
        return QStringLiteral("Codex usage transient error: ") + reason;
    case Kind::NoCredentials:
        return QStringLiteral("No Codex web credentials available.");
    case Kind::NeedsRelogin:
        return QStringLiteral("Session expired. Please sign in to OpenAI again.");
    case Kind::InvalidToken:
        return QStringLiteral("Could not parse OpenAI token.");
    case Kind::DecodeFailed:
        return QStringLiteral("Could not decode ChatGPT usage response.");
    }
    // Reached only with a value outside the enum, since each kind returns above.
    return {};
}

CodexWebUsageService::CodexWebUsageService(base::Clock& clock, CodexTokenRenewer renewer,
                                           CodexWebSettings settings)
    : m_clock(clock)
    , m_renewer(std::move(renewer))
    , m_settings(std::move(settings))
    , m_globalResetFeed(std::make_unique<CodexGlobalResetFeed>())
{
}

// Defined here and not in the header because `CodexGlobalResetFeed` is only declared there, and
// the `unique_ptr` needs the full type to delete it.
CodexWebUsageService::~CodexWebUsageService() = default;

// The static is built once, so a renewer passed on a later call is dropped without effect.
CodexWebUsageService& CodexWebUsageService::shared(CodexTokenRenewer renewer)
{
    static CodexWebUsageService service(base::Clock::system(), std::move(renewer));
    return service;
}

// The path starts with a slash, so `backendBase` must not end with one. The other endpoints are
// joined to their bases the same way.
QString CodexWebUsageService::usageEndpoint() const
{
    return m_settings.backendBase + QStringLiteral("/backend-api/wham/usage");
}

QString CodexWebUsageService::resetCreditsEndpoint() const
{
    return m_settings.backendBase + QStringLiteral("/backend-api/wham/rate-limit-reset-credits");
}

QString CodexWebUsageService::consumeResetCreditEndpoint() const
{
    return resetCreditsEndpoint() + QStringLiteral("/consume");
}

QString CodexWebUsageService::globalResetHistoryEndpoint() const
{
    return m_settings.historyBase + QStringLiteral("/api/history?type=global_reset&lang=en");
}

// Credentials with no expiry time are never due. With an expiry at second 1000 they are due from
// second 940 on, that moment included.
bool CodexWebUsageService::isDue(const CodexWebCredentials& credentials) const
{
    return credentials.expiresAt && m_clock.now() >= *credentials.expiresAt - kRenewBefore;
}

// Parameters come by value because a coroutine goes on using them after it suspends, when a
// caller's own object may be gone.
QCoro::Task<CodexWebResult<CodexWebUsage>>
CodexWebUsageService::fetchUsage(CodexWebCredentials credentials)
{
    CodexWebResult<CodexWebUsage> result;
    CodexWebCredentials working = credentials;
    const base::Lifetime::Watch alive = m_lifetime.watch();
    // Due credentials without a refresh token are not an error here: the request goes out with the
    // old access token and the server's answer decides.
    if (isDue(working) && working.refreshToken) {
        const Renewed renewed = co_await renew(working);
        if (!alive) {
            result.error = goneError();
            co_return result;
        }
        // The result takes the new credentials at once, before anything later can fail. If the
        // usage request then fails, the caller still receives them and can store the new refresh
        // token.
        if (renewed.credentials) {
            working = *renewed.credentials;
            result.credentials = working;
        }
        if (renewed.error) {
            result.error = renewed.error;
            co_return result;
        }
    }
    const std::optional<QJsonObject> claims = jwtClaims(working.accessToken);
    const std::optional<QUrl> url =
        claims ? std::optional(QUrl(usageEndpoint(), QUrl::StrictMode)) : std::nullopt;
    // `claims` is tested first because `url` is set only when there are claims to read.
    if (!claims || !url->isValid()) {
        result.error = CodexWebServiceError::of(Kind::InvalidToken);
        co_return result;
    }
    CodexWebUsage usage;
    usage.account.accountId =
        claimText(*claims, kAuthClaim, QLatin1StringView("chatgpt_account_id"));
    usage.account.userId = claimText(*claims, kAuthClaim, QLatin1StringView("chatgpt_user_id"));
    usage.account.email = claimText(*claims, kProfileClaim, QLatin1StringView("email"));
    // The token's own e-mail comes first; the stored one only fills a gap.
    if (!usage.account.email) {
        usage.account.email = working.email;
    }
    ProviderRequest request;
    request.url = *url;
    request.headers =
        webHeaders(m_settings.backendBase, working.accessToken, usage.account.accountId, false);
    request.credentialSession = true;
    request.timeoutMs = kWebTimeoutMs;
    const ProviderReply reply = co_await sendProviderRequest(request);
    if (!alive) {
        result.error = goneError();
        co_return result;
    }
    // Taken after the reply arrives, so that relative reset times and waits count from the answer
    // and not from the sending, which may lie up to a minute back.
    const base::Instant now = m_clock.now();
    if (std::optional<CodexWebServiceError> error = classify(reply, now)) {
        result.error = error;
        co_return result;
    }
    const std::optional<QJsonObject> body = base::json::parseObject(reply.body);
    if (!body) {
        result.error = CodexWebServiceError::transient(QStringLiteral("Decode failed"));
        co_return result;
    }
    usage.account.planType = codexTextUnder(*body, QLatin1StringView("plan_type"));
    usage.limits = decodeUsageLimits(*body, now);
    result.value = usage;
    // Set on success even when nothing was renewed, which `refreshedCredentialsIfNeeded` relies on
    // when it uses them as its value.
    result.credentials = working;
    co_return result;
}

// Credentials that are not due come straight back without a request. Otherwise a full usage read
// does the renewal, and its failure counts as failure here: if the renewal worked but the read did
// not, `error` and `credentials` are set while `value` stays unset.
QCoro::Task<CodexWebResult<CodexWebCredentials>>
CodexWebUsageService::refreshedCredentialsIfNeeded(CodexWebCredentials credentials)
{
    CodexWebResult<CodexWebCredentials> result;
    if (!isDue(credentials)) {
        result.value = credentials;
        result.credentials = credentials;
        co_return result;
    }
    const CodexWebResult<CodexWebUsage> usage = co_await fetchUsage(credentials);
    result.error = usage.error;
    result.credentials = usage.credentials;
    if (usage.isOk()) {
        result.value = usage.credentials;
    }
    co_return result;
}

QCoro::Task<CodexWebResult<QJsonObject>> CodexWebUsageService::send(QString url, QByteArray method,
                                                                    CodexWebCredentials credentials,
                                                                    std::optional<QByteArray> body)
{
    CodexWebResult<QJsonObject> result;
    const std::optional<QJsonObject> claims = jwtClaims(credentials.accessToken);
    const QUrl address(url, QUrl::StrictMode);
    // Strict parsing still accepts a relative address such as a bare path, so the host is tested
    // separately.
    if (!claims || !address.isValid() || address.host().isEmpty()) {
        result.error = CodexWebServiceError::of(Kind::InvalidToken);
        co_return result;
    }
    ProviderRequest request;
    request.url = address;
    request.verb = method;
    request.body = body.value_or(QByteArray());
    // Content-Type depends on whether a body was given, not on its size: an empty body still gets
    // the header, while nullopt does not.
    request.headers = webHeaders(
        m_settings.backendBase, credentials.accessToken,
        claimText(*claims, kAuthClaim, QLatin1StringView("chatgpt_account_id")), body.has_value());
    request.credentialSession = true;
    request.timeoutMs = kWebTimeoutMs;
    const base::Lifetime::Watch alive = m_lifetime.watch();
    const ProviderReply reply = co_await sendProviderRequest(request);
    if (!alive) {
        result.error = goneError();
        co_return result;
    }
    if (std::optional<CodexWebServiceError> error = classify(reply, m_clock.now())) {
        result.error = error;
        co_return result;
    }
    result.value = base::json::parseObject(reply.body);
    if (!result.value) {
        result.error = CodexWebServiceError::of(Kind::DecodeFailed);
    }
    co_return result;
}

// Requires `working.refreshToken` to be set, which `fetchUsage` checks before it calls. The result
// holds either credentials or an error, never both.
QCoro::Task<CodexWebUsageService::Renewed> CodexWebUsageService::renew(CodexWebCredentials working)
{
    const QString refreshToken = *working.refreshToken;
    const base::Lifetime::Watch alive = m_lifetime.watch();
    const CodexTokenRenewal first = co_await sharedRenewal(refreshToken);
    Renewed renewed;
    if (!alive) {
        renewed.error = goneError();
        co_return renewed;
    }
    if (first.credentials) {
        // The replaced token is remembered only when the server really issued a different one. If
        // A is swapped for B at second 0, A can be tried once more before second 300 in case B is
        // refused.
        if (first.credentials->refreshToken && *first.credentials->refreshToken != refreshToken) {
            storePreviousRefreshToken(refreshToken);
        }
        renewed.credentials = merged(*first.credentials, working);
        co_return renewed;
    }
    // A network or passing failure says nothing about the token, so these cases return before the
    // remembered one is taken. It stays available for a later refusal.
    switch (first.failure) {
    case CodexTokenRenewal::Failure::Network:
        base::consoleLine(kWebUsageTag,
                          QStringLiteral("Token refresh network error: ") + first.message);
        renewed.error = CodexWebServiceError::transient(QStringLiteral("refresh ") + first.message);
        co_return renewed;
    case CodexTokenRenewal::Failure::Transient:
        base::consoleLine(kWebUsageTag,
                          QStringLiteral("Token refresh transient: ") + first.message);
        renewed.error = CodexWebServiceError::transient(QStringLiteral("refresh ") + first.message);
        co_return renewed;
    default:
        break;
    }
    if (const std::optional<QString> previous = takePreviousRefreshToken()) {
        base::consoleLine(kWebUsageTag,
                          QStringLiteral("Token refresh failed (") + first.message +
                              QStringLiteral("), trying previous RT (Layer 3 grace)"));
        // No lifetime check follows this wait because the rest of the method touches no member.
        const CodexTokenRenewal retry = co_await sharedRenewal(*previous);
        if (retry.credentials) {
            base::consoleLine(kWebUsageTag, QStringLiteral("Layer 3 grace retry succeeded"));
            renewed.credentials = merged(*retry.credentials, working);
            co_return renewed;
        }
    }
    // Reached when the renewal was refused and either no previous token was left or trying it gave
    // no credentials. The log line gives the first failure's message.
    base::consoleLine(kWebUsageTag, QStringLiteral("Token refresh failed: ") + first.message);
    renewed.error = CodexWebServiceError::of(Kind::NeedsRelogin);
    co_return renewed;
}

// Runs one renewal per refresh token at a time. The future goes into `m_renewals` before the first
// wait, so an overlapping call with the same token finds it and waits for the same answer.
QCoro::Task<CodexTokenRenewal> CodexWebUsageService::sharedRenewal(QString refreshToken)
{
    // A second renewal of one token while the first runs waits for its answer: sending the
    // token twice could spend it on the first and be refused on the second.
    if (const auto running = m_renewals.constFind(refreshToken); running != m_renewals.cend()) {
        // Works on a copy, because the first caller removes the table entry while this one may
        // still be waiting.
        QFuture<CodexTokenRenewal> future = *running;
        co_return co_await future;
    }
    auto promise = std::make_shared<QPromise<CodexTokenRenewal>>();
    promise->start();
    m_renewals.insert(refreshToken, promise->future());
    CodexTokenRenewal renewal;
    const base::Lifetime::Watch alive = m_lifetime.watch();
    if (m_renewer) {
        renewal = co_await m_renewer(refreshToken);
    } else {
        // Reported as a passing failure, so `renew` neither uses up the previous token nor asks
        // for a new sign-in.
        renewal.failure = CodexTokenRenewal::Failure::Transient;
        renewal.message = QStringLiteral("no token refresh available");
    }
    // The table dies with the service, but the promise belongs to this coroutine, so waiting
    // callers get their answer either way. Removing the entry before finishing means a call made
    // after that starts a new renewal instead of reading an old answer.
    if (alive) {
        m_renewals.remove(refreshToken);
    }
    promise->addResult(renewal);
    promise->finish();
    co_return renewal;
}

void CodexWebUsageService::storePreviousRefreshToken(const QString& token)
{
    m_previousRefreshToken = PreviousRefreshToken{token, m_clock.now() + kGraceSeconds};
}

// Hands the token out and empties the store, which is what limits it to one retry. At exactly
// `validUntil` it is already too late: stored at second 0, it is given at 299 but not at 300.
std::optional<QString> CodexWebUsageService::takePreviousRefreshToken()
{
    if (!m_previousRefreshToken || !(m_previousRefreshToken->validUntil > m_clock.now())) {
        return std::nullopt;
    }
    QString token = m_previousRefreshToken->token;
    m_previousRefreshToken.reset();
    return token;
}

// Decodes the second dot-separated piece only; the signature is not looked at. Fewer than two
// non-empty pieces, bad base64 or a payload that is no JSON object give nullopt.
std::optional<QJsonObject> CodexWebUsageService::jwtClaims(const QString& token)
{
    const QStringList pieces = token.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    QByteArray payload = pieces.at(1).toLatin1();
    // JWT pieces come without padding and in the URL alphabet. A piece of 10 characters gets two
    // `=` to reach 12, and `-` and `_` are mapped back to `+` and `/` for the standard decoder.
    while (payload.size() % 4 != 0) {
        payload.append('=');
    }
    payload.replace('-', '+').replace('_', '/');
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return base::json::parseObject(*decoded);
}

double CodexWebUsageService::retryAfterSeconds(const std::optional<QString>& header,
                                               base::Instant now)
{
    const std::optional<double> seconds = providers::parseRetryAfter(header, now);
    if (!seconds) {
        return kDefaultRetryAfter;
    }
    // A past date or a negative number asks for no wait.
    return std::clamp(*seconds, 0.0, kLongestRetryAfter);
}

} // namespace quillmere::providers::codex
