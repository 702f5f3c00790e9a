// The banked resets and the global reset announcements of an extra Codex account. Every request
// goes through the program's Codex web service; flags, not locks, keep requests from
// overlapping, and the cache scope drops answers meant for an earlier sign-in.
#include "base/Clock.h"
#include "base/NextSignal.h"
#include "base/Preferences.h"
#include "providers/codex/CodexBankedResetCache.h"
#include "providers/codex/CodexBankedResetExpiryNotifier.h"
#include "providers/codex/CodexBankedResetSteps.h"
#include "providers/codex/CodexWebUsageService.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"

#include <QPointer>

#include <cstdio>

namespace quillmere::providers::secondary {

using codex::CodexBankedReset;
using codex::CodexBankedResetInventory;
using codex::CodexWebCredentials;
using codex::CodexWebServiceError;

namespace {

const QString kBankedAvailable = QStringLiteral("available");

void bankedConsoleLine(const QString& line)
{
    std::fputs(qPrintable(QStringLiteral("[SecondaryCodexVM] ") + line + QLatin1Char('\n')),
               stdout);
    std::fflush(stdout);
}

} // namespace

QString SecondaryCodexAccountVM::pendingCreditKey() const
{
    return QStringLiteral("QM.codex.") + id() + QStringLiteral(".pendingResetCreditID");
}

QString SecondaryCodexAccountVM::pendingRequestKey() const
{
    return QStringLiteral("QM.codex.") + id() + QStringLiteral(".pendingResetRequestID");
}

void SecondaryCodexAccountVM::removePendingKeys()
{
    m_preferences->remove(pendingCreditKey());
    m_preferences->remove(pendingRequestKey());
}

bool SecondaryCodexAccountVM::isOfflineRecently() const
{
    const std::optional<base::Instant> since = m_environment.offlineSince();
    return since && now() - *since < kOfflineGrace;
}

bool SecondaryCodexAccountVM::scopeStillMatches(const std::optional<QString>& captured) const
{
    return captured && captured == m_bankedResetCacheScope;
}

void SecondaryCodexAccountVM::storeBankedResetSnapshot(base::Instant fetchedAt)
{
    if (!m_bankedResetCacheScope) {
        return;
    }
    codex::CodexBankedResetCache::storeSnapshot(codex::CodexBankedResetCacheSnapshot{
        *m_bankedResetCacheScope, m_bankedResetInventory, m_bankedResetHistory, fetchedAt});
}

QCoro::Task<> SecondaryCodexAccountVM::updateExpiryNotices(QString scope,
                                                           QList<CodexBankedReset> resets)
{
    const std::optional<QString> title = m_environment.accountTitle(account());
    co_await m_expiryNotifier->schedule(
        scope, resets, codex::CodexBankedResetExpiryNotifier::isEnabled(), title, now());
}

// ---- Hydration and the readings' count ---------------------------------------------------------

void SecondaryCodexAccountVM::hydrateBankedResetCache(const CodexWebCredentials& credentials)
{
    const std::optional<QString> scope =
        codex::CodexWebUsageService::bankedResetCacheScope(credentials);
    if (!scope || scope == m_bankedResetCacheScope) {
        return;
    }
    m_bankedResetCacheScope = scope;
    const std::optional<codex::CodexBankedResetCacheSnapshot> snapshot =
        codex::CodexBankedResetCache::cachedSnapshot(*scope);
    if (!snapshot) {
        assign(m_bankedResetInventory, CodexBankedResetInventory::empty());
        assign(m_bankedResetHistory, {});
        m_lastBankedResetFetchAt.reset();
        m_hasHydratedBankedResetCache = false;
        return;
    }
    assign(m_bankedResetInventory, snapshot->inventory);
    assign(m_bankedResetHistory, snapshot->history);
    m_lastBankedResetFetchAt = snapshot->fetchedAt;
    m_hasHydratedBankedResetCache = true;
    updateExpiryNotices(*scope, snapshot->inventory.resets);
}

codex::CodexRateLimits
SecondaryCodexAccountVM::applyBankedResetOverride(codex::CodexRateLimits limits)
{
    if (!m_bankedResetOverride) {
        return limits;
    }
    auto [shown, stillNeeded] = m_bankedResetOverride->applying(limits, now());
    if (!stillNeeded) {
        assign(m_bankedResetOverride, {});
    }
    return shown;
}

void SecondaryCodexAccountVM::noteBankedResetCount(qint64 count)
{
    if (count != m_bankedResetInventory.availableCount) {
        CodexBankedResetInventory inventory;
        inventory.availableCount = count;
        if (m_hasHydratedBankedResetCache) {
            inventory.resets = m_bankedResetInventory.resets;
        }
        assign(m_bankedResetInventory, inventory);
        m_lastBankedResetFetchAt.reset();
    }
    runBackgroundCountCheck(count);
}

void SecondaryCodexAccountVM::runBackgroundCountCheck(qint64 count)
{
    if (!codex::CodexBankedResetExpiryNotifier::isEnabled() || !m_bankedResetCacheScope) {
        return;
    }
    if (count == 0) {
        m_lastBackgroundBankedResetCountAttempt = 0;
        const base::Instant at = now();
        codex::withdrawBankedResetExpiryNotices(m_expiryNotifier, *m_bankedResetCacheScope,
                                                at); // runs on by itself
        return;
    }
    if (m_lastBackgroundBankedResetCountAttempt == count) {
        return;
    }
    m_lastBackgroundBankedResetCountAttempt = count;
    if (m_bankedResetSummaryRefreshTask) {
        m_bankedResetSummaryRefreshTask->cancel();
    }
    const base::CancellationToken cancel;
    m_bankedResetSummaryRefreshTask = cancel;
    backgroundCountCheck(cancel);
}

QCoro::Task<> SecondaryCodexAccountVM::backgroundCountCheck(base::CancellationToken cancel)
{
    QPointer<SecondaryCodexAccountVM> self(this);
    if (isOfflineRecently() || m_bankedResetRequestInFlight || m_isUsingBankedReset) {
        co_return;
    }
    const std::optional<CodexWebCredentials> credentials = currentCredentials();
    if (!credentials || !m_bankedResetCacheScope) {
        co_return;
    }
    m_bankedResetRequestInFlight = true;
    m_backgroundCheckInFlight = true;
    const std::optional<QString> scope = m_bankedResetCacheScope;
    const CodexWebCredentials sent = *credentials;
    const codex::CodexWebResult<CodexBankedResetInventory> answer =
        co_await m_web->fetchBankedResetInventory(sent);
    if (!self) {
        co_return;
    }
    if (answer.isOk()) {
        if (!cancel.isCancelled() && scopeStillMatches(scope)) {
            storeAnswered(answer.credentials);
            assign(m_bankedResetInventory, *answer.value);
            const base::Instant at = now();
            m_lastBankedResetFetchAt = at;
            m_lastBackgroundBankedResetCountAttempt = answer.value->availableCount;
            m_hasHydratedBankedResetCache = true;
            storeBankedResetSnapshot(at);
            co_await updateExpiryNotices(*scope, answer.value->resets);
            if (!self) {
                co_return;
            }
        }
    } else {
        bankedConsoleLine(QStringLiteral("Event-driven banked reset inventory fetch failed: ") +
                          answer.error->errorDescription());
    }
    m_bankedResetRequestInFlight = false;
    m_backgroundCheckInFlight = false;
    Q_EMIT backgroundCountCheckEnded();
}

// ---- Foreground load and consume ---------------------------------------------------------------

QCoro::Task<> SecondaryCodexAccountVM::loadBankedResets(bool force)
{
    QPointer<SecondaryCodexAccountVM> self(this);
    const std::optional<CodexWebCredentials> credentials = currentCredentials();
    if (!credentials) {
        co_return;
    }
    hydrateBankedResetCache(*credentials);
    const std::optional<QString> scope = m_bankedResetCacheScope;
    if (!force && m_lastBankedResetFetchAt &&
        now() - *m_lastBankedResetFetchAt < kBankedResetSpacing) {
        co_return;
    }
    if (m_bankedResetRequestInFlight && m_backgroundCheckInFlight) {
        co_await base::nextSignal(this, &SecondaryCodexAccountVM::backgroundCountCheckEnded);
        if (!self) {
            co_return;
        }
    }
    if (m_bankedResetRequestInFlight || m_isUsingBankedReset) {
        co_return;
    }
    m_bankedResetRequestInFlight = true;
    const bool hadCache = m_hasHydratedBankedResetCache;
    if (!hadCache) {
        assign(m_isLoadingBankedResets, true);
    }
    const CodexWebCredentials sent = *credentials;
    const codex::CodexWebResult<codex::CodexBankedResetData> answer =
        co_await m_web->fetchBankedResetData(sent);
    if (!self) {
        co_return;
    }
    if (answer.isOk() && scopeStillMatches(scope)) {
        storeAnswered(answer.credentials);
        const CodexBankedResetInventory& inventory = answer.value->inventory;
        assign(m_bankedResetInventory, inventory);
        if (answer.value->history) {
            assign(m_bankedResetHistory, answer.value->history);
        }
        const base::Instant at = now();
        m_lastBankedResetFetchAt = at;
        m_lastBackgroundBankedResetCountAttempt = inventory.availableCount;
        m_hasHydratedBankedResetCache = true;
        storeBankedResetSnapshot(at);
        co_await updateExpiryNotices(*scope, inventory.resets);
        if (!self) {
            co_return;
        }
        assign(m_bankedResetMessage, {});
        const std::optional<QString> pending = m_preferences->string(pendingCreditKey());
        if (pending && !codex::CodexBankedResetSteps::isStillAvailable(inventory, *pending)) {
            removePendingKeys();
        }
    } else if (!answer.isOk() && scope == m_bankedResetCacheScope) {
        m_lastBankedResetFetchAt = now();
        assign(m_bankedResetMessage,
               codex::CodexBankedResetSteps::loadFailureMessage(
                   *answer.error, m_hasHydratedBankedResetCache, m_bankedResetInventory));
    }
    m_bankedResetRequestInFlight = false;
    if (!hadCache) {
        assign(m_isLoadingBankedResets, false);
    }
}

QCoro::Task<> SecondaryCodexAccountVM::useBankedReset(CodexBankedReset reset)
{
    QPointer<SecondaryCodexAccountVM> self(this);
    if (reset.status != kBankedAvailable || m_isUsingBankedReset) {
        co_return;
    }
    const std::optional<CodexWebCredentials> credentials = currentCredentials();
    if (!credentials) {
        co_return;
    }
    assign(m_isUsingBankedReset, true);
    assign(m_bankedResetMessage, {});
    const QString requestId = codex::CodexBankedResetSteps::spendRequestID(
        *m_preferences, pendingCreditKey(), pendingRequestKey(), reset.id);
    const CodexWebCredentials sent = *credentials;
    const QString creditId = reset.id;
    const codex::CodexWebResult<codex::CodexBankedResetConsume> answer =
        co_await m_web->consumeBankedReset(sent, creditId, requestId);
    if (!self) {
        co_return;
    }
    if (!answer.isOk()) {
        storeAnswered(answer.credentials);
        assign(m_isUsingBankedReset, false);
        assign(m_bankedResetMessage,
               std::optional(codex::CodexBankedResetSteps::unconfirmedSpendMessage()));
        co_return;
    }
    storeAnswered(answer.credentials);
    const codex::CodexBankedResetConsume outcome = *answer.value;
    assign(m_bankedResetMessage,
           std::optional(codex::CodexBankedResetSteps::consumeMessage(outcome)));
    removePendingKeys();
    const base::Instant at = now();
    if (outcome.outcome == codex::CodexBankedResetConsumeOutcome::Reset) {
        if (std::optional<codex::CodexBankedResetSteps::ClearedLimits> cleared =
                codex::CodexBankedResetSteps::clearedAfterSpend(m_rateLimits, at,
                                                                kOverrideLifetime)) {
            assign(m_bankedResetOverride, std::optional(cleared->override));
            setRateLimits(cleared->limits);
        }
    }
    if (outcome.outcome == codex::CodexBankedResetConsumeOutcome::Reset ||
        outcome.outcome == codex::CodexBankedResetConsumeOutcome::AlreadyRedeemed) {
        const CodexWebCredentials renewed = answer.credentials.value_or(sent);
        const codex::CodexWebResult<codex::CodexWebUsage> usage =
            co_await m_web->fetchUsage(renewed);
        if (!self) {
            co_return;
        }
        if (usage.isOk()) {
            storeAnswered(usage.credentials);
            setRateLimits(applyBankedResetOverride(usage.value->limits));
            if (usage.value->limits.bankedResetCount) {
                noteBankedResetCount(*usage.value->limits.bankedResetCount);
            }
            assign(m_lastUpdated, std::optional(now()));
        }
    }
    const std::optional<QString> kept = m_bankedResetMessage;
    m_lastBankedResetFetchAt.reset();
    assign(m_isUsingBankedReset, false);
    co_await loadBankedResets(true);
    if (!self) {
        co_return;
    }
    assign(m_bankedResetMessage, kept);
}

// ---- Global reset announcements ----------------------------------------------------------------

QCoro::Task<> SecondaryCodexAccountVM::loadGlobalResetAnnouncements(bool force)
{
    QPointer<SecondaryCodexAccountVM> self(this);
    if (isOfflineRecently()) {
        if (m_globalResetAnnouncements.isEmpty()) {
            assign(m_globalResetMessage,
                   std::optional(codex::CodexBankedResetSteps::announcementsOfflineMessage()));
        }
        co_return;
    }
    if (m_isLoadingGlobalResetAnnouncements) {
        co_return;
    }
    assign(m_isLoadingGlobalResetAnnouncements, true);
    const codex::CodexWebResult<QList<codex::CodexGlobalResetAnnouncement>> answer =
        co_await m_web->globalResetAnnouncements(force);
    if (!self) {
        co_return;
    }
    if (answer.isOk()) {
        assign(m_globalResetAnnouncements, *answer.value);
        assign(m_globalResetMessage, {});
    } else {
        if (m_globalResetAnnouncements.isEmpty()) {
            assign(m_globalResetMessage,
                   std::optional(codex::CodexBankedResetSteps::announcementsFailedMessage()));
        }
        bankedConsoleLine(QStringLiteral("Global reset announcement fetch failed: ") +
                          answer.error->errorDescription());
    }
    assign(m_isLoadingGlobalResetAnnouncements, false);
}

void SecondaryCodexAccountVM::noteQuotaReset(const codex::CodexQuotaResetSignal& signal)
{
    if (isOfflineRecently()) {
        return;
    }
    if (m_globalResetRefreshTask) {
        m_globalResetRefreshTask->cancel();
    }
    const base::CancellationToken cancel;
    m_globalResetRefreshTask = cancel;
    refreshGlobalResets(signal, cancel);
}

QCoro::Task<> SecondaryCodexAccountVM::refreshGlobalResets(codex::CodexQuotaResetSignal signal,
                                                           base::CancellationToken cancel)
{
    QPointer<SecondaryCodexAccountVM> self(this);
    const codex::CodexWebResult<QList<codex::CodexGlobalResetAnnouncement>> answer =
        co_await m_web->noteQuotaReset(signal);
    if (!self) {
        co_return;
    }
    if (!answer.isOk()) {
        bankedConsoleLine(QStringLiteral("Event-driven global reset refresh failed: ") +
                          answer.error->errorDescription());
        co_return;
    }
    if (cancel.isCancelled() || answer.value->isEmpty()) {
        co_return;
    }
    assign(m_globalResetAnnouncements, *answer.value);
    assign(m_globalResetMessage, {});
}

} // namespace quillmere::providers::secondary
