#pragma once

#include "model/ComboReading.h"

class QColor;
class QFont;
class QImage;
class QPainter;
class QPointF;

namespace quillmere::ui::menubar {

enum class ComboCenter { Logo, Number };

// Draws `reading` in the square of side `size` at `topLeft`: a horseshoe for the ring, four
// dots under it and the countdown, the logo (when `logo` is given and `center` asks for it) or
// the percent left in the middle. `primary` is the colour of the scheme's text.
// The heavy font of the glyph's centre text (countdown or percent) at `pointSize`.
QFont comboCenterFont(double pointSize);

void paintComboGlyph(QPainter& painter, const QPointF& topLeft, double size,
                     const ComboReading& reading, ComboCenter center, const QImage* logo,
                     const QColor& ringColor, const QColor& primary);

} // namespace quillmere::ui::menubar
