#pragma once

#include <QString>
#include <QStringView>
#include <Qt>

class QFont;
class QPainter;
class QRectF;

namespace quillmere::ui::kit {

// Text set with tabular figures, which Qt 6.4 cannot ask a font for: every digit 0 to 9 stands
// centred in a cell as wide as the font's widest digit, so a number that changes keeps its
// width and lines up under the one above it. Everything else is set as the font sets it. Shared
// by the tray application and the widget host. Main thread.

// The width of `text` in `font`, set so.
double tabularWidth(const QFont& font, QStringView text);
// `text` cut where `mode` says (its tail, its middle or its head), an "…" in its place, to be at
// most `width` wide set so; whole when it fits.
QString tabularElided(const QFont& font, const QString& text, double width,
                      Qt::TextElideMode mode = Qt::ElideRight);
// Draws `text` set so on one line in `rect`, placed by `alignment`, in the painter's font and pen.
void drawTabular(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, QStringView text);

} // namespace quillmere::ui::kit
