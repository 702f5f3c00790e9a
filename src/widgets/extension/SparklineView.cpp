/*
 * Paints one tool's pace card: a header with name, pace pill and percent, the payload's age along
 * the bottom, and the sparkline between them. The header is filled from both ends, and the name is
 * painted last because it takes whatever width the other items leave. Without a snapshot the card
 * still appears, titled "Pace" in the accent color.
 */
#include "ui/kit/CardStyle.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetTexts.h"
#include "widgets/extension/WidgetViews.h"

#include <QPainter>

#include <algorithm>

namespace quillmere::widgets::extension {

// Keeps the order and the raw values: seconds since 1970 become x and the reading becomes y.
// Fitting them into the chart is left to paint::sparkline.
QList<QPointF> chartPoints(const QList<SparklinePoint>& points)
{
    QList<QPointF> plotted;
    plotted.reserve(points.size());
    for (const SparklinePoint& point : points) {
        plotted.append(QPointF(point.t.secondsSince1970, point.v));
    }
    return plotted;
}

namespace views {

void sparkline(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
               const WidgetStyle& style)
{
    const QRectF content = frame.adjusted(14, 12, -14, -8);
    const std::optional<WidgetToolSnapshot> record = entry.snapshot();
    const QColor color = record ? toolColor(record->toolID, style) : style.accent();
    const QFont nameFont = style.font(13, QFont::DemiBold);
    const QRectF header(content.left(), content.top(), content.width(),
                        paint::lineHeight(nameFont));
    double left = header.left();
    double right = header.right();
    if (record) {
        paint::capsule(painter, QRectF(left, header.center().y() - 4, 8, 8), color);
        left += 8 + 8;
        // The pill appears from danger level 1 up; below that the percent moves to the right edge
        // in its place.
        if (record->dangerLevel >= 1) {
            const QFont pillFont = style.font(10, QFont::Medium);
            const QString pill =
                record->isUnderRate ? QStringLiteral("On pace") : QStringLiteral("Over pace");
            // Padding 7, dot 6, gap 4, text plus 1, padding 7: a text of 50 makes a pill of 75.
            // The insets used below for the dot and the text repeat these numbers and must change
            // with them.
            const double width = 7 + 6 + 4 + paint::textWidth(pillFont, pill) + 1 + 7;
            const double height = paint::lineHeight(pillFont) + 6;
            const QRectF capsule(right - width, header.center().y() - height / 2, width, height);
            paint::capsule(painter, capsule, style.primary(0.06));
            paint::capsule(painter, QRectF(capsule.left() + 7, capsule.center().y() - 3, 6, 6),
                           record->isUnderRate ? ui::kit::standardGreen()
                                               : ui::kit::standardOrange());
            paint::text(painter, capsule.adjusted(7 + 6 + 4, 0, -6, 0), pill, pillFont,
                        style.secondary());
            right -= width + 8;
        }
        const bool remaining = entry.payload->showRemaining;
        // Usage above 100 would leave a negative remainder, so 104 used reads as 0 left.
        const QString percent =
            remaining ? clampedPercentText(std::max(100.0 - record->usagePercent, 0.0)) +
                            QStringLiteral(" left")
                      : clampedPercentText(record->usagePercent);
        const QFont percentFont = style.font(13, QFont::DemiBold);
        const double width = paint::textWidth(percentFont, percent) + 1;
        paint::text(painter, QRectF(right - width, header.top(), width, header.height()), percent,
                    percentFont, style.primary(), Qt::AlignRight | Qt::AlignVCenter);
        right -= width + 8;
    }
    paint::text(painter, QRectF(left, header.top(), std::max(right - left, 0.0), header.height()),
                record ? record->compactLabel : QStringLiteral("Pace"), nameFont, style.primary());
    const QFont ageFont = style.font(9);
    const double ageHeight = paint::lineHeight(ageFont);
    const QRectF age(content.left(), content.bottom() - ageHeight, content.width(), ageHeight);
    paint::text(painter, age, relativeAgeText(entry.date, entry.payload->updatedAt), ageFont,
                style.tertiary(), Qt::AlignRight | Qt::AlignVCenter);
    // Leaves 8 points below the header and 8 above the age line: with the header ending at 30 and
    // the age starting at 100, the chart runs from 38 to 92.
    const QRectF chart(content.left(), header.bottom() + 8, content.width(),
                       age.top() - 8 - header.bottom() - 8);
    paint::sparkline(painter, chart, chartPoints(entry.sparklinePoints()), color, style);
}

} // namespace views

} // namespace quillmere::widgets::extension
