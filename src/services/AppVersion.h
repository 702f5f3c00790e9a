#pragma once

#include <QString>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::services {

// The program's version, "Unknown" when the build names none.
QString appShortVersion();
// The build number, "Unknown" when the build names none.
QString appBuildVersion();
// This installation's rollout id under "QM.rollout.id"; made and stored once when missing or
// empty. Read once per run.
QString rolloutID(base::Preferences& preferences);
// The same without keeping it for the run.
QString storedRolloutID(base::Preferences& preferences);

} // namespace quillmere::services
