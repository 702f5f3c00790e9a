// Getting the web sign-in back without the user: a renewal by the Codex command line and the
// silent retries while the account waits for a reconnection.
#include "base/Clock.h"
#include "providers/codex/CodexUsageViewModel.h"

#include <QDebug>

#include <algorithm>

namespace quillmere::providers::codex {
namespace {

// An authentication failure may be tried again 900 s later instead of 21600 s.
constexpr double kCodexAuthFailureRetryShift = 20700.0;

} // namespace

QCoro::Task<bool> CodexUsageViewModel::renewCLISignIn(CodexWebCredentials refused)
{
    const std::optional<CodexWebCredentials> onDisk =
        CodexWebCredentials::fromAuthFile(codexHome());
    if (!onDisk || onDisk->accessToken != refused.accessToken) {
        co_return false;
    }
    if (!m_cliRenewalGate.allows(refused.accessToken, now())) {
        co_return false;
    }
    QPointer<CodexUsageViewModel> self(this);
    // The command line renews its own sign-in while its app server answers and writes the new
    // tokens to its auth file, where the ingest that follows finds them.
    const CodexRPCService::Result result =
        co_await m_environment.appServer(std::optional<QString>(codexHome()));
    if (!self) {
        co_return false;
    }
    if (result.snapshot) {
        co_return true;
    }
    const CodexServiceError error = result.error.value_or(CodexServiceError{});
    if (error.kind == CodexServiceError::Kind::Busy) {
        m_cliRenewalGate.last.reset();
        co_return false;
    }
    if (CodexServiceError::isAuthFailureText(error.text()) && m_cliRenewalGate.last) {
        m_cliRenewalGate.last->at = now() - kCodexAuthFailureRetryShift;
    }
    qInfo().noquote() << "[CodexVM] Codex could not renew the ~/.codex sign-in:" << error.text();
    co_return false;
}

void CodexUsageViewModel::startSilentRecovery()
{
    m_silentRecovery.cancel();
    m_silentRecovery = base::CancellationToken();
    runSilentRecovery(m_silentRecovery); // runs on by itself
}

void CodexUsageViewModel::stopSilentRecovery()
{
    m_silentRecovery.cancel();
    m_silentRecovery = base::CancellationToken();
    m_silentRecoveryDelay = 0.0;
}

QCoro::Task<> CodexUsageViewModel::runSilentRecovery(base::CancellationToken cancel)
{
    QPointer<CodexUsageViewModel> self(this);
    base::Clock& clock = *m_clock;
    while (self && !cancel.isCancelled()) {
        m_silentRecoveryDelay =
            m_silentRecoveryDelay == 0.0
                ? kSilentRecoveryFirstDelay
                : std::min(m_silentRecoveryDelay * 2.0, kSilentRecoveryMaximumDelay);
        const bool slept = co_await clock.sleep(m_silentRecoveryDelay, cancel);
        if (!self || !slept || cancel.isCancelled()) {
            co_return;
        }
        co_await attemptSilentRecovery();
    }
}

QCoro::Task<> CodexUsageViewModel::attemptSilentRecovery()
{
    if (!m_requiresReconnect) {
        stopSilentRecovery();
        co_return;
    }
    QPointer<CodexUsageViewModel> self(this);
    const std::optional<CodexWebCredentials> fresh = co_await ingestAuthFileCredentials();
    if (!self) {
        co_return;
    }
    if (fresh) {
        qInfo().noquote() << "[CodexVM] Silent recovery: fresh tokens found in ~/.codex/auth.json";
        if (fresh->planType) {
            updateAccountPlan(*fresh->planType);
        }
    } else {
        qInfo().noquote()
            << "[CodexVM] Silent recovery: retrying refresh+fetch with cached credentials";
    }
    if (m_refreshInProgress) {
        m_refreshQueued = true;
        co_return;
    }
    co_await fetchWebRateLimits();
}

} // namespace quillmere::providers::codex
