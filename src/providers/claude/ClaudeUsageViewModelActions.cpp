// What the user can do about the Claude connection: browser sign-in, Claude Code's own
// sign-in and its watch, import, sign-out, the connection doctor and its deep repair.
#include "base/Clock.h"
#include "base/Logging.h"
#include "platform/OAuthError.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/ClaudeWarmupService.h"
#include "providers/claude/api/OAuthLoginService.h"
#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"
#include "providers/claude/credentials/KeychainService.h"

#include <QLoggingCategory>
#include <QPointer>

#include <array>

namespace quillmere::providers::claude {

Q_DECLARE_LOGGING_CATEGORY(lcClaudeAuth)

namespace {

using core::ConnectionDoctorOutcome;

constexpr QStringView kActionsConsole = u"ClaudeVM";
constexpr double kImportReadLimit = 20.0;
constexpr double kDoctorCooldown = 15.0;
constexpr double kRecentlyOffline = 180.0;
constexpr double kDeepRepairLimit = 45.0;
constexpr std::array<double, 6> kReconnectWatchWaits{2, 5, 10, 20, 45, 90};

bool isExpired(const ClaudeCredentials& credentials, base::Instant now)
{
    const std::optional<double> expiry = credentials.expiresAtSeconds();
    return expiry && *expiry < now.secondsSince1970;
}

} // namespace

// ---- Import -----------------------------------------------------------------------------

QCoro::Task<> ClaudeUsageViewModel::importClaudeCodeCredentials()
{
    QPointer<ClaudeUsageViewModel> self(this);
    setIsImportingCredentials(true);
    setErrorMessage(std::nullopt);
    // Asking to import is signing in again.
    setSignedOutByUser(false);
    std::optional<ClaudeCredentials> record =
        co_await loadStoredCredentialsBounded(kImportReadLimit);
    if (!self) {
        co_return;
    }
    // Claude Code on Linux keeps its sign-in in its file rather than the keyring.
    if (!record) {
        record = newerClaudeCodeFileRecord();
        if (record) {
            const std::optional<ClaudeCredentials> current = currentCredentials();
            adoptCredentials(*record, current ? current->refreshToken : std::nullopt);
        }
    }
    if (!record) {
        setErrorMessage(QStringLiteral(
            "Could not read Claude credentials. Make sure Claude Code is installed and you are "
            "logged in. If this computer just rebooted, unlock your login keyring and try again."));
        setIsImportingCredentials(false);
        co_return;
    }
    adoptPlanFromCredentials(*record);
    if (isExpired(*record, m_clock->now()) && record->refreshToken) {
        const APIResult<QString> renewed =
            co_await renewTokenUnderLock(*record->refreshToken, *record);
        if (!self) {
            co_return;
        }
        if (!renewed.isOk()) {
            base::consoleLine(kActionsConsole,
                              QStringLiteral("Token refresh after import failed: ") +
                                  renewed.error->errorDescription());
        }
    }
    setNeedsSetup(false);
    startAutoRefresh();
    co_await requestRefresh();
    if (self) {
        setIsImportingCredentials(false);
    }
}

// ---- Browser sign-in and sign-out -------------------------------------------------------

QCoro::Task<> ClaudeUsageViewModel::signInWithBrowser()
{
    QPointer<ClaudeUsageViewModel> self(this);
    setIsLoggingIn(true);
    setErrorMessage(std::nullopt);
    const platform::OAuthResult<ClaudeCredentials> result =
        co_await OAuthLoginService::shared().login();
    if (!self) {
        co_return;
    }
    if (!result.isOk() && result.error->kind == platform::OAuthError::Kind::cancelled) {
        setIsLoggingIn(false); // the user's own choice: nothing to report
        co_return;
    }
    if (!result.isOk()) {
        const QString description = result.error->description();
        setIsLoggingIn(false);
        setErrorMessage(description);
        qCCritical(lcClaudeAuth, "browser login failed before fetch: %s",
                   qUtf8Printable(description));
        co_return;
    }
    const ClaudeCredentials& credentials = *result.value;
    m_keychain->saveCredentials(credentials);
    m_keychain->setCachedCredentials(credentials);
    if (!credentials.refreshToken) {
        qCCritical(lcClaudeAuth, "browser login: server returned NO refresh token; session will "
                                 "expire and cannot auto-refresh. Check the OAuth scope set.");
    }
    setSignedOutByUser(false);
    resetPlanBookkeeping();
    setSubscriptionType(credentials.subscriptionType);
    setNeedsSetup(false);
    setClaudeCodeNeedsReconnect(false);
    setIsLoggingIn(false);
    startAutoRefresh();
    co_await requestRefresh();
    if (self && m_needsSetup) {
        setErrorMessage(QStringLiteral(
            "Signed in, but Claude didn't return any usage data. Make sure the Claude account you "
            "signed in with has an active Claude Pro or Max subscription. Quillmere reads your "
            "subscription's usage limits. If you use Claude Code, you can also try “Import from "
            "Claude CLI” below."));
        qCCritical(lcClaudeAuth,
                   "browser login: signed in but usage fetch rejected the token → back to setup");
    }
}

QCoro::Task<> ClaudeUsageViewModel::signOut()
{
    QPointer<ClaudeUsageViewModel> self(this);
    // Remembered first, so nothing that runs while the keyring works signs us back in.
    setSignedOutByUser(true);
    cancelTask(m_silentRecoveryTask);
    cancelTask(m_reconnectTask);
    m_reconnectDelay = 0.0;
    co_await m_keychain->deleteAppCredentials();
    if (!self) {
        co_return;
    }
    resetPlanBookkeeping();
    setUsageLimits(std::nullopt);
    setLastUpdated(std::nullopt);
    setErrorMessage(std::nullopt);
    setIsRateLimited(false);
    m_backoffDelay = 0.0;
    m_backoffRetryCount = 0;
    cancelTask(m_backoffTask);
    cancelTask(m_autoRefreshTask);
    setNeedsSetup(true);
    setRequiresReconnect(false);
}

void ClaudeUsageViewModel::resetPlanBookkeeping()
{
    m_apiConfirmedSubscriptionType = false;
    m_planLookupTokenKey.reset();
    m_planNamedByProfile = false;
    m_rateLimitTier.reset();
}

// ---- Claude Code's own sign-in ----------------------------------------------------------

void ClaudeUsageViewModel::openClaudeCodeSignIn()
{
    // The user signs in through Claude Code, so its sign-in may be taken over again.
    setSignedOutByUser(false);
    m_authMonitor->openSignIn();
    startClaudeCodeReconnectWatch();
}

void ClaudeUsageViewModel::recheckClaudeCodeAuth()
{
    checkClaudeCodeAuth(true);
}

void ClaudeUsageViewModel::startClaudeCodeReconnectWatch()
{
    cancelTask(m_claudeCodeReconnectWatchTask);
    const base::CancellationToken cancel;
    m_claudeCodeReconnectWatchTask = cancel;
    runClaudeCodeReconnectWatch(cancel);
}

QCoro::Task<> ClaudeUsageViewModel::runClaudeCodeReconnectWatch(base::CancellationToken cancel)
{
    QPointer<ClaudeUsageViewModel> self(this);
    base::Clock& clock = *m_clock;
    for (const double wait : kReconnectWatchWaits) {
        co_await clock.sleep(wait, cancel);
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        if (m_isCheckingClaudeCodeAuth) {
            continue; // another probe is running
        }
        m_lastClaudeCodeAuthCheckAt = clock.now();
        setIsCheckingClaudeCodeAuth(true);
        const ClaudeCodeAuthStatus status = co_await m_authMonitor->authStatus();
        if (!self) {
            co_return;
        }
        setIsCheckingClaudeCodeAuth(false);
        if (cancel.isCancelled()) {
            co_return;
        }
        co_await applyClaudeCodeAuthStatus(status);
        if (status == ClaudeCodeAuthStatus::signedIn) {
            co_return;
        }
    }
}

QCoro::Task<> ClaudeUsageViewModel::runClaudeCodeAuthProbe()
{
    QPointer<ClaudeUsageViewModel> self(this);
    const base::CancellationToken cancel = m_claudeCodeAuthTask.value_or(base::CancellationToken());
    const ClaudeCodeAuthStatus status = co_await m_authMonitor->authStatus();
    if (!self) {
        co_return;
    }
    setIsCheckingClaudeCodeAuth(false);
    if (cancel.isCancelled()) {
        co_return;
    }
    co_await applyClaudeCodeAuthStatus(status);
}

QCoro::Task<> ClaudeUsageViewModel::applyClaudeCodeAuthStatus(ClaudeCodeAuthStatus status)
{
    switch (status) {
    case ClaudeCodeAuthStatus::signedIn:
        setConsecutiveClaudeCodeSignedOut(0);
        setClaudeCodeNeedsReconnect(false);
        if (m_needsSetup || m_requiresReconnect) {
            co_await attemptSilentRecovery();
        }
        break;
    case ClaudeCodeAuthStatus::signedOut:
        setConsecutiveClaudeCodeSignedOut(m_consecutiveClaudeCodeSignedOut + 1);
        if (m_consecutiveClaudeCodeSignedOut >= 2) {
            setClaudeCodeNeedsReconnect(true);
        }
        break;
    case ClaudeCodeAuthStatus::inconclusive:
    case ClaudeCodeAuthStatus::cliMissing:
        setConsecutiveClaudeCodeSignedOut(0);
        break;
    }
}

// ---- Connection doctor ------------------------------------------------------------------

bool ClaudeUsageViewModel::refreshSucceeded(base::Instant since) const
{
    return m_lastUpdated && *m_lastUpdated >= since && m_usageLimits && !m_errorMessage &&
           !m_requiresReconnect && !m_needsSetup && !m_isRateLimited;
}

bool ClaudeUsageViewModel::wentOfflineRecently() const
{
    const std::optional<base::Instant> since = m_environment.offlineSince();
    return since && m_clock->now() - *since < kRecentlyOffline;
}

QCoro::Task<bool> ClaudeUsageViewModel::verifyStoredToken()
{
    QPointer<ClaudeUsageViewModel> self(this);
    if (wentOfflineRecently()) {
        co_return false;
    }
    const std::optional<ClaudeCredentials> current = currentCredentials();
    if (!current || !current->accessToken || isExpired(*current, m_clock->now())) {
        co_return false;
    }
    const APIResult<UsageLimits> usage = co_await fetchLimits(*current->accessToken);
    if (!self || !usage.isOk()) {
        co_return false;
    }
    applyLimits(*usage.value);
    setLastUpdated(m_clock->now());
    setErrorMessage(std::nullopt);
    setIsRateLimited(false);
    setRequiresReconnect(false);
    co_return true;
}

QCoro::Task<bool> ClaudeUsageViewModel::refreshAfterAdoption()
{
    QPointer<ClaudeUsageViewModel> self(this);
    setNeedsSetup(false);
    const base::Instant since = m_clock->now();
    co_await requestRefresh();
    if (!self || !refreshSucceeded(since)) {
        co_return false;
    }
    checkClaudeCodeAuth(false);
    co_return true;
}

QCoro::Task<bool> ClaudeUsageViewModel::adoptClaudeCodeCredentials()
{
    QPointer<ClaudeUsageViewModel> self(this);
    const std::optional<ClaudeCredentials> record = co_await readClaudeCodeCredentials();
    if (!self || !record || (!record->accessToken && !record->refreshToken)) {
        co_return false;
    }
    const std::optional<ClaudeCredentials> earlier = currentCredentials();
    co_await m_keychain->deleteAppCredentials();
    if (!self) {
        co_return false;
    }
    m_keychain->saveCredentials(*record);
    m_keychain->setCachedCredentials(*record);
    if (isExpired(*record, m_clock->now()) && record->refreshToken) {
        co_await renewTokenUnderLock(*record->refreshToken, *record);
        if (!self) {
            co_return false;
        }
    }
    const bool worked = co_await refreshAfterAdoption();
    if (!self) {
        co_return false;
    }
    if (!worked) {
        co_await restoreCredentials(earlier);
    }
    co_return worked;
}

QCoro::Task<> ClaudeUsageViewModel::restoreCredentials(std::optional<ClaudeCredentials> earlier)
{
    if (earlier) {
        m_keychain->saveCredentials(*earlier);
        m_keychain->setCachedCredentials(*earlier);
        co_return;
    }
    co_await m_keychain->deleteAppCredentials();
}

QCoro::Task<> ClaudeUsageViewModel::runDoctor()
{
    QPointer<ClaudeUsageViewModel> self(this);
    const base::Instant now = m_clock->now();
    if (m_lastDoctorRunAt && now - *m_lastDoctorRunAt < kDoctorCooldown) {
        setLastDoctorOutcome(ConnectionDoctorOutcome::CoolingDown);
        co_return;
    }
    if (m_isRunningDoctor) {
        co_return;
    }
    setIsRunningDoctor(true);
    m_lastDoctorRunAt = now;
    m_deadRefreshTokenFingerprints.clear();
    // Running the doctor is the user asking to be connected.
    setSignedOutByUser(false);
    const std::optional<ConnectionDoctorOutcome> outcome = co_await doctorSteps();
    if (!self) {
        co_return;
    }
    if (outcome) {
        setLastDoctorOutcome(*outcome);
    } else {
        setPendingDeepRepair(true);
        setLastDoctorOutcome(std::nullopt);
    }
    setIsRunningDoctor(false);
}

QCoro::Task<std::optional<core::ConnectionDoctorOutcome>> ClaudeUsageViewModel::doctorSteps()
{
    QPointer<ClaudeUsageViewModel> self(this);
    const bool healthy = co_await verifyStoredToken();
    if (!self) {
        co_return std::nullopt;
    }
    if (healthy) {
        setNeedsSetup(false);
        if (!m_autoRefreshTask) {
            startAutoRefresh();
        }
        checkClaudeCodeAuth(false);
        co_return ConnectionDoctorOutcome::Healthy;
    }
    if (m_environment.offlineSince()) {
        co_return ConnectionDoctorOutcome::Offline;
    }
    stopCredentialsWatcher();
    startCredentialsWatcher();
    cancelTask(m_backoffTask);
    m_backoffDelay = 0.0;
    m_backoffRetryCount = 0;
    cancelTask(m_reconnectTask);
    m_reconnectDelay = 0.0;
    setIsRateLimited(false);

    const std::optional<ClaudeCredentials> fromClaudeCode = co_await readClaudeCodeCredentials();
    if (!self) {
        co_return std::nullopt;
    }
    if (fromClaudeCode) {
        const std::optional<ClaudeCredentials> current = currentCredentials();
        storeCredentialsGuarded(*fromClaudeCode, current ? current->refreshToken : std::nullopt);
        adoptPlanFromCredentials(*fromClaudeCode);
    }
    const bool repairedFromClaudeCode = co_await refreshAfterAdoption();
    if (!self) {
        co_return std::nullopt;
    }
    if (repairedFromClaudeCode) {
        co_return ConnectionDoctorOutcome::Repaired;
    }

    const std::optional<ClaudeCredentials> fromKeyring = co_await readClaudeCodeKeychain(20.0);
    if (!self) {
        co_return std::nullopt;
    }
    if (fromKeyring) {
        adoptPlanFromCredentials(*fromKeyring);
        if (isExpired(*fromKeyring, m_clock->now()) && fromKeyring->refreshToken) {
            co_await renewTokenUnderLock(*fromKeyring->refreshToken, *fromKeyring);
            if (!self) {
                co_return std::nullopt;
            }
        }
        const bool repairedFromKeyring = co_await refreshAfterAdoption();
        if (!self) {
            co_return std::nullopt;
        }
        if (repairedFromKeyring) {
            co_return ConnectionDoctorOutcome::Repaired;
        }
    }

    const bool replaced = co_await adoptClaudeCodeCredentials();
    if (!self) {
        co_return std::nullopt;
    }
    if (replaced) {
        co_return ConnectionDoctorOutcome::Repaired;
    }
    if (m_isRateLimited) {
        co_return ConnectionDoctorOutcome::RateLimited;
    }
    if (wentOfflineRecently()) {
        co_return ConnectionDoctorOutcome::NeedsLogin;
    }
    const bool installed = co_await warmupService().isClaudeAvailable();
    if (!self) {
        co_return std::nullopt;
    }
    if (installed) {
        co_return std::nullopt; // the deep repair is offered
    }
    co_return m_isRateLimited ? ConnectionDoctorOutcome::RateLimited
                              : ConnectionDoctorOutcome::NeedsLogin;
}

QCoro::Task<> ClaudeUsageViewModel::runDeepRepair()
{
    QPointer<ClaudeUsageViewModel> self(this);
    setPendingDeepRepair(false);
    if (m_isRunningDoctor) {
        co_return;
    }
    setIsRunningDoctor(true);
    setSignedOutByUser(false);
    const std::optional<ClaudeCredentials> earlier = currentCredentials();
    const bool ran = co_await warmupService().warmUp(kDeepRepairLimit);
    if (!self) {
        co_return;
    }
    if (!ran) {
        setLastDoctorOutcome(ConnectionDoctorOutcome::NeedsLogin);
        setIsRunningDoctor(false);
        co_return;
    }
    const std::optional<ClaudeCredentials> record = co_await readClaudeCodeCredentials();
    if (!self) {
        co_return;
    }
    if (record) {
        m_keychain->setCachedCredentials(std::nullopt);
        storeCredentialsGuarded(*record, earlier ? earlier->refreshToken : std::nullopt);
        adoptPlanFromCredentials(*record);
    }
    const bool worked = co_await refreshAfterAdoption();
    if (!self) {
        co_return;
    }
    if (!worked) {
        co_await restoreCredentials(earlier);
        if (!self) {
            co_return;
        }
    }
    setLastDoctorOutcome(worked ? ConnectionDoctorOutcome::Repaired
                                : ConnectionDoctorOutcome::NeedsLogin);
    setIsRunningDoctor(false);
}

void ClaudeUsageViewModel::clearDoctorOutcome()
{
    setPendingDeepRepair(false);
    setLastDoctorOutcome(ConnectionDoctorOutcome::NeedsLogin);
}

void ClaudeUsageViewModel::dismissDeepRepair()
{
    setPendingDeepRepair(false);
}

QCoro::Task<> ClaudeUsageViewModel::signInAndReportRepair()
{
    QPointer<ClaudeUsageViewModel> self(this);
    co_await signInWithBrowser();
    // Only a sign-in that left the account usable counts as a repair.
    if (self && !m_needsSetup && !m_errorMessage) {
        setLastDoctorOutcome(ConnectionDoctorOutcome::Repaired);
    }
}

void ClaudeUsageViewModel::setLastDoctorOutcome(std::optional<ConnectionDoctorOutcome> outcome)
{
    if (m_lastDoctorOutcome == outcome) {
        return;
    }
    m_lastDoctorOutcome = outcome;
    Q_EMIT lastDoctorOutcomeChanged();
}

ClaudeWarmupService& ClaudeUsageViewModel::warmupService() const
{
    return m_warmup ? *m_warmup : ClaudeWarmupService::shared();
}

} // namespace quillmere::providers::claude
