#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QWidget;

namespace quillmere::base {
class Preferences;
}
namespace quillmere::system {
class CloudKeyValueStore;
}
namespace quillmere::sync {
class CloudSyncService;
class OtherMacAccountsService;
class UsageSnapshotStore;
} // namespace quillmere::sync

namespace quillmere::ui::settings {

class SettingsView;

// The Account pane: the Activity row, and the sync folder that stands for the cloud sign-in
// with the three switches of what goes through it and the status row.
namespace AccountPane {

// What the pane drives; a null or empty member takes the program's shared one.
struct Services {
    system::CloudKeyValueStore* store = nullptr;
    sync::CloudSyncService* preferenceSync = nullptr;
    sync::UsageSnapshotStore* snapshots = nullptr;
    sync::OtherMacAccountsService* otherComputers = nullptr;
    std::function<void()> evaluateDailyHistory;
    std::function<void()> startClaudeTokenSync;
    std::function<void()> openActivity;
    // Asks for a folder; empty when the user cancels.
    std::function<QString(QWidget* parent)> chooseFolder;
};

// `services` with every empty member filled from the program's shared objects.
Services resolved(Services services);

// How the program opens its Activity window, for a pane whose Services name no opener; the
// program sets it as it starts. Until then "Open Activity" opens nothing.
void setActivityOpener(std::function<void()> opener);

QWidget* make(SettingsView& view, Services services = {});

// The write sides of the switches: store the key, then have each service read it again.
void setPreferenceSync(base::Preferences& preferences, const Services& services, bool on);
void setUsageDataSync(base::Preferences& preferences, const Services& services, bool on);
void setOtherComputerAccounts(base::Preferences& preferences, const Services& services, bool on);
// Stores the chosen folder (empty clears it), moves the store there and has every sharing
// read the folder again.
void setSyncFolder(base::Preferences& preferences, const Services& services, const QString& folder);

// The status row shows while either sync switch is on.
bool showsStatusRow(const base::Preferences& preferences);

// What the status row shows: a symbol, its colour (invalid: the secondary text) and a text.
struct StatusLine {
    QString symbol;
    QColor color;
    QString text;

    bool operator==(const StatusLine&) const = default;
};
// The preference sync's status while its switch is on; with only usage data on, the sync
// folder's state, since the preference sync's "Off" would say nothing about that sharing.
StatusLine statusLine(const base::Preferences& preferences, const Services& services);

} // namespace AccountPane

} // namespace quillmere::ui::settings
