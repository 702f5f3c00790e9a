// Banked resets of the signed-in account and the announced global resets: loading, spending,
// the per-account cache and the expiry notices that follow the inventory.
#include "base/Clock.h"
#include "base/NextSignal.h"
#include "base/Preferences.h"
#include "providers/codex/CodexBankedResetCache.h"
#include "providers/codex/CodexBankedResetExpiryNotifier.h"
#include "providers/codex/CodexBankedResetSteps.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexUsageViewModel.h"

#include <QDebug>

#include <utility>

namespace quillmere::providers::codex {
namespace {

const QString kCodexPendingCreditKey = QStringLiteral("QM.codex.pendingResetCreditID");
const QString kCodexPendingRequestKey = QStringLiteral("QM.codex.pendingResetRequestID");

} // namespace

bool CodexUsageViewModel::isRecentlyOffline() const
{
    const std::optional<base::Instant> offline = m_environment.offlineSince();
    return offline && now() - *offline < kOfflineGrace;
}

QString CodexUsageViewModel::accountTitle() const
{
    const std::optional<QString> name = m_environment.accountName();
    if (!name || name->isEmpty()) {
        return QStringLiteral("Codex");
    }
    return QStringLiteral("Codex · ") + *name;
}

void CodexUsageViewModel::setBankedResetMessage(std::optional<QString> message)
{
    assign(m_bankedResetMessage, std::move(message), &CodexUsageViewModel::bankedResetsChanged);
}

void CodexUsageViewModel::setBankedResetInventory(CodexBankedResetInventory inventory)
{
    assign(m_bankedResetInventory, std::move(inventory), &CodexUsageViewModel::bankedResetsChanged);
}

// ---- Cache and expiry notices -------------------------------------------------------------

void CodexUsageViewModel::hydrateBankedResetCache(const CodexWebCredentials& credentials)
{
    const std::optional<QString> scope = CodexWebUsageService::bankedResetCacheScope(credentials);
    if (!scope || m_bankedResetCacheScope == scope) {
        return;
    }
    m_bankedResetCacheScope = scope;
    const std::optional<CodexBankedResetCacheSnapshot> snapshot =
        CodexBankedResetCache::cachedSnapshot(*scope);
    if (!snapshot) {
        setBankedResetInventory(CodexBankedResetInventory::empty());
        assign(m_bankedResetHistory, std::optional<QList<CodexBankedResetHistoryEvent>>(),
               &CodexUsageViewModel::bankedResetsChanged);
        m_lastBankedResetFetchAt.reset();
        m_hasHydratedBankedResetCache = false;
        return;
    }
    setBankedResetInventory(snapshot->inventory);
    assign(m_bankedResetHistory, snapshot->history, &CodexUsageViewModel::bankedResetsChanged);
    m_lastBankedResetFetchAt = snapshot->fetchedAt;
    m_hasHydratedBankedResetCache = true;
    syncExpiryNotices(*scope, snapshot->inventory, m_notifyBankedResetExpiry,
                      accountTitle()); // runs on by itself
}

void CodexUsageViewModel::saveBankedResetSnapshot(base::Instant fetchedAt)
{
    if (!m_bankedResetCacheScope) {
        return;
    }
    CodexBankedResetCache::storeSnapshot(CodexBankedResetCacheSnapshot{
        *m_bankedResetCacheScope, m_bankedResetInventory, m_bankedResetHistory, fetchedAt});
}

QCoro::Task<> CodexUsageViewModel::syncExpiryNotices(QString scope,
                                                     CodexBankedResetInventory inventory,
                                                     bool wanted, std::optional<QString> title)
{
    CodexBankedResetExpiryNotifier* notifier = m_environment.expiryNotifier;
    const base::Instant at = now();
    // An empty inventory withdraws the scope's notices.
    QList<CodexBankedReset> resets =
        inventory.availableCount > 0 ? inventory.resets : QList<CodexBankedReset>();
    co_await notifier->schedule(std::move(scope), std::move(resets), wanted, std::move(title), at);
}

void CodexUsageViewModel::cancelBankedResetSummaryRefresh()
{
    m_bankedResetSummaryRefresh.cancel();
    m_bankedResetSummaryRefresh = base::CancellationToken();
    m_bankedResetSummaryRefreshRunning = false;
}

void CodexUsageViewModel::scheduleBankedResetSummaryRefresh(qint64 count)
{
    if (!m_notifyBankedResetExpiry || !m_bankedResetCacheScope) {
        return;
    }
    if (count == 0) {
        m_lastBackgroundBankedResetCountAttempt = 0;
        const base::Instant at = now();
        withdrawBankedResetExpiryNotices(m_environment.expiryNotifier, *m_bankedResetCacheScope,
                                         at); // runs on by itself
        return;
    }
    if (m_lastBackgroundBankedResetCountAttempt == count) {
        return;
    }
    m_lastBackgroundBankedResetCountAttempt = count;
    cancelBankedResetSummaryRefresh();
    m_bankedResetSummaryRefreshRunning = true;
    const base::CancellationToken cancel = m_bankedResetSummaryRefresh;
    QPointer<CodexUsageViewModel> self(this);
    QCoro::connect(refreshBankedResetInventory(), this, [self, cancel] {
        if (!self) {
            return;
        }
        if (!cancel.isCancelled()) {
            self->m_bankedResetSummaryRefreshRunning = false;
        }
        // A cancelled fetch may still have held the request a foreground load waits for.
        Q_EMIT self->bankedResetSummaryRefreshEnded();
    });
}

// ---- Loading ------------------------------------------------------------------------------

QCoro::Task<> CodexUsageViewModel::loadBankedResets(bool force)
{
    if (isRecentlyOffline()) {
        co_return;
    }
    QPointer<CodexUsageViewModel> self(this);
    const std::optional<CodexWebCredentials> credentials = co_await storedCredentials();
    if (!self || !credentials) {
        co_return;
    }
    hydrateBankedResetCache(*credentials);
    const std::optional<QString> scope = m_bankedResetCacheScope;
    if (!force && m_lastBankedResetFetchAt &&
        now() - *m_lastBankedResetFetchAt < kBankedResetSpacing) {
        co_return;
    }
    if (m_bankedResetRequestInFlight) {
        if (!m_bankedResetSummaryRefreshRunning) {
            co_return;
        }
        // The background fetch runs: wait for it, then make our own request.
        co_await base::nextSignal(this, &CodexUsageViewModel::bankedResetSummaryRefreshEnded);
        if (!self || m_bankedResetRequestInFlight) {
            co_return;
        }
    }
    if (m_isUsingBankedReset) {
        co_return;
    }
    m_bankedResetRequestInFlight = true;
    const bool wasHydrated = m_hasHydratedBankedResetCache;
    if (!wasHydrated) {
        assign(m_isLoadingBankedResets, true, &CodexUsageViewModel::bankedResetsChanged);
    }
    const CodexWebResult<CodexBankedResetData> result =
        co_await m_environment.bankedResets.data(*credentials);
    if (!self) {
        co_return;
    }
    const bool sameScope = m_bankedResetCacheScope == scope;
    if (result.isOk() && scope && sameScope) {
        if (result.credentials && result.credentials->accessToken != credentials->accessToken) {
            storeCredentials(*result.credentials);
        }
        setBankedResetInventory(result.value->inventory);
        if (result.value->history && result.value->history != m_bankedResetHistory) {
            assign(m_bankedResetHistory, result.value->history,
                   &CodexUsageViewModel::bankedResetsChanged);
        }
        const base::Instant at = now();
        m_lastBankedResetFetchAt = at;
        m_lastBackgroundBankedResetCountAttempt = m_bankedResetInventory.availableCount;
        m_hasHydratedBankedResetCache = true;
        saveBankedResetSnapshot(at);
        co_await syncExpiryNotices(*scope, m_bankedResetInventory, m_notifyBankedResetExpiry,
                                   accountTitle());
        if (!self) {
            co_return;
        }
        setBankedResetMessage(std::nullopt);
        const std::optional<QString> pending = m_preferences->string(kCodexPendingCreditKey);
        if (pending && !CodexBankedResetSteps::isStillAvailable(m_bankedResetInventory, *pending)) {
            m_preferences->remove(kCodexPendingCreditKey);
            m_preferences->remove(kCodexPendingRequestKey);
        }
    } else if (!result.isOk() && sameScope) {
        m_lastBankedResetFetchAt = now();
        setBankedResetMessage(CodexBankedResetSteps::loadFailureMessage(
            result.error.value_or(CodexWebServiceError{}), m_hasHydratedBankedResetCache,
            m_bankedResetInventory));
    }
    m_bankedResetRequestInFlight = false;
    if (!wasHydrated) {
        assign(m_isLoadingBankedResets, false, &CodexUsageViewModel::bankedResetsChanged);
    }
}

QCoro::Task<> CodexUsageViewModel::refreshBankedResetInventory()
{
    if (isRecentlyOffline() || m_bankedResetRequestInFlight || m_isUsingBankedReset) {
        co_return;
    }
    QPointer<CodexUsageViewModel> self(this);
    const base::CancellationToken cancel = m_bankedResetSummaryRefresh;
    const std::optional<CodexWebCredentials> credentials = co_await storedCredentials();
    if (!self || !credentials || !m_bankedResetCacheScope || m_bankedResetRequestInFlight) {
        co_return;
    }
    m_bankedResetRequestInFlight = true;
    const QString scope = *m_bankedResetCacheScope;
    const CodexWebResult<CodexBankedResetInventory> result =
        co_await m_environment.bankedResets.inventory(*credentials);
    if (!self) {
        co_return;
    }
    if (!result.isOk()) {
        qInfo().noquote() << "[CodexVM] Event-driven banked reset inventory fetch failed:"
                          << result.error.value_or(CodexWebServiceError{}).errorDescription();
    } else if (!cancel.isCancelled() && m_bankedResetCacheScope == scope) {
        if (result.credentials && result.credentials->accessToken != credentials->accessToken) {
            storeCredentials(*result.credentials);
        }
        setBankedResetInventory(*result.value);
        const base::Instant at = now();
        m_lastBankedResetFetchAt = at;
        m_lastBackgroundBankedResetCountAttempt = result.value->availableCount;
        m_hasHydratedBankedResetCache = true;
        saveBankedResetSnapshot(at);
        m_bankedResetRequestInFlight = false;
        co_await syncExpiryNotices(scope, *result.value, m_notifyBankedResetExpiry, accountTitle());
        co_return;
    }
    m_bankedResetRequestInFlight = false;
}

// ---- Spending -----------------------------------------------------------------------------

QCoro::Task<> CodexUsageViewModel::useBankedReset(CodexBankedReset reset)
{
    if (reset.status != QLatin1StringView("available") || m_isUsingBankedReset) {
        co_return;
    }
    QPointer<CodexUsageViewModel> self(this);
    const std::optional<CodexWebCredentials> credentials = co_await storedCredentials();
    if (!self || !credentials || m_isUsingBankedReset) {
        co_return;
    }
    assign(m_isUsingBankedReset, true, &CodexUsageViewModel::bankedResetsChanged);
    setBankedResetMessage(std::nullopt);
    // A retry after an unconfirmed try sends the same request, so the server applies it once.
    const QString requestId = CodexBankedResetSteps::spendRequestID(
        *m_preferences, kCodexPendingCreditKey, kCodexPendingRequestKey, reset.id);
    const CodexWebResult<CodexBankedResetConsume> result =
        co_await m_environment.bankedResets.consume(*credentials, reset.id, requestId);
    if (!self) {
        co_return;
    }
    if (!result.isOk()) {
        assign(m_isUsingBankedReset, false, &CodexUsageViewModel::bankedResetsChanged);
        setBankedResetMessage(CodexBankedResetSteps::unconfirmedSpendMessage());
        co_return;
    }
    CodexWebCredentials working = *credentials;
    if (result.credentials && result.credentials->accessToken != credentials->accessToken) {
        storeCredentials(*result.credentials);
        working = *result.credentials;
    }
    const CodexBankedResetConsume consumed = *result.value;
    const QString message = CodexBankedResetSteps::consumeMessage(consumed);
    setBankedResetMessage(message);
    m_preferences->remove(kCodexPendingCreditKey);
    m_preferences->remove(kCodexPendingRequestKey);
    if (consumed.outcome == CodexBankedResetConsumeOutcome::Reset) {
        if (std::optional<CodexBankedResetSteps::ClearedLimits> cleared =
                CodexBankedResetSteps::clearedAfterSpend(m_rateLimits, now(),
                                                         kBankedResetOverrideLifetime)) {
            applyLimits(cleared->limits, false);
            m_bankedResetOverride = cleared->override;
            Q_EMIT bankedResetsChanged();
        }
    }
    if (consumed.outcome == CodexBankedResetConsumeOutcome::Reset ||
        consumed.outcome == CodexBankedResetConsumeOutcome::AlreadyRedeemed) {
        const CodexWebResult<CodexWebUsage> usage = co_await m_environment.webUsage(working);
        if (!self) {
            co_return;
        }
        if (usage.isOk()) {
            applyLimits(usage.value->limits, true);
            noteLimitsRead(now(), true);
            assign(m_lastUpdated, std::optional<base::Instant>(now()),
                   &CodexUsageViewModel::lastUpdatedChanged);
            if (usage.credentials && usage.credentials->accessToken != working.accessToken) {
                storeCredentials(*usage.credentials);
            }
        }
    }
    m_lastBankedResetFetchAt.reset();
    assign(m_isUsingBankedReset, false, &CodexUsageViewModel::bankedResetsChanged);
    co_await loadBankedResets(true);
    if (self) {
        // The reload clears the line; the outcome stays on screen.
        setBankedResetMessage(message);
    }
}

// ---- Global resets ------------------------------------------------------------------------

QCoro::Task<> CodexUsageViewModel::loadGlobalResetAnnouncements(bool force)
{
    if (isRecentlyOffline()) {
        if (m_globalResetAnnouncements.isEmpty()) {
            assign(m_globalResetMessage,
                   std::optional<QString>(CodexBankedResetSteps::announcementsOfflineMessage()),
                   &CodexUsageViewModel::globalResetsChanged);
        }
        co_return;
    }
    if (m_isLoadingGlobalResetAnnouncements) {
        co_return;
    }
    QPointer<CodexUsageViewModel> self(this);
    assign(m_isLoadingGlobalResetAnnouncements, true, &CodexUsageViewModel::globalResetsChanged);
    const CodexWebResult<QList<CodexGlobalResetAnnouncement>> result =
        co_await m_environment.bankedResets.announcements(force);
    if (!self) {
        co_return;
    }
    if (result.isOk()) {
        assign(m_globalResetAnnouncements, *result.value,
               &CodexUsageViewModel::globalResetsChanged);
        assign(m_globalResetMessage, std::optional<QString>(),
               &CodexUsageViewModel::globalResetsChanged);
    } else {
        if (m_globalResetAnnouncements.isEmpty()) {
            assign(m_globalResetMessage,
                   std::optional<QString>(CodexBankedResetSteps::announcementsFailedMessage()),
                   &CodexUsageViewModel::globalResetsChanged);
        }
        qInfo().noquote() << "[CodexVM] Global reset announcement fetch failed:"
                          << result.error.value_or(CodexWebServiceError{}).errorDescription();
    }
    assign(m_isLoadingGlobalResetAnnouncements, false, &CodexUsageViewModel::globalResetsChanged);
}

void CodexUsageViewModel::handleQuotaResetSignal(const CodexQuotaResetSignal& signal)
{
    if (isRecentlyOffline()) {
        return;
    }
    m_globalResetRefresh.cancel();
    m_globalResetRefresh = base::CancellationToken();
    refreshGlobalResets(signal, m_globalResetRefresh); // runs on by itself
}

QCoro::Task<> CodexUsageViewModel::refreshGlobalResets(CodexQuotaResetSignal signal,
                                                       base::CancellationToken cancel)
{
    QPointer<CodexUsageViewModel> self(this);
    const CodexWebResult<QList<CodexGlobalResetAnnouncement>> result =
        co_await m_environment.bankedResets.noteQuotaReset(std::move(signal));
    if (!self || cancel.isCancelled()) {
        co_return;
    }
    if (!result.isOk()) {
        qInfo().noquote() << "[CodexVM] Event-driven global reset refresh failed:"
                          << result.error.value_or(CodexWebServiceError{}).errorDescription();
        co_return;
    }
    if (result.value->isEmpty()) {
        co_return;
    }
    assign(m_globalResetAnnouncements, *result.value, &CodexUsageViewModel::globalResetsChanged);
    assign(m_globalResetMessage, std::optional<QString>(),
           &CodexUsageViewModel::globalResetsChanged);
}

void CodexUsageViewModel::resetBankedResetState()
{
    cancelBankedResetSummaryRefresh();
    m_lastBackgroundBankedResetCountAttempt.reset();
    setBankedResetInventory(CodexBankedResetInventory::empty());
    assign(m_bankedResetHistory, std::optional<QList<CodexBankedResetHistoryEvent>>(),
           &CodexUsageViewModel::bankedResetsChanged);
    m_bankedResetCacheScope.reset();
    m_hasHydratedBankedResetCache = false;
    m_lastBankedResetFetchAt.reset();
    setBankedResetMessage(std::nullopt);
}

// ---- After a reading ----------------------------------------------------------------------

void CodexUsageViewModel::applyBankedResetSummary(const CodexRateLimits& working, qint64 count)
{
    const qint64 previous = m_bankedResetInventory.availableCount;
    if (working.bankedResetRows) {
        if (!(previous == count && CodexBankedReset::anyAvailable(m_bankedResetInventory.resets))) {
            setBankedResetInventory(CodexBankedResetInventory{count, *working.bankedResetRows});
        }
    } else if (previous != count) {
        if (m_hasHydratedBankedResetCache) {
            CodexBankedResetInventory kept = m_bankedResetInventory;
            kept.availableCount = count;
            setBankedResetInventory(kept);
        } else {
            setBankedResetInventory(CodexBankedResetInventory{count, {}});
        }
    }
    if (previous != count) {
        m_lastBankedResetFetchAt.reset();
    }
    scheduleBankedResetSummaryRefresh(count);
}

} // namespace quillmere::providers::codex
