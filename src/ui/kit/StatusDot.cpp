/*
 * Paints one antialiased, borderless circle in the middle of a fixed-size widget.
 */
#include "ui/kit/StatusDot.h"

#include <QPainter>

namespace quillmere::ui::kit {

StatusDot::StatusDot(QColor color, double diameter, int side, QWidget* parent)
    : QWidget(parent)
    , m_color(std::move(color))
    , m_diameter(diameter)
{
    setFixedSize(side, side);
}

void StatusDot::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // The QRectF centre keeps half points: a side of 8 gives 4.0, where QRect::center() would
    // round down to 3.
    const QPointF centre = QRectF(rect()).center();
    painter.drawEllipse(centre, m_diameter / 2.0, m_diameter / 2.0);
}

} // namespace quillmere::ui::kit
