#pragma once

#include "ui/settings/SettingsPane.h"

#include <functional>

class QWidget;

namespace quillmere::ui::settings {

class SettingsView;

// How the detail area shows one kind of pane. A pane's file registers its kind once, at load:
//   const bool kNotificationsPaneRegistered = SettingsPaneRegistry::add(
//       SettingsPane::Kind::Notifications, {&makeNotificationsPane, true});
// so adding a pane touches no other file. A kind nobody registered shows a placeholder.
struct SettingsPaneEntry {
    // Builds the pane's content for the view; the detail area owns it. Called again whenever
    // the pane is shown anew.
    std::function<QWidget*(SettingsView& view, const SettingsPane& pane)> make;
    // In a vertical scroll view, as most panes are; false places the content as it is.
    bool scrolled = true;
};

namespace SettingsPaneRegistry {

// Registers `entry` for `kind`; a later registration of the same kind replaces it. Returns
// true, for use as a file-level initialiser.
bool add(SettingsPane::Kind kind, SettingsPaneEntry entry);
// The entry of `kind`, or nullptr while none is registered.
const SettingsPaneEntry* find(SettingsPane::Kind kind);

} // namespace SettingsPaneRegistry

} // namespace quillmere::ui::settings
