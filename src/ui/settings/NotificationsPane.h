#pragma once

#include <QList>

class QWidget;

namespace quillmere::ui::settings {

class SettingsView;

// The Notifications pane: which notices Quillmere posts for every tool (a provider's reset, the
// usage levels that warn, a warning at every tenth, under-use and a shrinking weekly
// allowance). It only stores preferences; the notifiers read them at each reading.
namespace NotificationsPane {

// The levels offered as buttons, in their order.
inline const QList<int> kLevelChoices{50, 70, 80, 90, 95};

QWidget* make(SettingsView& view);

// The stored levels after the button of `level` turns on or off: a turned-off level goes
// wherever it stood, and levels without a button are kept.
QList<int> toggledLevels(const QList<int>& current, int level, bool on);

} // namespace NotificationsPane

} // namespace quillmere::ui::settings
