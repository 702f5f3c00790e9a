#pragma once

#include "core/ToolID.h"

#include <QSet>
#include <QString>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::services {

// The model names the user excluded per tool, stored under "QM.models.excluded" as a dictionary
// from a tool's raw value to an array of model names. Only reading is here: the settings pane
// that edits the sets is not built yet. Main thread; the store must outlive the object.
class ModelVisibilityPreferences {
public:
    // Over base::Preferences::shared().
    static ModelVisibilityPreferences& shared();
    explicit ModelVisibilityPreferences(base::Preferences& preferences);

    // Empty when none are stored; entries that are not text are skipped.
    QSet<QString> excludedModels(core::ToolID tool) const;

private:
    base::Preferences& m_preferences;
};

} // namespace quillmere::services
