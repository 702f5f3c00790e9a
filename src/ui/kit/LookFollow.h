#pragma once

#include <functional>

class QAbstractButton;
class QColor;
class QPalette;
class QString;
class QWidget;

namespace quillmere::ui::kit {

// The palette `widget` sits in: that of its nearest ancestor not styled by a sheet (which keeps
// the application's palette rather than its window's), or the application's while it has none.
QPalette surroundingPalette(const QWidget& widget);

// Runs `apply` with the palette `widget` sits in now and again whenever that palette changes: a
// switch between light and dark, or a move into a window of the other look. For a view that takes
// colours from the palette as it is built. `apply` runs only for a palette that differs from the
// last one it was given, so it may change `widget`'s own palette. Main thread; ends with `widget`.
void followLook(QWidget& widget, std::function<void(const QPalette& surroundings)> apply);

// Gives `button` the icon of the symbol `name`, `side` points square, in the colour `color` reads
// from the palette the button sits in (its button text when not given), drawn again, its
// disabled form too, as that palette changes.
void setSymbolIcon(QAbstractButton& button, const QString& name, int side,
                   std::function<QColor(const QPalette&)> color = {});

} // namespace quillmere::ui::kit
