#pragma once

#include "base/DebouncedTask.h"
#include "base/Instant.h"
#include "history/DailyUsageEntry.h"
#include "history/DailyUsageHistory.h"
#include "system/CloudKeyValueStore.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::sync {
class SyncFolderActivation;
}

namespace quillmere::history {

// Exchanges this computer's daily histories with the user's other computers through the
// sync-folder store: each computer writes one envelope under "QM.daily-history.v1.<machine id>"
// and merges the others' days of the same accounts into its own files. Off until
// "QM.pro.iCloudDataSyncEnabled" is on and a sync folder is chosen; a folder gone for a while
// keeps it on, and once the folder is back it merges again and writes its envelope. Main thread
// only.
class DailyUsageHistorySyncService : public QObject {
    Q_OBJECT

public:
    static inline const QString kRecordPrefix = QStringLiteral("QM.daily-history.v1.");
    static constexpr qint64 kMaximumEnvelopeBytes = 131072;

    // Another computer whose record supplied days of a history.
    struct Contributor {
        QString label;
        base::Instant writtenAt;

        bool operator==(const Contributor&) const = default;
    };

    // One computer's record, stored as compact JSON (times as seconds since 2001).
    struct Envelope {
        qint64 schemaVersion = 1;
        QString machineID;
        base::Instant writtenAt;
        QMap<QString, QList<DailyUsageEntry>> histories;
        std::optional<QString> machineLabel;
        std::optional<QMap<QString, QString>> accounts; // history key → account key

        bool operator==(const Envelope&) const = default;
        std::optional<QByteArray> toJsonBytes() const;
        static std::optional<Envelope> fromJsonBytes(const QByteArray& bytes);
    };

    // What the service uses; empty members take the program's shared objects.
    struct Environment {
        system::CloudKeyValueStore* store = nullptr;
        base::Preferences* preferences = nullptr;
        base::Clock* clock = nullptr;
        QString folder; // the histories' folder; default DailyUsageHistory::storageFolder()
        base::Calendar calendar;
        std::function<QString()> hostName; // default: sync::machineLabel()
    };

    static DailyUsageHistorySyncService& shared();
    explicit DailyUsageHistorySyncService(Environment environment, QObject* parent = nullptr);
    ~DailyUsageHistorySyncService() override;

    // Set by the application core; called on the main thread.
    std::function<QMap<QString, DailyUsageHistory::AccountTag>()> accountTags;
    std::function<std::optional<QSet<QString>>()> localAccountSlots;

    const QMap<QString, QList<Contributor>>& contributorsByKey() const
    {
        return m_contributorsByKey;
    }
    bool isActive() const;
    const QSet<QString>& foreignSlots() const { return m_foreignSlots; }
    std::optional<base::Instant> lastPushAt() const { return m_lastPushAt; }

    // Starts or stops the sync to match the preference and the sync folder.
    void evaluate();
    // Pushes at once when active, dropping the delayed push.
    void flushPending();

    void pullAndMerge();
    void push();
    // The envelope's bytes, with the oldest days trimmed until it fits; nullopt when even a
    // week per measurement does not fit.
    std::optional<QByteArray> encodeEnvelope(const QString& machineID,
                                             const QMap<QString, QList<DailyUsageEntry>>& histories,
                                             const QMap<QString, QString>& accounts) const;

Q_SIGNALS:
    void contributorsByKeyChanged();
    void isActiveChanged();

private:
    void start();
    void stop();
    void schedulePush();
    QString machineID() const;
    QString recordKey() const;
    bool isPublished(const QString& key, const std::optional<QSet<QString>>& slots) const;
    base::Instant now() const;

    Environment m_environment;
    sync::SyncFolderActivation* m_activation = nullptr; // child of this
    QMetaObject::Connection m_historyObserver;          // held while active
    base::DebouncedTask m_pushTask;                     // calls push()
    std::optional<base::Instant> m_lastPushAt;
    bool m_hasDeferredMerges = false;
    QSet<QString> m_foreignSlots;
    int m_untaggedRetries = 0;
    QMap<QString, QList<Contributor>> m_contributorsByKey;
};

} // namespace quillmere::history
