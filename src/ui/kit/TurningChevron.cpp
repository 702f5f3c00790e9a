/*
 * Keeps one angle that is changed either by an animation or directly, and paints the chevron
 * turned by it. Both ways repaint and announce the new angle, and a new request first stops the
 * turn under way.
 */
#include "ui/kit/TurningChevron.h"

#include "ui/kit/TurnedSymbol.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::kit {

TurningChevron::TurningChevron(int side, const QColor& color, double angle, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
    , m_color(color)
    , m_angle(std::clamp(angle, 0.0, kOpenAngle))
    , m_turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("turningChevron"));
    setFixedSize(side, side);
    m_turn->setEasingCurve(QEasingCurve::InOutQuad);
    // Each step is stored in m_angle, so a stopped turn leaves the angle where it was and the next
    // one starts there without a jump.
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
        Q_EMIT angleChanged(m_angle);
    });
}

void TurningChevron::setOpen(bool open)
{
    const double target = open ? kOpenAngle : 0.0;
    const double distance = std::abs(target - m_angle);
    m_turn->stop();
    if (distance == 0.0) {
        return;
    }
    m_turn->setStartValue(m_angle);
    m_turn->setEndValue(target);
    // Scales the time to the way left: from 45 to 90 degrees takes 140 * 45 / 90 = 70 ms. The
    // floor of 1 ms covers a distance so small that it rounds to 0.
    m_turn->setDuration(
        std::max(1, static_cast<int>(std::lround(kTurnMilliseconds * distance / kOpenAngle))));
    m_turn->start();
}

void TurningChevron::setAngle(double angle)
{
    // Stops even when the angle already matches, or the running turn would carry it away again.
    m_turn->stop();
    const double clamped = std::clamp(angle, 0.0, kOpenAngle);
    if (m_angle == clamped) {
        return;
    }
    m_angle = clamped;
    update();
    Q_EMIT angleChanged(m_angle);
}

void TurningChevron::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void TurningChevron::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintTurnedSymbol(painter, QRectF(rect()), QStringLiteral("chevron.right"), m_color, m_angle);
}

} // namespace quillmere::ui::kit
