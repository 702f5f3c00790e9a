#pragma once

#include <QColor>

class QPalette;

namespace quillmere::ui::settings {

// The fixed colours of the settings window: nine accents, the usage pool's violet, three greys
// that follow the light or dark look of the palette they are drawn with, and the search
// highlight colours. Every one-point divider of the window is hairline().
namespace SettingsPalette {

QColor indigo();
QColor teal();
QColor orange();
QColor rose();
QColor clay();
QColor stone();
QColor green();
QColor sky();
QColor fuchsia();
QColor violet(); // the usage pool's accent

QColor cardFill(const QPalette& palette);
QColor hairline(const QPalette& palette);
QColor cardBorder(const QPalette& palette);

QColor searchFlashFill(const QPalette& palette);
QColor searchHighlightFill(const QPalette& palette);
QColor searchHighlightBorder(const QPalette& palette);

// The system blue of selected tiles and switches.
QColor blue();
// The palette's text colour at `opacity`.
QColor primary(const QPalette& palette, double opacity);

} // namespace SettingsPalette

} // namespace quillmere::ui::settings
