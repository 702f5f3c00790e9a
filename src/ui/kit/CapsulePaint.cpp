/*
 * Fills a capsule and, if asked, centres text on it, leaving the painter's changed pen, brush and
 * font for the caller to deal with.
 */
#include "ui/kit/CapsulePaint.h"

#include <QPainter>
#include <QRectF>

namespace quillmere::ui::kit {

void paintCapsule(QPainter& painter, const QRectF& bounds, const QColor& fill)
{
    const double radius = bounds.height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds, radius, radius);
}

void paintTextCapsule(QPainter& painter, const QRectF& bounds, const QString& text,
                      const QFont& font, const QColor& textColor, const QColor& fill)
{
    // The capsule comes first, as it would cover the text and it also clears the pen.
    paintCapsule(painter, bounds, fill);
    painter.setFont(font);
    painter.setPen(textColor);
    painter.drawText(bounds, Qt::AlignCenter, text);
}

} // namespace quillmere::ui::kit
