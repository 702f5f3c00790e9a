/*
 * Holds the keys one sync notice named and reads their stored values from preferences; the
 * header's templates compare these with the values held.
 */
#include "core/SyncedSettings.h"

#include "base/Preferences.h"

namespace quillmere::core {

SyncedSettings::SyncedSettings(const base::Preferences& preferences, QSet<QString> keys)
    : m_preferences(preferences)
    , m_keys(std::move(keys))
{
}

std::optional<bool> SyncedSettings::storedBool(const QString& key) const
{
    return m_preferences.boolValue(key);
}

std::optional<QString> SyncedSettings::storedText(const QString& key) const
{
    return m_preferences.string(key);
}

} // namespace quillmere::core
