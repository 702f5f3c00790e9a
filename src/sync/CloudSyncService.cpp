/*
 * Keeps a fixed set of preferences equal to the values in a sync folder, in both directions. The
 * activation object decides when this runs: its signals start and stop the service, hand over
 * changes from the folder and report the folder's state. A pull writes from the store into the
 * preferences with m_applying raised; a push compares key by key and writes the differences.
 * start() pulls before it pushes, so a folder value that is accepted wins over a local one. Later
 * local edits reach pushChanges() through a debounced task.
 */
#include "sync/CloudSyncService.h"

#include "base/Broadcasts.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/DebouncedTask.h"
#include "base/Preferences.h"
#include "base/ShortenedWaits.h"
#include "base/WholeAge.h"
#include "core/PopoverCard.h"
#include "core/ToolDescriptor.h"
#include "sync/SyncedSettingValues.h"
#include "system/SyncFolderActivation.h"

#include <QLoggingCategory>

#include <algorithm>
#include <variant>

Q_LOGGING_CATEGORY(lcSettingsSync, "quillmere.sync.Settings")

namespace quillmere::sync {

namespace {

// The reason shown while the switch is on but no folder is there to sync through.
const QString kNoFolder = QStringLiteral("No sync folder chosen");
// The reason shown while the chosen folder is gone or cannot be written.
const QString kFolderUnavailable = QStringLiteral("Sync folder unavailable");

// The keys written out by name; syncedKeys() adds those built from the tool descriptors and the
// popover layout. A preference outside that joined set crosses in neither direction.
const char* const kFixedKeys[] = {
    "QM.appearanceMode",
    "QM.enabledTools",
    "QM.toolOrder",
    "QM.globalHotkey.enabled",
    "QM.claude.menuBar.left",
    "QM.claude.menuBar.right",
    "QM.claude.menuBarDisplayMode",
    "QM.claude.menuBarIconMode",
    "QM.claude.showSonnetWeekly",
    "QM.claude.showClaudeDesign",
    "QM.claude.showTokenDetails",
    "QM.claude.timeDisplayStyle",
    "QM.claude.popoverDecimals",
    "QM.claude.menuBarDecimals",
    "QM.codex.colorMenuBarText",
    "QM.codex.displayMode",
    "QM.codex.menuBar.right",
    "QM.codex.preciseRateDisplay",
    "QM.codex.showMenuBarIcon",
    "QM.codex.showRateIndicator",
    "QM.codex.showBankedResets",
    "QM.codex.notifyBankedResetExpiry",
    "QM.codex.showTokenDetails",
    "QM.codex.timeDisplayStyle",
    "QM.copilot.displayMode",
    "QM.copilot.showModelDetails",
    "QM.cursor.displayMode",
    "QM.cursor.menuBar.right",
    "QM.cursor.showTokenDetails",
    "QM.gemini.colorMenuBarText",
    "QM.gemini.displayMode",
    "QM.gemini.menuBar.right",
    "QM.gemini.showMenuBarIcon",
    "QM.gemini.showTokenDetails",
    "QM.antigravity.displayMode",
    "QM.antigravity.menuBar.left",
    "QM.antigravity.menuBar.right",
    "QM.antigravity.showModelDetails",
    "QM.anthropicapi.menuBarDollarsLeft",
    "QM.openaiapi.menuBarDollarsLeft",
    "QM.pro.extendedHistoryEnabled",
    "QM.notificationLevels",
};

// Tries the typed getters in turn and wraps the first answer, so the order decides the kind if
// more than one getter would accept the stored value. The kind matters later: applyFromCloud()
// refuses a folder value of another kind than this one. When no getter answers the result is
// nullopt, which pushChanges() takes as "removed here".
std::optional<system::CloudValue> localValue(const base::Preferences& preferences,
                                             const QString& key)
{
    if (const auto value = preferences.boolValue(key)) {
        return system::CloudValue(*value);
    }
    if (const auto value = preferences.integer(key)) {
        return system::CloudValue(*value);
    }
    if (const auto value = preferences.doubleValue(key)) {
        return system::CloudValue(*value);
    }
    if (const auto value = preferences.string(key)) {
        return system::CloudValue(*value);
    }
    if (const auto value = preferences.data(key)) {
        return system::CloudValue(*value);
    }
    if (const auto value = preferences.date(key)) {
        return system::CloudValue(*value);
    }
    if (const auto value = preferences.array(key)) {
        return system::CloudValue(*value);
    }
    if (const auto value = preferences.dictionary(key)) {
        return system::CloudValue(*value);
    }
    return std::nullopt;
}

// Chooses the typed setter from the alternative the variant holds, so a value keeps its kind on
// the way into the preferences. The last branch takes whatever the earlier ones do not name; a new
// alternative in CloudValue would fall into it too and needs a branch of its own.
void setLocal(base::Preferences& preferences, const QString& key, const system::CloudValue& value)
{
    std::visit(
        [&](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, bool>) {
                preferences.setBool(key, held);
            } else if constexpr (std::is_same_v<Held, qint64>) {
                preferences.setInteger(key, held);
            } else if constexpr (std::is_same_v<Held, double>) {
                preferences.setDouble(key, held);
            } else if constexpr (std::is_same_v<Held, QString>) {
                preferences.setString(key, held);
            } else if constexpr (std::is_same_v<Held, QByteArray>) {
                preferences.setData(key, held);
            } else if constexpr (std::is_same_v<Held, base::Instant>) {
                preferences.setDate(key, held);
            } else if constexpr (std::is_same_v<Held, QJsonArray>) {
                preferences.setArray(key, held);
            } else {
                preferences.setDictionary(key, held);
            }
        },
        value);
}

// Numbers and Booleans compare by their numeric value (true equals 1); the rest by content.
std::optional<double> numeric(const system::CloudValue& value)
{
    if (const bool* flag = std::get_if<bool>(&value)) {
        return *flag ? 1.0 : 0.0;
    }
    if (const qint64* whole = std::get_if<qint64>(&value)) {
        return static_cast<double>(*whole);
    }
    if (const double* number = std::get_if<double>(&value)) {
        return *number;
    }
    return std::nullopt;
}

// Two absent values are equal; one absent and one present are not. Numbers are tried first because
// the variant's own comparison also looks at the kind: a Boolean true against an integer 1 gives
// 1.0 == 1.0 here and causes no write, while *a == *b would call them different.
bool sameValue(const std::optional<system::CloudValue>& a,
               const std::optional<system::CloudValue>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    const std::optional<double> left = numeric(*a);
    const std::optional<double> right = numeric(*b);
    if (left && right) {
        return *left == *right;
    }
    return *a == *b;
}

// "1 second ago", "5 minutes ago", "2 weeks ago": the largest whole calendar unit between the
// two instants, in the local calendar.
QString relativeAge(base::Instant then, base::Instant now)
{
    const base::WholeAge age = base::wholeAge(then, now, base::Calendar());
    const char* unit = "second";
    switch (age.unit) {
    case base::AgeUnit::second:
        unit = "second";
        break;
    case base::AgeUnit::minute:
        unit = "minute";
        break;
    case base::AgeUnit::hour:
        unit = "hour";
        break;
    case base::AgeUnit::day:
        unit = "day";
        break;
    case base::AgeUnit::week:
        unit = "week";
        break;
    case base::AgeUnit::month:
        unit = "month";
        break;
    case base::AgeUnit::year:
        unit = "year";
        break;
    }
    // The count fills %1 first, then the second call fills %2 and %3 together. Just a count of
    // exactly 1 drops the "s", so a count of 0 seconds reads "0 seconds ago".
    return QStringLiteral("%1 %2%3 ago")
        .arg(age.count)
        .arg(QLatin1StringView(unit), age.count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// Built on the first call and handed out by reference from then on. Being a set, it holds a key
// once even if the fixed list and a descriptor both supply it.
const QSet<QString>& CloudSyncService::syncedKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> all;
        for (const char* key : kFixedKeys) {
            all.insert(QString::fromLatin1(key));
        }
        // The generic view models' menu-bar choices.
        for (const core::ToolDescriptor* tool : core::toolDescriptors()) {
            if (!tool->makeService) {
                continue;
            }
            // A raw name "abc" gives "QM.abc.menuBarMeterID" and, with a right column,
            // "QM.abc.menuBar.right".
            const QString prefix = QStringLiteral("QM.") + QString::fromLatin1(tool->raw);
            all.insert(prefix + QStringLiteral(".menuBarMeterID"));
            if (tool->hasMenuBarRightColumn) {
                all.insert(prefix + QStringLiteral(".menuBar.right"));
            }
        }
        for (const QString& key : core::PopoverCard::layoutKeys()) {
            all.insert(key);
        }
        return all;
    }();
    return keys;
}

CloudSyncService::CloudSyncService(QObject* parent)
    : CloudSyncService(Environment{}, parent)
{
}

// Fills the gaps in the environment first, because everything after that dereferences the three
// pointers. The body does not call refresh() itself: that happens when a caller asks for it or at
// the next preference change.
CloudSyncService::CloudSyncService(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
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
    // The mark is cleared before the upload, so a change that comes later opens a new 120 s window
    // instead of counting from the old one.
    m_pushTask = std::make_unique<base::DebouncedTask>(*m_environment.clock, [this] {
        m_firstPendingChangeAt.reset();
        pushChanges();
    });
    // Every preference change runs the refresh again, the switch's own among them.
    connect(m_environment.preferences, &base::Preferences::changed, this, [this] { refresh(); });
    // Every key of a change is looked at: a change of other keys still marks the sync done.
    m_activation = new SyncFolderActivation(*m_environment.store, *m_environment.preferences,
                                            {kEnabledKey, false, {}}, this);
    connect(m_activation, &SyncFolderActivation::activated, this, &CloudSyncService::start);
    connect(m_activation, &SyncFolderActivation::deactivated, this, &CloudSyncService::stop);
    connect(m_activation, &SyncFolderActivation::keysChanged, this,
            &CloudSyncService::applyChangedKeys);
    // Without key names, a value missing from the folder cannot be told from one that was never
    // uploaded, so this path removes nothing here.
    connect(m_activation, &SyncFolderActivation::keylessChange, this,
            &CloudSyncService::applyEverySetting);
    connect(m_activation, &SyncFolderActivation::folderStateChanged, this, [this] {
        // Only the loss of the folder sets a status here; the way back is shown by the resumed
        // handler once its upload has gone through.
        if (!m_environment.store->isAvailable()) {
            setStatus(Status{StatusKind::unavailable, kFolderUnavailable, {}});
        }
    });
    // What changed here while the folder was away goes up now; what changed there came first.
    // Written, nothing of a refusal before it stays in the status.
    connect(m_activation, &SyncFolderActivation::resumed, this, [this] {
        // pushChanges() marks the sync itself just when it wrote something. With no differences it
        // returns true and leaves an old "Sync folder unavailable" standing, which this check
        // replaces.
        if (pushChanges() && m_status.kind != StatusKind::synced) {
            markSynced();
        }
    });
    connect(m_activation, &SyncFolderActivation::quotaRefused, this, [this] {
        setStatus(Status{StatusKind::error,
                         QStringLiteral("The sync folder is full: settings were not uploaded."),
                         {}});
    });
}

// Defaulted here and not in the header, because destroying m_pushTask needs the full type of
// DebouncedTask, which the header only declares.
CloudSyncService::~CloudSyncService() = default;

CloudSyncService& CloudSyncService::shared()
{
    static CloudSyncService service;
    return service;
}

bool CloudSyncService::isActive() const
{
    return m_activation->isActive();
}

// update() can run start() or stop() through the connected signals, so isActive() is read after
// it. The status is set even when neither ran, since the reason can change while inactive: turning
// the switch on with no folder chosen turns "Off" into "No sync folder chosen".
void CloudSyncService::refresh()
{
    m_activation->update();
    if (!isActive()) {
        setStatus(inactiveStatus());
    }
}

CloudSyncService::Status CloudSyncService::inactiveStatus() const
{
    return m_activation->isSwitchOn() ? Status{StatusKind::unavailable, kNoFolder, {}} : Status{};
}

void CloudSyncService::start()
{
    Q_EMIT isActiveChanged();
    setStatus(Status{StatusKind::syncing, {}, {}});
    // Connected before the pull, so the pull's own writes arrive here too and schedulePush() drops
    // them while m_applying is set. The handle lets stop() cut this connection alone; the
    // constructor's connection to refresh() has to stay, or the switch could not start the sync
    // again.
    m_defaultsObserver = connect(m_environment.preferences, &base::Preferences::changed, this,
                                 [this] { schedulePush(); });
    pullAll();
    pushChanges();
    m_environment.store->synchronize();
    // A push that found no folder has set no status, so that is checked first. An error can only
    // stem from this run, as the status was set to syncing above, and it must not be covered by
    // "synced".
    if (!m_environment.store->isAvailable()) {
        setStatus(Status{StatusKind::unavailable, kFolderUnavailable, {}});
    } else if (m_status.kind != StatusKind::error) {
        markSynced();
    }
}

void CloudSyncService::stop()
{
    Q_EMIT isActiveChanged();
    m_pushTask->cancel();
    // A mark left behind would shorten the first delay after a restart: one 600 s old gives 120 -
    // 600, which is cut to 0, and the upload would run with no delay.
    m_firstPendingChangeAt.reset();
    disconnect(m_defaultsObserver);
    setStatus(inactiveStatus());
}

bool CloudSyncService::applyFromCloud(const QString& key, bool removeWhenAbsent)
{
    base::Preferences& preferences = *m_environment.preferences;
    const std::optional<system::CloudValue> cloud = m_environment.store->value(key);
    const std::optional<system::CloudValue> local = localValue(preferences, key);
    if (!cloud) {
        // applyChangedKeys() passes true, since a named key that is now absent was removed
        // elsewhere. pullAll() passes false, so keys that only this computer holds survive and can
        // be uploaded. Either way absence counts as applied, not as refused.
        if (removeWhenAbsent && local) {
            preferences.remove(key);
        }
        return true;
    }
    // Another computer's value must be one the setting can take, of the kind this one holds
    // and of a sane size.
    if ((local && local->index() != cloud->index()) || !isSyncedSettingValue(key, *cloud) ||
        system::cloudValueSize(*cloud) > kLargestSettingBytes) {
        // The local value stays as it is. The kind check is stricter than sameValue(): a local
        // Boolean refuses a folder integer 1. With no local value, just the setting's own check
        // and the size limit decide; 65536 bytes still pass, 65537 do not.
        qCWarning(lcSettingsSync) << "Skipping a synced setting no setting here can take:" << key;
        return false;
    }
    if (!sameValue(local, cloud)) {
        setLocal(preferences, key, *cloud);
    }
    return true;
}

void CloudSyncService::pullAll()
{
    // Without the flag, the preference changes made in this loop would schedule an upload of
    // values that have just come down.
    m_applying = true;
    for (const QString& key : syncedKeys()) {
        // The result is dropped because a refusal is already logged and must not keep the other
        // keys from being applied.
        static_cast<void>(applyFromCloud(key, false));
    }
    m_applying = false;
}

// Compares the whole key set instead of tracking which preference changed, so a call with nothing
// new writes nothing and a call after a failure picks up whatever still differs.
bool CloudSyncService::pushChanges()
{
    // Nothing can go up while the folder is away; the upload runs again when it is back.
    if (!m_environment.store->isAvailable()) {
        return false;
    }
    bool changed = false;
    for (const QString& key : syncedKeys()) {
        const std::optional<system::CloudValue> local = localValue(*m_environment.preferences, key);
        if (sameValue(local, m_environment.store->value(key))) {
            continue;
        }
        // A key with no local value gets this far only if the folder holds one, so the removal
        // made here is passed on.
        const base::Status written =
            local ? m_environment.store->setValue(key, *local) : m_environment.store->remove(key);
        if (!written) {
            // The store's sentence tells the user why (a full folder, a read-only one, ...).
            setStatus(Status{StatusKind::error, written.message(), {}});
            // Ends at the first refusal. Keys written earlier in the loop stay written, and the
            // next call finds them equal and passes over them.
            return false;
        }
        changed = true;
    }
    if (changed) {
        m_environment.store->synchronize();
        markSynced();
    }
    return true;
}

void CloudSyncService::schedulePush()
{
    if (!isActive() || m_applying) {
        return;
    }
    const base::Instant now = m_environment.clock->now();
    // Set by the first change after an upload and kept by later ones, so the wait is measured from
    // the oldest change still waiting.
    if (!m_firstPendingChangeAt) {
        m_firstPendingChangeAt = now;
    }
    // Changes that keep coming still reach the folder 120 s after the first of them.
    const double waited = now - *m_firstPendingChangeAt;
    // Each change starts the delay anew, capped by what is left of the 120 s. With the full 30 s
    // delay, a first change waits min(30, 120) = 30 s; if changes keep coming, one at 100 s waits
    // min(30, 20) = 20 s. The outer max turns a negative rest into 0.
    m_pushTask->start(
        std::max(0.0, std::min(base::shortenedForTests(kPushDelay), kLongestPushWait - waited)));
}

void CloudSyncService::applyChangedKeys(const QStringList& keys)
{
    QSet<QString> applied;
    m_applying = true;
    for (const QString& key : keys) {
        if (syncedKeys().contains(key) && applyFromCloud(key, true)) {
            applied.insert(key);
        }
    }
    // Lowered before the broadcast, so a preference that a listener sets in answer counts as a
    // local change and is scheduled for upload.
    m_applying = false;
    finishExternalChange(applied);
}

// pullAll() reports no results, so the whole key set is announced, refused and absent keys
// included. Listeners cannot read it as a list of what really changed.
void CloudSyncService::applyEverySetting()
{
    pullAll();
    finishExternalChange(syncedKeys());
}

void CloudSyncService::finishExternalChange(const QSet<QString>& applied)
{
    markSynced();
    if (!applied.isEmpty()) {
        base::Broadcasts::instance().post(QString(base::kSettingsDidChange), applied);
    }
}

// The clock is read once, so the status and m_lastSyncedAt carry the same instant. m_lastSyncedAt
// outlives later errors and stop(), while the status moves on.
void CloudSyncService::markSynced()
{
    const base::Instant now = m_environment.clock->now();
    m_lastSyncedAt = now;
    setStatus(Status{StatusKind::synced, {}, now});
}

// The one place that writes m_status. The comparison covers kind, text and time, so repeating the
// same error is silent while a later sync signals again. The new value is stored before the
// signal, so a slot that reads status() sees it.
void CloudSyncService::setStatus(const Status& status)
{
    if (m_status == status) {
        return;
    }
    m_status = status;
    Q_EMIT statusChanged();
}

QString CloudSyncService::statusText() const
{
    switch (m_status.kind) {
    case StatusKind::disabled:
        return QStringLiteral("Off");
    case StatusKind::syncing:
        return QStringLiteral("Syncing…");
    case StatusKind::synced:
        // The age is worked out at each call and no signal marks the passing of time, so a display
        // has to ask again to stay current.
        return QStringLiteral("Synced ") + relativeAge(m_status.at, m_environment.clock->now());
    case StatusKind::unavailable:
    case StatusKind::error:
        return m_status.text;
    }
    return {};
}

} // namespace quillmere::sync
