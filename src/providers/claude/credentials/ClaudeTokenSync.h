#pragma once

#include "base/Instant.h"

#include <QList>
#include <QString>

#include <utility>

namespace quillmere::providers::claude {

// The token records the user's other computers publish, and which of them the token cards count.
struct ClaudeTokenSync {
    // Another computer's published token record.
    struct RemoteDevice {
        QString machineID; // also its identity in lists
        QString label;     // the computer's name
        base::Instant writtenAt;

        bool operator==(const RemoteDevice&) const = default;
    };

    // Which computers' token usage counts: all, this one, or one other (by machine id).
    struct Scope {
        enum class Kind { AllMacs, ThisMac, Device };
        Kind kind = Kind::AllMacs;
        QString machineID; // set for Device only

        bool operator==(const Scope&) const = default;

        static Scope allMacs() { return Scope{}; }
        static Scope thisMac() { return Scope{Kind::ThisMac, QString()}; }
        static Scope device(QString machineID) { return Scope{Kind::Device, std::move(machineID)}; }
        // "" or "all": all; "local": this computer; any other text: that machine id. Never fails.
        static Scope fromStoredValue(const QString& stored);
        // "all", "local", or the machine id.
        QString storedValue() const;
        // A device no remote matches falls back to all computers.
        Scope validated(const QList<RemoteDevice>& remotes) const;
    };

    // A computer's name without an owner's possessive prefix ("Ann's Laptop" → "Laptop").
    static QString shortDeviceLabel(const QString& label);
};

} // namespace quillmere::providers::claude
