// Least forms of the credential sources and recovery operations the refresh path calls, until
// their full versions replace this file.
#include "base/Clock.h"
#include "base/Logging.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quillmere::providers::claude {

Q_DECLARE_LOGGING_CATEGORY(lcClaudeAuth)

namespace {

std::optional<double> expiryOf(const std::optional<ClaudeCredentials>& credentials)
{
    const std::optional<qint64> seconds =
        credentials ? credentials->expiresAtSeconds() : std::nullopt;
    return seconds ? std::optional<double>(double(*seconds)) : std::nullopt;
}

// The fresher of two records: one with an expiry beats one without; ties go to `second`.
std::optional<ClaudeCredentials> fresher(const std::optional<ClaudeCredentials>& first,
                                         const std::optional<ClaudeCredentials>& second)
{
    if (!first || !second) {
        return second ? second : first;
    }
    const std::optional<double> a = expiryOf(first);
    const std::optional<double> b = expiryOf(second);
    if (a && (!b || *a > *b)) {
        return first;
    }
    return second;
}

} // namespace

std::optional<ClaudeCredentials> ClaudeUsageViewModel::currentCredentials() const
{
    if (m_keychain->cachedCredentials()) {
        return m_keychain->cachedCredentials();
    }
    return m_keychain->readClaudeCodeCredentialsFile(configDir());
}

bool ClaudeUsageViewModel::hasLocalClaudeCredentials() const
{
    return currentCredentials().has_value();
}

std::optional<QString> ClaudeUsageViewModel::primaryAccountKey() const
{
    return std::nullopt;
}

QCoro::Task<std::optional<ClaudeCredentials>> ClaudeUsageViewModel::readClaudeCodeCredentials()
{
    const std::optional<ClaudeCredentials> file =
        m_keychain->readClaudeCodeCredentialsFile(configDir());
    const std::optional<ClaudeOAuthCredentials> item =
        co_await m_keychain->readClaudeCodeKeychainCredentials();
    co_return fresher(item ? std::optional<ClaudeCredentials>(item->toCredentials()) : std::nullopt,
                      file);
}

QCoro::Task<std::optional<ClaudeCredentials>>
ClaudeUsageViewModel::readClaudeCodeKeychain(double within)
{
    co_return co_await loadStoredCredentialsBounded(within);
}

QCoro::Task<std::optional<ClaudeCredentials>>
ClaudeUsageViewModel::loadStoredCredentialsBounded(double within)
{
    Q_UNUSED(within);
    QPointer<ClaudeUsageViewModel> self(this);
    const std::optional<ClaudeOAuthCredentials> item =
        co_await m_keychain->readClaudeCodeKeychainCredentials();
    if (!self || !item) {
        co_return std::nullopt;
    }
    const ClaudeCredentials found = item->toCredentials();
    const std::optional<ClaudeCredentials> current = currentCredentials();
    adoptCredentials(found, current ? current->refreshToken : std::nullopt);
    co_return found;
}

void ClaudeUsageViewModel::adoptCredentials(const ClaudeCredentials& credentials,
                                            std::optional<QString> previousRefreshToken)
{
    storeCredentialsGuarded(credentials, std::move(previousRefreshToken));
}

void ClaudeUsageViewModel::storeCredentialsGuarded(const ClaudeCredentials& credentials,
                                                   std::optional<QString> previousRefreshToken)
{
    const std::optional<ClaudeCredentials> current = m_keychain->cachedCredentials();
    const std::optional<double> storedExpiry = expiryOf(current);
    ClaudeCredentials stored = credentials;
    stored.refreshToken = chooseRefreshToken(credentials, previousRefreshToken, storedExpiry);
    if (stored.refreshToken && stored.refreshToken != previousRefreshToken) {
        m_deadRefreshTokenFingerprints.clear();
    }
    m_keychain->saveCredentials(stored); // runs on by itself; failures are reported there
    m_keychain->setCachedCredentials(stored);
}

std::optional<QString>
ClaudeUsageViewModel::chooseRefreshToken(const ClaudeCredentials& credentials,
                                         const std::optional<QString>& previousRefreshToken,
                                         std::optional<double> storedExpirySeconds) const
{
    if (!previousRefreshToken) {
        return credentials.refreshToken;
    }
    if (!credentials.refreshToken || *credentials.refreshToken == *previousRefreshToken) {
        return previousRefreshToken;
    }
    const std::optional<double> expiry = expiryOf(credentials);
    if (!expiry) {
        return previousRefreshToken;
    }
    const bool newer = storedExpirySeconds ? *expiry > *storedExpirySeconds : *expiry > 0.0;
    return newer ? credentials.refreshToken : previousRefreshToken;
}

QCoro::Task<KeychainService::ClaudeWriteBackResult>
ClaudeUsageViewModel::writeBackToClaudeCode(QString accessToken, QString refreshToken,
                                            qint64 expiresIn,
                                            std::optional<qint64> refreshTokenExpiresIn)
{
    QPointer<ClaudeUsageViewModel> self(this);
    KeychainService& keychain = *m_keychain;
    base::Clock& clock = *m_clock;
    const base::Instant now = clock.now();
    keychain.markWriteBackOwed(refreshToken, now);
    std::optional<qint64> refreshExpiresAt;
    if (refreshTokenExpiresIn) {
        refreshExpiresAt = qint64((now.secondsSince1970 + double(*refreshTokenExpiresIn)) * 1000);
    }
    const KeychainService::ClaudeWriteBackResult result = co_await keychain.writeBackTokens(
        configDir(), accessToken, refreshToken, expiresIn, refreshExpiresAt, std::nullopt, now);
    keychain.recordWriteBackResult(result, refreshToken, clock.now());
    qCInfo(lcClaudeAuth).noquote()
        << QStringLiteral("write-back(primary): %1").arg(result.description());
    co_return result;
}

QCoro::Task<> ClaudeUsageViewModel::runClaudeCodeAuthProbe()
{
    QPointer<ClaudeUsageViewModel> self(this);
    const ClaudeCodeAuthStatus status = co_await m_authMonitor->authStatus(configDir());
    if (!self) {
        co_return;
    }
    setIsCheckingClaudeCodeAuth(false);
    if (status == ClaudeCodeAuthStatus::signedOut) {
        setClaudeCodeNeedsReconnect(true);
    } else if (status == ClaudeCodeAuthStatus::signedIn) {
        setClaudeCodeNeedsReconnect(false);
    }
}

void ClaudeUsageViewModel::startCredentialsWatcher()
{
}

void ClaudeUsageViewModel::stopCredentialsWatcher()
{
}

QCoro::Task<> ClaudeUsageViewModel::handlePersistentRefreshFailure(QString reason)
{
    setRequiresReconnect(true);
    setErrorMessage(APIError::of(APIError::Kind::tokenRefreshFailed, reason).errorDescription());
    co_return;
}

QCoro::Task<> ClaudeUsageViewModel::handleUnrecoveredUnauthorized()
{
    ++m_consecutiveFailures;
    setRequiresReconnect(true);
    setErrorMessage(APIError::of(APIError::Kind::unauthorized).errorDescription());
    co_return;
}

void ClaudeUsageViewModel::scheduleAutoReconnect()
{
}

void ClaudeUsageViewModel::scheduleBackoffRetry(std::optional<QString> accessToken)
{
    if (accessToken) {
        setRateLimitRetryAt(m_api->retryAfterDate(*accessToken, m_clock->now()));
    }
}

void ClaudeUsageViewModel::ensureAutoRefreshRunning()
{
    if (!m_autoRefreshTask && !m_needsSetup && !m_requiresReconnect) {
        startAutoRefresh();
    }
}

} // namespace quillmere::providers::claude
