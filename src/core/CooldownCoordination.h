#pragma once

#include "base/Instant.h"
#include "system/MachineIdentity.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::system {
class CloudKeyValueStore;
}

namespace quillmere::sync {

// The keys through which this computer and the user's phone coordinate in the sync folder.
// The phone writes its check-in "QM.coord.phoneSeenAt", its requests and its push tokens; this
// program only reads them. The shared rate-limit cooldown is "QM.coord.cooldownUntil" and, per
// computer, "QM.coord.cooldownUntil.<fallback machine id>", seconds since 1970. These never
// create the machine identifier; a computer without one uses the unsuffixed key. Any thread.

// Whether the phone checked in less than 30 days before `now`: "QM.coord.phoneSeenAt" holds a
// finite number above 0 (anything else in the shared folder is no check-in).
bool phoneSeenRecently(const system::CloudKeyValueStore& store, base::Instant now);
// "QM.coord.livePushToken" and "QM.coord.silentPushToken"; nullopt when missing or empty.
std::optional<QString> livePushToken(const system::CloudKeyValueStore& store);
std::optional<QString> silentPushToken(const system::CloudKeyValueStore& store);

// The keys coordinatedCooldownUntil() reads: with an identifier only the unsuffixed key, without
// one also every per-computer key among `allKeys`, in their order.
QList<QString> cooldownKeys(const std::optional<QString>& machineID, const QList<QString>& allKeys);
// The latest cooldown end to honour, at most `now` + 1 h: a cooldown set by another computer
// cannot hold this one off for longer. nullopt when every key is missing or at most 0. Any
// thread.
std::optional<base::Instant> coordinatedCooldownUntil(const system::CloudKeyValueStore& store,
                                                      const base::Preferences& preferences,
                                                      base::Instant now);
// Raises this computer's cooldown to `deadline` when that is later than the stored one, so the
// user's other computers hold off too. A store that cannot write changes nothing. Main thread.
void markCooldownUntil(base::Instant deadline, system::CloudKeyValueStore& store,
                       const base::Preferences& preferences);

} // namespace quillmere::sync
