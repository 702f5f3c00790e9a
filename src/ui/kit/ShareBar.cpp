/*
 * Paints a rounded bar: a faint track in the window text colour and, over it, a fill in the given
 * colour. The share and the colours' source are set once, while the fill's width is worked out
 * again from the current width at each paint.
 */
#include "ui/kit/ShareBar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quillmere::ui::kit {

ShareBar::ShareBar(double fraction, double minimumFill, int barHeight, double radius, QColor fill,
                   QWidget* parent)
    : QWidget(parent)
    , m_fraction(fraction)
    , m_minimumFill(minimumFill)
    , m_radius(radius)
    , m_fill(std::move(fill))
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double ShareBar::fillWidth() const
{
    // The cap comes last, so a narrow bar wins over the minimum: with fraction 0.01 and minimum 6,
    // a width of 200 gives 6 and a width of 4 gives 4.
    return std::min(std::max(width() * m_fraction, m_minimumFill), double(width()));
}

void ShareBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.08);
    QPainterPath whole;
    whole.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(whole, track);
    const double fill = fillWidth();
    // Reached when both the fraction and the minimum are 0, for instance; only the track shows.
    if (fill <= 0.0) {
        return;
    }
    QPainterPath part;
    part.addRoundedRect(QRectF(0, 0, fill, height()), m_radius, m_radius);
    painter.fillPath(part, m_fill);
}

} // namespace quillmere::ui::kit
