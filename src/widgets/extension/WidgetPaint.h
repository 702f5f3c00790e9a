#pragma once

#include "base/Instant.h"
#include "widgets/extension/WidgetInsight.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

class QPainter;

namespace quillmere::widgets {
struct WidgetUsageWindow;
struct WidgetToolSnapshot;
} // namespace quillmere::widgets

namespace quillmere::widgets::extension {

struct WidgetMessage;

// How a widget is drawn on this desktop: its palette (light or dark) and the desktop's font
// scale. Sizes passed in are the layout's points; fonts grow with the scale, frames do not, so
// texts are elided to their frames rather than pushing others out.
struct WidgetStyle {
    QPalette palette;
    double fontScale = 1.0;

    // The desktop's font at `size` points times the scale.
    QFont font(double size, QFont::Weight weight = QFont::Normal) const;
    // The upper-case name over a gauge or a figure: semibold, its letters 0.6 points apart.
    QFont capsFont(double size) const;
    bool isDark() const;
    QColor primary(double opacity = 1.0) const;
    QColor secondary(double opacity = 1.0) const;
    QColor tertiary() const;
    QColor quaternary() const;
    QColor accent() const;
    // A divider line's colour, the tray's cards' own, at `opacity`.
    QColor divider(double opacity) const;
    QColor toneColor(PaceTone tone, const QColor& fallback) const;

    // The level colours of the account views, boards and cards. Where a view names a colour of
    // the standard palette instead, it takes the kit's (ui/kit/CardStyle.h).
    static QColor red();
    static QColor orange();
    static QColor green();
    // The current desktop's look: its palette, and its font size against the usual 10 points.
    static WidgetStyle desktop();
};

// Where a click inside a widget leads: rows link to their account, the rest to the widget's
// own link. Collected while drawing. A frame with a note tells it to a pointer resting there;
// one without a url leads nowhere of its own.
struct WidgetLink {
    QRectF frame;
    QUrl url;
    QString note;
};

// The drawing kit of the widget views. Every function draws into `frame` and never outside it.
namespace paint {

// Width of `text` in `font`, and the height of one line of it.
double textWidth(const QFont& font, const QString& text);
double lineHeight(const QFont& font);
// `rows` frames of `height` down from the top of `frame`, the gaps between them spread between
// `minGap` and `maxGap`.
QList<QRectF> spreadRows(const QRectF& frame, qsizetype rows, double height, double minGap,
                         double maxGap);
// A column's width: `layout` points, or wider up to `cap` where the widest of `texts` in `font`
// needs it on this desktop; with `figures`, the texts measured as figure() sets them.
double fittedColumn(double layout, const QFont& font, const QStringList& texts, double cap,
                    bool figures = false);
// How many texts were cut to their frames so far in this process; the view tests keep it at 0
// for ordinary data.
int elisionCount();
// One line, elided at its end to the frame's width.
void text(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
          const QColor& color, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// The same for a figure, its digits in cells as wide as the font's widest digit (as the tray
// application sets its figures), so a number that changes keeps its width and lines up.
double figureWidth(const QFont& font, const QString& text);
void figure(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
            const QColor& color, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// A figure whose value leaves something out ("Leaves out items in EUR"): figure() of `text`
// followed by the note's mark, the "info.circle" symbol as tall as the figure's capitals in
// the secondary colour, the two placed together by `alignment` in `frame`. There is no room
// for the sentence: the pair's frame joins `links` (when given) with the note, which a pointer
// resting there is told. Without a note, figure() alone.
void notedFigure(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
                 const QColor& color, Qt::Alignment alignment, const std::optional<QString>& note,
                 const WidgetStyle& style, QList<WidgetLink>* links);
// The room the note's mark takes beside a figure in `font`; 0 without a note.
double noteMarkWidth(const QFont& font, const std::optional<QString>& note);
// Lines wrapped to the frame's width and centred; returns the height used.
double wrapped(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
               const QColor& color);
double wrappedHeight(double width, const QString& text, const QFont& font);
void capsule(QPainter& painter, const QRectF& frame, const QColor& color);
void roundedRect(QPainter& painter, const QRectF& frame, double radius, const QColor& color);
void symbol(QPainter& painter, const QRectF& frame, const QString& name, const QColor& color);
// A ring on the circle inscribed in `frame` (inset by half the line), `fraction` of it drawn
// from twelve o'clock clockwise over a faint track.
void ring(QPainter& painter, const QRectF& frame, double lineWidth, double fraction,
          const QColor& color, const QColor& track);
// The circular usage gauge of the classic focus widget and the dashboard's headline: `percent` of
// a ring over a faint track, amber at danger level 2, red at 3, `brand` otherwise.
void usageRing(QPainter& painter, const QRectF& frame, double percent, const QColor& brand,
               qint64 dangerLevel, double lineWidth, const WidgetStyle& style);
// A short tick across the ring at `fraction` of a turn.
void ringTick(QPainter& painter, const QRectF& frame, double lineWidth, double fraction,
              const QColor& color);
// The tool's logo in `color`, or a filled circle where there is none.
void providerMark(QPainter& painter, const QRectF& frame, const QString& toolID,
                  const QColor& color);
// The background with its top hairline.
void surface(QPainter& painter, const QRectF& frame, const WidgetStyle& style);
// The app icon and "Quillmere", centred on `centre`.
void brandBadge(QPainter& painter, QPointF bottomCentre, const WidgetStyle& style);
// The smaller mark of the dashboard's footer, its right edge at `right`.
void brandMark(QPainter& painter, const QRectF& row, const WidgetStyle& style);
void emptyState(QPainter& painter, const QRectF& frame, const WidgetMessage& message,
                const WidgetStyle& style);
// The thin bar of a window's use with its even-pace tick; `frame` is height + 5 tall.
void paceBar(QPainter& painter, const QRectF& frame, const WidgetUsageWindow& window,
             const QColor& brand, base::Instant now, bool remaining, double height,
             const WidgetStyle& style);
// The values a sparkline's height spans: zero and every point, widened at each end to the next
// round number (1, 2, 2.5 or 5 times a power of ten), as a chart's automatic scale is, so a
// steady series draws as a line below the top rather than as a band filling the chart.
std::pair<double, double> sparklineRange(const QList<QPointF>& points);
// A line chart of points over a dashed zero rule, with the area down to zero.
void sparkline(QPainter& painter, const QRectF& frame, const QList<QPointF>& points,
               const QColor& color, const WidgetStyle& style);

} // namespace paint

// The account's colour: its own hex, its tool's, else the desktop accent.
QColor accountColor(const WidgetToolSnapshot& snapshot, const WidgetStyle& style);
// The tool's colour from the host's table, else the desktop accent.
QColor toolColor(const QString& toolID, const WidgetStyle& style);

// "Live", "5m ago" … in secondary or, from ten minutes, orange; nothing while fresh unless
// `always`.
struct FreshnessMark {
    QString text;
    QColor color;

    static std::optional<FreshnessMark> make(base::Instant now, base::Instant updatedAt,
                                             bool always, const WidgetStyle& style);
    // Draws the mark at the right end of `row`; returns the width it took (0 for none).
    static double paint(QPainter& painter, const QRectF& row,
                        const std::optional<FreshnessMark>& mark, const WidgetStyle& style);
};

} // namespace quillmere::widgets::extension
