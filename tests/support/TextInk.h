#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

namespace quillmere::testing {

// How strongly text drawn in `area` of `image` shows the colour `text` over `background`: 1 where
// the glyphs' cores are the text colour itself, 0.6 for the text colour at 60 % opacity, 0 where
// nothing is drawn. Measured at the pixel farthest from the background, in grey levels; a glyph
// stem covers whole pixels at caption sizes, so its core carries the full colour.
double textInk(const QImage& image, const QRect& area, const QColor& background,
               const QColor& text);

} // namespace quillmere::testing
