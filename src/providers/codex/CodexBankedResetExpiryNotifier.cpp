/*
 * Turns lists of banked resets into notification requests and keeps a ledger, saved as JSON, of
 * the expiry each notice was added for. A pass first compares the wanted identifiers with the
 * center's pending requests and the ledger, and removes what no longer fits. It then asks for
 * permission and adds what is missing, recording each notice once the center has accepted it. The
 * identifier ties these together: it is derived from scope and reset id, so the same reset is
 * found again in a later pass or after a restart.
 */
#include "providers/codex/CodexBankedResetExpiryNotifier.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Logging.h"
#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/UsageCacheFiles.h"
#include "providers/codex/CodexBankedResetCache.h"
#include "providers/codex/CodexBankedResets.h"
#include "providers/codex/CodexLimitRecords.h"
#include "system/NotificationDiagnosticsService.h"
#include "system/NotificationRequest.h"
#include "system/UserNotificationCenter.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere::providers::codex {

namespace {

const QString kLedgerName = QStringLiteral("codex-banked-reset-expiry-notifications");
constexpr QLatin1StringView kLedgerKey{"expirationsByNotificationID"};
const QString kIdentifierPrefix = QStringLiteral("qm.codex.banked-reset-expiry.");
const QString kEnabledKey = QStringLiteral("QM.codex.notifyBankedResetExpiry");

void logLine(const QString& message)
{
    base::consoleLine(u"CodexBankedResetExpiryNotifier", message);
}

// A scheduled notice is read when it fires, a day before the expiry, so its text is fixed at 24
// hours. One posted at once states the time left as measured from now.
QString noticeBody(const CodexBankedResetExpiryNoticeTiming& timing, base::Instant expiresAt,
                   base::Instant now)
{
    if (timing.scheduledAt) {
        return QStringLiteral("A banked reset expires in 24 hours. Open Codex if you want to use "
                              "it.");
    }
    return QStringLiteral("A banked reset expires in ") +
           widgets::formatCompactDuration(expiresAt - now) +
           QStringLiteral(". Open Codex if you want to use it.");
}

} // namespace

// With now at 1000, an expiry at 87401 gives a fire time of 1001 and is scheduled. An expiry at
// 87400 gives exactly 1000, which is not after now, so the notice goes out at once.
CodexBankedResetExpiryNoticeTiming CodexBankedResetExpiryNoticeTiming::of(base::Instant expiresAt,
                                                                          base::Instant now)
{
    const base::Instant fire = expiresAt - CodexBankedResetExpiryNotifier::kNoticeLead;
    if (fire <= now) {
        return {};
    }
    return {fire};
}

CodexBankedResetExpiryNotifier::CodexBankedResetExpiryNotifier(base::Clock& clock,
                                                               CenterSource center,
                                                               Authorization authorization,
                                                               QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_center(std::move(center))
    , m_authorization(std::move(authorization))
{
    loadLedger();
}

CodexBankedResetExpiryNotifier& CodexBankedResetExpiryNotifier::shared()
{
    // Created on first use and held by a plain pointer, so it is not destroyed at program exit.
    static CodexBankedResetExpiryNotifier* const notifier = new CodexBankedResetExpiryNotifier(
        base::Clock::system(),
        [] { return system::NotificationDiagnosticsService::shared().notificationCenter(); },
        []() -> QCoro::Task<bool> {
            using Status = system::NotificationDiagnosticsService::AuthorizationStatus;
            system::NotificationDiagnosticsService& service =
                system::NotificationDiagnosticsService::shared();
            Status status = service.authorizationStatus();
            // Only an undecided status leads to a question. An earlier refusal yields false
            // without asking again.
            if (status == Status::notDetermined) {
                status = co_await service.authorizeForProviderAlerts();
            }
            co_return status == Status::authorized || status == Status::provisional;
        });
    return *notifier;
}

bool CodexBankedResetExpiryNotifier::isEnabled()
{
    return base::Preferences::shared().boolValue(kEnabledKey).value_or(true);
}

// Hashing gives the last part a fixed length and no dots, whatever the reset id holds: 10 bytes of
// the digest become 20 hex digits. Changing this recipe would orphan pending requests and ledger
// entries made under the old identifiers.
QString CodexBankedResetExpiryNotifier::notificationID(const QString& scope, const QString& resetID)
{
    const QByteArray digest =
        QCryptographicHash::hash(resetID.toUtf8(), QCryptographicHash::Sha256).left(10);
    return kIdentifierPrefix + scope + u'.' + QString::fromLatin1(digest.toHex());
}

// The arguments are taken by value because the coroutine goes on using them after its awaits. All
// removal happens before the first await, so it takes place even when permission is then refused.
QCoro::Task<> CodexBankedResetExpiryNotifier::schedule(QString scope,
                                                       QList<CodexBankedReset> resets,
                                                       bool isEnabled,
                                                       std::optional<QString> accountLabel,
                                                       base::Instant now)
{
    // The final dot keeps a scope from matching a longer scope that begins with it.
    const QString prefix = kIdentifierPrefix + scope + u'.';
    // A reset whose expiry equals now is already too late and does not qualify. The list keeps the
    // order for adding, and the set serves the lookups below.
    QList<CodexBankedReset> qualifying;
    QSet<QString> wanted;
    for (const CodexBankedReset& reset : std::as_const(resets)) {
        if (reset.status == QLatin1StringView("available") && reset.expiresAt &&
            *reset.expiresAt > now) {
            qualifying.append(reset);
            wanted.insert(notificationID(scope, reset.id));
        }
    }

    system::UserNotificationCenter* const center = m_center();
    // This set is filled once and not refreshed after the awaits below. Without a center it stays
    // empty.
    QSet<QString> pending;
    if (center != nullptr) {
        for (const system::NotificationRequest& request : center->pendingRequests()) {
            pending.insert(request.identifier);
        }
        // Stale requests are found from the center's own list, not the ledger, so a notice is
        // withdrawn even if its record was lost. Notices already shown are left in place here.
        QStringList stale;
        for (const QString& identifier : std::as_const(pending)) {
            if (identifier.startsWith(prefix) && !wanted.contains(identifier)) {
                stale.append(identifier);
            }
        }
        if (!stale.isEmpty()) {
            center->removePendingRequests(stale);
        }
    }
    // Expired entries go for every scope, but unwanted ones only for this scope, since this pass
    // knows nothing of the resets of others.
    m_ledger.removeIf([&](const QHash<QString, base::Instant>::iterator entry) {
        return !(entry.value() > now) ||
               (entry.key().startsWith(prefix) && !wanted.contains(entry.key()));
    });

    // Switched off, the scope also loses the notices of resets that still qualify, shown ones
    // included. Other scopes keep theirs.
    if (!isEnabled) {
        QStringList withdrawn;
        for (auto entry = m_ledger.cbegin(); entry != m_ledger.cend(); ++entry) {
            if (entry.key().startsWith(prefix)) {
                withdrawn.append(entry.key());
            }
        }
        if (center != nullptr && !withdrawn.isEmpty()) {
            center->removePendingRequests(withdrawn);
            center->removeDeliveredNotifications(withdrawn);
        }
        for (const QString& identifier : std::as_const(withdrawn)) {
            m_ledger.remove(identifier);
        }
        saveLedger(false);
        co_return;
    }
    // Leaving before the authorization step means the user is not asked for permission when there
    // is nothing to announce.
    if (qualifying.isEmpty() || center == nullptr) {
        saveLedger(false);
        co_return;
    }

    // The notifier can be destroyed while the coroutine is suspended. After each await, self must
    // be checked before any member is touched.
    QPointer<CodexBankedResetExpiryNotifier> self(this);
    if (m_authorization) {
        const bool allowed = co_await m_authorization();
        if (!self) {
            co_return;
        }
        if (!allowed) {
            saveLedger(false); // stale notices are gone and the ledger filtered all the same
            co_return;
        }
    }
    for (const CodexBankedReset& reset : std::as_const(qualifying)) {
        // Asked afresh each time: the program may have let its center go during an add.
        system::UserNotificationCenter* const current = m_center();
        if (current == nullptr) {
            break;
        }
        const base::Instant expiresAt = *reset.expiresAt;
        const CodexBankedResetExpiryNoticeTiming timing =
            CodexBankedResetExpiryNoticeTiming::of(expiresAt, now);
        const QString identifier = notificationID(scope, reset.id);
        const auto recorded = m_ledger.constFind(identifier);
        if (recorded != m_ledger.cend() && *recorded != expiresAt) {
            // The expiry moved: the old notice would come at the wrong time.
            current->removePendingRequests({identifier});
            m_ledger.remove(identifier);
        }
        // Without a record the notice is added. With one, it is added again only if it is still to
        // be scheduled and the center no longer holds it. A reset with 5 hours left that an
        // earlier pass recorded has no scheduledAt, so it is not announced twice. A moved expiry
        // lost its record just above and so counts as new.
        const bool add =
            !m_ledger.contains(identifier) || (timing.scheduledAt && !pending.contains(identifier));
        if (!add) {
            continue;
        }
        system::NotificationRequest request;
        request.identifier = identifier;
        request.title = QStringLiteral("Banked Codex reset expires soon");
        if (accountLabel && *accountLabel != QLatin1StringView("Codex")) {
            request.subtitle = *accountLabel;
        }
        request.body = noticeBody(timing, expiresAt, now);
        // For example, a fire time of 1000.7 becomes 1000. A notice due at once leaves
        // deliveryDate unset.
        if (timing.scheduledAt) {
            // The calendar trigger matches whole seconds.
            request.deliveryDate = base::Instant{std::floor(timing.scheduledAt->secondsSince1970)};
        }
        const system::TaskStatus added = co_await current->add(request);
        if (!self) {
            co_return;
        }
        // A failed add leaves no record, so the next pass tries again, and the remaining resets
        // still get their turn.
        if (!added.status.isOk()) {
            logLine(QStringLiteral("Scheduling failed: ") + added.status.message());
            continue;
        }
        // Inserted by key, because another pass may have changed the ledger during the await and
        // iterators taken before it may no longer be valid.
        m_ledger.insert(identifier, expiresAt);
    }
    saveLedger(true);
}

QCoro::Task<> CodexBankedResetExpiryNotifier::loadCachedInventory(bool enabled)
{
    if (!enabled) {
        cancelAll();
        co_return;
    }
    // Read as the banked-reset views read it: a file they cannot read schedules nothing.
    const std::optional<QList<CodexBankedResetCacheSnapshot>> snapshots =
        CodexBankedResetCache::snapshots();
    if (!snapshots) {
        co_return;
    }
    QPointer<CodexBankedResetExpiryNotifier> self(this);
    for (const CodexBankedResetCacheSnapshot& snapshot : *snapshots) {
        // Read afresh for each scope, as the previous pass may have waited a long time for an
        // answer about permission.
        const base::Instant now = m_clock.now();
        co_await schedule(snapshot.scope, snapshot.inventory.resets, true, std::nullopt, now);
        if (!self) {
            co_return;
        }
    }
}

void CodexBankedResetExpiryNotifier::cancelAll()
{
    // The keys are copied first because the ledger is cleared below. They cover all scopes.
    const QStringList identifiers = m_ledger.keys();
    system::UserNotificationCenter* const center = m_center();
    if (center != nullptr && !identifiers.isEmpty()) {
        center->removePendingRequests(identifiers);
        center->removeDeliveredNotifications(identifiers);
    }
    m_ledger.clear();
    saveLedger(false);
}

void CodexBankedResetExpiryNotifier::loadLedger()
{
    const std::optional<QByteArray> bytes = core::cache::readCacheFile(kLedgerName);
    if (!bytes) {
        return;
    }
    const std::optional<QJsonObject> root = base::json::parseObject(*bytes);
    const QJsonValue entries = root ? root->value(kLedgerKey) : QJsonValue();
    QHash<QString, base::Instant> ledger;
    // Entries are gathered in a separate table and moved into m_ledger only if all of them are
    // finite numbers. The first bad value ends the loop and leaves m_ledger as it was.
    bool readable = entries.isObject();
    const QJsonObject map = entries.toObject();
    for (auto entry = map.begin(); readable && entry != map.end(); ++entry) {
        readable = entry.value().isDouble() && std::isfinite(entry.value().toDouble());
        ledger.insert(entry.key(), base::Instant::fromSecondsSince2001(entry.value().toDouble()));
    }
    if (!readable) {
        // Only our own record of what was added is lost, silently: the next pass adds those
        // notices again.
        return;
    }
    m_ledger = std::move(ledger);
}

void CodexBankedResetExpiryNotifier::saveLedger(bool prune)
{
    if (prune && m_ledger.size() > kMaxLedgerEntries) {
        QList<std::pair<QString, base::Instant>> entries;
        for (auto entry = m_ledger.cbegin(); entry != m_ledger.cend(); ++entry) {
            entries.append({entry.key(), entry.value()});
        }
        // Latest expiry first, so the cut removes the earliest: of 130 entries, the two that
        // expire soonest go.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        entries.resize(kMaxLedgerEntries);
        m_ledger.clear();
        for (const auto& [identifier, expiresAt] : std::as_const(entries)) {
            m_ledger.insert(identifier, expiresAt);
        }
    }
    QJsonObject map;
    for (auto entry = m_ledger.cbegin(); entry != m_ledger.cend(); ++entry) {
        map.insert(entry.key(), entry.value().secondsSince2001());
    }
    core::cache::writeCacheFile(QJsonObject{{kLedgerKey, map}}, kLedgerName);
}

// An empty reset list makes every pending request and record of the scope unwanted, so the removal
// steps of schedule do the work. The pass then ends at the check for qualifying resets, before
// permission could be asked.
QCoro::Task<> withdrawBankedResetExpiryNotices(CodexBankedResetExpiryNotifier* notifier,
                                               QString scope, base::Instant now)
{
    // Named: g++ 12 destroys a temporary passed straight into a coroutine twice.
    const QList<CodexBankedReset> none;
    const std::optional<QString> noLabel;
    co_await notifier->schedule(std::move(scope), none, true, noLabel, now);
}

} // namespace quillmere::providers::codex
