// Renewing an extra Claude account's sign-in under Claude Code's refresh lock, repairing Claude
// Code's lagging copy, and the reconnect actions.
#include "base/Clock.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"
#include "providers/secondary/SecondaryAccountViewModel.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::secondary {

Q_DECLARE_LOGGING_CATEGORY(lcSecondaryClaudeAuth)

namespace ClaudeRefreshLock = claude::ClaudeRefreshLock;
using claude::APIError;
using claude::APIResult;
using claude::OAuthTokenResponse;

namespace {

constexpr double kFreshnessMargin = 60.0;
constexpr double kRepairMinimumLifetime = 61.0;
constexpr double kRepairBase = 900.0;
constexpr int kFingerprintLimit = 32;
constexpr int kTries = 3;
constexpr double kRetryDelays[] = {2.0, 6.0};
constexpr double kWatchDelays[] = {2.0, 5.0, 10.0, 20.0, 45.0, 90.0};

// Keeps the lock fresh until cancelled; release() follows the cancel.
struct KeepAlive {
    base::CancellationToken cancel;
    ~KeepAlive() { cancel.cancel(); }
};

} // namespace

bool SecondaryClaudeAccountVM::isUsableRefreshToken(const std::optional<QString>& token) const
{
    if (!token || token->isEmpty()) {
        return false;
    }
    const QString print = fingerprint(*token);
    return !m_deadFingerprints.contains(print) && !m_spentFingerprints.contains(print);
}

void SecondaryClaudeAccountVM::recordFingerprint(const QString& token, QSet<QString>& set)
{
    if (set.size() > kFingerprintLimit) {
        set.clear();
    }
    set.insert(fingerprint(token));
}

void SecondaryClaudeAccountVM::clearSignInLifetimeEnded()
{
    setSignInLifetimeEnded(false);
    m_deadFingerprints.clear();
}

QCoro::Task<SecondaryClaudeAccountVM::Renewal>
SecondaryClaudeAccountVM::renew(OAuthCredsOnDisk creds, std::optional<OAuthCredsOnDisk> alternate)
{
    if (!isUsableRefreshToken(creds.refreshToken) &&
        !(alternate && isUsableRefreshToken(alternate->refreshToken))) {
        co_return Renewal{RenewalKind::failed, std::nullopt};
    }
    QPointer<SecondaryClaudeAccountVM> self(this);
    base::Clock& clock = *m_clock;
    const std::optional<ClaudeRefreshLock::Held> lock =
        ClaudeRefreshLock::acquire(account().configDir, clock.now());
    if (!lock) {
        qCInfo(lcSecondaryClaudeAuth,
               "secondary(%s): Claude Code holds the refresh lock; reading its result next poll",
               qUtf8Printable(m_folderKey));
        m_keychainCreds.reset();
        co_return Renewal{RenewalKind::deferred, std::nullopt};
    }
    const ClaudeRefreshLock::Held held = *lock;
    KeepAlive keepAlive;
    ClaudeRefreshLock::keepAlive(held, clock, keepAlive.cancel);
    m_keychainCreds.reset();
    const std::optional<CredentialSources> again = co_await resolveCredentials();
    if (!self) {
        ClaudeRefreshLock::release(held);
        co_return Renewal{RenewalKind::transient, std::nullopt};
    }
    if (again && again->chosen.accessToken != creds.accessToken &&
        (!again->chosen.expiresAt ||
         expirySeconds(*again->chosen.expiresAt) - clock.now().secondsSince1970 >=
             kFreshnessMargin)) {
        qCInfo(lcSecondaryClaudeAuth, "secondary(%s): already renewed elsewhere; no refresh needed",
               qUtf8Printable(m_folderKey));
        keepAlive.cancel.cancel();
        ClaudeRefreshLock::release(held);
        co_return Renewal{RenewalKind::renewed, again->chosen};
    }
    const OAuthCredsOnDisk pair = again ? again->chosen : creds;
    const std::optional<OAuthCredsOnDisk> other = again ? again->alternate : alternate;
    ClaudeRefreshLock::touch(held, clock.now());
    const RefreshAttempt attempt = co_await refreshUnderLock(pair, other, held);
    keepAlive.cancel.cancel();
    ClaudeRefreshLock::release(held);
    if (!self) {
        co_return Renewal{RenewalKind::transient, std::nullopt};
    }
    switch (attempt.kind) {
    case RefreshAttemptKind::success:
        co_return Renewal{RenewalKind::renewed, attempt.creds};
    case RefreshAttemptKind::transient:
        co_return Renewal{RenewalKind::transient, std::nullopt};
    case RefreshAttemptKind::permanentlyRejected:
    case RefreshAttemptKind::skipped:
        break;
    }
    co_return Renewal{RenewalKind::failed, std::nullopt};
}

QCoro::Task<SecondaryClaudeAccountVM::RefreshAttempt> SecondaryClaudeAccountVM::refreshUnderLock(
    OAuthCredsOnDisk creds, std::optional<OAuthCredsOnDisk> alternate, ClaudeRefreshLock::Held lock)
{
    QPointer<SecondaryClaudeAccountVM> self(this);
    const RefreshAttempt first = co_await attemptRefresh(creds.refreshToken, creds, lock);
    if (!self) {
        co_return first;
    }
    const bool retry = first.kind == RefreshAttemptKind::permanentlyRejected ||
                       first.kind == RefreshAttemptKind::skipped;
    if (!retry || !alternate || !alternate->refreshToken ||
        (creds.refreshToken && *creds.refreshToken == *alternate->refreshToken)) {
        co_return first;
    }
    const OAuthCredsOnDisk other = *alternate;
    const RefreshAttempt second = co_await attemptRefresh(other.refreshToken, other, lock);
    if (!self || second.kind == RefreshAttemptKind::skipped) {
        co_return first;
    }
    if (second.kind == RefreshAttemptKind::success) {
        qCInfo(lcSecondaryClaudeAuth,
               "secondary(%s): recovered via the alternate credential source",
               qUtf8Printable(m_folderKey));
    }
    co_return second;
}

QCoro::Task<SecondaryClaudeAccountVM::RefreshAttempt>
SecondaryClaudeAccountVM::attemptRefresh(std::optional<QString> refreshToken,
                                         OAuthCredsOnDisk creds, ClaudeRefreshLock::Held lock)
{
    if (!isUsableRefreshToken(refreshToken)) {
        co_return RefreshAttempt{RefreshAttemptKind::skipped, std::nullopt};
    }
    QPointer<SecondaryClaudeAccountVM> self(this);
    base::Clock& clock = *m_clock;
    const QString sent = *refreshToken;
    const QString print = fingerprint(sent);
    const QString folderKey = m_folderKey;
    for (int attempt = 1;; ++attempt) {
        const APIResult<OAuthTokenResponse> reply = co_await m_api->refreshAccessToken(sent);
        if (!self) {
            co_return RefreshAttempt{RefreshAttemptKind::transient, std::nullopt};
        }
        if (reply.isOk()) {
            m_unansweredRefresh.reset();
            const OAuthTokenResponse& answer = *reply.value;
            const QString newRefresh = answer.refreshToken.value_or(sent);
            if (newRefresh != sent) {
                recordFingerprint(sent, m_spentFingerprints);
                m_loginMarks.noteMinted(sent, newRefresh);
            }
            const double now = clock.now().secondsSince1970;
            OAuthCredsOnDisk renewed;
            renewed.accessToken = answer.accessToken;
            renewed.refreshToken = newRefresh;
            renewed.expiresAt = qint64((now + double(answer.expiresIn)) * 1000.0);
            renewed.subscriptionType =
                creds.subscriptionType ? creds.subscriptionType : m_lastSubscriptionType;
            renewed.refreshTokenExpiresAt =
                answer.refreshTokenExpiresIn
                    ? std::optional(qint64((now + double(*answer.refreshTokenExpiresIn)) * 1000.0))
                    : creds.refreshTokenExpiresAt;
            // Stored before anything else learns of the new tokens.
            writeStoredCopy(renewed);
            ClaudeRefreshLock::touch(lock, clock.now());
            if (newRefresh != sent) {
                const claude::KeychainService::ClaudeWriteBackResult written =
                    co_await writeBackToClaudeCode(renewed, newRefresh, answer.expiresIn, sent);
                if (self) {
                    logWriteBackResult(written, "write-back");
                }
            }
            co_return RefreshAttempt{RefreshAttemptKind::success, renewed};
        }
        const APIError& error = *reply.error;
        if (error.kind == APIError::Kind::tokenRefreshFailed) {
            recordFingerprint(sent, m_deadFingerprints);
            if (error.detail.contains(QStringLiteral("refresh token expired"))) {
                setSignInLifetimeEnded(true);
                qCCritical(lcSecondaryClaudeAuth,
                           "secondary(%s): this Claude Code login has ended (Anthropic: refresh "
                           "token expired, about 30 days after claude auth login). Only a new "
                           "claude auth login for this folder restores it.",
                           qUtf8Printable(folderKey));
            } else if (m_unansweredRefresh && m_unansweredRefresh->first == print) {
                qCCritical(lcSecondaryClaudeAuth,
                           "secondary(%s): refresh token rejected after an attempt with it got no "
                           "answer %llds earlier. Anthropic most likely rotated it on that "
                           "attempt and the reply was lost (sleep or a network drop), taking the "
                           "new token with it. This folder needs `claude auth login`.",
                           qUtf8Printable(folderKey),
                           static_cast<long long>(clock.now() - m_unansweredRefresh->second));
            } else {
                qCCritical(lcSecondaryClaudeAuth,
                           "secondary(%s): refresh token permanently rejected",
                           qUtf8Printable(folderKey));
            }
            m_unansweredRefresh.reset();
            co_return RefreshAttempt{RefreshAttemptKind::permanentlyRejected, std::nullopt};
        }
        if (error.kind == APIError::Kind::tokenRefreshTransient &&
            error.detail.startsWith(QStringLiteral("HTTP "))) {
            qCInfo(lcSecondaryClaudeAuth,
                   "secondary(%s): refresh attempt %d refused for now (%s); retrying on a later "
                   "poll",
                   qUtf8Printable(folderKey), attempt, qUtf8Printable(error.errorDescription()));
            co_return RefreshAttempt{RefreshAttemptKind::transient, std::nullopt};
        }
        m_unansweredRefresh = std::pair(print, clock.now());
        qCCritical(lcSecondaryClaudeAuth,
                   "secondary(%s): refresh attempt %d got no usable answer: %s",
                   qUtf8Printable(folderKey), attempt, qUtf8Printable(error.errorDescription()));
        if (attempt >= kTries || m_environment.offlineSince()) {
            co_return RefreshAttempt{RefreshAttemptKind::transient, std::nullopt};
        }
        co_await clock.sleep(kRetryDelays[attempt - 1]);
        if (!self) {
            co_return RefreshAttempt{RefreshAttemptKind::transient, std::nullopt};
        }
        ClaudeRefreshLock::touch(lock, clock.now());
    }
}

QCoro::Task<> SecondaryClaudeAccountVM::repairWriteBack(OAuthCredsOnDisk creds)
{
    const QString print = fingerprint(creds.accessToken);
    if (!m_repairState || m_repairState->tokenFingerprint != print) {
        m_repairState = RepairState{print, 0, false, std::nullopt};
    }
    if (m_repairState->settled) {
        co_return;
    }
    base::Clock& clock = *m_clock;
    const base::Instant now = clock.now();
    const double wait =
        kRepairBase * std::pow(2.0, double(std::clamp<qint64>(m_repairState->failures, 0, 3)));
    if (m_repairState->lastAttempt && now - *m_repairState->lastAttempt < wait) {
        co_return;
    }
    if (!creds.refreshToken || creds.refreshToken->isEmpty() || !creds.expiresAt) {
        co_return;
    }
    const double left = std::ceil(expirySeconds(*creds.expiresAt) - now.secondsSince1970);
    if (left < kRepairMinimumLifetime) {
        co_return;
    }
    m_repairState->lastAttempt = now;
    const std::optional<ClaudeRefreshLock::Held> lock =
        ClaudeRefreshLock::acquire(account().configDir, now);
    if (!lock) {
        m_keychainCreds.reset();
        co_return;
    }
    QPointer<SecondaryClaudeAccountVM> self(this);
    const ClaudeRefreshLock::Held held = *lock;
    KeepAlive keepAlive;
    ClaudeRefreshLock::keepAlive(held, clock, keepAlive.cancel);
    const claude::KeychainService::ClaudeWriteBackResult result =
        co_await writeBackToClaudeCode(creds, *creds.refreshToken, qint64(left), std::nullopt);
    keepAlive.cancel.cancel();
    ClaudeRefreshLock::release(held);
    if (!self || !m_repairState || m_repairState->tokenFingerprint != print) {
        co_return;
    }
    logWriteBackResult(result, "write-back-repair");
    using Kind = claude::KeychainService::ClaudeWriteBackResult::Kind;
    switch (result.kind) {
    case Kind::written:
    case Kind::fileOnly:
    case Kind::noExistingStore:
    case Kind::skippedNotFresher:
        m_repairState->settled = true;
        break;
    default:
        ++m_repairState->failures;
        break;
    }
}

// ---- Connection actions ------------------------------------------------------------------------

void SecondaryClaudeAccountVM::openClaudeCodeSignIn()
{
    m_environment.authMonitor->openSignIn(account().configDir, m_environment.shortLabel(account()));
    startReconnectWatch();
}

void SecondaryClaudeAccountVM::startReconnectWatch()
{
    if (m_reconnectWatchTask) {
        m_reconnectWatchTask->cancel();
    }
    const base::CancellationToken cancel;
    m_reconnectWatchTask = cancel;
    reconnectWatch(cancel);
}

QCoro::Task<> SecondaryClaudeAccountVM::reconnectWatch(base::CancellationToken cancel)
{
    QPointer<SecondaryClaudeAccountVM> self(this);
    base::Clock& clock = *m_clock;
    for (const double delay : kWatchDelays) {
        co_await clock.sleep(delay, cancel);
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        m_keychainCreds.reset();
        co_await refresh();
        if (!self || cancel.isCancelled() || !m_claudeCodeNeedsReconnect) {
            co_return;
        }
    }
}

void SecondaryClaudeAccountVM::recheckClaudeCodeAuth()
{
    m_keychainCreds.reset();
    refresh(); // runs on by itself
}

QCoro::Task<> SecondaryClaudeAccountVM::signInWithBrowser()
{
    co_return; // an extra account signs in through Claude Code only
}

QCoro::Task<> SecondaryClaudeAccountVM::importClaudeCodeCredentials()
{
    co_return; // Claude Code's copy is read on every refresh; there is nothing to import
}

} // namespace quillmere::providers::secondary
