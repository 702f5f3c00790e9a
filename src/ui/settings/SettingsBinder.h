#pragma once

#include "model/StoredSetting.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::settings {

class SettingsSwitch;

// Keeps a pane's controls showing their stored settings: each control registers what to redo
// when its key changes, here, on disk or through the settings sync. Main thread; a child of the
// pane; `preferences` outlives it.
class SettingsBinder : public QObject {
    Q_OBJECT

public:
    SettingsBinder(base::Preferences& preferences, QObject* parent);

    base::Preferences& preferences() const { return m_preferences; }
    // Runs `refresh` now and whenever `key` changes.
    void watch(const QString& key, std::function<void()> refresh);
    // A switch that shows `setting` and stores every change the user makes; `after` runs after
    // each store.
    SettingsSwitch* boolSwitch(const BoolSetting& setting, std::function<void()> after = {});

private:
    void changed(const QString& key);

    base::Preferences& m_preferences;
    QMultiHash<QString, std::function<void()>> m_refreshers;
};

} // namespace quillmere::ui::settings
