/*
 * Visibility drives this widget: showing it starts the animation, each new value asks for a
 * repaint, and the repaint reads the angle back from the animation, so no angle is stored here.
 * Hiding it stops the turn. The still pictures from frame() go through the same paintArc(), so
 * they match the widget.
 */
#include "ui/kit/BusySpinner.h"

#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>

#include <algorithm>

namespace quillmere::ui::kit {

namespace {

constexpr int kTurnMilliseconds = 1000;
constexpr int kArcDegrees = 270;

} // namespace

BusySpinner::BusySpinner(int side, QWidget* parent)
    : QWidget(parent)
    , m_turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(side, side);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(kTurnMilliseconds);
    // -1 loops until stop() is called, which hideEvent() does.
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

bool BusySpinner::isTurning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void BusySpinner::paintArc(QPainter& painter, const QRectF& box, const QColor& color,
                           double degrees)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // An eighth of the width, but at least one point: 16 gives 2, while 6 gives 1 instead of 0.75.
    const double line = std::max(1.0, box.width() / 8.0);
    painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap));
    // The pen straddles the ring's path, so an inset of a full line width keeps the stroke and its
    // round caps inside the box.
    const QRectF ring = box.adjusted(line, line, -line, -line);
    painter.drawArc(ring, static_cast<int>(-degrees * 16), kArcDegrees * 16);
}

QPixmap BusySpinner::frame(int side, const QColor& color, double degrees, double devicePixelRatio)
{
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintArc(painter, QRectF(0, 0, side, side), color, degrees);
    return pixmap;
}

void BusySpinner::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    paintArc(painter, QRectF(rect()), palette().color(QPalette::WindowText),
             m_turn->currentValue().toDouble());
}

void BusySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Starting a stopped animation rewinds it, so each showing begins at 0 degrees.
    m_turn->start();
}

void BusySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}

} // namespace quillmere::ui::kit
