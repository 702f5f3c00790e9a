#pragma once

#include <QtGlobal>

#include <optional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::app {

// The look the user forces on the application's windows, stored under "QM.appearanceMode".
enum class AppearanceMode : int {
    System = 0, // the window follows the desktop
    Light = 1,
    Dark = 2,
};

// std::nullopt for any value but 0, 1 and 2.
std::optional<AppearanceMode> appearanceModeFromRaw(qint64 raw);
// The stored mode; unset or any unknown value reads as System.
AppearanceMode storedAppearanceMode(const base::Preferences& preferences);

} // namespace quillmere::app
