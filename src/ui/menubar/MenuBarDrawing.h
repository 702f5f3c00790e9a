#pragma once

#include "core/ToolID.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

class QPainter;

namespace quillmere::ui::menubar {

// Drawing pieces shared by every menu-bar image. Sizes are in points; images are drawn at a
// device-pixel ratio so that they stay sharp on scaled screens. Main thread (fonts).

// A piece of text in one font and colour; a line is a list of runs drawn side by side.
struct TextRun {
    QString text;
    QFont font;
    QColor color;
    double letterSpacing = 0.0; // extra points after each character
    // Digits in cells of one width (kit::drawTabular), so a reading that changes holds still.
    bool tabularDigits = false;

    double width() const;
};
using TextLine = QList<TextRun>;
double lineWidth(const TextLine& line);
double lineHeight(const TextLine& line);
// Draws `line` with the top of its box at `topLeft`.
void drawLine(QPainter& painter, const TextLine& line, double x, double top);

// Fonts of the label. Point sizes map 1:1 to points in our images. A font cannot ask for tabular
// figures: a reading sets its digits in cells as it is drawn (TextRun::tabularDigits).
QFont labelFont(double pointSize, QFont::Weight weight);
// The metrics of `font` as drawn into our images (72 dpi, one point per logical pixel).
double textWidth(const QFont& font, const QString& text);
double fontHeight(const QFont& font);
double fontAscent(const QFont& font);
double fontCapHeight(const QFont& font);

// Whether two-line readings are drawn on one line, and the line scale d (the size factor when
// the bar is tall enough, else how much taller than 22 points the bar is).
struct LineMetrics {
    bool flat = false;
    double scale = 1.0;
};
// Linux has no menu bar: the label is drawn for a 22-point bar.
LineMetrics lineMetrics(double sizeFactor, double barHeight = 22.0);
// The size of the status dot for `font`: the height of "▼" in it, a little enlarged. Cached.
double dotSize(const QFont& font);

// A transparent image `width` × `height` points at `scale` device pixels per point, or a null
// image when the size is empty.
QImage makeCanvas(double width, double height, double scale);

// The dot: filled with `color`, the number of running agents written inside ("+" from 10)
// when the dot is wide enough; in monochrome the digits are cut out of the dot.
void drawDot(QPainter& painter, const QRectF& rect, const QColor& color, int agentCount,
             bool monochrome);
// The orange "!" drawn before a segment that needs the user to sign in again.
double warningGlyphWidth();
void drawWarningGlyph(QPainter& painter, const QRectF& rect, const QColor& color);
// An hourglass with its lower half filled, for reset countdowns. Width per point of height.
constexpr double kHourglassAspect = 0.62;
void drawHourglass(QPainter& painter, const QRectF& rect, const QColor& color);
// Three bars of rising height: the application's mark, in `size` square at (x, centred).
void drawAppMark(QPainter& painter, double x, double height, double size, const QColor& color);

// The tool's icon ("provider-<raw value>" in the icon resources) recoloured in `color`, `size`
// points square; none when the tool has no icon.
std::optional<QImage> providerIcon(core::ToolID tool, const QColor& color, double size,
                                   double scale);
// Three stacked rectangles: the usage pool's icon, in `color`.
QImage poolIcon(const QColor& color, double size, double scale);

} // namespace quillmere::ui::menubar
