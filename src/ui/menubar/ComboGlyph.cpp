/*
 * Paints the glyph from the bottom layer up: a faint track arc, the remaining share over it, one
 * centre item, then the row of dots in the ring's opening. Each length is a fraction of `size`, so
 * the glyph scales as a whole. strokeArc() changes the painter's pen and brush and leaves them so;
 * paintComboGlyph() brackets the work with save() and restore() for its caller.
 */
#include "ui/menubar/ComboGlyph.h"

#include "ui/kit/TabularDigits.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar {

namespace {

// 0.72 of a circle is 259.2 degrees, which leaves an opening of 100.8. The start lies 50.4 degrees
// past the bottom, half of that opening, so a change here needs a new kStartDegrees too.
constexpr double kTrackShare = 0.72;
// Turns the trimmed circle so that its opening sits centred at the bottom.
constexpr double kStartDegrees = -140.4;

QString wholePercent(double share)
{
    return QString::number(std::llround(share * 100.0)); // halves away from zero
}

// `share` is a part of the full circle, not of the track. drawArc takes sixteenths of a degree:
// 0.72 becomes a span of -4147.
void strokeArc(QPainter& painter, const QRectF& square, double share, const QColor& color,
               double lineWidth)
{
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt counts degrees anticlockwise; the arc runs clockwise on screen.
    painter.drawArc(square, static_cast<int>(std::lround(kStartDegrees * 16)),
                    static_cast<int>(std::lround(-share * 360.0 * 16)));
}

} // namespace

QFont comboCenterFont(double pointSize)
{
    QFont font;
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::ExtraBold);
    return font;
}

void paintComboGlyph(QPainter& painter, const QPointF& topLeft, double size,
                     const ComboReading& reading, ComboCenter center, const QImage* logo,
                     const QColor& ringColor, const QColor& primary)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(topLeft, QSizeF(size, size));
    const QPointF middle = frame.center();
    // The stroke straddles the ring's edge: at size 100 the radius is 40 and half the stroke 6, so
    // the ring ends 4 inside the frame.
    const double ringSide = 0.8 * size;
    const QRectF ring(middle.x() - ringSide / 2, middle.y() - ringSide / 2, ringSide, ringSide);
    const double lineWidth = 0.12 * size;
    const bool spent = reading.tone == ComboReading::Tone::Spent;

    QColor track = spent ? ringColor : primary;
    // Multiplies the colour's own alpha, so a translucent colour stays proportionally fainter.
    track.setAlphaF(static_cast<float>(spent ? 0.35 : 0.22) * track.alphaF());
    strokeArc(painter, ring, kTrackShare, track, lineWidth);
    // std::clamp would let a NaN through, hence the separate test.
    const double fraction =
        std::isnan(reading.ringLeft) ? 0.0 : std::clamp(reading.ringLeft, 0.0, 1.0);
    if (fraction > 0) {
        // Scaled to the track: half left sweeps 0.36 of the circle, half the horseshoe.
        strokeArc(painter, ring, fraction * kTrackShare, ringColor, lineWidth);
    }

    QString text;
    double textSize = 0;
    QColor textColor = ringColor;
    // A countdown wins over the logo, and a missing or null logo falls back to the percent.
    if (reading.countdown) {
        text = *reading.countdown;
        textSize = size * (text.size() < 3 ? 0.38 : 0.30);
    } else if (center == ComboCenter::Logo && logo && !logo->isNull()) {
        const double side = 0.4 * size;
        painter.drawImage(QRectF(middle.x() - side / 2, middle.y() - side / 2, side, side), *logo);
    } else {
        text = wholePercent(reading.ringLeft);
        textSize = size * (text.size() < 3 ? 0.42 : 0.32);
        const bool close = reading.tone == ComboReading::Tone::Close || spent;
        textColor = close ? ringColor : primary;
    }
    if (!text.isEmpty()) {
        painter.setFont(comboCenterFont(textSize));
        painter.setPen(textColor);
        if (reading.countdown) {
            painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, text);
        } else {
            // The percent's digits in cells, so the figure keeps its width as it counts down.
            kit::drawTabular(painter, frame, Qt::AlignCenter, text);
        }
    }

    if (reading.dotsLeft) {
        // Rounds up, so a dot stays lit while anything of its quarter is left: 0.3 gives 1.2 and
        // lights two, 0 lights none.
        const int lit = std::clamp(static_cast<int>(std::ceil(*reading.dotsLeft * 4.0)), 0, 4);
        const double diameter = 0.105 * size;
        const double spacing = 0.0525 * size;
        const double rowWidth = 4 * diameter + 3 * spacing;
        const double rowTop = middle.y() + 0.41 * size - diameter / 2;
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 4; ++i) {
            QColor fill = primary;
            if (i >= lit) {
                fill.setAlphaF(0.25F * fill.alphaF());
            }
            // Raises the outer dots so that the row follows the ring's curve.
            const double lift = (i == 0 || i == 3) ? 0.45 * diameter : 0.0;
            painter.setBrush(fill);
            painter.drawEllipse(QRectF(middle.x() - rowWidth / 2 + i * (diameter + spacing),
                                       rowTop - lift, diameter, diameter));
        }
    }
    painter.restore();
}

} // namespace quillmere::ui::menubar
