/*
 * Reads the stored number as a mode, falling back to System in two steps: an unset value reads as
 * 0, and a number such as 7 gives nullopt, which is replaced.
 */
#include "model/AppearanceMode.h"

#include "base/Preferences.h"

namespace quillmere::app {

std::optional<AppearanceMode> appearanceModeFromRaw(qint64 raw)
{
    switch (raw) {
    case 0:
        return AppearanceMode::System;
    case 1:
        return AppearanceMode::Light;
    case 2:
        return AppearanceMode::Dark;
    default:
        return std::nullopt;
    }
}

AppearanceMode storedAppearanceMode(const base::Preferences& preferences)
{
    const qint64 raw = preferences.integer(QStringLiteral("QM.appearanceMode")).value_or(0);
    return appearanceModeFromRaw(raw).value_or(AppearanceMode::System);
}

} // namespace quillmere::app
