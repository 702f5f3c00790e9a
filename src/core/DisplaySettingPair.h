#pragma once

#include "base/Preferences.h"
#include "core/SyncedSettings.h"

#include <QString>

#include <optional>

namespace quillmere::core {

// A tool's display mode and the switch for its details, as a tool view model keeps them: the mode
// stored under `modeKey` by its raw value (`toRaw()`, read back by `fromRaw`, `fallback` where
// none or an unknown one is stored), the switch under `detailsKey` (on where none is stored).
// The view model holds both values and its setters write them here on every set. Main thread.
template <typename Mode, typename FromRaw>
struct DisplaySettingPair {
    QString modeKey;
    QString detailsKey;
    Mode fallback;
    FromRaw fromRaw;

    Mode storedMode(const base::Preferences& preferences) const
    {
        return fromRaw(preferences.string(modeKey).value_or(QString())).value_or(fallback);
    }
    bool storedDetails(const base::Preferences& preferences) const
    {
        return preferences.boolValue(detailsKey).value_or(true);
    }
    void storeMode(base::Preferences& preferences, Mode mode) const
    {
        preferences.setString(modeKey, toRaw(mode));
    }
    void storeDetails(base::Preferences& preferences, bool on) const
    {
        preferences.setBool(detailsKey, on);
    }
    // Hands the values another computer changed to the setters, each only when the sync names it
    // and it differs from the value held (`mode`, `details`).
    template <typename SetMode, typename SetDetails>
    void takeSynced(const SyncedSettings& synced, Mode mode, bool details, SetMode setMode,
                    SetDetails setDetails) const
    {
        synced.choice(modeKey, mode, fromRaw, setMode);
        synced.flag(detailsKey, details, true, setDetails);
    }
};

template <typename Mode, typename FromRaw>
DisplaySettingPair(QString, QString, Mode, FromRaw) -> DisplaySettingPair<Mode, FromRaw>;

} // namespace quillmere::core
