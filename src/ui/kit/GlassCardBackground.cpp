/*
 * Paints a card's background in layers: a rounded surface, faint light along the top and bottom
 * edges in a dark palette, and a thin border over both. The order matters, as each layer covers
 * part of the one before, and the painter's state is saved first and restored at the end.
 */
#include "ui/kit/GlassCardBackground.h"

#include "ui/kit/CardStyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quillmere::ui::kit {

namespace {

constexpr double kEdgeHighlightHeight = 6.0;

// Works on its own copy of the colour; `alpha` runs from 0 to 1.
QColor glassTint(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

void GlassCardBackground::paint(QPainter& painter, const QRectF& rect, const QPalette& palette,
                                double devicePixelRatio) const
{
    const bool dark = isDark(palette);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(shape, cardSurface(palette));
    if (dark) {
        const QColor light = glassTint(Qt::white, 0.035);
        const QColor clear = glassTint(Qt::white, 0.0);
        // The strips are plain rectangles, so without this clip they would show outside the
        // rounded corners.
        painter.setClipPath(shape);
        QLinearGradient top(rect.topLeft(), rect.topLeft() + QPointF(0, kEdgeHighlightHeight));
        top.setColorAt(0, light);
        top.setColorAt(1, clear);
        painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), kEdgeHighlightHeight), top);
        QLinearGradient bottom(rect.bottomLeft() - QPointF(0, kEdgeHighlightHeight),
                               rect.bottomLeft());
        bottom.setColorAt(0, clear);
        bottom.setColorAt(1, light);
        painter.fillRect(QRectF(rect.left(), rect.bottom() - kEdgeHighlightHeight, rect.width(),
                                kEdgeHighlightHeight),
                         bottom);
        // The border is drawn unclipped, so the clip does not trim its smoothed edge.
        painter.setClipping(false);
    }
    // One device pixel, inset by half of it so the whole line falls inside the card.
    const double line = 1.0 / std::max(devicePixelRatio, 1.0);
    QLinearGradient border(rect.topLeft(), rect.bottomLeft());
    if (dark) {
        border.setColorAt(0, glassTint(Qt::white, 0.3));
        border.setColorAt(0.5, glassTint(Qt::white, 0.06));
        border.setColorAt(1, glassTint(Qt::white, 0.24));
    } else {
        border.setColorAt(0, glassTint(Qt::black, 0.25));
        border.setColorAt(1, glassTint(Qt::black, 0.25));
    }
    QPen pen(QBrush(border), line, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // Without this, a brush set by the caller would fill the card over the layers below.
    painter.setBrush(Qt::NoBrush);
    const QRectF inset = rect.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.drawRoundedRect(inset, cornerRadius, cornerRadius);
    painter.restore();
}

} // namespace quillmere::ui::kit
