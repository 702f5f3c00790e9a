/*
 * Turns published parse results into one stored record for this computer, and the other computers'
 * records into lists per account key. publish() keeps the accounts and starts a delayed push;
 * pushPending() then has a worker read the identity files, and push() writes the record once the
 * keys are back. Store changes lead to reloadRemotes(), which rebuilds the lists.
 * refreshSharedLoginPeers() joins pending accounts, folder keys and those lists, so publish(),
 * applyResolvedKeys() and reloadRemotes() call it. While the activation object reports inactive,
 * publishing only stores the accounts.
 */
#include "providers/claude/credentials/ClaudeTokenSyncService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "base/ShortenedWaits.h"
#include "base/StorageNotice.h"
#include "core/CooldownCoordination.h"
#include "system/MachineIdentity.h"
#include "system/SyncFolderActivation.h"

#include <QCollator>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace quillmere::providers::claude {

// Shared-login messages go to this category, while the outcome of a push goes to
// lcClaudeTokenSync.
Q_DECLARE_LOGGING_CATEGORY(lcClaudeAuth)
namespace ClaudeTokenSync {
Q_DECLARE_LOGGING_CATEGORY(lcClaudeTokenSync)
}

namespace {

using ClaudeTokenSync::AccountPayload;
using ClaudeTokenSync::lcClaudeTokenSync;
using ClaudeTokenSync::RemoteDevice;

// Folds the four counters into one number for signature(): 100 + 20 + 5 + 75 gives 200.
qint64 tokenSum(const ClaudeTokenUsage& usage)
{
    return usage.inputTokens + usage.outputTokens + usage.cacheCreationTokens +
           usage.cacheReadTokens;
}

// Keeps log lines to the folder's own name: "/data/x/.claude-work" gives ".claude-work".
QString lastComponent(const QString& folderKey)
{
    return QFileInfo(folderKey).fileName();
}

} // namespace

// With token sums of 1200 and 300, 4 sessions, 9 all-time sessions and marks a and b, folder /x
// gives "/x|1200|300|4|9|a,b". publish() compares these strings instead of whole parse results.
QString ClaudeTokenSyncService::LocalAccount::signature() const
{
    return QStringList{folder,
                       QString::number(tokenSum(result.last30Tokens)),
                       QString::number(tokenSum(result.todayTokens)),
                       QString::number(result.sessions.size()),
                       QString::number(result.allTimeSessions.size()),
                       loginMarks.join(QLatin1Char(','))}
        .join(QLatin1Char('|'));
}

// Built on the first call with an empty Environment, so the constructor fills in the program's
// shared objects.
ClaudeTokenSyncService& ClaudeTokenSyncService::shared()
{
    static ClaudeTokenSyncService service{Environment{}};
    return service;
}

// m_pushTask takes its clock in the initializer list, before the body replaces a null clock, so
// the fallback to the system clock is needed in both places. m_environment must stay declared
// ahead of m_pushTask, because members are initialized in declaration order.
ClaudeTokenSyncService::ClaudeTokenSyncService(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_pushTask(m_environment.clock ? *m_environment.clock : base::Clock::system(),
                 [this] { pushPending(); })
{
    if (!m_environment.store) {
        m_environment.store = &system::CloudKeyValueStore::shared();
    }
    if (!m_environment.preferences) {
        m_environment.preferences = &base::Preferences::shared();
    }
    if (!m_environment.clock) {
        m_environment.clock = &base::Clock::system();
    }
    if (!m_environment.hostName) {
        m_environment.hostName = [] { return sync::machineLabel(); };
    }
    if (m_environment.home.isEmpty()) {
        m_environment.home = QDir::homePath();
    }
    // Dereferences the store and the preferences, so it must come after the fallbacks above. The
    // prefix filter covers this computer's own record as well as the others'.
    m_activation = new sync::SyncFolderActivation(
        *m_environment.store, *m_environment.preferences,
        {kEnabledKey, false, sync::SyncFolderActivation::keysStartingWith(kRecordPrefix)}, this);
    connect(m_activation, &sync::SyncFolderActivation::activated, this,
            &ClaudeTokenSyncService::activate);
    connect(m_activation, &sync::SyncFolderActivation::deactivated, this,
            &ClaudeTokenSyncService::deactivate);
    // A change of this computer's own record (a synced copy coming back) reloads too; the reload
    // skips it. A change that names no keys, or a refused write, may concern any record.
    for (const auto signal :
         {&sync::SyncFolderActivation::keylessChange, &sync::SyncFolderActivation::quotaRefused}) {
        connect(m_activation, signal, this, &ClaudeTokenSyncService::reloadRemotes);
    }
    connect(m_activation, &sync::SyncFolderActivation::keysChanged, this,
            &ClaudeTokenSyncService::reloadRemotes);
    // Back from away: read what the folder holds now, and write what could not be written.
    connect(m_activation, &sync::SyncFolderActivation::resumed, this, [this] {
        reloadRemotes();
        if (!m_pending.isEmpty()) {
            pushPending();
        }
    });
}

ClaudeTokenSyncService::~ClaudeTokenSyncService() = default;

// Works on the text alone, so a folder reached through a symbolic link has a different key from
// its target. The maps by folder and m_resolving are filled and searched with this form; a raw
// path could miss its entry.
QString ClaudeTokenSyncService::folderKey(const QString& folder)
{
    return QDir::cleanPath(folder);
}

// The part after the prefix is the machine id; reloadRemotes() and push() cut it off again with
// mid(), so nothing may be put between the two.
QString ClaudeTokenSyncService::recordKey() const
{
    return kRecordPrefix + sync::fallbackMachineID(*m_environment.preferences);
}

bool ClaudeTokenSyncService::isActive() const
{
    return m_activation->isActive();
}

bool ClaudeTokenSyncService::isFolderAway() const
{
    return m_activation->isFolderAway();
}

// --- Running state -----------------------------------------------------------------------

void ClaudeTokenSyncService::start()
{
    // A switch in either direction arrives through the signals connected in the constructor, which
    // run activate() or deactivate().
    m_activation->update();
}

// Accounts published while the service was inactive are waiting in m_pending. They are pushed from
// here directly, without the first wait that schedulePush() would add.
void ClaudeTokenSyncService::activate()
{
    Q_EMIT isActiveChanged();
    m_environment.store->synchronize();
    reloadRemotes();
    if (!m_pending.isEmpty()) {
        pushPending();
    }
}

// Drops what came from other computers but keeps m_pending and the folder keys, so a later
// activate() can push without a new publish().
void ClaudeTokenSyncService::deactivate()
{
    Q_EMIT isActiveChanged();
    m_pushTask.cancel();
    // Without this, publishing unchanged accounts after a restart of the service would match the
    // old signature and schedule nothing.
    m_lastSignature.reset();
    if (!m_remotesByAccount.isEmpty()) {
        m_remotesByAccount.clear();
        Q_EMIT remotesByAccountChanged();
    }
    if (!m_sharedLoginPeersByFolder.isEmpty()) {
        m_sharedLoginPeersByFolder.clear();
        Q_EMIT sharedLoginPeersByFolderChanged();
    }
}

// Builds the whole map anew from the store instead of patching it, so a record that has
// disappeared also disappears here.
void ClaudeTokenSyncService::reloadRemotes()
{
    const QString own = recordKey();
    const QString machineID = own.mid(kRecordPrefix.size());
    const base::Instant now = m_environment.clock->now();
    QMap<QString, QList<RemoteDevice>> remotes;
    const QMap<QString, system::CloudValue> values =
        m_environment.store->dictionaryRepresentation();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.key().startsWith(kRecordPrefix) || it.key() == own) {
            continue;
        }
        // The store holds values of several types; one under the prefix that is not a byte array
        // is passed over.
        const QByteArray* data = std::get_if<QByteArray>(&it.value());
        if (!data) {
            continue;
        }
        for (const RemoteDevice& device :
             ClaudeTokenSync::remoteDevices(*data, machineID, now, m_environment.calendar)) {
            // One record can carry several accounts, so the same computer may be listed under more
            // than one account key.
            remotes[device.payload.accountKey].append(device);
        }
    }
    // Numeric mode puts "Desk 2" before "Desk 10". The stable sort leaves equal labels in the
    // order of their record keys, so unchanged records yield the same lists and the comparison
    // below can find them equal.
    QCollator collator;
    collator.setNumericMode(true);
    for (QList<RemoteDevice>& devices : remotes) {
        std::stable_sort(devices.begin(), devices.end(),
                         [&collator](const RemoteDevice& a, const RemoteDevice& b) {
                             return collator.compare(a.label, b.label) < 0;
                         });
    }
    // Unchanged lists cause no signal and no refresh of the peers, which matters because this
    // computer's own writes can trigger a reload too.
    if (remotes == m_remotesByAccount) {
        return;
    }
    m_remotesByAccount = std::move(remotes);
    Q_EMIT remotesByAccountChanged();
    refreshSharedLoginPeers();
}

// --- Publishing --------------------------------------------------------------------------

void ClaudeTokenSyncService::publish(const QList<LocalAccount>& accounts)
{
    // Stored before the active check for activate() to find, and before the signature check so
    // that a push already waiting sends the newest results.
    m_pending = accounts;
    if (!isActive()) {
        return;
    }
    const bool unknownFolder =
        std::any_of(accounts.cbegin(), accounts.cend(), [this](const LocalAccount& account) {
            return !m_accountKeyByFolder.contains(folderKey(account.folder));
        });
    // Reads the keys early so that lookups by folder work before the first push. No completion is
    // needed: applyResolvedKeys() refreshes the peers, and pushPending() reads the identities
    // again for itself.
    if (unknownFolder) {
        QList<FolderRequest> folders;
        for (const LocalAccount& account : accounts) {
            folders.append(FolderRequest{account.folder, account.isPrimary});
        }
        resolveIdentities(folders, {});
    }
    QStringList signature;
    for (const LocalAccount& account : accounts) {
        signature.append(account.signature());
    }
    if (m_lastSignature == signature) {
        return;
    }
    m_lastSignature = signature;
    // The login marks in m_pending may have changed. Folders whose keys are still being read are
    // skipped now and picked up when applyResolvedKeys() refreshes again.
    refreshSharedLoginPeers();
    schedulePush();
}

void ClaudeTokenSyncService::schedulePush()
{
    if (!isActive()) {
        return;
    }
    // Only the first wait is the tests' to shorten: the spacing keeps every later push apart.
    const double firstPushWait = base::shortenedForTests(kFirstPushWait);
    // With the first wait at its full 30, a push made 100 ago gives max(30, 900 - 100) = 800, and
    // one made 880 ago gives max(30, 20) = 30. The first wait is therefore also the lower bound.
    double wait = firstPushWait;
    if (m_lastPushAt) {
        wait = std::max(firstPushWait, kPushSpacing - (m_environment.clock->now() - *m_lastPushAt));
    }
    m_pushTask.start(wait);
}

void ClaudeTokenSyncService::flushPending()
{
    if (!isActive() || !m_pushTask.isWaiting()) {
        return;
    }
    // Cancelled first so that the timer does not start a second push of the same accounts.
    m_pushTask.cancel();
    pushPending();
}

void ClaudeTokenSyncService::pushPending()
{
    if (!isActive() || m_pending.isEmpty()) {
        return;
    }
    // A copy, because publish() may replace m_pending while the worker is reading; this push then
    // still sends the accounts whose folders it asked about.
    const QList<LocalAccount> accounts = m_pending;
    QList<FolderRequest> folders;
    for (const LocalAccount& account : accounts) {
        folders.append(FolderRequest{account.folder, account.isPrimary});
    }
    // Every push uses account keys read no earlier than the push itself.
    QPointer<ClaudeTokenSyncService> self(this);
    resolveIdentities(folders, [self, accounts] {
        if (self) {
            self->push(accounts);
        }
    });
}

void ClaudeTokenSyncService::push(const QList<LocalAccount>& accounts)
{
    // Checked again because the service may have been switched off while the identity files were
    // being read.
    if (!isActive()) {
        return;
    }
    const base::Instant now = m_environment.clock->now();
    QMap<QString, AccountPayload> payloads; // ordered by account key
    QMap<QString, QStringList> marks;
    // Several folders can share one account key, but the record has one payload per key. The
    // payload with the most session keys wins, and on a tie the first folder's stays. Login marks
    // are instead gathered from all of those folders, without duplicates.
    for (const LocalAccount& account : accounts) {
        const auto key = m_accountKeyByFolder.constFind(folderKey(account.folder));
        if (key == m_accountKeyByFolder.cend()) {
            continue;
        }
        for (const QString& mark : account.loginMarks) {
            QStringList& list = marks[*key];
            if (!list.contains(mark)) {
                list.append(mark);
            }
        }
        AccountPayload payload =
            ClaudeTokenSync::makeAccountPayload(*key, account.result, now, m_environment.calendar);
        const auto kept = payloads.constFind(*key);
        if (kept == payloads.cend() || kept->sessionKeys.size() < payload.sessionKeys.size()) {
            payloads.insert(*key, std::move(payload));
        }
    }
    // The marks are set after the loop because a later, larger payload replaces the earlier one
    // whole. Each key in marks also has a payload by now, so the subscript does not create an
    // empty one.
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        if (!it->isEmpty()) {
            payloads[it.key()].loginMarks = *it;
        }
    }
    if (payloads.isEmpty()) {
        return;
    }
    // The same id that reloadRemotes() uses to recognise this computer's record also goes into the
    // envelope.
    const QString key = recordKey();
    // Other computers show this label; a computer without a host name is named as one.
    const QString host = m_environment.hostName().trimmed();
    const std::optional<QByteArray> data = ClaudeTokenSync::encodeEnvelope(
        payloads.values(), now, key.mid(kRecordPrefix.size()),
        host.isEmpty() ? QStringLiteral("Computer") : host, m_environment.calendar);
    // Returns before m_lastPushAt is set, so an envelope that is too large does not use up the
    // spacing.
    if (!data) {
        qCCritical(lcClaudeTokenSync, "claude tokens: envelope over %lld bytes even trimmed",
                   static_cast<long long>(ClaudeTokenSync::kMaximumEnvelopeBytes));
        return;
    }
    // Set before the comparison and the write, so a push that finds nothing new or is refused also
    // counts towards the spacing.
    m_lastPushAt = now;
    if (const std::optional<QByteArray> stored = m_environment.store->data(key)) {
        // Compares decoded accounts and not bytes, since the write time differs on each push. If
        // the stored record cannot be decoded, it is overwritten.
        const auto before = ClaudeTokenSync::Envelope::decode(*stored);
        const auto after = ClaudeTokenSync::Envelope::decode(*data);
        if (before && after && before->accounts == after->accounts) {
            return; // a new writtenAt alone is no reason to write
        }
    }
    // Each push tries again: a failed write is said once per cause.
    const base::StorageNotice::Attempt written = m_environment.store->attemptSetData(key, *data);
    if (!written.status) {
        if (written.isNewFailure) {
            qCWarning(lcClaudeTokenSync)
                << "claude tokens: not written:" << written.status.message();
        }
        return;
    }
    m_environment.store->synchronize();
    qCInfo(lcClaudeTokenSync, "claude tokens: pushed %lld bytes for %lld account(s)",
           static_cast<long long>(data->size()), static_cast<long long>(payloads.size()));
}

// --- Reading -------------------------------------------------------------------------------

QList<RemoteDevice> ClaudeTokenSyncService::remotes(const QString& folder) const
{
    if (!isActive()) {
        return {};
    }
    // A folder whose key has not been resolved yet gives an empty list, just like an account that
    // no other computer has.
    const auto key = m_accountKeyByFolder.constFind(folderKey(folder));
    return key == m_accountKeyByFolder.cend() ? QList<RemoteDevice>()
                                              : m_remotesByAccount.value(*key);
}

QList<RemoteDevice> ClaudeTokenSyncService::remotesForAccountKey(const QString& accountKey) const
{
    return isActive() ? m_remotesByAccount.value(accountKey) : QList<RemoteDevice>();
}

QStringList ClaudeTokenSyncService::sharedLoginPeers(const QString& folder) const
{
    return isActive() ? m_sharedLoginPeersByFolder.value(folderKey(folder)) : QStringList();
}

// --- Folder account keys and shared logins --------------------------------------------------

void ClaudeTokenSyncService::resolveAccountKeys(const QList<FolderRequest>& folders)
{
    QList<FolderRequest> kept;
    for (const FolderRequest& request : folders) {
        const QString key = folderKey(request.folder);
        // Folders already in flight are left out, so repeated calls before the worker answers do
        // not queue the same files again. applyResolvedKeys() takes them out of m_resolving.
        if (!m_accountKeyByFolder.contains(key) && !m_resolving.contains(key)) {
            kept.append(request);
        }
    }
    if (kept.isEmpty()) {
        return;
    }
    for (const FolderRequest& request : kept) {
        m_resolving.insert(folderKey(request.folder));
    }
    resolveIdentities(kept, {});
}

// Works out on the calling thread which files could name each folder's account, and leaves the
// reading to the worker. Known folders are read again too; only resolveAccountKeys() filters them
// out beforehand.
void ClaudeTokenSyncService::resolveIdentities(const QList<FolderRequest>& folders,
                                               std::function<void()> completion)
{
    QList<ResolutionItem> items;
    const QDir home(m_environment.home);
    for (const FolderRequest& request : folders) {
        ResolutionItem item;
        item.folderKey = folderKey(request.folder);
        item.folderName = QFileInfo(item.folderKey).fileName();
        // The primary account's identity is looked for in two places under the home folder,
        // whatever its own folder is: for home /h, /h/.claude.json and /h/.claude/.claude.json.
        // Other accounts have one file, inside their own folder.
        if (request.isPrimary) {
            item.candidates = {home.filePath(QStringLiteral(".claude.json")),
                               home.filePath(QStringLiteral(".claude/.claude.json"))};
        } else {
            item.candidates = {QDir(item.folderKey).filePath(QStringLiteral(".claude.json"))};
        }
        items.append(std::move(item));
    }
    // The coroutine starts at once and keeps itself alive until it ends, so the returned task can
    // be dropped.
    static_cast<void>(runResolution(std::move(items), std::move(completion)));
}

// The parameters are taken by value because they must outlive the caller's frame across the
// co_await.
QCoro::Task<> ClaudeTokenSyncService::runResolution(QList<ResolutionItem> items,
                                                    std::function<void()> completion)
{
    QPointer<ClaudeTokenSyncService> self(this);
    // The worker gets copies of the items and the cache and touches no member. What it learns
    // comes back in ResolvedKeys and is merged on the service's side, so the cache needs no lock.
    auto work = [items, cache = m_identityCache] { return resolveIdentity(items, cache); };
    QFuture<ResolvedKeys> future = m_worker.run(std::move(work));
    const ResolvedKeys resolved = co_await future;
    // The service may have been destroyed during the wait, so no member may be used before this
    // check.
    if (!self) {
        co_return;
    }
    // Must precede the completion: push() looks up its account keys in the map that this fills.
    applyResolvedKeys(resolved);
    if (completion) {
        completion();
    }
}

ClaudeTokenSyncService::ResolvedKeys
ClaudeTokenSyncService::resolveIdentity(const QList<ResolutionItem>& items,
                                        const ClaudeActiveAccountResolver::Cache& cache)
{
    ResolvedKeys resolved;
    for (const ResolutionItem& item : items) {
        std::optional<std::pair<ClaudeActiveAccountResolver::Identity, base::Instant>> chosen;
        for (const QString& path : item.candidates) {
            const auto seen = ClaudeActiveAccountResolver::lookAt(path, cache, resolved.newEntries);
            // Among files that name an identity, the one with the later instant wins; on a tie the
            // earlier candidate stays. A file without an identity does not displace one that has
            // it.
            if (seen && seen->first && (!chosen || seen->second > chosen->second)) {
                chosen = std::pair(*seen->first, seen->second);
            }
        }
        // An entry is made for each folder even when no identity was found; accountKey() then has
        // just the folder name to go by. This also lets applyResolvedKeys() clear each requested
        // folder from m_resolving.
        resolved.keys.insert(item.folderKey,
                             ClaudeTokenSync::accountKey(
                                 chosen ? std::optional(chosen->first.accountUuid) : std::nullopt,
                                 chosen ? chosen->first.organizationUuid : std::nullopt,
                                 item.folderName));
    }
    return resolved;
}

void ClaudeTokenSyncService::applyResolvedKeys(const ResolvedKeys& resolved)
{
    for (auto it = resolved.newEntries.cbegin(); it != resolved.newEntries.cend(); ++it) {
        m_identityCache.insert(it.key(), it.value());
    }
    // Merged over a copy, so folders outside this batch keep their keys, and the signal is sent
    // only if some key really changed.
    QMap<QString, QString> keys = m_accountKeyByFolder;
    for (auto it = resolved.keys.cbegin(); it != resolved.keys.cend(); ++it) {
        keys.insert(it.key(), it.value());
    }
    if (keys != m_accountKeyByFolder) {
        m_accountKeyByFolder = std::move(keys);
        Q_EMIT accountKeyByFolderChanged();
        refreshSharedLoginPeers();
    }
    // Done even when no key changed, or the folders would stay marked as in flight. By now they
    // are in the key map, so resolveAccountKeys() still skips them.
    for (auto it = resolved.keys.cbegin(); it != resolved.keys.cend(); ++it) {
        m_resolving.remove(it.key());
    }
}

// Rebuilds the peers of each pending folder and logs only the differences from the previous
// result.
void ClaudeTokenSyncService::refreshSharedLoginPeers()
{
    if (!isActive()) {
        return;
    }
    QMap<QString, QStringList> peers;
    for (const LocalAccount& account : std::as_const(m_pending)) {
        if (account.loginMarks.isEmpty()) {
            continue;
        }
        const QString folder = folderKey(account.folder);
        const auto key = m_accountKeyByFolder.constFind(folder);
        if (key == m_accountKeyByFolder.cend()) {
            continue;
        }
        // Logins are compared only with computers listed under the same account key.
        const auto devices = m_remotesByAccount.constFind(*key);
        if (devices == m_remotesByAccount.cend()) {
            continue;
        }
        const QList<RemoteDevice> sharing =
            ClaudeTokenSync::devicesSharingLogin(account.loginMarks, *devices);
        if (sharing.isEmpty()) {
            continue;
        }
        QStringList names;
        for (const RemoteDevice& device : sharing) {
            names.append(device.label);
        }
        peers.insert(folder, names);
    }
    // Keeps the messages below from being repeated on each publish or reload while nothing has
    // changed.
    if (peers == m_sharedLoginPeersByFolder) {
        return;
    }
    for (auto it = peers.cbegin(); it != peers.cend(); ++it) {
        const auto old = m_sharedLoginPeersByFolder.constFind(it.key());
        // Logs a folder that is new or whose names changed: going from one peer to two logs again
        // with the count 2, while an unchanged folder beside it stays quiet.
        if (old == m_sharedLoginPeersByFolder.cend() || *old != *it) {
            qCCritical(lcClaudeAuth).noquote()
                << QStringLiteral("shared-login(%1): %2 other computer(s) hold this same Claude "
                                  "Code login; two computers renewing one login sign each other "
                                  "out, so each computer needs its own claude auth login")
                       .arg(lastComponent(it.key()))
                       .arg(it->size());
        }
    }
    // The opposite direction, for folders that had peers before and have none now. Both loops need
    // the old map, so it is replaced only after them.
    for (auto it = m_sharedLoginPeersByFolder.cbegin(); it != m_sharedLoginPeersByFolder.cend();
         ++it) {
        if (!peers.contains(it.key())) {
            qCInfo(lcClaudeAuth).noquote()
                << QStringLiteral("shared-login(%1): no other computer holds this login any more")
                       .arg(lastComponent(it.key()));
        }
    }
    m_sharedLoginPeersByFolder = std::move(peers);
    Q_EMIT sharedLoginPeersByFolderChanged();
}

} // namespace quillmere::providers::claude
