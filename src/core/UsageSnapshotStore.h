#pragma once

#include "base/Instant.h"
#include "system/CloudKeyValueStore.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::sync {

class SyncFolderActivation;

// Where a shown reading was measured: here, or on another of the user's computers.
struct DataOrigin {
    enum class Kind { local, remote };
    Kind kind = Kind::local;
    QString machineLabel;     // remote only
    base::Instant measuredAt; // remote only

    static DataOrigin local() { return {}; }
    static DataOrigin remote(QString label, base::Instant at)
    {
        DataOrigin origin;
        origin.kind = Kind::remote;
        origin.machineLabel = std::move(label);
        origin.measuredAt = at;
        return origin;
    }
    bool isRemote() const { return kind == Kind::remote; }
    bool operator==(const DataOrigin&) const = default;
};

// One computer's latest reading of one tool, as the user's other computers see it. Its JSON
// keys are the field names; dates are seconds since 2001, the payload base64.
struct ToolUsageSnapshot {
    // The only form this version reads; another computer's of any other is passed over.
    static constexpr qint64 kSchemaVersion = 1;

    QString toolID;
    QString machineID;
    QString machineLabel;
    base::Instant measuredAt;
    base::Instant validUntil;
    qint64 schemaVersion = 1;
    QByteArray payload; // the tool's reading as JSON
    std::optional<QString> accountKey;

    bool operator==(const ToolUsageSnapshot&) const = default;

    QByteArray encode() const;
    // Every key but accountKey (which may be absent or null) is required; a wrong type, a date
    // that is not finite or a value larger than the store holds gives nullopt.
    static std::optional<ToolUsageSnapshot> decode(const QByteArray& bytes);
};

// The readings the user's computers share through the sync folder under
// "QM.snapshot.<tool>.<fallback machine id>", so one computer can show what another just
// fetched. On while "QM.pro.iCloudDataSyncEnabled" holds and a sync folder is chosen, also while
// that folder is gone for a while; reading works either way. Announces tools with new snapshots
// through the broadcast "QM.iCloudSnapshotsDidChange". Main thread; `shared()` is the program's
// one.
class UsageSnapshotStore : public QObject {
    Q_OBJECT

public:
    static inline const QString kKeyPrefix = QStringLiteral("QM.snapshot.");
    static inline const QString kEnabledKey = QStringLiteral("QM.pro.iCloudDataSyncEnabled");
    static constexpr QLatin1StringView kDidChange{"QM.iCloudSnapshotsDidChange"};
    static constexpr double kValidity = 1800.0;
    // Another computer's clock may run a little ahead; further ahead is not believable.
    static constexpr double kMaximumAhead = 3600.0;

    // A null entry stands for the program's own object, looked up on each use. What is given
    // must outlive the store.
    struct Environment {
        system::CloudKeyValueStore* store = nullptr;
        base::Preferences* preferences = nullptr;
        base::Clock* clock = nullptr;
    };

    explicit UsageSnapshotStore(QObject* parent = nullptr);
    explicit UsageSnapshotStore(Environment environment, QObject* parent = nullptr);
    static UsageSnapshotStore& shared();

    bool isActive() const;
    // Turns the sharing on or off from the switch and the sync folder, and from then on follows
    // both. Turning on (also on another folder) announces every tool once.
    void refresh();
    // The still-valid snapshots of `toolID`, this computer's own included, in key order.
    QList<ToolUsageSnapshot> snapshots(const QString& toolID) const;
    // Of snapshots(toolID), the one measured last (the first of equals); nullopt when none.
    std::optional<ToolUsageSnapshot> newestValidSnapshot(const QString& toolID) const;
    // While on: stores `payload` as this computer's snapshot of `toolID`, valid for 1800 s.
    // False when off or when the store refused it (the reason is logged).
    bool publish(const QString& toolID, const QByteArray& payload,
                 const std::optional<QString>& accountKey);

Q_SIGNALS:
    void isActiveChanged();
    // The tools whose snapshots may have changed; also posted as kDidChange.
    void snapshotsChanged(const QSet<QString>& toolIDs);

private:
    system::CloudKeyValueStore& store() const;
    base::Preferences& preferences() const;
    base::Clock& clock() const;
    void handleSnapshotKeys(const QStringList& keys);
    void announce(const QSet<QString>& toolIDs);

    Environment m_environment;
    SyncFolderActivation* m_activation = nullptr; // child of this, made by the first refresh()
};

} // namespace quillmere::sync
