#pragma once

#include "base/Instant.h"
#include "sync/MachineIdentity.h"

#include <QString>

#include <optional>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::system {
class CloudKeyValueStore;
}

namespace quillmere::sync {

// Raises this computer's shared rate-limit cooldown ("QM.coord.cooldownUntil.<machine id>") to
// `deadline` when it is later than the stored one, so the user's other computers hold off too.
// A store that cannot write changes nothing. Main thread.
// The latest cooldown end among every computer's "QM.coord.cooldownUntil" keys; nullopt when
// none is set. Any thread.
std::optional<base::Instant> coordinatedCooldownUntil(const system::CloudKeyValueStore& store);
void markCooldownUntil(base::Instant deadline, system::CloudKeyValueStore& store,
                       base::Preferences& preferences);

} // namespace quillmere::sync
