/*
 * Draws one segment as an image 22 points high times the size factor. renderSingleSegment first
 * asks for a stacked reading layout; with one, it places warning glyph, icon and reading from left
 * to right, and without one it hands over to plainSegmentRow. That row gathers its items with
 * their sizes before painting, because the canvas is made at its final width. When no canvas can
 * be made, both give a 1 by 1 image instead.
 */
#include "ui/menubar/LabelCanvas.h"
#include "ui/menubar/MenuBarLabel.h"

#include <QPainter>
#include <QRectF>

#include <functional>

// The label of one segment shown alone.

namespace quillmere::ui::menubar {

using core::MenuBarSegment;

namespace {

// The plain row's items stand this far apart, whatever the size factor.
constexpr double kRowSpacing = 4.0;

// One item of the plain row: its size and how it draws itself into its rectangle.
struct RowItem {
    double width = 0.0;
    double height = 0.0;
    // Called later, in the painting loop, so what it draws is captured by value. Capturing `this`
    // is enough for the rest, as painting ends before plainSegmentRow returns.
    std::function<void(QPainter&, const QRectF&)> draw;
};

} // namespace

LabelImage MenuBarLabel::renderSingleSegment(const MenuBarSegment& segment) const
{
    const double m = m_m;
    std::optional<QImage> icon;
    // With the preference off the icon stays empty. The widths below test the icon rather than the
    // setting, so an empty one takes no room.
    if (m_settings.providerIcons) {
        icon = segment.isUsagePool
                   ? std::optional<QImage>(poolIcon(QColor::fromRgb(139, 92, 246), 13 * m, m_scale))
                   : providerIcon(segment.toolID, m_palette.base(), 13 * m, m_scale);
    }
    const QColor dotColor = m_palette.dotColor(segment);
    const bool compact = m_settings.compact;
    const QFont font = readingFont();
    // Compact mode has no dot. The same diameter goes to readingLayout and drawStackedLine, so
    // that measuring and drawing agree.
    const double dotDiameter = compact ? 0.0 : dotSize(font);
    const std::optional<StackedLineLayout> reading =
        readingLayout(segment, font, dotDiameter, compact, true);
    if (!reading) {
        return plainSegmentRow(segment, icon, dotColor, 11 * m);
    }
    const double gap =
        columnGap(reading->bottomIndicator || reading->bottomIndicatorIsDot, compact, true);
    const double band = 22 * m;
    // The 3 points after the warning glyph do not grow with the size factor, while the icon column
    // does: at 1.5 it is 19.5 plus a gap of 6, so 25.5.
    const double warnColumn = segment.needsReconnect ? warningGlyphWidth() + 3 : 0.0;
    const double iconColumn = icon ? 13 * m + 4 * m : 0.0;
    const double width = warnColumn + iconColumn + reading->contentWidth;
    LabelCanvas canvas(width, band, m_scale);
    if (canvas.isNull()) {
        return finish(makeCanvas(1, 1, m_scale), 1, 1);
    }
    QPainter& painter = canvas.painter();
    if (segment.needsReconnect) {
        // Centred in the band: at factor 1 the top lies at (22 - 12) / 2 = 5.
        drawWarningGlyph(painter, QRectF(0, (band - 12) / 2, warningGlyphWidth(), 12),
                         m_palette.orange());
    }
    if (icon) {
        painter.drawImage(QRectF(warnColumn, (band - 13 * m) / 2, 13 * m, 13 * m), *icon);
    }
    drawStackedLine(painter, *reading, warnColumn + iconColumn, band, dotDiameter, gap, 0.0);
    return finish(canvas.take(), width, band);
}

LabelImage MenuBarLabel::plainSegmentRow(const MenuBarSegment& segment,
                                         const std::optional<QImage>& icon, const QColor& dotColor,
                                         double fontSize) const
{
    const double m = m_m;
    // The order of appending is the order from left to right.
    QList<RowItem> items;
    if (segment.needsReconnect) {
        items.append({warningGlyphWidth(), 12.0, [this](QPainter& painter, const QRectF& rect) {
                          drawWarningGlyph(painter, rect, m_palette.orange());
                      }});
    }
    if (icon) {
        const QImage image = *icon;
        items.append({13 * m, 13 * m, [image](QPainter& painter, const QRectF& rect) {
                          painter.drawImage(rect, image);
                      }});
    }
    // The hourglass takes the dot's place, and does so in compact mode too; without a countdown,
    // compact mode leaves this place out.
    if (segment.isResetCountdown) {
        items.append(
            {kHourglassAspect * fontSize, fontSize, [this](QPainter& painter, const QRectF& rect) {
                 drawHourglass(painter, rect, m_palette.base());
             }});
    } else if (!m_settings.compact) {
        const QImage dot = dotImage(dotColor, segment.activeAgentCount);
        items.append({16 * m, 16 * m, [dot](QPainter& painter, const QRectF& rect) {
                          painter.drawImage(rect, dot);
                      }});
    }
    // An empty text adds no item, and so no spacing either.
    const QString text = displayText(segment.text);
    if (!text.isEmpty()) {
        // Quiet or not, the text keeps the label's colour; only a rate limit colours it.
        const TextRun run{.text = text,
                          .font = labelFont(fontSize, QFont::Medium),
                          .color = segment.isRateLimited && !m_settings.monochrome
                                       ? m_palette.orange()
                                       : m_palette.base(),
                          .tabularDigits = true};
        items.append(
            {run.width(), fontHeight(run.font), [run](QPainter& painter, const QRectF& rect) {
                 drawLine(painter, {run}, rect.left(), rect.top());
             }});
    }
    // One gap fewer than items: widths 13, 16 and 30 give 8 + 59 = 67. An empty row is treated
    // apart, as its count minus one would make the width negative.
    double width = items.isEmpty() ? 0.0 : kRowSpacing * static_cast<double>(items.size() - 1);
    for (const RowItem& item : items) {
        width += item.width;
    }
    const double band = 22 * m;
    LabelCanvas canvas(width, band, m_scale);
    if (canvas.isNull()) {
        return finish(makeCanvas(1, 1, m_scale), 1, 1);
    }
    double x = 0.0;
    for (const RowItem& item : items) {
        // Steps with the same widths and spacing as the sum above, so the last item ends at the
        // image's right edge.
        item.draw(canvas.painter(), QRectF(x, (band - item.height) / 2, item.width, item.height));
        x += item.width + kRowSpacing;
    }
    return finish(canvas.take(), width, band);
}

QImage MenuBarLabel::dotImage(const QColor& color, int agentCount) const
{
    const double side = 16 * m_m;
    // Running agents enlarge only the dot, not the square around it, so the row keeps its width.
    // At factor 1 the inset is 4 without agents and (16 - 11.28) / 2 = 2.36 with them.
    const double diameter = (agentCount > 0 ? 11.28 : 8.0) * m_m;
    LabelCanvas canvas(side, side, m_scale);
    if (canvas.isNull()) {
        return canvas.take();
    }
    const double inset = (side - diameter) / 2;
    drawDot(canvas.painter(), QRectF(inset, inset, diameter, diameter), color, agentCount,
            m_settings.monochrome);
    return canvas.take();
}

} // namespace quillmere::ui::menubar
