// The refresh loop, the refresh request and one refresh of the live limits.
#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Preferences.h"
#include "core/CooldownCoordination.h"
#include "core/RefreshCompanion.h"
#include "core/UsageCacheFiles.h"
#include "platform/NetworkReachability.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "system/CloudKeyValueStore.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::claude {

Q_DECLARE_LOGGING_CATEGORY(lcClaudeAuth)

namespace {

const QString kLiveRequestKey = QStringLiteral("QM.coord.liveRequestUntil");
const QString& kOfflineText = platform::kOfflineCachedText;
constexpr double kOfflineGrace = 180.0;
constexpr double kStaleData = 600.0;
constexpr double kPeerFutureTolerance = 30.0;
constexpr qint64 kTransientEscalationCount = 3;
constexpr double kTransientEscalationAge = 480.0;

void refreshConsole(const QString& message)
{
    base::consoleLine(u"ClaudeVM", message);
}

} // namespace

// ---- Limits cache and refresh start -------------------------------------------------------

void ClaudeUsageViewModel::loadCachedLimits()
{
    if (const std::optional<QByteArray> bytes =
            core::cache::readCacheFile(QStringLiteral("claude-limits"))) {
        if (std::optional<UsageLimits> limits = UsageLimits::decode(*bytes)) {
            setUsageLimits(std::move(limits));
        }
    }
    if (const std::optional<base::Instant> at =
            core::cache::readLastRefresh(QStringLiteral("claude"))) {
        setLastUpdated(at);
    }
}

void ClaudeUsageViewModel::startAutoRefresh()
{
    cancelTask(m_autoRefreshTask);
    base::CancellationToken cancel;
    m_autoRefreshTask = cancel;
    autoRefreshLoop(cancel); // runs until cancelled or this object is gone
}

QCoro::Task<> ClaudeUsageViewModel::autoRefreshLoop(base::CancellationToken cancel)
{
    QPointer<ClaudeUsageViewModel> self(this);
    while (self && !cancel.isCancelled()) {
        const double interval = tickInterval();
        setNextRefreshAt(m_clock->now() + interval);
        co_await m_clock->sleep(interval, cancel);
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        const base::Instant now = m_clock->now();
        if (const std::optional<base::Instant> cooldown = coordinatedCooldownUntil();
            cooldown && *cooldown > now) {
            continue;
        }
        if (m_backoffTask || adoptFreshPeerReading(interval)) {
            continue;
        }
        co_await requestRefresh();
    }
}

// ---- Refresh loop -------------------------------------------------------------------------

double ClaudeUsageViewModel::tickInterval() const
{
    system::CloudKeyValueStore& store =
        m_environment.cloud ? *m_environment.cloud : system::CloudKeyValueStore::shared();
    const double liveUntil = store.doubleValue(kLiveRequestKey).value_or(0.0);
    if (liveUntil > m_clock->now().secondsSince1970) {
        return kLiveTick;
    }
    return std::max(sessionPercent(), weeklyPercent()) >= kBusyPercent ? kBusyTick : kNormalTick;
}

bool ClaudeUsageViewModel::adoptFreshPeerReading(double interval)
{
    sync::UsageSnapshotStore& store = sync::UsageSnapshotStore::shared();
    if (!store.isActive()) {
        return false;
    }
    const std::optional<sync::ToolUsageSnapshot> snapshot =
        store.newestValidSnapshot(QStringLiteral("claude"));
    if (!snapshot || snapshot->machineID == sync::fallbackMachineID(*m_preferences)) {
        return false;
    }
    const std::optional<QString> key = primaryAccountKey();
    if (!key || key->isEmpty() || !snapshot->accountKey || *snapshot->accountKey != *key) {
        return false;
    }
    const double age = m_clock->now() - snapshot->measuredAt;
    if (age < -kPeerFutureTolerance || age >= interval) {
        return false;
    }
    adoptRemoteSnapshot();
    checkUsageThresholds();
    return true;
}

QCoro::Task<> ClaudeUsageViewModel::requestRefresh()
{
    if (!hasPrimaryClaudeAccount()) {
        co_return;
    }
    const base::Instant now = m_clock->now();
    if (m_fetchInProgress) {
        if (m_fetchStartedAt && now - *m_fetchStartedAt < kWedgedAfter) {
            m_fetchQueued = true;
            co_return;
        }
        const QString age = m_fetchStartedAt ? formatSecondsShort(now - *m_fetchStartedAt)
                                             : QStringLiteral("unknown time");
        refreshConsole(QStringLiteral("Previous fetch has been in flight ") + age +
                       QStringLiteral(", treating as wedged and proceeding"));
    }
    QPointer<ClaudeUsageViewModel> self(this);
    m_fetchInProgress = true;
    m_fetchStartedAt = now;
    // Hermes Agent's month follows the Claude refresh cadence; its card sits in this tab. A
    // request arriving meanwhile is covered by the refresh that follows.
    co_await core::runRefreshCompanion();
    if (!self) {
        co_return;
    }
    m_fetchQueued = false;
    while (hasPrimaryClaudeAccount()) {
        co_await performRefresh();
        if (!self) {
            co_return;
        }
        if (m_fetchQueued) {
            m_fetchQueued = false;
            continue;
        }
        co_await writeBackOwedToken();
        if (!self) {
            co_return;
        }
        break;
    }
    m_fetchInProgress = false;
    m_fetchStartedAt.reset();
}

void ClaudeUsageViewModel::forceRefresh(const QString& reason)
{
    if (!hasPrimaryClaudeAccount()) {
        return;
    }
    refreshConsole(QStringLiteral("forceRefresh triggered (") + reason + u')');
    m_backoffDelay = 0.0;
    m_backoffRetryCount = 0;
    m_reconnectDelay = 0.0;
    setIsRateLimited(false);
    cancelTask(m_backoffTask);
    cancelTask(m_reconnectTask);
    m_silentRecoveryDelay = 0.0;
    checkClaudeCodeAuth(true);
    stopCredentialsWatcher();
    startCredentialsWatcher();
    if (m_needsSetup && !currentCredentials()) {
        return;
    }
    startOneShotRefresh();
}

void ClaudeUsageViewModel::checkClaudeCodeAuth(bool spaced)
{
    if (!hasPrimaryClaudeAccount()) {
        return;
    }
    if (!reconnectHelperEnabled()) {
        setClaudeCodeNeedsReconnect(false);
        return;
    }
    if (m_isCheckingClaudeCodeAuth) {
        return;
    }
    const base::Instant now = m_clock->now();
    if (spaced && m_lastClaudeCodeAuthCheckAt &&
        now - *m_lastClaudeCodeAuthCheckAt < kProbeSpacing) {
        return;
    }
    m_lastClaudeCodeAuthCheckAt = now;
    cancelTask(m_claudeCodeAuthTask);
    m_claudeCodeAuthTask = base::CancellationToken();
    setIsCheckingClaudeCodeAuth(true);
    runClaudeCodeAuthProbe(); // runs on by itself and clears the checking flag
}

bool ClaudeUsageViewModel::isUnreachable() const
{
    return m_errorMessage && platform::isOfflineText(*m_errorMessage);
}

// ---- Refresh cycle ------------------------------------------------------------------------

QString ClaudeUsageViewModel::formatSecondsShort(double seconds)
{
    const double clamped = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, 86400.0);
    return QString::number(static_cast<qint64>(clamped)) + u's';
}

QCoro::Task<APIResult<UsageLimits>> ClaudeUsageViewModel::fetchLimits(QString accessToken)
{
    QPointer<ClaudeUsageViewModel> self(this);
    APIResult<UsageLimits> reply = co_await m_api->fetchUsage(std::move(accessToken));
    if (self) {
        noteUnreadableUsage(reply, m_usageLimits.has_value());
    }
    co_return reply;
}

QCoro::Task<> ClaudeUsageViewModel::performRefresh()
{
    QPointer<ClaudeUsageViewModel> self(this);
    const base::Instant now = m_clock->now();
    if (const std::optional<base::Instant> offline = m_environment.offlineSince();
        offline && now - *offline < kOfflineGrace) {
        if (m_lastUpdated && now - *m_lastUpdated > kStaleData) {
            setErrorMessage(kOfflineText);
        }
        ensureAutoRefreshRunning();
        setIsLoading(false);
        co_return;
    }
    setIsLoading(true);

    const APIResult<QString> token = co_await validAccessToken();
    if (!self) {
        co_return;
    }
    std::optional<APIError> error = token.error;
    std::optional<QString> firstToken;
    if (token.isOk()) {
        firstToken = *token.value;
        const APIResult<UsageLimits> reply = co_await fetchLimits(*firstToken);
        if (!self) {
            co_return;
        }
        if (reply.isOk()) {
            applyFetchedReply(*reply.value, *firstToken, true);
            co_return;
        }
        error = reply.error;
    }
    const APIError failure = error.value_or(APIError::of(APIError::Kind::invalidResponse));
    if (failure.unreachable && failure.kind != APIError::Kind::tokenRefreshTransient) {
        // A host that does not resolve is offline as much as a lost network: one sentence,
        // and the cached figures stay on screen.
        ++m_consecutiveFailures;
        setErrorMessage(platform::offlineText(m_usageLimits.has_value()));
        ensureAutoRefreshRunning();
        setIsLoading(false);
        co_return;
    }
    switch (failure.kind) {
    case APIError::Kind::tokenRefreshFailed:
        ++m_consecutiveFailures;
        co_await handlePersistentRefreshFailure(failure.detail);
        if (self) {
            setIsLoading(false);
        }
        co_return;
    case APIError::Kind::tokenRefreshTransient:
        co_await handleTransientFailure(failure.detail, failure.unreachable);
        co_return;
    case APIError::Kind::unauthorized:
        co_await handleUnauthorized(firstToken);
        co_return;
    case APIError::Kind::rateLimited:
        applyRateLimited(firstToken);
        co_return;
    case APIError::Kind::cancelled:
        ensureAutoRefreshRunning();
        setIsLoading(false);
        co_return;
    default:
        ++m_consecutiveFailures;
        setErrorMessage(failure.errorDescription());
        setIsLoading(false);
        co_return;
    }
}

void ClaudeUsageViewModel::applyFetchedReply(const UsageLimits& limits, const QString& accessToken,
                                             bool firstAttempt)
{
    applyLimits(limits);
    setLastUpdated(m_clock->now());
    setErrorMessage(std::nullopt);
    setIsRateLimited(false);
    if (firstAttempt) {
        setRequiresReconnect(false);
        checkClaudeCodeAuth(true);
    }
    m_consecutiveFailures = 0;
    m_backoffDelay = 0.0;
    m_backoffRetryCount = 0;
    if (firstAttempt) {
        cancelTask(m_backoffTask);
    }
    if (!m_planNamedByProfile && limits.subscriptionType && !limits.subscriptionType->isEmpty()) {
        applyConfirmedSubscriptionType(*limits.subscriptionType);
    }
    lookUpPlanIfNeeded(accessToken);
    if (!m_autoRefreshTask) {
        startAutoRefresh();
    }
    if (firstAttempt) {
        checkUsageThresholds();
    }
    setIsLoading(false);
}

QCoro::Task<> ClaudeUsageViewModel::handleTransientFailure(QString detail, bool unreachable)
{
    QPointer<ClaudeUsageViewModel> self(this);
    const base::Instant now = m_clock->now();
    ++m_consecutiveFailures;
    ++m_consecutiveTransientRefreshFailures;
    if (!m_transientStreakStartedAt) {
        m_transientStreakStartedAt = now;
    }
    const double streakAge = now - *m_transientStreakStartedAt;
    // A renewal that reached no host is offline too: the streak grows but never escalates.
    const bool pathLost = m_environment.offlineSince().has_value();
    if (pathLost || unreachable) {
        std::optional<QString> message;
        if (m_usageLimits) {
            message = kOfflineText;
        } else if (!pathLost) {
            message = platform::offlineText(false);
        }
        setErrorMessage(message);
        ensureAutoRefreshRunning();
        setIsLoading(false);
        co_return;
    }
    if (m_consecutiveTransientRefreshFailures > kTransientEscalationCount ||
        streakAge > kTransientEscalationAge) {
        qCInfo(lcClaudeAuth).noquote()
            << QStringLiteral("transient refresh streak persisted (%1 in a row, %2s), escalating "
                              "to persistent-failure recovery")
                   .arg(m_consecutiveTransientRefreshFailures)
                   .arg(static_cast<qint64>(streakAge));
        co_await handlePersistentRefreshFailure(QStringLiteral("persistent transient (") + detail +
                                                u')');
        if (self) {
            setIsLoading(false);
        }
        co_return;
    }
    refreshConsole(QStringLiteral("Transient refresh failure (") + detail +
                   QStringLiteral("). Keeping connection alive, scheduling reconnect."));
    if (!m_usageLimits) {
        setErrorMessage(QStringLiteral("Reconnecting to Claude…"));
    } else if (m_lastUpdated && now - *m_lastUpdated > kStaleData) {
        const QString time = QLocale().toString(m_lastUpdated->toDateTime().toLocalTime().time(),
                                                QLocale::ShortFormat);
        setErrorMessage(QStringLiteral("Reconnecting… (last updated ") + time + u')');
    } else {
        setErrorMessage(std::nullopt);
    }
    if (!m_reconnectTask) {
        scheduleAutoReconnect();
    }
    setIsLoading(false);
}

QCoro::Task<> ClaudeUsageViewModel::handleUnauthorized(std::optional<QString> firstToken)
{
    QPointer<ClaudeUsageViewModel> self(this);
    const APIResult<QString> replacement = co_await recoverFromUnauthorized();
    if (!self) {
        co_return;
    }
    std::optional<APIError> error = replacement.error;
    if (replacement.isOk()) {
        const APIResult<UsageLimits> reply = co_await fetchLimits(*replacement.value);
        if (!self) {
            co_return;
        }
        if (reply.isOk()) {
            applyFetchedReply(*reply.value, *replacement.value, false);
            co_return;
        }
        error = reply.error;
    }
    if (error && error->kind == APIError::Kind::rateLimited) {
        applyRateLimited(firstToken);
        co_return;
    }
    co_await fileFallback(firstToken);
}

QCoro::Task<> ClaudeUsageViewModel::fileFallback(std::optional<QString> firstToken)
{
    Q_UNUSED(firstToken);
    QPointer<ClaudeUsageViewModel> self(this);
    const std::optional<ClaudeCredentials> file =
        m_keychain->readClaudeCodeCredentialsFile(configDir());
    const std::optional<double> expiry = file ? file->expiresAtSeconds() : std::nullopt;
    const bool usable = file && file->accessToken && !file->accessToken->isEmpty() &&
                        !(expiry && m_clock->now().secondsSince1970 > *expiry);
    if (usable) {
        const std::optional<ClaudeCredentials> current = currentCredentials();
        adoptCredentials(*file, current ? current->refreshToken : std::nullopt);
        const QString token = *file->accessToken;
        const APIResult<UsageLimits> reply = co_await fetchLimits(token);
        if (!self) {
            co_return;
        }
        if (reply.isOk()) {
            applyFetchedReply(*reply.value, token, false);
            co_return;
        }
        if (reply.error && reply.error->kind == APIError::Kind::rateLimited) {
            applyRateLimited(token);
            co_return;
        }
    }
    co_await handleUnrecoveredUnauthorized();
    if (self) {
        setIsLoading(false);
    }
}

void ClaudeUsageViewModel::applyRateLimited(std::optional<QString> accessToken)
{
    setIsRateLimited(true);
    scheduleBackoffRetry(std::move(accessToken));
    setIsLoading(false);
}

} // namespace quillmere::providers::claude
