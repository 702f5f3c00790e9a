// The connection check of the settings: one direct web reading, else every repair that needs
// no user, then a verdict.
#include "providers/codex/CodexUsageViewModel.h"

namespace quillmere::providers::codex {

using core::ConnectionDoctorOutcome;

QCoro::Task<> CodexUsageViewModel::runDoctor()
{
    if (m_lastDoctorRunAt && now() - *m_lastDoctorRunAt < kDoctorCooldown) {
        setLastDoctorOutcome(ConnectionDoctorOutcome::CoolingDown);
        co_return;
    }
    if (m_isRunningDoctor) {
        co_return;
    }
    QPointer<CodexUsageViewModel> self(this);
    assign(m_isRunningDoctor, true, &CodexUsageViewModel::doctorChanged);
    m_lastDoctorRunAt = now();
    const bool ok = co_await probeWebConnection();
    if (!self) {
        co_return;
    }
    const auto backingOff = [this] {
        return m_rateLimitBackoffUntil && *m_rateLimitBackoffUntil > now();
    };
    if (ok) {
        assign(m_needsSetup, false, &CodexUsageViewModel::needsSetupChanged);
        setLastDoctorOutcome(ConnectionDoctorOutcome::Healthy);
        assign(m_isRunningDoctor, false, &CodexUsageViewModel::doctorChanged);
        co_return;
    }
    if (backingOff()) {
        setLastDoctorOutcome(ConnectionDoctorOutcome::RateLimited);
        assign(m_isRunningDoctor, false, &CodexUsageViewModel::doctorChanged);
        co_return;
    }
    disarmAuthFileWatcher();
    armAuthFileWatcher();
    const std::optional<CodexWebCredentials> ingested = co_await ingestAuthFileCredentials();
    if (!self) {
        co_return;
    }
    if (ingested && ingested->planType) {
        updateAccountPlan(*ingested->planType);
    }
    assign(m_needsSetup, false, &CodexUsageViewModel::needsSetupChanged);
    const base::Instant since = now();
    // A running pass takes the fetch over; the verdict is the state as it stands now.
    if (m_refreshInProgress) {
        m_refreshQueued = true;
    } else {
        co_await fetchWebRateLimits();
        if (!self) {
            co_return;
        }
    }
    if (isHealthySince(since)) {
        setLastDoctorOutcome(ConnectionDoctorOutcome::Repaired);
    } else {
        setLastDoctorOutcome(backingOff() ? ConnectionDoctorOutcome::RateLimited
                                          : ConnectionDoctorOutcome::NeedsLogin);
    }
    assign(m_isRunningDoctor, false, &CodexUsageViewModel::doctorChanged);
}

QCoro::Task<bool> CodexUsageViewModel::probeWebConnection()
{
    if (isRecentlyOffline()) {
        co_return false;
    }
    QPointer<CodexUsageViewModel> self(this);
    const std::optional<CodexWebCredentials> credentials = co_await storedCredentials();
    if (!self || !credentials) {
        co_return false;
    }
    if (m_rateLimitBackoffUntil && *m_rateLimitBackoffUntil > now()) {
        co_return false;
    }
    const CodexWebCredentials sent = *credentials;
    const CodexWebResult<CodexWebUsage> result = co_await m_environment.webUsage(sent);
    if (!self || !result.isOk()) {
        co_return false;
    }
    applyWebSuccess(*result.value, sent, result.credentials);
    co_return true;
}

bool CodexUsageViewModel::isHealthySince(base::Instant since) const
{
    return m_lastUpdated && !(*m_lastUpdated < since) && m_webServiceConnected && !m_errorMessage &&
           !m_requiresReconnect && !m_needsSetup;
}

} // namespace quillmere::providers::codex
