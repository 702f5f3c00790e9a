#pragma once

#include <QString>

class QWidget;

namespace quillmere::ui::settings {

// The small fixed pictures inside the General pane's option tiles: what the menu bar or the
// popover looks like with that option. Sample values only; they never read the user's usage.
// Each returns a new widget without a parent.
namespace GeneralPreviews {

// "Show Quillmere in": `notch` false is the tray's icon with one reading, true the island.
QWidget* showIn(bool notch);
// "Menu bar mode": the tray's icon with two readings, or its ultra-compact glyph. Both drawn by
// the tray's own renderer, at its size.
QWidget* menuBarMode(bool ultraCompact);
QWidget* menuBarDensity(bool compact);
QWidget* menuBarStyle(bool monochrome);
QWidget* menuBarLabel(bool icon);
QWidget* popoverSwitcher(bool icons);
// The ultra-compact indicator styles, by raw value ("providerIcon", "dot", ...).
QWidget* ultraCompactStyle(const QString& style);
// "Limit reset display": the sample lines of "timeLeft", "resetPoint" or "both".
QWidget* resetDisplay(const QString& mode);

} // namespace GeneralPreviews

} // namespace quillmere::ui::settings
