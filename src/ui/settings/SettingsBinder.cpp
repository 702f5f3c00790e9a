/*
 * Connects stored settings to the controls that show them. Change signals from the preferences and
 * from the broadcast both end in changed(), which runs the refreshers registered for that key.
 * User clicks go the other way, from the switch into the preferences.
 */
#include "ui/settings/SettingsBinder.h"

#include "base/Broadcasts.h"
#include "base/Preferences.h"
#include "ui/settings/SettingsControls.h"

#include <QPointer>
#include <QSet>

namespace quillmere::ui::settings {

SettingsBinder::SettingsBinder(base::Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    connect(&m_preferences, &base::Preferences::changed, this, &SettingsBinder::changed);
    connect(&base::Broadcasts::instance(), &base::Broadcasts::settingsDidChange, this,
            [this](const QSet<QString>& keys) {
                for (const QString& key : keys) {
                    changed(key);
                }
            });
}

void SettingsBinder::watch(const QString& key, std::function<void()> refresh)
{
    // Runs before the insert, since the move leaves `refresh` unusable.
    refresh();
    m_refreshers.insert(key, std::move(refresh));
}

SettingsSwitch* SettingsBinder::boolSwitch(const BoolSetting& setting, std::function<void()> after)
{
    auto* toggle = new SettingsSwitch;
    const BoolSetting bound = setting;
    // Refreshers stay registered after their switch is gone, so the guarded pointer turns a late
    // call into nothing.
    const QPointer<SettingsSwitch> guarded(toggle);
    watch(bound.name(), [this, guarded, bound] {
        if (guarded) {
            guarded->setChecked(bound.read(m_preferences));
        }
    });
    // setChecked() does not emit clicked, so a refresh is not written back as a user's change.
    connect(toggle, &QAbstractButton::clicked, this, [this, bound, after](bool checked) {
        bound.write(m_preferences, checked);
        if (after) {
            after();
        }
    });
    return toggle;
}

void SettingsBinder::changed(const QString& key)
{
    // A copy of the list, so a refresher may call watch() while the loop runs.
    const QList<std::function<void()>> refreshers = m_refreshers.values(key);
    for (const std::function<void()>& refresh : refreshers) {
        refresh();
    }
}

} // namespace quillmere::ui::settings
