#pragma once

#include "base/Instant.h"
#include "base/Status.h"
#include "base/StorageNotice.h"
#include "system/CloudEntryLimits.h"
#include "system/CloudFolderEntries.h"
#include "system/CloudValue.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTimer;

namespace quillmere::system {

class FileWatcher;

// A small key-value store shared by the user's computers through a folder they keep in sync
// with their own tool (Syncthing, a cloud drive, ...). Each key is one file in that folder,
// named by the base64url form of the key, so no key can name a path outside it; writes are
// atomic. Changes that other computers make arrive through a FileWatcher and are announced
// with the keys they touched; this store's own writes are not announced.
//
// The store is off ("unavailable") until a sync folder is chosen, and while the folder is
// missing or read-only; the application takes the folder from the preference
// kSyncFolderPreference. A chosen folder that goes away (a drive unmounted, the folder renamed,
// a folder above it renamed or moved) is "away": the values read from it are kept, nothing is
// written, and the store watches for its return (from its parent folder, and every
// kReturnCheckSeconds while it is unavailable) and takes it up again by itself; another folder
// found in its place is taken up the same way. The store never makes the folder or the folders
// above it: a write goes only into the folder it read, where it was chosen. A write that fails
// (a folder made read-only, a full disk) makes the folder unavailable until the store next
// looks at it (synchronize()), so that writers hear when it can be written again and write
// what waits.
// An entry whose file vanishes counts as removed only once its folder is still there
// kRemovalSettleSeconds later, so that the files a deleted folder loses first are no removals.
// Every write is held to the store's quota: kMaximumKeys keys, keys of at most kMaximumKeyBytes
// UTF-8 bytes, and kMaximumBytes bytes in all, each entry counting its key's UTF-8 length plus
// cloudValueSize() of its value. Only the entries this store wrote count: another computer's,
// however large, never stop this one's writes. What is kept of the entries this store did not write
// is bounded too (CloudEntryLimits, by the rules the program gives with setReadingRules()), newest
// files first; what is passed over is said in the log. A refused write is announced
// (QuotaViolation) at once, and while writes keep being refused, again only after a pause of a
// minute that doubles up to an hour, so listeners that answer by writing again do not spin.
//
// Whoever can write the folder chooses what stands in it: only a regular file in the folder itself
// is read as an entry; a link (whatever it names), a FIFO or a folder under an entry's name is
// passed over like a file cut short, and said once in the log.
//
// The folder is readable by every program the user runs and by whatever syncs it: tokens,
// passwords and other secrets never go into this store; they belong in the SecretStore.
//
// Reads and writes may come from any thread (a mutex guards the values); setFolder(),
// synchronize() and the signals belong to the thread that created the store (the main thread).
class CloudKeyValueStore : public QObject {
    Q_OBJECT

public:
    // Why the values changed without this store writing them.
    enum class ChangeReason {
        ServerChange,   // another computer wrote or removed keys in the sync folder
        InitialSync,    // a sync folder was chosen while none was
        QuotaViolation, // a write was refused for the quota; no keys are listed
        AccountChange,  // another sync folder was chosen, or none
    };
    struct Change {
        ChangeReason reason = ChangeReason::ServerChange;
        QStringList changedKeys; // sorted
    };

    static constexpr qint64 kMaximumBytes = 983040;
    static constexpr int kMaximumKeys = 1024;
    static constexpr int kMaximumKeyBytes = 64;
    // The string preference that names the sync folder; absent or empty turns the store off.
    static constexpr QLatin1StringView kSyncFolderPreference{"QM.cloudSyncFolder"};
    // A file rewritten in place within a file system's time granularity (two seconds on FAT)
    // keeps its times: only a file older than this is known by its times alone.
    static constexpr double kSettledSeconds = 2.0;
    // How often a chosen folder that cannot be used is looked at again: its parent's watch
    // reports a return at once, this catches the rest (a parent that went too, a read-only
    // folder made writable, a network file system that sends no events).
    static constexpr double kReturnCheckSeconds = 60.0;
    // An entry whose file vanishes counts as removed only once the folder it vanished from is
    // still there this long after: a folder being deleted loses its files first, and they are
    // no removals by another computer.
    static constexpr double kRemovalSettleSeconds = 2.0;

    explicit CloudKeyValueStore(QObject* parent = nullptr);
    ~CloudKeyValueStore() override;

    // The program's store, following kSyncFolderPreference in the shared preferences. Created
    // on first use, owned by the application object. Call first on the main thread.
    static CloudKeyValueStore& shared();

    // Switches to `folder` (empty: none), reads its keys and watches it. Announces folderChanged,
    // then the keys the new folder holds with values that differ from before (InitialSync from
    // no folder, else AccountChange). Keys that only vanish with the old folder are not
    // announced: a fresh, empty folder must not read as every key removed by another computer.
    // Choosing the folder in use again only looks at it again (synchronize()).
    void setFolder(const QString& folder);
    QString folder() const;
    bool isAvailable() const;
    // A folder is chosen but is not there; the values held are those read before it went.
    bool isAway() const;
    // How many times a chosen folder came back or was replaced (returned()).
    quint64 returns() const;
    // How often an unusable folder is looked at again (kReturnCheckSeconds, unless
    // base::shortenedForTests() shortens it); tests shorten it.
    void setReturnCheckSeconds(double seconds);
    // How old a file must be to be known by its stamp (kSettledSeconds); tests shorten it.
    void setSettledSeconds(double seconds);
    // How long a vanished entry waits to count as removed (kRemovalSettleSeconds); one waiting
    // now is looked at again after the new time. Tests change it.
    void setRemovalSettleSeconds(double seconds);
    // How many files the store has read since it was created.
    qint64 filesRead() const;
    // Which entries the store keeps beyond its own (CloudEntryLimits), and reads the folder
    // again by them; with none, every key within the store's quota. The application gives the
    // rules of the keys it reads before its services start.
    void setReadingRules(const QList<CloudReadingRule>& rules);

    // Reads the folder again, announces what differs from the values held (as a change from
    // elsewhere) and checks that the folder is still usable. False when unavailable. A folder
    // that went away (an unmounted drive) keeps the values held. When it is back, its keys whose
    // values differ are announced (keys that vanished with it are dropped unannounced, as when a
    // folder is chosen) before availableChanged, so that listeners may write as they hear it.
    // A write that failed since the last look is no reason for unavailability any more, unless
    // this look is made while the store is telling listeners of a look or of a failed write.
    // A file whose size, times and
    // inode are those of its last read, and that had settled then (kSettledSeconds old), is
    // not read again: an unchanged folder costs a stat per file.
    bool synchronize();

    // Absent when the key is missing or holds another kind of value. Numbers convert: an
    // integer reads as a double, a whole double as an integer.
    std::optional<CloudValue> value(const QString& key) const;
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<base::Instant> date(const QString& key) const;
    std::optional<QJsonArray> array(const QString& key) const;
    std::optional<QJsonObject> dictionary(const QString& key) const;
    QMap<QString, CloudValue> dictionaryRepresentation() const;

    // Stores `value` under `key`. Fails with a sentence, storing nothing, when the store is
    // unavailable, the key is empty or too long, the value is a number or date that is not
    // finite, the quota would be exceeded (also announced as QuotaViolation), the folder read is
    // not at its path any more (the store then looks again), or the file cannot be written (the
    // store is then unavailable until its next look).
    base::Status setValue(const QString& key, const CloudValue& value);
    base::Status setBool(const QString& key, bool value);
    base::Status setInteger(const QString& key, qint64 value);
    base::Status setDouble(const QString& key, double value);
    base::Status setString(const QString& key, const QString& value);
    base::Status setData(const QString& key, const QByteArray& value);
    // setData(), and whether its failure is news to the storage notice (see
    // base::StorageNotice::attempt()): a writer that tries again at every turn says its own line
    // about a failed write only then, once per cause.
    base::StorageNotice::Attempt attemptSetData(const QString& key, const QByteArray& value);
    base::Status setDate(const QString& key, base::Instant value);
    base::Status setArray(const QString& key, const QJsonArray& value);
    base::Status setDictionary(const QString& key, const QJsonObject& value);
    // Removing a missing key succeeds.
    base::Status remove(const QString& key);

Q_SIGNALS:
    void changedExternally(const quillmere::system::CloudKeyValueStore::Change& change);
    void availableChanged(bool available);
    void awayChanged(bool away);
    // Another sync folder, or none, was chosen; sent after availableChanged.
    void folderChanged();
    // The chosen folder is back, or another folder stands in its place: what this store wrote
    // may be gone from it. Sent after availableChanged; counted by returns().
    void returned();

private:
    using Values = QMap<QString, CloudValue>;
    using PassedOver = QMap<QString, CloudEntryLimits::PassOver>;
    // The entries found unreadable, by path, with why.
    using Unreadable = QHash<QString, QString>;
    // What a file looked like when its value was read.
    struct FileStamp {
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;

        bool operator==(const FileStamp&) const = default;
    };

    // The folder's entries; a key whose file cannot be read keeps its value from `held`, and a
    // settled file whose stamp is unchanged keeps it without being read. REQUIRES: m_mutex.
    Values readFolder(const QString& folder, const Values& held);
    // The stamp of the file at `path` when it has settled; nullopt for a missing file or one
    // written too recently to be known by its stamp.
    std::optional<FileStamp> settledStamp(const QString& path) const;
    // Why an entry read is not kept, counting it in `tally` when it is. REQUIRES: m_mutex.
    std::optional<CloudEntryLimits::PassOver> passOverReason(const QString& key,
                                                             const CloudValue& value,
                                                             CloudEntryLimits::Tally& tally) const;
    // Whether the values held keep to the limits. REQUIRES: m_mutex.
    bool fitsLimits() const;
    // Remembers what was passed over and says so in the log when it changed. REQUIRES: m_mutex.
    void notePassedOver(const PassedOver& passedOver);
    // Remembers the entries that cannot be read and says in the log why, once for each entry and
    // reason: a link or a FIFO in the folder stays there at every look. (StorageNotice, which
    // says each file once too, is for saves the footer tells of.) REQUIRES: m_mutex.
    void noteUnreadable(const Unreadable& unreadable);
    static bool isUsableFolder(const QString& folder);
    void handlePathChanged(const QString& path);
    void applyPendingFiles();
    // Removes and announces the vanished entries whose folder is still the one they vanished
    // from and still lacks them.
    void applyVanished();
    // Replaces the held values, returning the keys whose values differ.
    QStringList replaceValues(const Values& values);
    // Stores whether the folder can be used and whether it is there, and announces what changed.
    void setState(bool available, bool away);
    // Keeps the return check running exactly while a chosen folder cannot be used.
    void followReturn();
    // Runs `write` into the folder read, unless the folder at its path is another one. When it
    // is, the store looks again; when `write` fails, no more is written until the next look.
    // REQUIRES: m_mutex, held by `lock`; released on failure.
    base::Status writeIntoFolder(QMutexLocker<QMutex>& lock,
                                 const std::function<base::Status()>& write);
    static base::Status checkEntry(const QString& key, const CloudValue& value);
    base::Status checkQuota(const QString& key, const CloudValue& value) const;
    // Whether a refused write is announced now; starts the pause before the next announcement.
    // REQUIRES: m_mutex.
    bool isQuotaNoticeDue();
    void announceQuotaViolation();

    mutable QMutex m_mutex;
    QString m_folder;         // guarded by m_mutex
    bool m_available = false; // guarded by m_mutex
    bool m_away = false;      // guarded by m_mutex
    // What availableChanged last told: a returning folder is writable before that is told.
    bool m_announcedAvailable = false; // guarded by m_mutex
    // A write failed since the last look: the folder is unavailable until the next one.
    bool m_writeFailed = false; // guarded by m_mutex
    QString m_lastWriteFailure; // guarded by m_mutex; logged once until a write succeeds
    quint64 m_returns = 0;      // guarded by m_mutex
    Values m_values;            // guarded by m_mutex
    // The keys this store wrote to the folder since it was chosen: the quota counts these.
    QSet<QString> m_ownKeys; // guarded by m_mutex
    // Stamps of settled files whose values m_values holds as read; guarded by m_mutex.
    QHash<QString, FileStamp> m_stamps;
    struct QuotaNotice {
        QDeadlineTimer pause; // no announcement before it expires
        qint64 pauseMs = 0;
    };
    static constexpr qint64 kFirstQuotaNoticePauseMs = 60'000;
    static constexpr qint64 kLongestQuotaNoticePauseMs = 3'600'000;
    // The last announced quota violation, while writes keep being refused; guarded by m_mutex.
    std::optional<QuotaNotice> m_quotaNotice;
    // The folder last read, to tell a folder made again or replaced from the one read.
    std::optional<cloudfolder::FolderIdentity> m_folderIdentity; // guarded by m_mutex
    CloudEntryLimits m_limits;                                   // guarded by m_mutex
    PassedOver m_passedOver;                                     // guarded by m_mutex
    Unreadable m_unreadable;                                     // guarded by m_mutex
    double m_settledSeconds = kSettledSeconds;                   // guarded by m_mutex
    qint64 m_filesRead = 0;                                      // guarded by m_mutex

    // Main thread only.
    FileWatcher* m_watcher = nullptr; // child of this
    QTimer* m_returnCheck = nullptr;  // child of this
    QTimer* m_removalCheck = nullptr; // child of this
    QSet<QString> m_pendingFiles;
    QSet<QString> m_vanished; // keys whose files vanished, waiting for m_removalCheck
    // Above zero while the store tells listeners of a look or of a failed write: a look they
    // make then does not lift a failed write, so a write failing again cannot loop.
    int m_telling = 0;
};

} // namespace quillmere::system
