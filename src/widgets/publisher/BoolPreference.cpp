/*
 * Reads a Boolean setting and gives the caller's default when the preferences yield none.
 */
#include "widgets/publisher/BoolPreference.h"

#include "base/Preferences.h"

namespace quillmere::widgets::publisher {

bool boolPreference(const base::Preferences& preferences, const QString& key, bool fallback)
{
    return preferences.boolValue(key).value_or(fallback);
}

} // namespace quillmere::widgets::publisher
