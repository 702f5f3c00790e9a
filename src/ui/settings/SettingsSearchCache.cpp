/*
 * Returns a reference to the cache's own index, so a later call with a different context replaces
 * what the caller sees.
 */
#include "ui/settings/SettingsSearchCache.h"

namespace quillmere::ui::settings {

const SettingsSearchIndex& SettingsSearchCache::index(const SettingsSearchCatalog::Context& context)
{
    if (m_key && *m_key == context) {
        return m_index;
    }
    m_index = SettingsSearchIndex(SettingsSearchCatalog::items(context));
    m_key = context;
    ++m_builds;
    return m_index;
}

} // namespace quillmere::ui::settings
