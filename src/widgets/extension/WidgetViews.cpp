/*
 * Draws one widget entry into a frame, either straight onto a caller's painter or into a new
 * image. paintWidget() lays down the surface, then either the message from entryMessage() or the
 * view for the entry's kind, and last the badge where the kind and style call for one.
 * renderWidget() sets up an image and hands it to the same routine, so both ways draw alike.
 */
#include "widgets/extension/WidgetViews.h"

#include <QPainter>

namespace quillmere::widgets::extension {

namespace {

// The room the desktop leaves around a widget's content.
constexpr double kContentMargin = 14.0;
// The badge's band along the bottom of framed widgets.
constexpr double kBadgeBand = 28.0;

bool showsBadge(const WidgetEntry& entry)
{
    return entry.kind == WidgetKind::Sparkline ||
           (entry.kind == WidgetKind::Focus && entry.style == WidgetDetailStyle::Classic);
}

} // namespace

void paintWidget(QPainter& painter, const QRectF& frame, const WidgetEntry& entry,
                 WidgetFamily family, const WidgetStyle& style, QList<WidgetLink>* links)
{
    // Paired with restore() at the end, so the clip set here does not stay on the caller's
    // painter.
    painter.save();
    painter.setClipRect(frame);
    paint::surface(painter, frame, style);
    QRectF content = frame;
    if (showsBadge(entry)) {
        // A 170×170 frame leaves content 170×142; without a badge, content stays the whole frame.
        content.setBottom(frame.bottom() - kBadgeBand);
    }
    const std::optional<WidgetMessage> message = entryMessage(entry);
    if (message) {
        paint::emptyState(painter, content.adjusted(4, 8, -4, -8), *message, style);
    } else {
        switch (entry.kind) {
        case WidgetKind::Accounts:
            views::accountsBoard(
                painter,
                frame.adjusted(kContentMargin, kContentMargin, -kContentMargin, -kContentMargin),
                entry, family, style, links);
            break;
        case WidgetKind::AccountsLimit:
            views::limitBoard(
                painter,
                frame.adjusted(kContentMargin, kContentMargin, -kContentMargin, -kContentMargin),
                entry, family, style, links);
            break;
        case WidgetKind::Focus:
            // Enhanced has no badge, so it takes the frame less its margins, 142×142 of 170×170;
            // Classic stays above the badge band.
            views::focus(painter,
                         entry.style == WidgetDetailStyle::Enhanced
                             ? frame.adjusted(kContentMargin, kContentMargin, -kContentMargin,
                                              -kContentMargin)
                             : content,
                         entry, style, links);
            break;
        case WidgetKind::Sparkline:
            views::sparkline(painter, content, entry, style);
            break;
        case WidgetKind::Dashboard:
            views::dashboard(painter, frame, entry, family, style, links);
            break;
        }
    }
    if (showsBadge(entry)) {
        paint::brandBadge(painter, QPointF(frame.center().x(), frame.bottom() - 7), style);
    }
    painter.restore();
}

QImage renderWidget(const WidgetEntry& entry, WidgetFamily family, const WidgetStyle& style,
                    double devicePixelRatio)
{
    const QSize size = familySize(family);
    // The image is sized in device pixels but painted in logical ones: 170×170 at ratio 2 gives
    // 340×340 pixels, while the frame below stays 170×170.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised pixels, so whatever the widget leaves unpainted must be
    // cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintWidget(painter, QRectF(QPointF(0, 0), QSizeF(size)), entry, family, style);
    return image;
}

} // namespace quillmere::widgets::extension
