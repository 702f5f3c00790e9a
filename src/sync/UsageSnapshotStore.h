#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere::sync {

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

// One computer's latest reading of one tool, as the user's other computers see it.
struct ToolUsageSnapshot {
    QString toolID;
    QString machineID;
    QString machineLabel;
    base::Instant measuredAt;
    base::Instant validUntil;
    int schemaVersion = 1;
    QByteArray payload; // the tool's reading as JSON
    std::optional<QString> accountKey;

    bool operator==(const ToolUsageSnapshot&) const = default;
};

// The readings the user's computers share. Publishing is off until cross-device sync is built:
// nothing is shared and no other computer's reading is found. Main thread.
class UsageSnapshotStore {
public:
    static UsageSnapshotStore& shared()
    {
        static UsageSnapshotStore store;
        return store;
    }
    bool isActive() const { return false; }
    // Starts or stops the sharing from the sync settings; it stays off.
    void refresh() {}
    // The still-valid snapshot of `toolID` with the latest measuredAt; nullopt when none.
    std::optional<ToolUsageSnapshot> newestValidSnapshot(const QString& toolID) const
    {
        Q_UNUSED(toolID);
        return std::nullopt;
    }
};

} // namespace quillmere::sync
