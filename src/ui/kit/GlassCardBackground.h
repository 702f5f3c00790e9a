#pragma once

#include <QRectF>

class QPainter;
class QPalette;

namespace quillmere::ui::kit {

// The surface every card sits on. The desktop has no glass material, so this is always the
// kit's solid surface: the card fill, in the dark look a faint light along the top and bottom
// edges, and a border one device pixel wide shaded from top to bottom.
struct GlassCardBackground {
    static constexpr double kPadding = 12.0; // around a card's content

    double cornerRadius = 14.0;

    // Paints into `rect` for the look of `palette`; `devicePixelRatio` sets the border width.
    void paint(QPainter& painter, const QRectF& rect, const QPalette& palette,
               double devicePixelRatio) const;
};

} // namespace quillmere::ui::kit
