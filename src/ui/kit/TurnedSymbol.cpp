/*
 * Moves the origin to the frame's centre before rotating, so a symbol drawn in a rectangle centred
 * on that origin turns in place; save() and restore() confine both changes.
 */
#include "ui/kit/TurnedSymbol.h"

#include "system/Symbols.h"

#include <QPainter>
#include <QRectF>

namespace quillmere::ui::kit {

void paintTurnedSymbol(QPainter& painter, const QRectF& frame, const QString& name,
                       const QColor& tint, double degrees)
{
    painter.save();
    painter.translate(frame.center());
    painter.rotate(degrees);
    system::paintSymbol(
        painter, QRectF(-frame.width() / 2.0, -frame.height() / 2.0, frame.width(), frame.height()),
        name, tint);
    painter.restore();
}

} // namespace quillmere::ui::kit
