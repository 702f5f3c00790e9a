#pragma once

#include "base/Preferences.h"
#include "core/DisplaySettingPair.h"
#include "core/SyncedSettings.h"

#include <QSet>
#include <QString>

#include <functional>
#include <utility>

namespace quillmere::core {

// A tool view model's display mode and details switch, held and kept in the preferences as
// `pair` says: read once at construction, written on every set, and `changed` called after a
// set that changed either value. Main thread; `preferences` must outlive it.
template <typename Mode, typename FromRaw>
class DisplaySettings {
public:
    DisplaySettings(DisplaySettingPair<Mode, FromRaw> pair, base::Preferences& preferences,
                    std::function<void()> changed)
        : m_pair(std::move(pair))
        , m_preferences(preferences)
        , m_changed(std::move(changed))
        , m_mode(m_pair.storedMode(preferences))
        , m_details(m_pair.storedDetails(preferences))
    {
    }

    Mode mode() const { return m_mode; }
    bool details() const { return m_details; }

    void setMode(Mode mode)
    {
        m_pair.storeMode(m_preferences, mode);
        if (m_mode == mode) {
            return;
        }
        m_mode = mode;
        m_changed();
    }
    void setDetails(bool on)
    {
        m_pair.storeDetails(m_preferences, on);
        if (m_details == on) {
            return;
        }
        m_details = on;
        m_changed();
    }
    // Takes the values another computer changed among the synced `keys`.
    void takeSynced(const QSet<QString>& keys)
    {
        m_pair.takeSynced(
            SyncedSettings(m_preferences, keys), m_mode, m_details,
            [this](Mode mode) { setMode(mode); }, [this](bool on) { setDetails(on); });
    }

private:
    const DisplaySettingPair<Mode, FromRaw> m_pair;
    base::Preferences& m_preferences;
    const std::function<void()> m_changed;
    Mode m_mode;
    bool m_details;
};

} // namespace quillmere::core
