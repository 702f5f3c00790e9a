/*
 * Paints a faint rounded track over the widget's whole area and then the used share on top,
 * clipped to the track. The painted fill takes its width from fillWidth(), so the two cannot
 * differ.
 */
#include "ui/popover/UsagePoolBar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

namespace quillmere::ui::popover {

namespace {

constexpr int kHeight = 6;
// Half of kHeight, so the ends are half circles.
constexpr double kRadius = 3.0;

} // namespace

UsagePoolBar::UsagePoolBar(double usedPercent, QColor fillColor, QWidget* parent)
    : QWidget(parent)
    , m_usedPercent(usedPercent)
    , m_fillColor(std::move(fillColor))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

double UsagePoolBar::fillWidth() const
{
    // Written so that not-a-number also gives an empty fill.
    const double fraction = m_usedPercent > 0.0 ? std::min(m_usedPercent / 100.0, 1.0) : 0.0;
    // At a width of 200, 45 % fills 90 pixels, while 130 % is cut to the full 200 and a negative
    // percent gives 0.
    return width() * fraction;
}

QSize UsagePoolBar::sizeHint() const
{
    return {100, kHeight};
}

void UsagePoolBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, kRadius, kRadius);
    // Taken from the palette at 10 % opacity, so the track follows the theme's text colour.
    QColor trackShade = palette().color(QPalette::WindowText);
    trackShade.setAlphaF(0.1f);
    painter.fillPath(trackPath, trackShade);

    const double fill = fillWidth();
    if (fill > 0.0) {
        QPainterPath fillPath;
        fillPath.addRoundedRect(QRectF(track.left(), track.top(), fill, track.height()), kRadius,
                                kRadius);
        // The fill keeps the track's shape even when it is narrower than its rounding.
        painter.fillPath(fillPath.intersected(trackPath), m_fillColor);
    }
}

} // namespace quillmere::ui::popover
