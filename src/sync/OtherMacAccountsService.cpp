/*
 * Keeps the list of accounts published by other computers up to date and answers the views'
 * questions about them. start() creates the activation object, whose signals make the service read
 * envelopes from the store; refresh() supplies this computer's own accounts. Once both are there,
 * reevaluate() selects and orders the accounts into m_evaluated, and publishAccounts() passes on
 * those recent enough to m_accounts and m_staleIDs. Sightings outlast the accounts themselves and
 * keep label numbers steady. The look-ups for daily entries and dashboards read the store again
 * instead of using the envelopes kept in memory.
 */
#include "sync/OtherMacAccountsService.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Logging.h"
#include "base/Observed.h"
#include "base/Preferences.h"
#include "history/DailyUsageEntry.h"
#include "history/DailyUsageHistorySyncService.h"
#include "system/CloudKeyValueStore.h"
#include "system/MachineIdentity.h"
#include "system/SyncFolderActivation.h"
#include "widgets/contract/WidgetPayload.h"

#include <QDate>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>
#include <climits>

Q_LOGGING_CATEGORY(lcOtherMacs, "quillmere.sync.OtherMacs")

namespace quillmere::sync {

using Account = OtherMacAccounts::Account;

// Starts with an empty Environment, whose unset members start() replaces with the shared objects.
OtherMacAccountsService::OtherMacAccountsService(QObject* parent)
    : OtherMacAccountsService(Environment{}, parent)
{
}

// Only stores the environment, whose pointers may still be null. Code that follows them relies on
// start() having run; isActive() is false until then and serves as the guard in refresh(),
// envelope() and syncedDailyEntries().
OtherMacAccountsService::OtherMacAccountsService(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
{
}

// Created at the first call and not started by it; start() has to be called separately.
OtherMacAccountsService& OtherMacAccountsService::shared()
{
    static OtherMacAccountsService service;
    return service;
}

void OtherMacAccountsService::start()
{
    // The setup runs once, with m_activation as the mark that it is done. A later call to start()
    // only updates the activation.
    if (!m_activation) {
        // Looked up only now, so a service that is never started touches no shared object.
        if (!m_environment.store) {
            m_environment.store = &system::CloudKeyValueStore::shared();
        }
        if (!m_environment.preferences) {
            m_environment.preferences = &base::Preferences::shared();
        }
        if (!m_environment.clock) {
            m_environment.clock = &base::Clock::system();
        }
        // The warm-up in refresh() is counted from here, the first start(), and not from the
        // construction of the object.
        m_createdAt = m_environment.clock->now();
        // Earlier sightings are loaded before anything can trigger an evaluation. Otherwise known
        // accounts would be taken for new ones and could change their order and numbers.
        const std::optional<QByteArray> stored = m_environment.preferences->data(kSightingsKey);
        const std::optional<QJsonArray> json =
            stored ? base::json::parseArray(*stored) : std::nullopt;
        // Sightings that do not decode are replaced at the next change.
        setSightings(json ? OtherMacAccounts::sightingsFromJson(*json).value_or(
                                QList<OtherMacAccounts::Sighting>())
                          : QList<OtherMacAccounts::Sighting>());
        // Reader stamps and other kinds of keys leave the accounts alone; a quota refusal
        // changes no envelope of another computer.
        m_activation = new SyncFolderActivation(
            *m_environment.store, *m_environment.preferences,
            {kEnabledKey, true, SyncFolderActivation::keysStartingWith(MirrorEnvelope::kKeyPrefix)},
            this);
        // All connections are made before updateActivation() runs at the end, so a signal sent
        // during that call already reaches its slot.
        connect(m_activation, &SyncFolderActivation::activated, this,
                &OtherMacAccountsService::activate);
        connect(m_activation, &SyncFolderActivation::deactivated, this,
                &OtherMacAccountsService::deactivate);
        // The changed keys are not looked at one by one: this signal and keylessChange both lead
        // to a full reread of the envelopes.
        connect(m_activation, &SyncFolderActivation::keysChanged, this,
                &OtherMacAccountsService::rereadEnvelopes);
        connect(m_activation, &SyncFolderActivation::keylessChange, this,
                &OtherMacAccountsService::rereadEnvelopes);
        connect(m_activation, &SyncFolderActivation::folderStateChanged, this,
                &OtherMacAccountsService::isFolderAwayChanged);
        // Back from away: the stamp that waited goes up, and the envelopes are read again.
        connect(m_activation, &SyncFolderActivation::resumed, this, [this] {
            stampReader(m_environment.clock->now());
            rereadEnvelopes();
        });
    }
    updateActivation();
}

// Does nothing before start(), so it can be called without knowing whether the service runs.
void OtherMacAccountsService::updateActivation()
{
    if (m_activation) {
        m_activation->update();
    }
}

bool OtherMacAccountsService::isActive() const
{
    return m_activation && m_activation->isActive();
}

bool OtherMacAccountsService::isFolderAway() const
{
    return m_activation && m_activation->isFolderAway();
}

// Reads the envelopes but evaluates nothing yet, because this computer's own accounts are not
// known at this point. The next refresh() past the warm-up finds m_hasLocal unset and runs the
// full evaluation.
void OtherMacAccountsService::activate()
{
    Q_EMIT isActiveChanged();
    stampReader(m_environment.clock->now());
    m_envelopes = MirrorEnvelope::readAll(*m_environment.store);
}

// Drops everything learned from the store but keeps m_sightings, so accounts get their former
// order and numbers when the service becomes active again.
void OtherMacAccountsService::deactivate()
{
    Q_EMIT isActiveChanged();
    m_envelopes.clear();
    m_evaluated.clear();
    // With the old notes gone, the first evaluation after a new activation that has notes is
    // logged even if they are the same as before.
    m_lastNotes.clear();
    // Forces the next refresh() into reevaluate(). Without this an unchanged local state would
    // only publish m_evaluated again, which has just been emptied.
    m_hasLocal = false;
    setAbsentLocal({});
    setPublished({});
    if (base::assignIfChanged(m_staleIDs, QSet<QString>())) {
        Q_EMIT staleIDsChanged();
    }
    base::Preferences& preferences = *m_environment.preferences;
    // Takes back the sign that this computer reads the envelopes, locally and in the store, and
    // only when a stamp had been noted. With the local stamp removed, the next activation writes a
    // new one without waiting for the spacing.
    if (preferences.doubleValue(kReaderStampKey)) {
        preferences.remove(kReaderStampKey);
        static_cast<void>(m_environment.store->remove(MirrorEnvelope::kReaderPrefix +
                                                      mirrorMachineID(preferences)));
        m_environment.store->synchronize();
    }
}

// Replaces the whole list, so envelopes that have gone from the store disappear here too. Before
// the first local pass, reevaluate() returns at once and the envelopes simply wait.
void OtherMacAccountsService::rereadEnvelopes()
{
    m_envelopes = MirrorEnvelope::readAll(*m_environment.store);
    reevaluate(m_environment.clock->now());
}

void OtherMacAccountsService::refresh(const LocalPass& pass, base::Instant now)
{
    // isActive() has to be tested first, since m_createdAt is only set by start(). A pass during
    // the warm-up is dropped entirely, not kept for later.
    if (!isActive() || now - m_createdAt < kWarmUp) {
        return;
    }
    stampReader(now);
    m_machineLabel = pass.machineLabel;
    // A copy, because setAbsentLocal() on the next line overwrites the member; the comparison at
    // the end needs the earlier value.
    const QSet<QString> absentBefore = m_absentLocal;
    setAbsentLocal(pass.absentTools ? pass.absentTools() : QSet<QString>());
    const widgets::WidgetPayload& payload = pass.payload;
    // Ids of the tools that are both in the payload and enabled there. They limit the connected
    // ids as well as the account keys.
    QSet<QString> candidates;
    for (const widgets::WidgetToolSnapshot& tool : payload.tools) {
        if (payload.enabledToolIDs.contains(tool.id())) {
            candidates.insert(tool.id());
        }
    }
    OtherMacAccounts::Local local;
    for (const widgets::WidgetToolSnapshot& tool : payload.tools) {
        if (tool.isConnected && candidates.contains(tool.id())) {
            local.ids.insert(tool.id());
        }
    }
    // Keys are limited to enabled tools but not to connected ones, unlike local.ids. An enabled
    // tool that is signed out here still contributes its account key.
    local.keys = accountKeys(pass.accountKeys, candidates);
    // With the same local accounts the selection is kept, but it still has to be published again:
    // as `now` moves on, accounts become stale or too old without any change in the data.
    if (m_hasLocal && local == m_local) {
        publishAccounts(now);
    } else {
        // Both members are set before the call, as reevaluate() reads m_local and returns early
        // while m_hasLocal is false.
        m_local = local;
        m_hasLocal = true;
        reevaluate(now);
    }
    // setPublished() calls the callback only when the account list changes. A change in the absent
    // tools alone also affects standInAccount() and dropPrimaryWhenAbsent(), so it is reported
    // here, after the accounts are up to date.
    if (absentBefore != m_absentLocal && onAccountsChanged) {
        onAccountsChanged();
    }
}

// Runs the full chain from envelopes to published accounts. It needs a local pass first, because
// evaluate() leaves out accounts that are already tracked on this computer.
void OtherMacAccountsService::reevaluate(base::Instant now)
{
    if (!m_hasLocal) {
        return;
    }
    const OtherMacAccounts::Evaluation evaluation = OtherMacAccounts::evaluate(
        m_envelopes, mirrorMachineID(*m_environment.preferences), m_machineLabel, m_local, now);
    OtherMacAccounts::SightingsUpdate update =
        OtherMacAccounts::recordSightings(evaluation.accounts, m_sightings, now, kSightingsLimit);
    // Takes the accounts in the order of their first sighting, not in the order evaluate()
    // returned them. Only this list is moved out; update.sightings is still needed below.
    m_evaluated = std::move(update.accounts);
    // The preferences are written only when the sightings differ. The member is set first because
    // the JSON is made from m_sightings.
    if (update.sightings != m_sightings) {
        setSightings(update.sightings);
        m_environment.preferences->setData(
            kSightingsKey, QJsonDocument(OtherMacAccounts::sightingsToJson(m_sightings))
                               .toJson(QJsonDocument::Compact));
    }
    // Logs only when the notes change, since the same result can come up at each reread.
    if (evaluation.notes != m_lastNotes) {
        m_lastNotes = evaluation.notes;
        // Computer names are the user's own: the notes go to the log as a fingerprint of them,
        // with the reasons for what is not shown, which name nobody.
        QString line = QStringLiteral("other computers: %1 shown. %2")
                           .arg(evaluation.accounts.size())
                           .arg(base::fingerprint(m_lastNotes.join(u"; ")));
        if (const QString reasons = OtherMacAccounts::reasonCounts(evaluation.reasons);
            !reasons.isEmpty()) {
            line += QStringLiteral(" (not shown: ") + reasons + u')';
        }
        qCInfo(lcOtherMacs).noquote() << line;
    }
    publishAccounts(now);
}

void OtherMacAccountsService::publishAccounts(base::Instant now)
{
    QList<Account> visible;
    QSet<QString> stale;
    for (const Account& account : std::as_const(m_evaluated)) {
        // A disconnected account is kept visible by the last time it was heard of, when that is
        // known, and any other account by the time of its measurement.
        const base::Instant reference =
            !account.isConnected && account.heardAt ? *account.heardAt : account.measuredAt;
        // An account that is too old is skipped here but stays in m_evaluated, so the next call
        // judges it again with its own `now`.
        if (now - reference >= kVisibleAge) {
            continue;
        }
        visible.append(account);
        // Staleness goes by the measurement even where visibility went by heardAt. A disconnected
        // account is stale however recent its reading is.
        if (!account.isConnected || now - account.measuredAt >= kStaleAge) {
            stale.insert(account.id);
        }
    }
    setPublished(visible);
    if (base::assignIfChanged(m_staleIDs, stale)) {
        Q_EMIT staleIDsChanged();
    }
}

// Leaves a time in the store under this computer's reader key, and the same time in the
// preferences. The local copy tells when the last stamp was written; comparing the two tells
// whether the store still has it.
void OtherMacAccountsService::stampReader(base::Instant now)
{
    // A stamp kept here that never reached the folder would wait a day to be written again.
    if (!m_environment.store->isAvailable()) {
        return;
    }
    base::Preferences& preferences = *m_environment.preferences;
    const QString key = MirrorEnvelope::kReaderPrefix + mirrorMachineID(preferences);
    // 0 stands for "no stamp yet" and leads to a write, whatever the store holds.
    const double last = preferences.doubleValue(kReaderStampKey).value_or(0.0);
    // The day between stamps holds only while the folder keeps the stamp: a folder made again,
    // or another one in its place, has lost it, and nobody would publish for this computer.
    const bool kept = m_environment.store->doubleValue(key) == last;
    // Skipping the write takes all three: an earlier stamp, the same value in the store, and less
    // than kReaderStampSpacing since then.
    if (last != 0.0 && kept && now.secondsSince1970 - last < kReaderStampSpacing) {
        return;
    }
    // Both places get the identical number. The exact comparison of the two doubles above depends
    // on that; two separate clock readings would make every call write again.
    preferences.setDouble(kReaderStampKey, now.secondsSince1970);
    static_cast<void>(m_environment.store->setDouble(key, now.secondsSince1970));
    m_environment.store->synchronize();
}

void OtherMacAccountsService::setPublished(const QList<Account>& accounts)
{
    // Compares whole accounts, so a new percentage in one record counts as a change and an
    // identical list sends no signal.
    if (m_accounts == accounts) {
        return;
    }
    // Stored before the signal and the callback, so whoever reacts by asking for the accounts gets
    // the new list.
    m_accounts = accounts;
    Q_EMIT accountsChanged();
    if (onAccountsChanged) {
        onAccountsChanged();
    }
}

// Changes the list in memory only. Writing it to the preferences is left to reevaluate().
void OtherMacAccountsService::setSightings(const QList<OtherMacAccounts::Sighting>& sightings)
{
    if (base::assignIfChanged(m_sightings, sightings)) {
        Q_EMIT sightingsChanged();
    }
}

// Puts a given list in place directly, without evaluate(). Neither m_evaluated nor the preferences
// are touched, so the next publishAccounts() replaces the list with the evaluated one.
void OtherMacAccountsService::setAccounts(const QList<Account>& accounts, base::Instant now)
{
    QList<OtherMacAccounts::Sighting> sightings = m_sightings;
    for (const Account& account : accounts) {
        const bool sighted =
            std::any_of(sightings.begin(), sightings.end(),
                        [&account](const auto& sighting) { return sighting.id == account.id; });
        // A known id keeps its sighting, with its place and time. New ids go to the end, which
        // places their label numbers after those of the earlier ones.
        if (!sighted) {
            sightings.append(OtherMacAccounts::Sighting{account.id, account.tool.toolID, now});
        }
    }
    // Comes before setPublished(), so a listener that asks for accountLabels() on accountsChanged
    // already finds the new ids among the sightings.
    setSightings(sightings);
    setPublished(accounts);
}

void OtherMacAccountsService::setAbsentLocal(const QSet<QString>& tools)
{
    if (base::assignIfChanged(m_absentLocal, tools)) {
        Q_EMIT absentLocalChanged();
    }
}

// Keeps the entries whose record key is in `limitedTo`. A record key without an account key simply
// has no entry in the result.
QMap<QString, QString> OtherMacAccountsService::accountKeys(const QMap<QString, QString>& keys,
                                                            const QSet<QString>& limitedTo)
{
    QMap<QString, QString> kept;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (limitedTo.contains(it.key())) {
            kept.insert(it.key(), it.value());
        }
    }
    return kept;
}

// Prefers the synced history of the account. Without one it builds entries from the daily rows of
// the dashboard in the envelope, and gives nullopt when those show no use at all.
std::optional<QList<history::DailyUsageEntry>>
OtherMacAccountsService::dailyEntries(const Account& account) const
{
    if (std::optional<QList<history::DailyUsageEntry>> synced = syncedDailyEntries(account)) {
        return synced;
    }
    const std::optional<MirrorEnvelope> envelope = this->envelope(account);
    if (!envelope) {
        return std::nullopt;
    }
    const auto dashboard = envelope->payload.dashboards.constFind(account.tool.id());
    if (dashboard == envelope->payload.dashboards.cend()) {
        return std::nullopt;
    }
    QList<widgets::WidgetDailyEntry> rows = dashboard->daily;
    // Dates are compared as text, which gives calendar order for the "yyyy-MM-dd" form parsed
    // below. The stable sort leaves rows of the same date in their published order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.date < b.date; });
    // Only the unused days before the first use are cut. Daily values of 0, 0, 12, 0, 5 become 12,
    // 0, 5, so a pause in the middle stays visible.
    const auto first = std::find_if(rows.cbegin(), rows.cend(),
                                    [](const auto& row) { return row.totalUsage > 0.0; });
    if (first == rows.cend()) {
        return std::nullopt;
    }
    QList<history::DailyUsageEntry> entries;
    for (auto row = first; row != rows.cend(); ++row) {
        history::DailyUsageEntry entry;
        entry.date = row->date;
        entry.measurement = history::DailyUsageMeasurement::QuotaContribution;
        entry.peakPercent = row->totalUsage;
        // The shared count has 64 bits. It is limited to 0 through INT_MAX before the cast, so a
        // negative count becomes 0 and a huge one INT_MAX.
        entry.sessionCount = static_cast<int>(std::clamp<qint64>(row->sessionCount, 0, INT_MAX));
        // A date that cannot be parsed leaves lastSampleAt unassigned, but the entry is still
        // added. A valid one is set to the start of that day in local time.
        if (const QDate day = QDate::fromString(row->date, QStringLiteral("yyyy-MM-dd"));
            day.isValid()) {
            entry.lastSampleAt = base::Instant::fromDateTime(day.startOfDay());
        }
        entries.append(entry);
    }
    return entries;
}

// Reads the current envelope from the store by the account's machine id. The isActive() test also
// ensures that the store pointer has been filled in by start().
std::optional<MirrorEnvelope> OtherMacAccountsService::envelope(const Account& account) const
{
    if (!isActive()) {
        return std::nullopt;
    }
    return MirrorEnvelope::read(*m_environment.store, account.machineID);
}

// The dashboard and the sparkline are looked up independently, so a reading can hold one without
// the other. While the service is inactive, or when there is no envelope, both stay unset.
OtherMacAccountsService::MirrorReading
OtherMacAccountsService::mirrorReading(const Account& account) const
{
    MirrorReading reading;
    const std::optional<MirrorEnvelope> envelope = this->envelope(account);
    if (!envelope) {
        return reading;
    }
    const QString key = account.tool.id();
    if (const auto dashboard = envelope->payload.dashboards.constFind(key);
        dashboard != envelope->payload.dashboards.cend()) {
        reading.dashboard = *dashboard;
    }
    if (const auto sparkline = envelope->payload.sparklines.constFind(key);
        sparkline != envelope->payload.sparklines.cend()) {
        reading.sparkline = *sparkline;
    }
    return reading;
}

// Searches the daily-history records in the store for the account's key and returns the history
// from the record written last. Histories are not merged, so days found only in an older record
// are left out.
std::optional<QList<history::DailyUsageEntry>>
OtherMacAccountsService::syncedDailyEntries(const Account& account) const
{
    if (!isActive() || !account.accountKey) {
        return std::nullopt;
    }
    // The injected check comes first, so the shared history service is not touched when a
    // replacement is set.
    const bool dailySync = isDailySyncActive
                               ? isDailySyncActive()
                               : history::DailyUsageHistorySyncService::shared().isActive();
    if (!dailySync) {
        return std::nullopt;
    }
    // This computer's own record is passed over. Its key is built with fallbackMachineID(), while
    // the reader stamp uses mirrorMachineID(); the two must not be swapped.
    const QString ownKey = history::DailyUsageHistorySyncService::kRecordPrefix +
                           fallbackMachineID(*m_environment.preferences);
    const QMap<QString, system::CloudValue> content =
        m_environment.store->dictionaryRepresentation();
    std::optional<base::Instant> newest;
    std::optional<QList<history::DailyUsageEntry>> entries;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        if (!it.key().startsWith(history::DailyUsageHistorySyncService::kRecordPrefix) ||
            it.key() == ownKey) {
            continue;
        }
        // The store holds values of several types. get_if gives null for anything but bytes, and
        // such entries are passed over instead of raising an exception.
        const QByteArray* bytes = std::get_if<QByteArray>(&it.value());
        if (!bytes) {
            continue;
        }
        const std::optional<history::DailyUsageHistorySyncService::Envelope> record =
            history::DailyUsageHistorySyncService::Envelope::fromJsonBytes(*bytes);
        if (!record || !record->accounts) {
            continue;
        }
        const QStringList historyKeys = record->accounts->keys(*account.accountKey);
        if (historyKeys.isEmpty()) {
            continue;
        }
        const auto history = record->histories.constFind(historyKeys.first());
        // Tested before the times are compared, so a newer record with an empty history does not
        // displace an older one that has entries.
        if (history == record->histories.cend() || history->isEmpty()) {
            continue;
        }
        // The strict comparison keeps the first of two records with the same time, in the key
        // order of the map. The history is copied because `record` ends with each round.
        if (!newest || record->writtenAt > *newest) {
            newest = record->writtenAt;
            entries = *history;
        }
    }
    return entries;
}

// Searches the published accounts only; one that has grown too old to show is not found, even
// while m_evaluated still has it.
std::optional<Account> OtherMacAccountsService::account(const QString& id) const
{
    for (const Account& account : m_accounts) {
        if (account.id == id) {
            return account;
        }
    }
    return std::nullopt;
}

// Answers for Claude and Codex alone. Accounts of other tools are offered by standInAccount(), and
// only where the tool is absent on this computer.
QList<Account> OtherMacAccountsService::accountsForTool(core::ToolID tool) const
{
    if (tool != core::ToolID::Claude && tool != core::ToolID::Codex) {
        return {};
    }
    const QString raw = core::toRaw(tool);
    QList<Account> list;
    for (const Account& account : m_accounts) {
        if (account.tool.toolID == raw) {
            list.append(account);
        }
    }
    return list;
}

// The counterpart of accountsForTool(): it refuses Claude and Codex and gives the first published
// account of a tool that is in m_absentLocal.
std::optional<Account> OtherMacAccountsService::standInAccount(core::ToolID tool) const
{
    const QString raw = core::toRaw(tool);
    if (tool == core::ToolID::Claude || tool == core::ToolID::Codex ||
        !m_absentLocal.contains(raw)) {
        return std::nullopt;
    }
    for (const Account& account : m_accounts) {
        if (account.tool.toolID == raw) {
            return account;
        }
    }
    return std::nullopt;
}

QList<accounts::AppAccount>
OtherMacAccountsService::dropPrimaryWhenAbsent(const QList<accounts::AppAccount>& list,
                                               const QString& tool) const
{
    const bool reported = std::any_of(m_accounts.begin(), m_accounts.end(),
                                      [&tool](const Account& a) { return a.tool.toolID == tool; });
    // Both conditions are needed. A tool that is merely absent keeps its primary entry as long as
    // no other computer reports an account for it, since the list could otherwise end up empty
    // with nothing in its place.
    if (!m_absentLocal.contains(tool) || !reported) {
        return list;
    }
    QList<accounts::AppAccount> kept = list;
    kept.removeIf([](const accounts::AppAccount& account) { return account.isPrimary; });
    return kept;
}

QHash<QString, QString>
OtherMacAccountsService::accountLabels(const QString& tool,
                                       const accounts::AccountPreferences& preferences,
                                       const QList<accounts::AppAccount>& localAccounts) const
{
    const std::optional<accounts::AccountKind> kind = accounts::accountKindFromRaw(tool);
    // Remote labels exist for Claude and Codex only. Leaving here for Cursor is also what lets the
    // prefix below be a plain choice between two.
    if (!kind || *kind == accounts::AccountKind::Cursor) {
        return {};
    }
    QList<Account> remote;
    for (const Account& account : m_accounts) {
        if (account.tool.toolID == tool) {
            remote.append(account);
        }
    }
    // Includes sighted accounts that are no longer published. remoteLabels() needs them to use up
    // their numbers, so the accounts after them keep theirs.
    QStringList sighted;
    for (const OtherMacAccounts::Sighting& sighting : m_sightings) {
        if (sighting.toolID == tool) {
            sighted.append(sighting.id);
        }
    }
    QHash<QString, QString> custom;
    const auto addCustom = [&](const QString& id) {
        if (const std::optional<QString> label = preferences.customLabel(id)) {
            custom.insert(id, *label);
        }
    };
    for (const QString& id : sighted) {
        addCustom(id);
    }
    for (const Account& account : remote) {
        addCustom(account.id);
    }
    QStringList used;
    // Custom labels of the other tools' accounts are only reserved, not given out. Those of this
    // tool travel in `custom`, where they are tied to their ids.
    const auto addOtherTool = [&](const QString& id, const QString& toolID) {
        if (toolID != tool) {
            if (const std::optional<QString> label = preferences.customLabel(id)) {
                used.append(*label);
            }
        }
    };
    for (const OtherMacAccounts::Sighting& sighting : m_sightings) {
        addOtherTool(sighting.id, sighting.toolID);
    }
    for (const Account& account : m_accounts) {
        addOtherTool(account.id, account.tool.toolID);
    }
    int highest = 0;
    QList<accounts::AppAccount> shown;
    // Local accounts of all three kinds reserve their short labels, but only those of the
    // requested kind raise `highest`. With local Claude accounts of index 1 and 2, the remote ones
    // are numbered from "CL3".
    for (const auto k : {accounts::AccountKind::Claude, accounts::AccountKind::Codex,
                         accounts::AccountKind::Cursor}) {
        QList<accounts::AppAccount> ofKind;
        for (const accounts::AppAccount& account : localAccounts) {
            if (account.kind == k) {
                ofKind.append(account);
            }
        }
        // A primary account taken out here neither reserves its label nor counts towards
        // `highest`, so a remote account can take its number.
        if (k != accounts::AccountKind::Cursor) {
            ofKind = dropPrimaryWhenAbsent(ofKind, accounts::toRaw(k));
        }
        for (const accounts::AppAccount& account : ofKind) {
            used.append(preferences.shortLabel(account));
            if (k == *kind) {
                highest = std::max(highest, static_cast<int>(account.index));
            }
        }
    }
    const QString prefix =
        *kind == accounts::AccountKind::Claude ? QStringLiteral("CL") : QStringLiteral("CX");
    return OtherMacAccounts::remoteLabels(remote, prefix, highest, used, custom, sighted);
}

// Collects the labels of the remote Claude and Codex accounts except that of `accountID`, so an
// account's present label does not count as in use by another. Labels of local accounts are not
// part of the answer, and within a tool the order is that of a hash, so it must not be relied on.
QStringList
OtherMacAccountsService::labelsInUse(const QString& accountID,
                                     const accounts::AccountPreferences& preferences,
                                     const QList<accounts::AppAccount>& localAccounts) const
{
    QStringList labels;
    for (const QString& tool : {QStringLiteral("claude"), QStringLiteral("codex")}) {
        const QHash<QString, QString> byID = accountLabels(tool, preferences, localAccounts);
        for (auto it = byID.constBegin(); it != byID.constEnd(); ++it) {
            if (it.key() != accountID) {
                labels.append(it.value());
            }
        }
    }
    return labels;
}

} // namespace quillmere::sync
