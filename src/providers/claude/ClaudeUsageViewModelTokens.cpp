// Access tokens: choosing one, renewing under Claude Code's refresh lock and writing renewed
// tokens back to Claude Code.
#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Preferences.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeRefreshLock.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPointer>

#include <array>
#include <cmath>

namespace quillmere::providers::claude {

Q_DECLARE_LOGGING_CATEGORY(lcClaudeAuth)

namespace {

constexpr double kRenewalMargin = 600.0;
constexpr qsizetype kMaxTokenHashes = 32;
constexpr std::array<double, 4> kAttemptPauses{0.0, 2.0, 6.0, 15.0};
constexpr double kWriteBackMinimumLifetime = 60.0;
const QString kOwedSinceKey = QStringLiteral("QM.claudeWriteBack.owedSince");
const QString kOwedTokenKey = QStringLiteral("QM.claudeWriteBack.owedToken");

void authLog(const QString& line)
{
    qCInfo(lcClaudeAuth).noquote() << line;
}

bool tokensIsExpired(const ClaudeCredentials& credentials, base::Instant now)
{
    const std::optional<double> expiry = credentials.expiresAtSeconds();
    return expiry && now.secondsSince1970 > *expiry;
}

bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Not expired and carrying an access token.
bool isUsable(const std::optional<ClaudeCredentials>& credentials, base::Instant now)
{
    return credentials && hasText(credentials->accessToken) && !tokensIsExpired(*credentials, now);
}

std::optional<QString> refreshTokenOf(const std::optional<ClaudeCredentials>& credentials)
{
    return credentials && hasText(credentials->refreshToken) ? credentials->refreshToken
                                                             : std::nullopt;
}

bool isFailedWriteBack(const KeychainService::ClaudeWriteBackResult& result)
{
    using Kind = KeychainService::ClaudeWriteBackResult::Kind;
    switch (result.kind) {
    case Kind::partial:
    case Kind::skippedDisabled:
    case Kind::verifyFailed:
    case Kind::readFailed:
    case Kind::unwritable:
        return true;
    default:
        return false;
    }
}

// Minimum seconds between write-back attempts after `failures` failed ones.
double writeBackSpacing(qint64 failures)
{
    if (failures < 2) {
        return 90.0;
    }
    return 900.0 * std::pow(2.0, double(std::min<qint64>(failures, 5) - 2));
}

QString tokenHashText(const QString& token)
{
    return QString::number(qHash(token, QHashSeed::globalSeed()), 16);
}

} // namespace

// ---- Access-token lifecycle ---------------------------------------------------------------

QCoro::Task<APIResult<QString>> ClaudeUsageViewModel::validAccessToken()
{
    QPointer<ClaudeUsageViewModel> self(this);
    const base::Instant now = m_clock->now();
    const std::optional<ClaudeCredentials> file =
        m_keychain->readClaudeCodeCredentialsFile(configDir());
    if (isUsable(file, now)) {
        const std::optional<ClaudeCredentials> current = currentCredentials();
        const bool differs = !current || !hasText(current->accessToken) ||
                             *current->accessToken != *file->accessToken;
        // A token Claude Code left behind must not displace a newer one we renewed ourselves.
        const std::optional<double> ownExpiry =
            current ? current->expiresAtSeconds() : std::nullopt;
        const std::optional<double> fileExpiry = file->expiresAtSeconds();
        const bool older = differs && current && hasText(current->accessToken) &&
                           !tokensIsExpired(*current, now) && ownExpiry &&
                           (!fileExpiry || *fileExpiry < *ownExpiry);
        if (differs && !older) {
            adoptCredentials(*file, refreshTokenOf(current));
            co_return *file->accessToken;
        }
    }

    const std::optional<ClaudeCredentials> own = currentCredentials();
    if (!own) {
        co_return APIError::of(APIError::Kind::tokenRefreshFailed,
                               QStringLiteral("No credentials stored. Please connect to Claude."));
    }
    const std::optional<double> ownExpiry = own->expiresAtSeconds();
    if (!ownExpiry && hasText(own->accessToken)) {
        co_return *own->accessToken;
    }
    if (!ownExpiry || !hasText(own->accessToken) || tokensIsExpired(*own, now)) {
        const std::optional<ClaudeCredentials> live = co_await readClaudeCodeCredentials();
        if (!self) {
            co_return APIError::of(APIError::Kind::cancelled);
        }
        if (isUsable(live, m_clock->now())) {
            adoptCredentials(*live, refreshTokenOf(currentCredentials()));
            authLog(QStringLiteral("expired: adopted live Claude Code token (no rotation)"));
            co_return *live->accessToken;
        }
        co_return co_await renewWithFallback(own, live, false);
    }
    const double left = *ownExpiry - now.secondsSince1970;
    if (!hasText(own->refreshToken) || left <= 0.0 || left >= kRenewalMargin) {
        co_return *own->accessToken;
    }

    // Proactive renewal: the token still works but expires within ten minutes.
    const std::optional<ClaudeCredentials> live = co_await readClaudeCodeCredentials();
    if (!self) {
        co_return APIError::of(APIError::Kind::cancelled);
    }
    const bool fresher = isUsable(live, m_clock->now()) &&
                         live->expiresAtSeconds().value_or(0.0) > *ownExpiry &&
                         *live->accessToken != *own->accessToken;
    if (fresher) {
        adoptCredentials(*live, refreshTokenOf(currentCredentials()));
        authLog(QStringLiteral("proactive: adopted fresher Claude Code token, skipped rotation"));
        co_return *live->accessToken;
    }
    const APIResult<QString> renewed = co_await renewTokenUnderLock(*own->refreshToken, *own);
    if (!self) {
        co_return APIError::of(APIError::Kind::cancelled);
    }
    if (renewed.isOk()) {
        co_return renewed;
    }
    authLog(QStringLiteral("proactive refresh failed; using still-valid current token (expires "
                           "in %1s)")
                .arg(static_cast<qint64>(*ownExpiry - m_clock->now().secondsSince1970)));
    co_return *own->accessToken;
}

QCoro::Task<APIResult<QString>> ClaudeUsageViewModel::recoverFromUnauthorized()
{
    QPointer<ClaudeUsageViewModel> self(this);
    const std::optional<ClaudeCredentials> live = co_await readClaudeCodeCredentials();
    if (!self) {
        co_return APIError::of(APIError::Kind::cancelled);
    }
    const std::optional<ClaudeCredentials> own = currentCredentials();
    if (isUsable(live, m_clock->now()) &&
        (!own || !hasText(own->accessToken) || *own->accessToken != *live->accessToken)) {
        adoptCredentials(*live, refreshTokenOf(own));
        authLog(QStringLiteral("401: adopted live Claude Code token (no rotation)"));
        co_return *live->accessToken;
    }
    co_return co_await renewWithFallback(own, live, true);
}

QCoro::Task<APIResult<QString>>
ClaudeUsageViewModel::renewWithFallback(std::optional<ClaudeCredentials> own,
                                        std::optional<ClaudeCredentials> live, bool unauthorized)
{
    QPointer<ClaudeUsageViewModel> self(this);
    const QString prefix = unauthorized ? QStringLiteral("401: ") : QString();
    std::optional<APIError> savedTransient;
    const std::optional<QString> ownRefresh = refreshTokenOf(own);
    const std::optional<QString> liveRefresh = refreshTokenOf(live);
    bool tryLive = liveRefresh.has_value();
    if (ownRefresh) {
        const APIResult<QString> renewed = co_await renewTokenUnderLock(*ownRefresh, *own);
        if (!self) {
            co_return APIError::of(APIError::Kind::cancelled);
        }
        if (renewed.isOk()) {
            co_return renewed;
        }
        if (renewed.error->kind == APIError::Kind::tokenRefreshTransient) {
            savedTransient = renewed.error;
            if (!unauthorized) {
                authLog(QStringLiteral("own-RT refresh transient (%1); trying Claude Code "
                                       "refresh token")
                            .arg(renewed.error->detail));
            }
        } else if (!unauthorized) {
            authLog(QStringLiteral("own-RT refresh failed; trying Claude Code refresh token"));
        }
        tryLive = liveRefresh && *liveRefresh != *ownRefresh;
    }
    if (tryLive) {
        const APIResult<QString> renewed = co_await renewTokenUnderLock(*liveRefresh, *live);
        if (!self) {
            co_return APIError::of(APIError::Kind::cancelled);
        }
        if (renewed.isOk()) {
            authLog(prefix + QStringLiteral("recovered via Claude Code refresh token"));
            co_return renewed;
        }
        if (renewed.error->kind == APIError::Kind::tokenRefreshTransient) {
            co_return *renewed.error;
        }
    }
    if (savedTransient) {
        co_return *savedTransient;
    }
    co_return APIError::of(APIError::Kind::tokenRefreshFailed,
                           unauthorized ? QStringLiteral("No refresh token available")
                                        : QStringLiteral("No refresh token. Please reconnect."));
}

// ---- Renewal under Claude Code's refresh lock ---------------------------------------------

void ClaudeUsageViewModel::rememberTokenHash(const QString& token, TokenHashSet set)
{
    QSet<QString>& hashes = set == TokenHashSet::dead ? m_deadRefreshTokenFingerprints
                                                      : m_spentRefreshTokenFingerprints;
    if (hashes.size() > kMaxTokenHashes) {
        hashes.clear();
    }
    hashes.insert(tokenHashText(token));
}

bool ClaudeUsageViewModel::hasTokenHash(const QString& token, TokenHashSet set) const
{
    const QSet<QString>& hashes = set == TokenHashSet::dead ? m_deadRefreshTokenFingerprints
                                                            : m_spentRefreshTokenFingerprints;
    return hashes.contains(tokenHashText(token));
}

QCoro::Task<APIResult<QString>>
ClaudeUsageViewModel::renewTokenUnderLock(QString refreshToken, ClaudeCredentials credentials)
{
    if (hasTokenHash(refreshToken, TokenHashSet::dead)) {
        co_return APIError::of(APIError::Kind::tokenRefreshFailed,
                               QStringLiteral("refresh token already rejected"));
    }
    if (hasTokenHash(refreshToken, TokenHashSet::spent)) {
        co_return APIError::of(APIError::Kind::tokenRefreshFailed,
                               QStringLiteral("refresh token already used"));
    }
    const QString folder = configDir();
    const std::optional<ClaudeRefreshLock::Held> held =
        ClaudeRefreshLock::acquire(folder, m_clock->now());
    if (!held) {
        authLog(QStringLiteral("renewal: Claude Code holds the refresh lock for ~/.claude; "
                               "reading its result next poll"));
        co_return APIError::of(APIError::Kind::tokenRefreshTransient,
                               QStringLiteral("Claude Code is renewing this sign-in"));
    }
    QPointer<ClaudeUsageViewModel> self(this);
    base::Clock& clock = *m_clock;
    const base::CancellationToken keepAlive;
    ClaudeRefreshLock::keepAlive(*held, clock, keepAlive); // runs on until cancelled
    const auto release = [&held, &keepAlive] {
        keepAlive.cancel();
        ClaudeRefreshLock::release(*held);
    };
    const auto gone = [&release]() -> APIResult<QString> {
        release();
        return APIError::of(APIError::Kind::cancelled);
    };

    if (credentials.userType == ClaudeUserType::subscription) {
        const std::optional<ClaudeCredentials> live = co_await readClaudeCodeCredentials();
        if (!self) {
            co_return gone();
        }
        const bool renewedFirst =
            isUsable(live, clock.now()) &&
            (!credentials.accessToken || *credentials.accessToken != *live->accessToken) &&
            live->expiresAtSeconds().value_or(0.0) > credentials.expiresAtSeconds().value_or(0.0);
        if (renewedFirst) {
            adoptCredentials(*live, refreshTokenOf(currentCredentials()));
            authLog(QStringLiteral("renewal: Claude Code renewed first; adopted its token under "
                                   "the lock, no refresh"));
            release();
            co_return *live->accessToken;
        }
    }

    ClaudeRefreshLock::touch(*held, clock.now());
    std::optional<OAuthTokenResponse> reply;
    qsizetype attempt = 0;
    for (;; ++attempt) {
        if (kAttemptPauses[attempt] > 0.0) {
            co_await clock.sleep(kAttemptPauses[attempt]);
            if (!self) {
                co_return gone();
            }
            ClaudeRefreshLock::touch(*held, clock.now());
        }
        const APIResult<OAuthTokenResponse> result =
            co_await m_api->refreshAccessToken(refreshToken);
        if (!self) {
            co_return gone();
        }
        if (result.isOk()) {
            reply = *result.value;
            break;
        }
        const APIError error = *result.error;
        if (error.kind == APIError::Kind::tokenRefreshFailed) {
            rememberTokenHash(refreshToken, TokenHashSet::dead);
        }
        if (error.kind != APIError::Kind::tokenRefreshTransient) {
            release();
            co_return error;
        }
        base::consoleLine(u"ClaudeVM", QStringLiteral("OAuth refresh attempt %1 transient: %2")
                                           .arg(attempt + 1)
                                           .arg(error.detail));
        if (attempt + 1 == qsizetype(kAttemptPauses.size())) {
            release();
            co_return error;
        }
    }

    ClaudeCredentials renewed = credentials;
    renewed.accessToken = reply->accessToken;
    renewed.refreshToken = reply->refreshToken ? reply->refreshToken : refreshToken;
    renewed.expiresAt = qint64(std::floor(clock.now().secondsSince1970)) + reply->expiresIn;
    co_await m_keychain->saveCredentials(renewed);
    if (!self) {
        co_return gone();
    }
    m_keychain->setCachedCredentials(renewed);

    if (*renewed.refreshToken != refreshToken) {
        rememberTokenHash(refreshToken, TokenHashSet::spent);
        if (credentials.userType == ClaudeUserType::subscription) {
            ClaudeRefreshLock::touch(*held, clock.now());
            const std::optional<QString> spent = refreshToken;
            const KeychainService::ClaudeWriteBackResult outcome = co_await writeBackToClaudeCode(
                *renewed.accessToken, *renewed.refreshToken, reply->expiresIn,
                reply->refreshTokenExpiresIn, spent);
            if (!self) {
                co_return gone();
            }
            if (isFailedWriteBack(outcome)) {
                OwedRetryState state;
                state.tag = KeychainService::tokenFingerprint(*renewed.refreshToken);
                state.failures = 1;
                state.lastAttempt = clock.now();
                m_owedRetry = state;
            } else {
                m_owedRetry.reset();
            }
        }
    }
    if (attempt > 0) {
        base::consoleLine(u"ClaudeVM",
                          QStringLiteral("OAuth refresh recovered on attempt %1").arg(attempt + 1));
    }
    release();
    co_return *renewed.accessToken;
}

// ---- Token write-back to Claude Code ------------------------------------------------------

QCoro::Task<> ClaudeUsageViewModel::writeBackOwedToken()
{
    const std::optional<base::Instant> owedSince = m_keychain->owedSince();
    if (!owedSince) {
        co_return;
    }
    const auto clear = [this] {
        m_preferences->remove(kOwedSinceKey);
        m_preferences->remove(kOwedTokenKey);
        m_owedRetry.reset();
    };
    const std::optional<ClaudeCredentials> credentials = currentCredentials();
    if (!credentials || credentials->userType != ClaudeUserType::subscription ||
        !hasText(credentials->accessToken) || !hasText(credentials->refreshToken) ||
        !credentials->expiresAt || !m_keychain->isWriteBackOwed(*credentials->refreshToken)) {
        clear();
        co_return;
    }
    const QString refreshToken = *credentials->refreshToken;
    const QString tag = KeychainService::tokenFingerprint(refreshToken);
    if (!m_owedRetry || m_owedRetry->tag != tag) {
        OwedRetryState fresh;
        fresh.tag = tag;
        m_owedRetry = fresh;
    }
    const base::Instant now = m_clock->now();
    if (m_owedRetry->lastAttempt &&
        now - *m_owedRetry->lastAttempt < writeBackSpacing(m_owedRetry->failures)) {
        co_return;
    }
    const QString folder = configDir();
    if (m_keychain->writeBackDisabledUntil(folder, now) ||
        hasTokenHash(refreshToken, TokenHashSet::dead)) {
        co_return;
    }
    const qint64 remaining =
        static_cast<qint64>(*credentials->expiresAtSeconds() - now.secondsSince1970);
    if (remaining <= kWriteBackMinimumLifetime) {
        co_return;
    }
    m_owedRetry->lastAttempt = now;

    const std::optional<ClaudeRefreshLock::Held> held = ClaudeRefreshLock::acquire(folder, now);
    if (!held) {
        authLog(QStringLiteral("write-back(primary): owed, but Claude Code holds its refresh "
                               "lock; retrying later"));
        co_return;
    }
    QPointer<ClaudeUsageViewModel> self(this);
    const base::CancellationToken keepAlive;
    ClaudeRefreshLock::keepAlive(*held, *m_clock, keepAlive); // runs on until cancelled
    const std::optional<QString> noSpentToken; // the renewal that spent one is long over
    authLog(QStringLiteral("write-back(primary): retrying, owed for %1s")
                .arg(static_cast<qint64>(now - *owedSince)));
    const KeychainService::ClaudeWriteBackResult outcome = co_await writeBackToClaudeCode(
        *credentials->accessToken, refreshToken, remaining, {}, noSpentToken);
    keepAlive.cancel();
    ClaudeRefreshLock::release(*held);
    if (!self) {
        co_return;
    }
    if (!isFailedWriteBack(outcome)) {
        m_owedRetry.reset();
    } else if (m_owedRetry && m_owedRetry->tag == tag) {
        ++m_owedRetry->failures;
    }
}

} // namespace quillmere::providers::claude
