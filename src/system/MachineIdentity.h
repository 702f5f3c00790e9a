#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::system {
class DesktopServices;
}

namespace quillmere::sync {

// This computer's two identifiers in shared records, each a UUID text kept in the preferences
// and never synchronised. Main thread.

// "QM.fallbackMachineId": usage snapshots, token and daily-history records, cooldown keys. A
// missing or empty value is replaced by a new UUID.
QString fallbackMachineID(base::Preferences& preferences);
// The first eight characters of fallbackMachineID(): this computer's tag in the daily histories.
QString fallbackMachineShortID(base::Preferences& preferences);
// The stored fallback identifier when it is a non-empty text; never creates one.
std::optional<QString> storedFallbackMachineID(const base::Preferences& preferences);
// "QM.mirror.machineID": mirror envelopes, reader stamps and the web record. A missing or empty
// value is replaced by a new UUID, so no envelope is ever keyed by the bare prefix.
QString mirrorMachineID(base::Preferences& preferences);
// The name other computers show for this one: the name the desktop gives the computer (learned
// below), else its host name, else "Computer". Every writer of a shared record takes it here, so
// one computer carries one name in all of them.
QString machineLabel();
// Asks the desktop for the computer's user-visible name (hostnamed's pretty name) and keeps it
// for machineLabel(); an empty answer keeps the host name.
QCoro::Task<> learnMachineLabel(system::DesktopServices& desktop);

} // namespace quillmere::sync
