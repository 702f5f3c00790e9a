#pragma once

class QString;

namespace quillmere::base {
class Preferences;
}

namespace quillmere::widgets::publisher {

// A Boolean setting the publisher and its card builders read: the stored Boolean, so a stored
// false wins over a default of true; `fallback` when the key holds nothing or a value that is
// not a Boolean. Any thread that may read the preferences.
bool boolPreference(const base::Preferences& preferences, const QString& key, bool fallback);

} // namespace quillmere::widgets::publisher
