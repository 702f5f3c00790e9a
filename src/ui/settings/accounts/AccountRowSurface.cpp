/*
 * Draws the rounded ground of an account row and moves the row within its parent. moveTo() hands
 * top and lift to the glide, which calls place() with the figures to apply, and place() sets the
 * geometry and the shadow. setDragged() is separate: it switches the painted look and the
 * stacking, not the position or the shadow.
 */
#include "ui/settings/accounts/AccountRowSurface.h"

#include "ui/kit/CardStyle.h"
#include "ui/kit/SpringGlide.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::settings {

AccountRowSurface::AccountRowSurface(QWidget* parent)
    : QWidget(parent)
    , m_glide(new kit::SpringGlide(*this, [this](QPointF figures) { place(figures); }))
{
    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setBlurRadius(kShadowRadius);
    m_shadow->setOffset(0, kShadowOffsetY);
    m_shadow->setEnabled(false);
    setGraphicsEffect(m_shadow);
}

void AccountRowSurface::setDragged(bool dragged)
{
    if (m_dragged == dragged) {
        return;
    }
    m_dragged = dragged;
    if (dragged) {
        // Puts the dragged row above its siblings, which it passes over; ending the drag does not
        // lower it again.
        raise();
    }
    update();
}

void AccountRowSurface::moveTo(double top, double lift, std::optional<kit::Spring> spring)
{
    m_glide->moveTo(QPointF(top, lift), spring);
}

void AccountRowSurface::place(QPointF topAndLift)
{
    // Needs a parent, whose width is read anew on each placement.
    setGeometry(0, static_cast<int>(std::lround(topAndLift.x())), parentWidget()->width(),
                height());
    // A spring may swing past rest: never less than no shadow.
    const double lift = std::clamp(topAndLift.y(), 0.0, 1.0);
    m_shadow->setEnabled(lift > 0.0);
    // The shadow's alpha follows the lift: at 0.5 it is 255 * 0.10 * 0.5 = 12.75, rounded to 13.
    m_shadow->setColor(QColor(0, 0, 0, static_cast<int>(std::lround(255 * kShadowOpacity * lift))));
}

void AccountRowSurface::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel outline, which is centred on the path, inside the
    // row.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!m_dragged) {
        QColor fill = kit::secondaryText(palette());
        fill.setAlphaF(fill.alphaF() * 0.06f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, 8, 8);
        return;
    }
    // The shadow falls outside the row, which keeps its full height.
    painter.setBrush(palette().color(QPalette::Window));
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.0));
    painter.drawRoundedRect(frame, 8, 8);
}

} // namespace quillmere::ui::settings
