// One refresh of an extra Claude account, the process-wide login claims and the connection
// doctor.
#include "base/Clock.h"
#include "base/Observed.h"
#include "providers/claude/ClaudeUsageClient.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "providers/secondary/SecondaryAccountViewModel.h"

#include <QHash>
#include <QPointer>

namespace quillmere::providers::secondary {

using claude::APIError;
using claude::APIResult;
using claude::UsageLimits;
using core::ConnectionDoctorOutcome;

namespace {

constexpr double kRereadSpacing = 900.0;
constexpr double kDoctorCooldown = 15.0;

// Login claims of every extra Claude account of this process: token fingerprint -> account id.
QHash<QString, QString>& claimTable()
{
    static QHash<QString, QString> table;
    return table;
}

} // namespace

bool SecondaryClaudeAccountVM::claimLogin(const OAuthCredsOnDisk& creds)
{
    QHash<QString, QString>& table = claimTable();
    const QString key = fingerprint(creds.accessToken);
    const auto holder = table.constFind(key);
    if (holder != table.constEnd() && *holder != id()) {
        return false;
    }
    releaseLoginClaim();
    table.insert(key, id());
    return true;
}

void SecondaryClaudeAccountVM::releaseLoginClaim()
{
    QHash<QString, QString>& table = claimTable();
    table.removeIf(
        [this](const QHash<QString, QString>::iterator& entry) { return entry.value() == id(); });
}

void SecondaryClaudeAccountVM::failClaim()
{
    setErrorMessage(QStringLiteral("No separate login for ") + folderName());
    setClaudeCodeNeedsReconnect(true);
    m_liveCreds.reset();
}

bool SecondaryClaudeAccountVM::adopt(const OAuthCredsOnDisk& creds)
{
    if (!claimLogin(creds)) {
        failClaim();
        return false;
    }
    if (creds.refreshToken && (!m_liveCreds || !m_liveCreds->refreshToken ||
                               *m_liveCreds->refreshToken != *creds.refreshToken)) {
        clearSignInLifetimeEnded();
    }
    m_liveCreds = creds;
    return true;
}

QString SecondaryClaudeAccountVM::signedOutMessage() const
{
    const QString folder = folderName();
    if (m_signInLifetimeEnded) {
        return QStringLiteral("The Claude Code sign-in for ") + folder +
               QStringLiteral(" has ended (logins last about 30 days). Run `claude auth login` "
                              "for it to continue.");
    }
    if (const std::optional<QString> peer = sharedLoginPeerName()) {
        return QStringLiteral("Signed out of Claude: ") + *peer +
               QStringLiteral(" holds this same login for ") + folder +
               QStringLiteral(", and two computers renewing one login sign each other out. Run "
                              "`claude auth login` for it on this computer so each computer has "
                              "its own.");
    }
    return QStringLiteral("Signed out of Claude. Run `claude auth login` for ") + folder +
           QStringLiteral(" to reconnect.");
}

QString SecondaryClaudeAccountVM::renewLaterMessage() const
{
    return QStringLiteral("Couldn't renew the Claude sign-in for ") + folderName() +
           QStringLiteral(" just now. Retrying.");
}

bool SecondaryClaudeAccountVM::isExpiring(const OAuthCredsOnDisk& creds) const
{
    return creds.expiresAt &&
           (m_clock->now() + 60.0).secondsSince1970 > expirySeconds(*creds.expiresAt);
}

void SecondaryClaudeAccountVM::markRateLimited(const QString& accessToken)
{
    setIsRateLimited(true);
    const std::optional<base::Instant> until = m_api->retryAfterDate(accessToken, m_clock->now());
    if (m_isRateLimited && base::assignIfChanged(m_rateLimitRetryAt, until)) {
        changed();
    }
}

QCoro::Task<APIResult<UsageLimits>> SecondaryClaudeAccountVM::fetchLimits(QString accessToken)
{
    QPointer<SecondaryClaudeAccountVM> self(this);
    APIResult<UsageLimits> result = co_await m_api->fetchUsage(std::move(accessToken));
    if (self) {
        claude::noteUnreadableUsage(result, m_usage.has_value());
    }
    co_return result;
}

bool SecondaryClaudeAccountVM::takeReading(const APIResult<UsageLimits>& result,
                                           const OAuthCredsOnDisk& creds)
{
    if (result.isOk()) {
        m_liveCreds = creds;
        applyUsage(*result.value);
        lookupPlanIfNeeded(creds.accessToken);
        return true;
    }
    if (result.error->kind != APIError::Kind::rateLimited) {
        return false;
    }
    // Not an error for the user: the rate-limited state shows instead.
    markRateLimited(creds.accessToken);
    setErrorMessage(std::nullopt);
    setClaudeCodeNeedsReconnect(false);
    return true;
}

QCoro::Task<> SecondaryClaudeAccountVM::refresh()
{
    if (useMockData()) {
        loadMockData();
        co_return;
    }
    if (m_isLoading) {
        co_return;
    }
    QPointer<SecondaryClaudeAccountVM> self(this);
    setIsLoading(true);
    const std::optional<CredentialSources> sources = co_await resolveCredentials();
    if (!self) {
        co_return;
    }
    if (!sources) {
        setErrorMessage(QStringLiteral("No credentials for ") + folderName());
        setClaudeCodeNeedsReconnect(true);
        m_liveCreds.reset();
        setIsLoading(false);
        co_return;
    }
    OAuthCredsOnDisk creds = sources->chosen;
    if (!claimLogin(creds)) {
        failClaim();
        setIsLoading(false);
        co_return;
    }
    if (sources->claudeCodeIsBehind && !isExpiring(creds)) {
        co_await repairWriteBack(creds);
        if (!self) {
            co_return;
        }
    }
    if (isExpiring(creds)) {
        const Renewal renewal = co_await renew(creds, sources->alternate);
        if (!self) {
            co_return;
        }
        switch (renewal.kind) {
        case RenewalKind::deferred:
            setIsLoading(false);
            co_return;
        case RenewalKind::transient:
            setErrorMessage(renewLaterMessage());
            setIsLoading(false);
            co_return;
        case RenewalKind::failed:
            break;
        case RenewalKind::renewed:
            if (!adopt(*renewal.creds)) {
                setIsLoading(false);
                co_return;
            }
            creds = *renewal.creds;
            break;
        }
    }
    if (isExpiring(creds)) {
        setClaudeCodeNeedsReconnect(true);
        setErrorMessage(signedOutMessage());
        setIsLoading(false);
        co_return;
    }
    const OAuthCredsOnDisk fetched = creds;
    const APIResult<UsageLimits> result = co_await fetchLimits(fetched.accessToken);
    if (!self) {
        co_return;
    }
    if (takeReading(result, fetched)) {
        setIsLoading(false);
        co_return;
    }
    if (result.error->kind == APIError::Kind::unauthorized) {
        co_await handleUnauthorized(fetched, sources->alternate);
        if (!self) {
            co_return;
        }
    } else {
        setErrorMessage(result.error->errorDescription());
    }
    setIsLoading(false);
}

QCoro::Task<>
SecondaryClaudeAccountVM::handleUnauthorized(OAuthCredsOnDisk rejected,
                                             std::optional<OAuthCredsOnDisk> alternate)
{
    QPointer<SecondaryClaudeAccountVM> self(this);
    const base::Instant now = m_clock->now();
    if (!m_lastUnauthorizedReread || now - *m_lastUnauthorizedReread >= kRereadSpacing) {
        m_lastUnauthorizedReread = now;
        m_keychainCreds.reset();
        const std::optional<CredentialSources> again = co_await resolveCredentials();
        if (!self) {
            co_return;
        }
        if (again) {
            alternate = again->alternate;
        }
        if (again && again->chosen.accessToken != rejected.accessToken && adopt(again->chosen)) {
            const OAuthCredsOnDisk reread = again->chosen;
            const APIResult<UsageLimits> retried = co_await fetchLimits(reread.accessToken);
            if (!self) {
                co_return;
            }
            if (retried.isOk()) {
                takeReading(retried, reread);
                co_return;
            }
        }
    }
    const Renewal renewal = co_await renew(rejected, alternate);
    if (!self) {
        co_return;
    }
    switch (renewal.kind) {
    case RenewalKind::deferred:
        co_return;
    case RenewalKind::transient:
        setErrorMessage(renewLaterMessage());
        co_return;
    case RenewalKind::failed:
        setErrorMessage(signedOutMessage());
        setClaudeCodeNeedsReconnect(true);
        m_liveCreds.reset();
        co_return;
    case RenewalKind::renewed:
        break;
    }
    if (!adopt(*renewal.creds)) {
        co_return;
    }
    const OAuthCredsOnDisk renewed = *renewal.creds;
    const APIResult<UsageLimits> result = co_await fetchLimits(renewed.accessToken);
    if (!self) {
        co_return;
    }
    if (!takeReading(result, renewed)) {
        setErrorMessage(signedOutMessage());
        setClaudeCodeNeedsReconnect(true);
    }
}

QCoro::Task<> SecondaryClaudeAccountVM::runDoctor()
{
    const base::Instant now = m_clock->now();
    if (m_lastDoctorRunAt && now - *m_lastDoctorRunAt < kDoctorCooldown) {
        m_lastDoctorOutcome = ConnectionDoctorOutcome::CoolingDown;
        changed();
        co_return;
    }
    if (m_isRunningDoctor || m_isLoading) {
        co_return;
    }
    if (m_environment.offlineSince()) {
        m_lastDoctorOutcome = ConnectionDoctorOutcome::Offline;
        changed();
        co_return;
    }
    QPointer<SecondaryClaudeAccountVM> self(this);
    m_isRunningDoctor = true;
    m_lastDoctorRunAt = now;
    const bool hadUsage = hasUsage();
    clearSignInLifetimeEnded();
    m_keychainCreds.reset();
    m_lastUnauthorizedReread.reset();
    changed();
    co_await refresh();
    if (!self) {
        co_return;
    }
    if (m_isRateLimited) {
        m_lastDoctorOutcome = ConnectionDoctorOutcome::RateLimited;
    } else if (hasUsage() && m_lastUpdated && !(*m_lastUpdated < now)) {
        m_lastDoctorOutcome =
            hadUsage ? ConnectionDoctorOutcome::Healthy : ConnectionDoctorOutcome::Repaired;
    } else {
        m_lastDoctorOutcome = ConnectionDoctorOutcome::NeedsLogin;
    }
    m_isRunningDoctor = false;
    changed();
}

} // namespace quillmere::providers::secondary
