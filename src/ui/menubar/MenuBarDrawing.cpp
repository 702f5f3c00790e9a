/*
 * Measures text and draws the text runs, dots, glyphs and icons that label images are put together
 * from. Measuring goes through metrics(), which is tied to a one-pixel image with the same dots
 * per metre that makeCanvas() gives its images, so widths worked out during layout match the text
 * painted later. The shape functions that take a painter save and restore its state, while
 * drawLine() leaves its last font and pen set. Functions that return an image give a null or
 * absent one when no canvas or artwork can be had.
 */
#include "ui/menubar/MenuBarDrawing.h"

#include "ui/kit/ProviderTabLabel.h"
#include "ui/kit/TabularDigits.h"
#include "ui/menubar/LabelCanvas.h"

#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar {

namespace {

// 72 dots per inch: one font point is one logical pixel, as in the images we draw.
constexpr int kDotsPerMeter = 2835;

// Font metrics depend on the resolution of the device they are asked for. 2835 dots per metre is
// 72 dpi, so an 11-point font measures as 11 pixels; at a screen's 96 dpi it would come out a
// third larger than what is drawn into the images.
const QImage& measuringDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(kDotsPerMeter);
        image.setDotsPerMeterY(kDotsPerMeter);
        return image;
    }();
    return device;
}

QFontMetricsF metrics(const QFont& font)
{
    return QFontMetricsF(font, &measuringDevice());
}

} // namespace

double TextRun::width() const
{
    // A font made for the device measures as the images lay text out.
    const double set = tabularDigits ? kit::tabularWidth(QFont(font, &measuringDevice()), text)
                                     : textWidth(font, text);
    // The spacing counts after the last character too: two characters with a spacing of 2 add 4
    // points. drawLine() advances by this same width, so layout and drawing agree.
    return set + letterSpacing * static_cast<double>(text.size());
}

double lineWidth(const TextLine& line)
{
    double width = 0;
    for (const TextRun& run : line) {
        width += run.width();
    }
    return width;
}

double lineHeight(const TextLine& line)
{
    double height = 0;
    for (const TextRun& run : line) {
        height = std::max(height, fontHeight(run.font));
    }
    return height;
}

void drawLine(QPainter& painter, const TextLine& line, double x, double top)
{
    // Runs share one baseline, set by the tallest ascent. With ascents of 10 and 7, the smaller
    // run's box starts 3 points below `top`.
    const double ascent = [&] {
        double a = 0;
        for (const TextRun& run : line) {
            a = std::max(a, fontAscent(run.font));
        }
        return a;
    }();
    for (const TextRun& run : line) {
        // The spacing goes on a copy of the font, because TextRun::width() adds it separately and
        // measures the plain font.
        QFont font = run.font;
        if (run.letterSpacing != 0) {
            font.setLetterSpacing(QFont::AbsoluteSpacing, run.letterSpacing);
        }
        painter.setFont(font);
        painter.setPen(run.color);
        if (run.tabularDigits) {
            const double runTop = top + ascent - fontAscent(run.font);
            kit::drawTabular(painter, QRectF(x, runTop, run.width(), fontHeight(run.font)),
                             Qt::AlignLeft | Qt::AlignTop, run.text);
        } else {
            painter.drawText(QPointF(x, top + ascent), run.text);
        }
        x += run.width();
    }
}

QFont labelFont(double pointSize, QFont::Weight weight)
{
    QFont font;
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

double textWidth(const QFont& font, const QString& text)
{
    return metrics(font).horizontalAdvance(text);
}

double fontHeight(const QFont& font)
{
    return metrics(font).height();
}

double fontAscent(const QFont& font)
{
    return metrics(font).ascent();
}

double fontCapHeight(const QFont& font)
{
    return metrics(font).capHeight();
}

LineMetrics lineMetrics(double sizeFactor, double barHeight)
{
    // A bar below 22 points counts as 22. With the default bar, a size factor of 1.2 gives flat
    // and scale 1, while 0.9 gives two lines at scale 0.9; a 33-point bar has room for 1.5, so 1.2
    // stays on two lines at scale 1.2.
    const double available = std::max(barHeight / 22.0, 1.0);
    return {sizeFactor > available, std::min(available, sizeFactor)};
}

double dotSize(const QFont& font)
{
    static QHash<double, double> cache;
    // Keyed by point size alone: the first font seen at a size sets the dot for later fonts of
    // that size, whatever their family or weight.
    const double key = font.pointSizeF();
    const auto found = cache.constFind(key);
    if (found != cache.constEnd()) {
        return *found;
    }
    const double triangle = metrics(font).tightBoundingRect(QStringLiteral("\u25BC")).height();
    // A font that reports no height for the triangle falls back to nine tenths of its capital
    // height, so the dot does not vanish.
    const double size = triangle > 0 ? triangle * 1.02 : fontCapHeight(font) * 0.9;
    cache.insert(key, size);
    return size;
}

QImage makeCanvas(double width, double height, double scale)
{
    // Rounded up so that a fraction of a pixel is not cut off: 10.2 points at scale 2 are 20.4
    // pixels and become 21.
    const int pixelWidth = static_cast<int>(std::ceil(width * scale));
    const int pixelHeight = static_cast<int>(std::ceil(height * scale));
    if (pixelWidth <= 0 || pixelHeight <= 0) {
        return {};
    }
    QImage image(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
    // A positive size can still fail to allocate, so callers have to check for a null image
    // whatever size they ask for.
    if (image.isNull()) {
        return {};
    }
    image.setDevicePixelRatio(scale);
    // The pixel ratio scales coordinates; the dots per metre fix font sizes at 72 dpi. Without
    // them, text would no longer match what metrics() measured.
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    return image;
}

void drawDot(QPainter& painter, const QRectF& rect, const QColor& color, int agentCount,
             bool monochrome)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
    // Below 7 points across a digit has no room, and the dot stays plain. A 10-point dot gets a
    // 7.2-point digit, and ten agents or more become "+", so there is one character at most.
    if (agentCount >= 1 && rect.width() >= 7) {
        const QString digits = agentCount >= 10 ? QStringLiteral("+") : QString::number(agentCount);
        painter.setFont(labelFont(0.72 * rect.width(), QFont::Bold));
        painter.setPen(Qt::black);
        if (monochrome) {
            // DestinationOut removes the dot where the digit is opaque, so the black pen matters
            // for its alpha and not for its colour. The restore() below brings back the normal
            // mode.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        }
        // One character, centred: a digit cell would put it just where it is.
        painter.drawText(rect, Qt::AlignCenter, digits);
    }
    painter.restore();
}

double warningGlyphWidth()
{
    // 4.32 points, the width that goes with the 12-point height at which the labels draw the
    // glyph.
    return 12.0 * 0.36;
}

void drawWarningGlyph(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double w = rect.width();
    // In a box of 4.32 by 12, the bar is 3.456 wide and 7.92 tall, and the round point fills the
    // last 3.456, which leaves a gap of about 0.6 between them.
    const double barWidth = w * 0.8;
    const double x = rect.center().x() - barWidth / 2;
    painter.drawRoundedRect(QRectF(x, rect.top(), barWidth, rect.height() * 0.66), barWidth / 2,
                            barWidth / 2);
    painter.drawEllipse(QRectF(x, rect.bottom() - barWidth, barWidth, barWidth));
    painter.restore();
}

void drawHourglass(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = rect.width();
    const double h = rect.height();
    const double line = std::max(0.8, h / 11.0);
    QPen pen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // The caps are moved in by half the line width so that the stroke's thickness stays inside
    // `rect` at the top and bottom.
    painter.drawLine(QPointF(rect.left(), rect.top() + line / 2),
                     QPointF(rect.right(), rect.top() + line / 2));
    painter.drawLine(QPointF(rect.left(), rect.bottom() - line / 2),
                     QPointF(rect.right(), rect.bottom() - line / 2));
    const double inset = w * 0.12;
    const QPointF topLeft(rect.left() + inset, rect.top() + line);
    const QPointF topRight(rect.right() - inset, rect.top() + line);
    const QPointF bottomLeft(rect.left() + inset, rect.bottom() - line);
    const QPointF bottomRight(rect.right() - inset, rect.bottom() - line);
    const QPointF waist(rect.center().x(), rect.center().y());
    // The outline passes through the waist twice, which makes two triangles that meet at a point.
    // The lower one is then filled as the sand.
    QPainterPath glass;
    glass.moveTo(topLeft);
    glass.lineTo(topRight);
    glass.lineTo(waist);
    glass.lineTo(bottomRight);
    glass.lineTo(bottomLeft);
    glass.lineTo(waist);
    glass.closeSubpath();
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glass);
    QPainterPath sand;
    sand.moveTo(waist);
    sand.lineTo(bottomRight);
    sand.lineTo(bottomLeft);
    sand.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(sand);
    painter.restore();
}

void drawAppMark(QPainter& painter, double x, double height, double size, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double top = (height - size) / 2;
    // Three bars and two gaps fill `size` exactly: at 14 the bars are 3.08 wide with gaps of 2.38.
    // They stand on a common bottom edge, 6.3, 9.8 and 14 tall.
    const double barWidth = size * 0.22;
    const double gap = (size - 3 * barWidth) / 2;
    const double heights[] = {0.45, 0.7, 1.0};
    for (int i = 0; i < 3; ++i) {
        const double barHeight = size * heights[i];
        painter.drawRoundedRect(
            QRectF(x + i * (barWidth + gap), top + size - barHeight, barWidth, barHeight),
            barWidth / 3, barWidth / 3);
    }
    painter.restore();
}

std::optional<QImage> providerIcon(core::ToolID tool, const QColor& color, double size,
                                   double scale)
{
    const QString path = kit::providerIconFile(core::toRaw(tool));
    if (!QFile::exists(path)) {
        return std::nullopt;
    }
    QSvgRenderer renderer(path);
    QImage image = makeCanvas(size, size, scale);
    // Unreadable artwork and an empty canvas both count as having no icon, so the caller can fall
    // back to letters.
    if (!renderer.isValid() || image.isNull()) {
        return std::nullopt;
    }
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // Recolour the artwork: keep its shape, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRectF(0, 0, size, size), color);
    return image;
}

QImage poolIcon(const QColor& color, double size, double scale)
{
    LabelCanvas canvas(size, size, scale);
    if (canvas.isNull()) {
        return canvas.take();
    }
    QPainter& painter = canvas.painter();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Three rows and two gaps add up to `size`: at 13 the rows are 3.12 tall and start at 0, 4.94
    // and 9.88, so the last one ends at the bottom edge.
    const double rowHeight = size * 0.24;
    const double gap = (size - 3 * rowHeight) / 2;
    for (int i = 0; i < 3; ++i) {
        painter.drawRoundedRect(QRectF(0, i * (rowHeight + gap), size, rowHeight), rowHeight / 3,
                                rowHeight / 3);
    }
    return canvas.take();
}

} // namespace quillmere::ui::menubar
