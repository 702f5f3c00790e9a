#pragma once

#include "widgets/extension/WidgetPaint.h"
#include "widgets/extension/WidgetTimeline.h"

#include <QImage>
#include <QList>
#include <QRectF>

class QPainter;

namespace quillmere::widgets::extension {

// Draws one entry of a widget the way the desktop shows it: background, content or message,
// badge. `links` (optional) receives the frames that lead elsewhere than the widget's own
// link, rows first, and those of figures with a note. Pure drawing: reads nothing but its
// arguments.
void paintWidget(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
                 WidgetFamily family, const WidgetStyle& style, QList<WidgetLink>* links = nullptr);

// The entry drawn offscreen at the family's size.
QImage renderWidget(const WidgetEntry& entry, WidgetFamily family, const WidgetStyle& style,
                    double devicePixelRatio = 2.0);

// The sparkline series as chart points: seconds since 1970 against value.
QList<QPointF> chartPoints(const QList<SparklinePoint>& points);

// The views of each widget, drawn into the content frame (background and badge excluded).
namespace views {
void accountsBoard(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
                   WidgetFamily family, const WidgetStyle& style, QList<WidgetLink>* links);
void limitBoard(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
                WidgetFamily family, const WidgetStyle& style, QList<WidgetLink>* links);
void focus(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
           const WidgetStyle& style, QList<WidgetLink>* links);
void sparkline(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
               const WidgetStyle& style);
void dashboard(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
               WidgetFamily family, const WidgetStyle& style, QList<WidgetLink>* links);
} // namespace views

} // namespace quillmere::widgets::extension
