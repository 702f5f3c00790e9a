#pragma once

#include "base/Instant.h"

#include <QString>

#include <utility>

namespace quillmere::sync {

// Where a shown reading comes from: this computer, or another one of the user's computers
// that measured it. A plain value; equal when label and time are equal.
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

} // namespace quillmere::sync
