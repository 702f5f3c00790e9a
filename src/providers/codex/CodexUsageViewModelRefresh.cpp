#include "base/Clock.h"
#include "core/RefreshCompanion.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/SessionLogParser.h"
#include "system/FileWatcher.h"

#include <QDebug>
#include <QDir>
#include <QLocale>
#include <QTime>

#include <algorithm>

namespace quillmere::providers::codex {
namespace {

// A window that reset earlier than the one we hold, by more than the slack: an older log line.
bool codexLogWindowIsStale(const CodexRateLimitWindow& current, const CodexRateLimitWindow& logged,
                           base::Instant now)
{
    return current.resetsAt && *current.resetsAt > now && logged.resetsAt &&
           *logged.resetsAt < *current.resetsAt - CodexUsageViewModel::kStaleLogSlack;
}

} // namespace

const QList<double>& CodexUsageViewModel::webFetchRetryDelays()
{
    static const QList<double> delays{0.0, 2.0, 6.0, 15.0};
    return delays;
}

// ---- Triggers -----------------------------------------------------------------------------

void CodexUsageViewModel::forceRefresh(const QString& reason)
{
    // A stopped view model belongs to a disabled tool: nothing to refresh for it.
    if (!m_started) {
        return;
    }
    qInfo().noquote() << "[CodexVM] forceRefresh triggered (" + reason + ")";
    m_rateLimitBackoffUntil.reset();
    assign(m_nextRefreshAt, std::optional<base::Instant>(),
           &CodexUsageViewModel::nextRefreshAtChanged);
    m_silentRecoveryDelay = 0.0;
    disarmAuthFileWatcher();
    armAuthFileWatcher();
    if (m_requiresReconnect) {
        startSilentRecovery();
        attemptSilentRecovery(); // runs on by itself
        return;
    }
    runRefreshPass(); // runs on by itself
}

void CodexUsageViewModel::startRefreshTimer()
{
    m_refreshTimer.cancel();
    m_refreshTimer = base::CancellationToken();
    m_refreshTimerRunning = true;
    runRefreshTimer(m_refreshTimer); // runs on by itself
}

double CodexUsageViewModel::refreshInterval() const
{
    const base::Instant at = now();
    if (m_environment.liveRequestActive(at)) {
        return kFastInterval;
    }
    const auto live = [at](const CodexRateLimitWindow& window) {
        return window.resetsAt && *window.resetsAt <= at ? 0.0 : window.rawUsedPercent;
    };
    const double highest = std::max(live(m_rateLimits.primary), live(m_rateLimits.secondary));
    return highest >= kBusyPercent ? kBusyInterval : kNormalInterval;
}

QCoro::Task<> CodexUsageViewModel::runRefreshTimer(base::CancellationToken cancel)
{
    QPointer<CodexUsageViewModel> self(this);
    base::Clock& clock = *m_clock;
    while (self && !cancel.isCancelled()) {
        const double interval = refreshInterval();
        assign(m_nextRefreshAt, std::optional<base::Instant>(now() + interval),
               &CodexUsageViewModel::nextRefreshAtChanged);
        co_await clock.sleep(interval, cancel);
        if (!self || cancel.isCancelled()) {
            co_return;
        }
        const std::optional<base::Instant> cooldown = m_environment.coordinatedCooldown();
        if (cooldown && *cooldown > now()) {
            continue;
        }
        co_await runRefreshPass();
    }
}

void CodexUsageViewModel::startLogStream()
{
    if (m_logStreamRunning) {
        return;
    }
    m_logStreamRunning = true;
    m_logParser->attachContinuation();
    m_logParser->start(); // runs on by itself; results come through resultPublished
}

void CodexUsageViewModel::receiveSessionResult(const SessionParseResult& result)
{
    if (!m_logStreamRunning) {
        return;
    }
    assign(m_lastActivityAt, std::optional<base::Instant>(now()),
           &CodexUsageViewModel::lastActivityAtChanged);
    applySessionResult(result);
    assign(m_isLoading, false, &CodexUsageViewModel::isLoadingChanged);
}

// ---- The pass -----------------------------------------------------------------------------

QCoro::Task<> CodexUsageViewModel::runRefreshPass()
{
    if (!m_environment.hasPrimaryAccount()) {
        co_return;
    }
    if (m_refreshInProgress) {
        m_refreshQueued = true;
        co_return;
    }
    QPointer<CodexUsageViewModel> self(this);
    m_refreshInProgress = true;
    do {
        m_refreshQueued = false;
        if (hasSessionSources()) {
            const SessionParseResult result = co_await m_logParser->refresh();
            if (!self) {
                co_return;
            }
            applySessionResult(result);
        }
        // Hermes Agent's Codex calls never reach the session logs: its month is read beside them.
        co_await core::runRefreshCompanion();
        if (!self) {
            co_return;
        }
        co_await runAppServerFallback();
        if (!self) {
            co_return;
        }
        if (!m_requiresReconnect) {
            const std::optional<CodexWebCredentials> credentials = co_await storedCredentials();
            if (!self) {
                co_return;
            }
            if (credentials) {
                co_await fetchWebRateLimits();
                if (!self) {
                    co_return;
                }
            }
        }
    } while (m_refreshQueued);
    m_refreshInProgress = false;
}

void CodexUsageViewModel::applySessionResult(const SessionParseResult& result)
{
    assign(m_sessionData, result.sessionData, &CodexUsageViewModel::sessionDataChanged);
    // Before this result counts as a reading: only a reading already fresh feeds the tracker.
    recordWeeklyAllowance();
    if (result.latestActivityAt) {
        m_latestCodexLogActivityAt = result.latestActivityAt;
    }
    const base::Instant at = now();
    std::optional<CodexRateLimits> logged = result.rateLimits;
    if (logged && (codexLogWindowIsStale(m_rateLimits.primary, logged->primary, at) ||
                   codexLogWindowIsStale(m_rateLimits.secondary, logged->secondary, at))) {
        logged.reset();
    }
    if (logged || !result.namedLimits.isEmpty()) {
        CodexRateLimits base;
        if (logged) {
            base = *logged;
        } else {
            base.primary = m_rateLimits.primary;
            base.secondary = m_rateLimits.secondary;
        }
        base.namedLimits = result.namedLimits;
        applyLimits(base.filledIn(m_rateLimits), false);
    }
    // The logged limits are as recent as the newest line of the logs.
    if (logged && result.latestActivityAt) {
        noteLimitsRead(*result.latestActivityAt, false);
    }
    if (result.planType && !m_accountPlan) {
        updateAccountPlan(*result.planType);
    }
    assign(m_lastUpdated, std::optional<base::Instant>(now()),
           &CodexUsageViewModel::lastUpdatedChanged);
}

void CodexUsageViewModel::updateAccountPlan(const QString& plan)
{
    const QString trimmed = plan.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    assign(m_accountPlan, std::optional<QString>(trimmed),
           &CodexUsageViewModel::accountPlanChanged);
    std::optional<CodexWebCredentials> credentials = m_keychain->cachedCredentials();
    if (!credentials) {
        // The keyring has not answered yet: the plan goes into the credentials once it has.
        m_unsavedPlan = trimmed;
        return;
    }
    m_unsavedPlan.reset();
    if (credentials->planType == trimmed) {
        return;
    }
    credentials->planType = trimmed;
    storeCredentials(*credentials);
}

void CodexUsageViewModel::storeCredentials(const CodexWebCredentials& credentials)
{
    m_keychain->remember(credentials);
    m_keychain->saveCredentials(credentials); // runs on by itself
}

QCoro::Task<std::optional<CodexWebCredentials>> CodexUsageViewModel::storedCredentials()
{
    if (m_keychain->cachedCredentials()) {
        co_return m_keychain->cachedCredentials();
    }
    QPointer<CodexUsageViewModel> self(this);
    std::optional<CodexWebCredentials> loaded = co_await m_keychain->loadCredentials();
    if (!self) {
        co_return loaded;
    }
    if (!loaded) {
        m_unsavedPlan.reset(); // signed out: nothing holds the plan
        co_return loaded;
    }
    if (!m_unsavedPlan) {
        co_return loaded;
    }
    // A plan that came while the keyring was being read is newer than the one it holds.
    if (loaded->planType != m_unsavedPlan) {
        loaded->planType = m_unsavedPlan;
        storeCredentials(*loaded);
    }
    m_unsavedPlan.reset();
    co_return loaded;
}

// ---- App server ---------------------------------------------------------------------------

QCoro::Task<> CodexUsageViewModel::runAppServerFallback()
{
    if (!hasCodexSessionsFolder()) {
        co_return;
    }
    QPointer<CodexUsageViewModel> self(this);
    const std::optional<CodexWebCredentials> credentials = co_await storedCredentials();
    if (!self || credentials) {
        co_return;
    }
    const base::Instant at = now();
    if (m_lastRPCFallbackAt && at - *m_lastRPCFallbackAt < kRPCSpacing) {
        co_return;
    }
    if (m_rpcFallbackFailure) {
        const std::optional<base::Instant> stamp =
            CodexWebCredentials::authFileModificationDate(codexHome());
        if (stamp == m_rpcFallbackFailure->authStamp &&
            at - m_rpcFallbackFailure->at < kRPCFailureSpacing) {
            co_return;
        }
    }
    m_lastRPCFallbackAt = at;
    const CodexRPCService::Result result = co_await m_environment.appServer(std::nullopt);
    if (!self) {
        co_return;
    }
    if (result.snapshot) {
        m_rpcFallbackFailure.reset();
        if (!m_started) {
            co_return;
        }
        CodexRateLimits merged = result.snapshot->limits.filledIn(m_rateLimits);
        if (merged.primary.isEmpty() && merged.secondary.isEmpty()) {
            merged.primary = m_rateLimits.primary;
            merged.secondary = m_rateLimits.secondary;
        }
        applyLimits(merged, true);
        if (result.snapshot->plan) {
            updateAccountPlan(*result.snapshot->plan);
        }
        assign(m_rpcConnected, true, &CodexUsageViewModel::connectionChanged);
        noteLimitsRead(now(), true);
        assign(m_lastUpdated, std::optional<base::Instant>(now()),
               &CodexUsageViewModel::lastUpdatedChanged);
        co_return;
    }
    const CodexServiceError error = result.error.value_or(CodexServiceError{});
    if (error.kind == CodexServiceError::Kind::Busy) {
        co_return;
    }
    if (error.kind != CodexServiceError::Kind::Timeout) {
        m_rpcFallbackFailure =
            RPCFallbackFailure{CodexWebCredentials::authFileModificationDate(codexHome()), now()};
    }
    assign(m_rpcConnected, false, &CodexUsageViewModel::connectionChanged);
    // The limits shown stay as they were: the cards and the agents are told how old they are.
    setCachedReadingAt(m_limitsReadAt);
}

// ---- Web ----------------------------------------------------------------------------------

QCoro::Task<> CodexUsageViewModel::connectWebService()
{
    QPointer<CodexUsageViewModel> self(this);
    if (m_refreshInProgress) {
        m_refreshQueued = true;
    } else {
        co_await fetchWebRateLimits();
    }
    if (self) {
        assign(m_isLoading, false, &CodexUsageViewModel::isLoadingChanged);
        Q_EMIT webConnectEnded();
    }
}

QCoro::Task<> CodexUsageViewModel::fetchWebRateLimits()
{
    QPointer<CodexUsageViewModel> self(this);
    const std::optional<base::Instant> offline = m_environment.offlineSince();
    if (offline && now() - *offline < kOfflineGrace) {
        assign(m_webServiceConnected, false, &CodexUsageViewModel::connectionChanged);
        co_return;
    }
    const std::optional<CodexWebCredentials> credentials = co_await storedCredentials();
    if (!self) {
        co_return;
    }
    if (!credentials) {
        assign(m_webServiceConnected, false, &CodexUsageViewModel::connectionChanged);
        co_return;
    }
    if (m_rateLimitBackoffUntil && *m_rateLimitBackoffUntil > now()) {
        co_return;
    }
    base::Clock& clock = *m_clock;
    const QList<double>& delays = webFetchRetryDelays();
    for (qsizetype attempt = 0; attempt < delays.size(); ++attempt) {
        if (delays[attempt] > 0) {
            co_await clock.sleep(delays[attempt]);
            if (!self) {
                co_return;
            }
        }
        const CodexWebCredentials sent = *credentials;
        const CodexWebResult<CodexWebUsage> result = co_await m_environment.webUsage(sent);
        if (!self) {
            co_return;
        }
        if (result.isOk()) {
            applyWebSuccess(*result.value, sent, result.credentials);
            if (attempt > 0) {
                qInfo().noquote() << "[CodexVM] Web fetch recovered on attempt" << attempt + 1;
            }
            co_return;
        }
        if (result.credentials && result.credentials->accessToken != sent.accessToken) {
            // A renewal spent the old refresh token before the call failed.
            storeCredentials(*result.credentials);
        }
        const CodexWebServiceError error = result.error.value_or(CodexWebServiceError{});
        switch (error.kind) {
        case CodexWebServiceError::Kind::Transient:
            qInfo().noquote() << "[CodexVM] Web fetch attempt" << attempt + 1
                              << "transient:" << error.reason;
            if (attempt + 1 < delays.size()) {
                continue;
            }
            assign(m_webServiceConnected, false, &CodexUsageViewModel::connectionChanged);
            // No network at all gets no sentence of its own: only an old reading is named.
            if (m_lastUpdated && now() - *m_lastUpdated > kReconnectingAfter) {
                const QString time = QLocale().toString(
                    m_lastUpdated->toDateTime().toLocalTime().time(), QLocale::ShortFormat);
                assign(m_errorMessage,
                       std::optional<QString>(
                           QStringLiteral("Reconnecting to ChatGPT… (last updated %1)").arg(time)),
                       &CodexUsageViewModel::errorMessageChanged);
            }
            qInfo().noquote() << "[CodexVM] Web fetch giving up after retries:"
                              << error.errorDescription();
            co_return;
        case CodexWebServiceError::Kind::RateLimited: {
            const double backoff = std::clamp(error.retryAfter, kMinimumBackoff, kMaximumBackoff);
            const base::Instant until = now() + backoff;
            m_rateLimitBackoffUntil = until;
            m_environment.markCooldown(until);
            assign(m_webServiceConnected, false, &CodexUsageViewModel::connectionChanged);
            qInfo().noquote() << "[CodexVM] 429 from ChatGPT usage endpoint; backing off"
                              << QStringLiteral("%1s").arg(qint64(backoff));
            co_return;
        }
        case CodexWebServiceError::Kind::HttpError:
            assign(m_webServiceConnected, false, &CodexUsageViewModel::connectionChanged);
            qInfo().noquote() << "[CodexVM] Web fetch HTTP error:" << error.status;
            co_return;
        case CodexWebServiceError::Kind::NeedsRelogin: {
            assign(m_webServiceConnected, false, &CodexUsageViewModel::connectionChanged);
            std::optional<CodexWebCredentials> fresh = co_await ingestAuthFileCredentials();
            if (!self) {
                co_return;
            }
            if (!fresh) {
                const bool renewed = co_await renewCLISignIn(sent);
                if (!self) {
                    co_return;
                }
                if (renewed) {
                    fresh = co_await ingestAuthFileCredentials();
                    if (!self) {
                        co_return;
                    }
                    if (!fresh) {
                        const std::optional<CodexWebCredentials> stored =
                            co_await storedCredentials();
                        if (!self) {
                            co_return;
                        }
                        if (stored && stored->accessToken != sent.accessToken) {
                            fresh = stored;
                        }
                    }
                }
            }
            if (fresh) {
                qInfo().noquote()
                    << "[CodexVM] Recovered inline from ~/.codex/auth.json (post-needsRelogin)";
                const CodexWebCredentials retry = *fresh;
                const CodexWebResult<CodexWebUsage> retried =
                    co_await m_environment.webUsage(retry);
                if (!self) {
                    co_return;
                }
                if (retried.isOk()) {
                    applyWebSuccess(*retried.value, retry, retried.credentials);
                    co_return;
                }
            }
            assign(m_requiresReconnect, true, &CodexUsageViewModel::requiresReconnectChanged);
            assign(m_errorMessage, std::optional<QString>(),
                   &CodexUsageViewModel::errorMessageChanged);
            startSilentRecovery();
            co_return;
        }
        default:
            assign(m_webServiceConnected, false, &CodexUsageViewModel::connectionChanged);
            qInfo().noquote() << "[CodexVM] Web rate limits fetch failed:"
                              << error.errorDescription();
            co_return;
        }
    }
}

void CodexUsageViewModel::applyWebSuccess(const CodexWebUsage& usage,
                                          const CodexWebCredentials& sent,
                                          const std::optional<CodexWebCredentials>& returned)
{
    storeMergedCredentials(usage, sent, returned);
    applyLimits(usage.limits, true);
    noteLimitsRead(now(), true);
    assign(m_webServiceConnected, true, &CodexUsageViewModel::connectionChanged);
    assign(m_lastUpdated, std::optional<base::Instant>(now()),
           &CodexUsageViewModel::lastUpdatedChanged);
    assign(m_errorMessage, std::optional<QString>(), &CodexUsageViewModel::errorMessageChanged);
    assign(m_requiresReconnect, false, &CodexUsageViewModel::requiresReconnectChanged);
    m_rateLimitBackoffUntil.reset();
    stopSilentRecovery();
}

void CodexUsageViewModel::storeMergedCredentials(const CodexWebUsage& usage,
                                                 const CodexWebCredentials& sent,
                                                 const std::optional<CodexWebCredentials>& returned)
{
    if (returned && returned->accessToken != sent.accessToken) {
        CodexWebCredentials merged = *returned;
        merged.email = returned->email ? returned->email
                                       : (usage.account.email ? usage.account.email : sent.email);
        merged.planType = usage.account.planType
                              ? usage.account.planType
                              : (returned->planType ? returned->planType : sent.planType);
        storeCredentials(merged);
    }
    const std::optional<QString> plan =
        usage.account.planType
            ? usage.account.planType
            : (returned && returned->planType ? returned->planType : sent.planType);
    if (plan) {
        updateAccountPlan(*plan);
    }
}

// ---- auth.json ----------------------------------------------------------------------------

QCoro::Task<std::optional<CodexWebCredentials>> CodexUsageViewModel::ingestAuthFileCredentials()
{
    const std::optional<CodexWebCredentials> onDisk = readCLIAuthTokens(codexHome());
    if (!onDisk || onDisk->accessToken.trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    QPointer<CodexUsageViewModel> self(this);
    const std::optional<CodexWebCredentials> stored = co_await storedCredentials();
    if (!self) {
        co_return std::nullopt;
    }
    if (stored && stored->accessToken == onDisk->accessToken &&
        stored->refreshToken == onDisk->refreshToken) {
        co_return std::nullopt;
    }
    CodexWebCredentials fresh;
    fresh.accessToken = onDisk->accessToken;
    fresh.refreshToken = onDisk->refreshToken;
    fresh.idToken = onDisk->idToken;
    fresh.email = onDisk->email ? onDisk->email : (stored ? stored->email : std::nullopt);
    fresh.planType = onDisk->planType;
    if (!fresh.planType) {
        fresh.planType = planTypeFromJWT(fresh.accessToken);
    }
    if (stored) {
        const std::optional<QString> storedScope =
            CodexWebUsageService::bankedResetCacheScope(*stored);
        const std::optional<QString> freshScope =
            CodexWebUsageService::bankedResetCacheScope(fresh);
        if (storedScope && freshScope && *storedScope != *freshScope) {
            // Another account signed in to the Codex program: its tokens are not ours to
            // take over quietly; the user switches by importing or signing in again.
            qInfo().noquote() << "[CodexVM] ~/.codex/auth.json holds another account; not adopted";
            co_return std::nullopt;
        }
        if (!fresh.planType) {
            fresh.planType = stored->planType;
        }
    }
    storeCredentials(fresh);
    co_return fresh;
}

} // namespace quillmere::providers::codex
