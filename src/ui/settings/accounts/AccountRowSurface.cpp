#include "ui/settings/accounts/AccountRowSurface.h"

#include "ui/kit/CardStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace quillmere::ui::settings {

AccountRowSurface::AccountRowSurface(QWidget* parent)
    : QWidget(parent)
{
}

void AccountRowSurface::setDragged(bool dragged)
{
    if (m_dragged == dragged) {
        return;
    }
    m_dragged = dragged;
    if (dragged) {
        raise();
    }
    update();
}

void AccountRowSurface::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!m_dragged) {
        QColor fill = kit::secondaryText(palette());
        fill.setAlphaF(fill.alphaF() * 0.06f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, 8, 8);
        return;
    }
    // The shadow stays inside the row's own rectangle: a soft band under its lower edge.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 26));
    painter.drawRoundedRect(frame.adjusted(1, 3, -1, 0), 8, 8);
    painter.setBrush(palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.0));
    painter.drawRoundedRect(frame.adjusted(0, 0, 0, -3), 8, 8);
}

} // namespace quillmere::ui::settings
