#pragma once

class QColor;
class QPainter;
class QRectF;
class QString;

namespace quillmere::ui::kit {

// Paints the symbol `name` filling the square `frame` in `tint`, turned `degrees` clockwise about
// the frame's centre, as the chevrons that fold lists open and shut are drawn, with the painter's
// own render hints. Leaves the painter's state as it found it. Main thread.
void paintTurnedSymbol(QPainter& painter, const QRectF& frame, const QString& name,
                       const QColor& tint, double degrees);

} // namespace quillmere::ui::kit
