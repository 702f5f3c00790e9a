#pragma once

#include "base/Instant.h"

#include <QString>

#include <optional>
#include <utility>

namespace quillmere::sync {

// Where a shown reading comes from: this computer, or another one of the user's computers
// that measured it. A plain value; equal when label and time are equal.
struct DataOrigin {
    struct Remote {
        QString machineLabel;
        base::Instant measuredAt;

        bool operator==(const Remote&) const = default;
    };

    std::optional<Remote> remote; // nullopt: measured here

    bool operator==(const DataOrigin&) const = default;

    static DataOrigin local() { return DataOrigin{}; }
    static DataOrigin fromRemote(QString machineLabel, base::Instant measuredAt)
    {
        return DataOrigin{Remote{std::move(machineLabel), measuredAt}};
    }
    bool isRemote() const { return remote.has_value(); }
};

} // namespace quillmere::sync
