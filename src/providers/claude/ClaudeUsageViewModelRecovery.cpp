// The view model's recovery chains: the 429 back-off retry, the credentials-file watcher with
// its silent recovery, the persistent-failure path and the auto-reconnect chain.
#include "base/Clock.h"
#include "base/Logging.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/KeychainService.h"
#include "system/FileWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace quillmere::providers::claude {

Q_DECLARE_LOGGING_CATEGORY(lcClaudeAuth)

namespace {

constexpr QStringView kConsole = u"ClaudeVM";
constexpr double kRetryMargin = 3.0;
constexpr double kDebounce = 1.0;

void console(const QString& message)
{
    base::consoleLine(kConsole, message);
}

// Absent equals absent and differs from present.
bool tokensDiffer(const ClaudeCredentials& candidate, const std::optional<ClaudeCredentials>& held)
{
    if (!held) {
        return candidate.accessToken.has_value() || candidate.refreshToken.has_value();
    }
    return candidate.accessToken != held->accessToken ||
           candidate.refreshToken != held->refreshToken;
}

} // namespace

// ---- Shared checks ----------------------------------------------------------------------

bool ClaudeUsageViewModel::isOlderThanHeld(const ClaudeCredentials& candidate) const
{
    const std::optional<ClaudeCredentials> held = ownCredentials();
    if (!held || !held->expiresAtSeconds()) {
        return false;
    }
    const std::optional<double> incoming = candidate.expiresAtSeconds();
    return !incoming || *incoming < *held->expiresAtSeconds();
}

std::optional<ClaudeCredentials> ClaudeUsageViewModel::newerClaudeCodeFileRecord() const
{
    std::optional<ClaudeCredentials> file = m_keychain->readClaudeCodeCredentialsFile(configDir());
    if (!file || !file->accessToken || isOlderThanHeld(*file)) {
        return std::nullopt;
    }
    return file;
}

// ---- Back-off retry after a 429 ---------------------------------------------------------

void ClaudeUsageViewModel::scheduleBackoffRetry(std::optional<QString> accessToken)
{
    cancelTask(m_backoffTask);
    ++m_backoffRetryCount;
    setRateLimitRetryAt(std::nullopt);
    if (m_backoffRetryCount >= 6) {
        console(QStringLiteral("Backoff retry limit reached (5). Retiring retry chain; server "
                               "gate remains active."));
        m_backoffDelay = 0.0;
        m_backoffRetryCount = 0;
        if (!m_autoRefreshTask) {
            startAutoRefresh();
        }
        return;
    }
    m_backoffDelay = m_backoffDelay == 0.0 ? 30.0 : std::min(2 * m_backoffDelay, 300.0);
    m_backoffTask = base::CancellationToken();
    runBackoffRetry(accessToken.value_or(QString()), m_backoffDelay, m_backoffRetryCount);
}

QCoro::Task<> ClaudeUsageViewModel::runBackoffRetry(QString accessToken, double fallbackDelay,
                                                    qint64 attempt)
{
    QPointer<ClaudeUsageViewModel> self(this);
    const base::CancellationToken cancel = m_backoffTask.value_or(base::CancellationToken());
    base::Clock& clock = *m_clock;
    const base::Instant now = clock.now();
    std::optional<base::Instant> deadline;
    if (!accessToken.isEmpty()) {
        deadline = m_api->retryAfterDate(accessToken, now);
    }
    const double delay =
        deadline && *deadline > now ? (*deadline - now) + kRetryMargin : fallbackDelay;
    if (m_isRateLimited && !cancel.isCancelled()) {
        setRateLimitRetryAt(now + delay);
    }
    qCInfo(lcClaudeAuth, "usage 429: next try in %llds (attempt %lld)",
           static_cast<long long>(delay), static_cast<long long>(attempt));
    co_await clock.sleep(delay, cancel);
    if (!self || cancel.isCancelled()) {
        co_return;
    }
    m_backoffTask.reset();
    co_await requestRefresh();
}

// ---- Persistent failure and auto-reconnect ----------------------------------------------

QCoro::Task<> ClaudeUsageViewModel::handlePersistentRefreshFailure(QString reason)
{
    QPointer<ClaudeUsageViewModel> self(this);
    console(QStringLiteral("Persistent token refresh failure: ") + reason +
            QStringLiteral(". Trying file/keychain fallback before flipping reconnect state."));
    const std::optional<ClaudeCredentials> current = currentCredentials();
    const std::optional<QString> noted = current ? current->accessToken : std::nullopt;
    if (m_inlineRecoveryCount <= 1 && !isSignedOutByUser()) {
        const std::optional<ClaudeCredentials> file = newerClaudeCodeFileRecord();
        if (file && file->accessToken != noted) {
            adoptCredentials(*file, current ? current->refreshToken : std::nullopt);
            co_await finishInlineRecovery(
                QStringLiteral("Recovered inline via Claude Code credentials file "
                               "(post-refresh-failure read)"),
                std::nullopt);
            co_return;
        }
        if (file || noted) {
            const std::optional<ClaudeCredentials> keyring =
                co_await loadStoredCredentialsBounded(kKeyringReadLimit);
            if (!self) {
                co_return;
            }
            if (keyring && (!keyring->accessToken || keyring->accessToken != noted)) {
                co_await finishInlineRecovery(
                    QStringLiteral("Recovered inline via Claude Code Keychain "
                                   "(post-refresh-failure read)"),
                    keyring);
                co_return;
            }
        }
    }
    giveUpAfterPersistentFailure();
}

QCoro::Task<> ClaudeUsageViewModel::finishInlineRecovery(QString line,
                                                         std::optional<ClaudeCredentials> keyring)
{
    setRequiresReconnect(false);
    setErrorMessage(std::nullopt);
    if (keyring) {
        adoptPlanFromCredentials(*keyring);
    }
    console(line);
    if (!m_autoRefreshTask) {
        startAutoRefresh();
    }
    ++m_inlineRecoveryCount;
    setIsLoading(false);
    co_await requestRefresh();
}

void ClaudeUsageViewModel::giveUpAfterPersistentFailure()
{
    if (!m_usageLimits) {
        setNeedsSetup(true);
    } else {
        setRequiresReconnect(true);
        checkClaudeCodeAuth(false);
    }
    setErrorMessage(std::nullopt);
    cancelTask(m_autoRefreshTask);
    cancelTask(m_reconnectTask);
    m_reconnectDelay = 0.0;
    startSilentRecovery();
}

QCoro::Task<> ClaudeUsageViewModel::handleUnrecoveredUnauthorized()
{
    ++m_consecutiveFailures;
    setIsRateLimited(false);
    if (!m_reconnectTask) {
        scheduleAutoReconnect();
    }
    setErrorMessage(m_usageLimits ? QStringLiteral("Connection lost. Using cached data.")
                                  : QStringLiteral("Session expired. Reconnecting..."));
    co_return;
}

void ClaudeUsageViewModel::scheduleAutoReconnect()
{
    cancelTask(m_reconnectTask);
    m_reconnectDelay = m_reconnectDelay == 0.0 ? 180.0 : std::min(2 * m_reconnectDelay, 1440.0);
    console(QStringLiteral("Auto-reconnect scheduled in %1s")
                .arg(static_cast<qint64>(m_reconnectDelay)));
    const base::CancellationToken cancel;
    m_reconnectTask = cancel;
    runReconnectTask(m_reconnectDelay, cancel);
}

QCoro::Task<> ClaudeUsageViewModel::runReconnectTask(double delay, base::CancellationToken cancel)
{
    QPointer<ClaudeUsageViewModel> self(this);
    co_await m_clock->sleep(delay, cancel);
    if (!self || cancel.isCancelled()) {
        co_return;
    }
    co_await attemptAutoReconnect();
}

QCoro::Task<> ClaudeUsageViewModel::attemptAutoReconnect()
{
    QPointer<ClaudeUsageViewModel> self(this);
    m_reconnectTask.reset();
    if (isSignedOutByUser()) {
        co_return;
    }
    std::optional<ClaudeCredentials> record =
        co_await loadStoredCredentialsBounded(kKeyringReadLimit);
    if (!self) {
        co_return;
    }
    // Claude Code on Linux keeps its sign-in in the file, so the file is a source here too.
    if (!record) {
        record = newerClaudeCodeFileRecord();
        if (record && tokensDiffer(*record, currentCredentials())) {
            const std::optional<ClaudeCredentials> current = currentCredentials();
            adoptCredentials(*record, current ? current->refreshToken : std::nullopt);
        }
    }
    if (!record) {
        scheduleAutoReconnect();
        co_return;
    }
    adoptPlanFromCredentials(*record);
    const std::optional<double> expiry = record->expiresAtSeconds();
    if (expiry && *expiry < m_clock->now().secondsSince1970 && record->refreshToken) {
        const APIResult<QString> renewed =
            co_await renewTokenUnderLock(*record->refreshToken, *record);
        if (!self) {
            co_return;
        }
        if (!renewed.isOk()) {
            console(QStringLiteral("Auto-reconnect token refresh failed: ") +
                    renewed.error->errorDescription());
            scheduleAutoReconnect();
            co_return;
        }
    }
    const APIResult<QString> token = co_await validAccessToken();
    if (!self) {
        co_return;
    }
    if (!token.isOk()) {
        if (token.error->kind == APIError::Kind::rateLimited) {
            setIsRateLimited(true);
            scheduleBackoffRetry(std::nullopt);
        } else {
            scheduleAutoReconnect();
        }
        co_return;
    }
    const APIResult<UsageLimits> usage = co_await fetchLimits(*token.value);
    if (!self) {
        co_return;
    }
    if (!usage.isOk()) {
        if (usage.error->kind == APIError::Kind::rateLimited) {
            setIsRateLimited(true);
            scheduleBackoffRetry(*token.value);
        } else {
            scheduleAutoReconnect();
        }
        co_return;
    }
    applyLimits(*usage.value);
    setLastUpdated(m_clock->now());
    setErrorMessage(std::nullopt);
    setIsRateLimited(false);
    m_consecutiveFailures = 0;
    setNeedsSetup(false);
    m_reconnectDelay = 0.0;
    m_backoffDelay = 0.0;
    m_backoffRetryCount = 0;
    if (!m_autoRefreshTask) {
        startAutoRefresh();
    }
    console(QStringLiteral("Auto-reconnect succeeded"));
}

void ClaudeUsageViewModel::ensureAutoRefreshRunning()
{
    if (!m_autoRefreshTask && !m_needsSetup && !m_requiresReconnect) {
        startAutoRefresh();
    }
}

void ClaudeUsageViewModel::startSilentRecovery()
{
    cancelTask(m_silentRecoveryTask);
    m_silentRecoveryTask = base::CancellationToken();
    runSilentRecoveryLoop();
}

// ---- Credentials-file watcher -----------------------------------------------------------

void ClaudeUsageViewModel::startCredentialsWatcher()
{
    if (m_credsFileWatcher) {
        return;
    }
    const QString file = QDir(configDir()).filePath(QStringLiteral(".credentials.json"));
    auto* watcher = new system::FileWatcher(this);
    // A missing file is watched through its folder until it appears, and a file replaced by
    // rename is followed by the watcher itself; without the folder there is no watcher.
    if (!watcher->addPath(file)) {
        watcher->deleteLater();
        return;
    }
    connect(watcher, &system::FileWatcher::changed, this,
            [this] { scheduleCredentialsReread(false); });
    m_credsFileWatcher = watcher;
    console(QStringLiteral("Credentials file watcher armed on ") +
            (QFileInfo::exists(file) ? file : configDir()));
}

void ClaudeUsageViewModel::stopCredentialsWatcher()
{
    if (m_credsFileWatcher) {
        // The watcher may be delivering the event that led here.
        m_credsFileWatcher->disconnect(this);
        m_credsFileWatcher->deleteLater();
        m_credsFileWatcher = nullptr;
    }
    cancelTask(m_credsFileDebounceTask);
}

void ClaudeUsageViewModel::scheduleCredentialsReread(bool rearm)
{
    cancelTask(m_credsFileDebounceTask);
    const base::CancellationToken cancel;
    m_credsFileDebounceTask = cancel;
    runCredentialsReread(rearm, cancel);
}

QCoro::Task<> ClaudeUsageViewModel::runCredentialsReread(bool rearm, base::CancellationToken cancel)
{
    QPointer<ClaudeUsageViewModel> self(this);
    co_await m_clock->sleep(kDebounce, cancel);
    if (!self || cancel.isCancelled()) {
        co_return;
    }
    if (rearm) {
        stopCredentialsWatcher();
        startCredentialsWatcher();
    }
    co_await ingestCredentialsFile();
}

QCoro::Task<> ClaudeUsageViewModel::ingestCredentialsFile()
{
    if (isSignedOutByUser()) {
        co_return;
    }
    const std::optional<ClaudeCredentials> file =
        m_keychain->readClaudeCodeCredentialsFile(configDir());
    if (!file || !file->accessToken) {
        co_return;
    }
    const std::optional<ClaudeCredentials> current = currentCredentials();
    if (!file->refreshToken && current && current->refreshToken) {
        console(QStringLiteral("File watcher: rejected incomplete credentials (no refreshToken); "
                               "waiting for complete write"));
        co_return;
    }
    if (!tokensDiffer(*file, current) || isOlderThanHeld(*file)) {
        co_return;
    }
    adoptCredentials(*file, current ? current->refreshToken : std::nullopt);
    adoptPlanFromCredentials(*file);
    const bool wasDisconnected = m_requiresReconnect || m_needsSetup;
    setNeedsSetup(false);
    setRequiresReconnect(false);
    setClaudeCodeNeedsReconnect(false);
    setErrorMessage(std::nullopt);
    m_backoffDelay = 0.0;
    m_backoffRetryCount = 0;
    m_reconnectDelay = 0.0;
    cancelTask(m_backoffTask);
    cancelTask(m_reconnectTask);
    cancelTask(m_silentRecoveryTask);
    m_silentRecoveryDelay = 0.0;
    if (!m_autoRefreshTask) {
        startAutoRefresh();
    }
    console(wasDisconnected
                ? QStringLiteral("File watcher: ingested fresh credentials → reconnecting")
                : QStringLiteral("File watcher: credentials rotated by Claude Code → re-syncing"));
    co_await requestRefresh();
}

// ---- Silent recovery --------------------------------------------------------------------

QCoro::Task<> ClaudeUsageViewModel::runSilentRecoveryLoop()
{
    QPointer<ClaudeUsageViewModel> self(this);
    const base::CancellationToken cancel = m_silentRecoveryTask.value_or(base::CancellationToken());
    base::Clock& clock = *m_clock;
    while (self && !cancel.isCancelled()) {
        m_silentRecoveryDelay =
            m_silentRecoveryDelay == 0.0 ? 600.0 : std::min(2 * m_silentRecoveryDelay, 3600.0);
        co_await clock.sleep(m_silentRecoveryDelay, cancel);
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        co_await attemptSilentRecovery();
    }
}

QCoro::Task<> ClaudeUsageViewModel::attemptSilentRecovery()
{
    QPointer<ClaudeUsageViewModel> self(this);
    if (!m_needsSetup && !m_requiresReconnect) {
        cancelTask(m_silentRecoveryTask);
        co_return;
    }
    if (isSignedOutByUser()) {
        co_return;
    }
    const std::optional<ClaudeCredentials> before = currentCredentials();
    const std::optional<ClaudeCredentials> file = newerClaudeCodeFileRecord();
    if (file && tokensDiffer(*file, before)) {
        adoptCredentials(*file, before ? before->refreshToken : std::nullopt);
        console(
            QStringLiteral("Silent recovery: imported fresh credentials from Claude Code file"));
        completeSilentRecovery();
        co_return;
    }
    if (!before) {
        co_return;
    }
    const std::optional<ClaudeCredentials> keyring =
        co_await loadStoredCredentialsBounded(kKeyringReadLimit);
    if (!self) {
        co_return;
    }
    if (keyring && tokensDiffer(*keyring, before)) {
        adoptPlanFromCredentials(*keyring);
        console(QStringLiteral(
            "Silent recovery: imported fresh credentials from Claude Code Keychain"));
        completeSilentRecovery();
        co_return;
    }
    co_await reverifyCredentials();
}

void ClaudeUsageViewModel::completeSilentRecovery()
{
    setNeedsSetup(false);
    setRequiresReconnect(false);
    setClaudeCodeNeedsReconnect(false);
    cancelTask(m_silentRecoveryTask);
    requestRefresh();
    startAutoRefresh();
}

QCoro::Task<> ClaudeUsageViewModel::reverifyCredentials()
{
    if (!currentCredentials()) {
        co_return;
    }
    console(
        QStringLiteral("Silent recovery: nothing new on disk or in the Keychain, re-verifying"));
    co_await requestRefresh();
}

} // namespace quillmere::providers::claude
