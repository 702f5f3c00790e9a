#pragma once

class QWidget;

namespace quillmere::ui::settings {

class SettingsView;

// The General pane: appearance, text sizes, start-up and window behaviour, and the menu-bar
// sections, in one options card. Blocks that do nothing in ultra-compact mode are dimmed to
// 40 % and ignore input while it is on; "Ultra-compact indicator" the other way round.
namespace GeneralPane {

QWidget* make(SettingsView& view);

// Whether `block` is dimmed now (disabled and drawn at 40 %).
bool isDimmed(const QWidget& block);

} // namespace GeneralPane

} // namespace quillmere::ui::settings
