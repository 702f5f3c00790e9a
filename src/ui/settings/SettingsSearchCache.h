#pragma once

#include "ui/settings/SettingsSearchCatalog.h"
#include "ui/settings/SettingsSearchIndex.h"

#include <optional>

namespace quillmere::ui::settings {

// The prepared index of the current catalog, rebuilt only when the catalog's context changes.
// Main thread; the settings view holds one for its life.
class SettingsSearchCache {
public:
    const SettingsSearchIndex& index(const SettingsSearchCatalog::Context& context);
    // How many times the index was built (for tests).
    int builds() const { return m_builds; }

private:
    std::optional<SettingsSearchCatalog::Context> m_key;
    SettingsSearchIndex m_index;
    int m_builds = 0;
};

} // namespace quillmere::ui::settings
