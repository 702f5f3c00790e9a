#pragma once

#include "base/Instant.h"
#include "system/CloudKeyValueStore.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
class DebouncedTask;
class Preferences;
} // namespace quillmere::base

namespace quillmere::sync {

class SyncFolderActivation;

// Keeps a fixed list of the user's settings equal on all of their computers through the sync
// folder. While "QM.pro.iCloudSyncEnabled" is on and a sync folder is chosen: at start the
// folder's values win and keys only this computer holds are uploaded; later local changes are
// uploaded 30 s after the last preference change (at most 120 s after the first); changes from
// elsewhere apply at once and are announced as "QM.iCloudSettingsDidChange". A value from
// elsewhere is applied only when the setting can take it (isSyncedSettingValue()) and
// replaces only a local value of its own kind. While the chosen folder is gone or
// cannot be written, uploads wait and the status reads "Sync folder unavailable"; when it can be
// written again, the changes it brought apply first and then what changed here goes up. Main
// thread; `shared()` is the program's one.
class CloudSyncService : public QObject {
    Q_OBJECT

public:
    static inline const QString kEnabledKey = QStringLiteral("QM.pro.iCloudSyncEnabled");
    static constexpr double kPushDelay = 30.0;
    static constexpr double kLongestPushWait = 120.0;
    // Larger values are not settings this program writes.
    static constexpr qint64 kLargestSettingBytes = 65536;

    enum class StatusKind { unavailable, synced, error, disabled, syncing };
    struct Status {
        StatusKind kind = StatusKind::disabled;
        QString text;     // the reason (unavailable) or the message (error)
        base::Instant at; // synced only

        bool operator==(const Status&) const = default;
    };

    // A null entry stands for the program's own object. What is given must outlive the service.
    struct Environment {
        system::CloudKeyValueStore* store = nullptr;
        base::Preferences* preferences = nullptr;
        base::Clock* clock = nullptr;
    };

    explicit CloudSyncService(QObject* parent = nullptr);
    explicit CloudSyncService(Environment environment, QObject* parent = nullptr);
    ~CloudSyncService() override;
    static CloudSyncService& shared();

    // The 105 settings that cross.
    static const QSet<QString>& syncedKeys();

    // Starts or stops the sync from the switch and the sync folder; any preference change runs
    // it again.
    void refresh();
    bool isActive() const;
    const Status& status() const { return m_status; }
    std::optional<base::Instant> lastSyncedAt() const { return m_lastSyncedAt; }
    // "Off", "Syncing…", "Synced 2 minutes ago", or the reason or message.
    QString statusText() const;
    // Uploads what differs from the folder now (the debounced upload calls it). False when the
    // folder cannot be written, or a write was refused: the status then says why.
    bool pushChanges();

Q_SIGNALS:
    void statusChanged();
    void isActiveChanged();

private:
    void start();
    void stop();
    void pullAll();
    void schedulePush();
    // Another computer changed `keys`: the synced ones are applied here.
    void applyChangedKeys(const QStringList& keys);
    // A change that names no keys: every synced setting the folder holds is taken.
    void applyEverySetting();
    void finishExternalChange(const QSet<QString>& applied);
    // What the status reads while the sync does not run.
    Status inactiveStatus() const;
    void markSynced();
    void setStatus(const Status& status);
    // Stores the folder's value of `key` here, or removes it here when the folder has none.
    // False when the value is refused (one the setting cannot take, or another kind than the
    // local one).
    bool applyFromCloud(const QString& key, bool removeWhenAbsent);

    Environment m_environment;
    SyncFolderActivation* m_activation = nullptr; // child of this
    Status m_status;
    std::optional<base::Instant> m_lastSyncedAt;
    QMetaObject::Connection m_defaultsObserver; // held while active
    std::optional<base::Instant> m_firstPendingChangeAt;
    bool m_applying = false; // our own writes from the folder schedule no upload
    std::unique_ptr<base::DebouncedTask> m_pushTask;
};

} // namespace quillmere::sync
