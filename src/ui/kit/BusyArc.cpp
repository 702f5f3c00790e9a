/*
 * Draws single pictures of a three-quarter ring and supplies the endless animation whose value a
 * caller can pass back as `degrees`; the two functions share no state.
 */
#include "ui/kit/BusyArc.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>

#include <algorithm>

namespace quillmere::ui::kit {

namespace {

constexpr int kTurnMilliseconds = 1000;
constexpr int kArcDegrees = 270;

} // namespace

QPixmap busyArc(int side, const QColor& color, double degrees, double devicePixelRatio)
{
    // The pixmap is sized in device pixels while the painter works in points: side 16 at ratio 2
    // gives 32 x 32 pixels, still drawn as 16.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double line = std::max(1.0, side / 8.0);
    painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = QRectF(0, 0, side, side).adjusted(line, line, -line, -line);
    // Qt counts arc angles counter-clockwise in sixteenths of a degree, so the minus makes growing
    // degrees turn clockwise.
    painter.drawArc(ring, static_cast<int>(-degrees * 16), kArcDegrees * 16);
    return pixmap;
}

QVariantAnimation* makeBusyTurn(QObject* parent)
{
    auto* turn = new QVariantAnimation(parent);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(kTurnMilliseconds);
    turn->setLoopCount(-1);
    return turn;
}

} // namespace quillmere::ui::kit
