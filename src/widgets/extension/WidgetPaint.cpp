/*
 * Draws the parts widgets are built from: texts, figures, rings, bars, sparklines, marks and
 * messages, with the fonts and colours they take. WidgetStyle derives these from a palette and a
 * font scale, and the paint functions receive finished fonts, colours and frames. Larger parts are
 * composed of smaller ones, so capsule ends in roundedRect and usageRing in ring. Functions that
 * change the painter's state save and restore it, so calls can follow in any order that suits the
 * layering. The one shared value is the count of shortened texts, which text and figure raise.
 */
#include "widgets/extension/WidgetPaint.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/TabularDigits.h"
#include "widgets/contract/WidgetToolSnapshot.h"
#include "widgets/extension/WidgetTexts.h"
#include "widgets/extension/WidgetTimeline.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::widgets::extension {

namespace {

// The usual desktop font size; a larger desktop font scales the widgets' texts with it.
constexpr double kUsualFontPoints = 10.0;
const QString kAppIcon = QStringLiteral(":/icons/quillmere.svg");
// Views draw on the main thread only.
int g_elisions = 0;

// The mark that follows a figure with a note: as tall as the figure's capitals, never under 7
// points, 3 points after it.
constexpr double kNoteMarkGap = 3.0;
constexpr double kSmallestNoteMark = 7.0;

double noteMarkSide(const QFont& font)
{
    return std::max(kSmallestNoteMark, QFontMetricsF(font).capHeight());
}

// Multiplies the colour's own alpha instead of replacing it, so a half-transparent palette colour
// at opacity 0.5 ends at 0.25.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace

QFont WidgetStyle::font(double size, QFont::Weight weight) const
{
    // Starts from the application font, so the family and other settings follow the desktop; size
    // and weight are replaced. At scale 1 a size of 12 becomes 9 pt, which is 12 pixels at 96 dpi.
    QFont font = QGuiApplication::font();
    // Layout points are pixels at 96 dpi; fonts are set in points of 1/72 inch.
    font.setPointSizeF(size * fontScale * 0.75);
    font.setWeight(weight);
    return font;
}

QFont WidgetStyle::capsFont(double size) const
{
    QFont caps = font(size, QFont::DemiBold);
    // The spacing is absolute, so it has to be multiplied by the scale itself; otherwise larger
    // letters would look tighter.
    caps.setLetterSpacing(QFont::AbsoluteSpacing, 0.6 * fontScale);
    return caps;
}

bool WidgetStyle::isDark() const
{
    // Lightness runs from 0 to 255, so the split is at the middle. The window colour decides, not
    // a theme setting.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor WidgetStyle::primary(double opacity) const
{
    return withOpacity(palette.color(QPalette::WindowText), opacity);
}

// The argument scales the 0.6 and does not replace it: secondary(0.5) is the text colour at 0.3.
QColor WidgetStyle::secondary(double opacity) const
{
    return primary(0.6 * opacity);
}

QColor WidgetStyle::tertiary() const
{
    return primary(0.4);
}

QColor WidgetStyle::quaternary() const
{
    return primary(0.18);
}

QColor WidgetStyle::accent() const
{
    return palette.color(QPalette::Highlight);
}

QColor WidgetStyle::divider(double opacity) const
{
    return withOpacity(ui::kit::cardBorder(palette), opacity);
}

// Fallback is the only tone that returns the caller's colour; a value outside the enum ends there
// too, after the switch.
QColor WidgetStyle::toneColor(PaceTone tone, const QColor& fallback) const
{
    switch (tone) {
    case PaceTone::Red:
        return red();
    case PaceTone::Orange:
        return orange();
    case PaceTone::Green:
        return green();
    case PaceTone::Secondary:
        return secondary();
    case PaceTone::Fallback:
        return fallback;
    }
    return fallback;
}

QColor WidgetStyle::red()
{
    return QColor::fromRgbF(0.94f, 0.33f, 0.31f);
}

QColor WidgetStyle::orange()
{
    return QColor::fromRgbF(0.98f, 0.62f, 0.16f);
}

QColor WidgetStyle::green()
{
    return QColor::fromRgbF(0.24f, 0.72f, 0.43f);
}

WidgetStyle WidgetStyle::desktop()
{
    // A font set in pixels reports -1 points, which gives scale 1. Otherwise 13 pt gives 1.3,
    // while 8 pt stays at 1.0 and 20 pt stops at 1.6, so the widgets never shrink below their
    // layout.
    const double points = QGuiApplication::font().pointSizeF();
    return WidgetStyle{QGuiApplication::palette(),
                       points > 0 ? std::clamp(points / kUsualFontPoints, 1.0, 1.6) : 1.0};
}

namespace paint {

// Widens a column for its longest text, but never below `layout`, even if `cap` is smaller. With a
// layout of 30 and a longest text of 41 including the spare point, a cap of 50 gives 41 and a cap
// of 36 gives 36. Set `figures` when the column is drawn with figure, since its digits are
// measured differently.
double fittedColumn(double layout, const QFont& font, const QStringList& texts, double cap,
                    bool figures)
{
    double widest = 0;
    for (const QString& text : texts) {
        // The extra point keeps rounding from eliding a text that just fits.
        widest = std::max(widest, (figures ? figureWidth(font, text) : textWidth(font, text)) + 1);
    }
    return std::max(layout, std::min(widest, cap));
}

// The count only grows. To learn whether one drawing cut a text, read it before and after and
// compare.
int elisionCount()
{
    return g_elisions;
}

double textWidth(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// Draws one line and shortens it with an ellipsis at the right if it is wider than the frame. An
// empty text or a frame without width draws nothing and isn't counted as shortened.
void text(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
          const QColor& color, Qt::Alignment alignment)
{
    if (frame.width() <= 0 || text.isEmpty()) {
        return;
    }
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, frame.width());
    // Eliding returns the text unchanged when it fits, so a difference means something was cut.
    if (shown != text) {
        ++g_elisions;
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(frame, static_cast<int>(alignment) | Qt::TextSingleLine, shown);
    painter.restore();
}

// The measure that belongs to figure; textWidth belongs to text. Mixing them can leave a frame too
// narrow for what is drawn in it.
double figureWidth(const QFont& font, const QString& text)
{
    return ui::kit::tabularWidth(font, text);
}

// The counterpart of text for numbers: measuring, shortening and drawing all go through the
// tabular helpers, so they agree on the digit widths.
void figure(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
            const QColor& color, Qt::Alignment alignment)
{
    if (frame.width() <= 0 || text.isEmpty()) {
        return;
    }
    const QString shown = ui::kit::tabularElided(font, text, frame.width());
    if (shown != text) {
        ++g_elisions;
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    ui::kit::drawTabular(painter, frame, alignment, shown);
    painter.restore();
}

// Includes the gap, so a layout can add it to figureWidth; zero without a note.
double noteMarkWidth(const QFont& font, const std::optional<QString>& note)
{
    if (!note) {
        return 0.0;
    }
    return kNoteMarkGap + noteMarkSide(font);
}

// Places the figure and its info mark as one group, so right or centre alignment applies to both
// together and the mark stays beside the digits. Without a note it is just figure.
void notedFigure(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
                 const QColor& color, Qt::Alignment alignment, const std::optional<QString>& note,
                 const WidgetStyle& style, QList<WidgetLink>* links)
{
    const Qt::Alignment vertical = alignment & Qt::AlignVertical_Mask;
    if (!note) {
        figure(painter, frame, text, font, color, alignment);
        return;
    }
    const double mark = noteMarkWidth(font, note);
    // The mark keeps its full width and the figure is shortened to what remains. The frame must be
    // at least as wide as the mark, because std::clamp needs an upper bound no lower than the
    // lower one.
    const double textWidth = std::clamp(figureWidth(font, text), 0.0, frame.width() - mark);
    const double width = textWidth + mark;
    double left = frame.left();
    if (alignment & Qt::AlignRight) {
        left = frame.right() - width;
    } else if (alignment & Qt::AlignHCenter) {
        left = frame.center().x() - width / 2;
    }
    // `left` already holds the horizontal alignment, so inside its own narrow frame the figure is
    // simply drawn from the left.
    figure(painter, QRectF(left, frame.top(), textWidth, frame.height()), text, font, color,
           vertical | Qt::AlignLeft);
    // Level with the figure's capitals, on the line the figure is drawn on.
    const QFontMetricsF metrics(font);
    // Repeats the vertical placement the figure gets, with centre as the case when neither top nor
    // bottom is set; the mark's height on the line depends on it.
    const double lineTop = vertical & Qt::AlignTop      ? frame.top()
                           : vertical & Qt::AlignBottom ? frame.bottom() - metrics.height()
                                                        : frame.center().y() - metrics.height() / 2;
    const double side = noteMarkSide(font);
    // Halfway up the capitals: from the line's top down to the baseline, then back up half a
    // capital.
    const double middle = lineTop + metrics.ascent() - metrics.capHeight() / 2;
    symbol(painter, QRectF(left + textWidth + kNoteMarkGap, middle - side / 2, side, side),
           QStringLiteral("info.circle"), style.secondary());
    // Pass null for `links` to draw without recording. The area covers figure and mark together
    // and carries the note with an empty address.
    if (links) {
        const double top = std::min(lineTop, middle - side / 2);
        links->append({QRectF(left, top, width, std::max(metrics.height(), side)), QUrl(), *note});
    }
}

double lineHeight(const QFont& font)
{
    return QFontMetricsF(font).height();
}

// Shares the spare height evenly between rows, within the two limits. Four rows of 16 in a height
// of 100 leave 36, or 12 a gap; with a maximum of 10 they start at 0, 26, 52 and 78. When the
// minimum gap wins, the last rows can pass the frame's bottom.
QList<QRectF> spreadRows(const QRectF& frame, qsizetype rows, double height, double minGap,
                         double maxGap)
{
    QList<QRectF> frames;
    // One row has no gap, which also avoids dividing by zero; no rows give an empty list.
    const double gap =
        rows > 1 ? std::clamp((frame.height() - rows * height) / (rows - 1), minGap, maxGap) : 0;
    for (qsizetype i = 0; i < rows; ++i) {
        frames.append(
            QRectF(frame.left(), frame.top() + i * (height + gap), frame.width(), height));
    }
    return frames;
}

double wrappedHeight(double width, const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    // The large height leaves only the width to limit the text. The wrapping flag must match the
    // one in wrapped, or the measured height won't be the one drawn.
    return metrics
        .boundingRect(QRectF(0, 0, width, 10000), Qt::AlignHCenter | Qt::TextWordWrap, text)
        .height();
}

double wrapped(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
               const QColor& color)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    QRectF used;
    painter.drawText(frame, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text, &used);
    painter.restore();
    // The bounding box can be taller than the frame, so the result is capped at the space the
    // caller gave.
    return std::min(used.height(), frame.height());
}

void capsule(QPainter& painter, const QRectF& frame, const QColor& color)
{
    // A radius of half the shorter side makes the ends full half circles, whichever way the bar
    // lies.
    roundedRect(painter, frame, std::min(frame.width(), frame.height()) / 2, color);
}

void roundedRect(QPainter& painter, const QRectF& frame, double radius, const QColor& color)
{
    // Callers can pass a fill or track that came out empty without testing it first.
    if (frame.width() <= 0 || frame.height() <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(frame, radius, radius);
    painter.restore();
}

void symbol(QPainter& painter, const QRectF& frame, const QString& name, const QColor& color)
{
    const double side = std::min(frame.width(), frame.height());
    if (side <= 0) {
        return;
    }
    // The symbol keeps a square shape, centred in a frame of other proportions.
    const QRectF square(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    system::paintSymbol(painter, square, name, color);
}

// Draws the full track and over it an arc that starts at twelve o'clock and runs clockwise. A
// fraction of 0.25 spans -1440 sixteenths, which is 90 degrees, and ends at three o'clock.
void ring(QPainter& painter, const QRectF& frame, double lineWidth, double fraction,
          const QColor& color, const QColor& track)
{
    // A pen paints half its width on each side of the path; taking one line width off the diameter
    // keeps the stroke's outer edge inside the frame.
    const double side = std::min(frame.width(), frame.height()) - lineWidth;
    if (side <= 0) {
        return;
    }
    const QRectF circle(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(track, lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    // std::clamp passes NaN through, and rounding it to an integer has no defined result, so it
    // counts as an empty ring.
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    if (f > 0.0) {
        painter.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap));
        // Qt's angles run counter-clockwise from three o'clock in sixteenths of a degree.
        painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(f * 360.0 * 16)));
    }
    painter.restore();
}

void usageRing(QPainter& painter, const QRectF& frame, double percent, const QColor& brand,
               qint64 dangerLevel, double lineWidth, const WidgetStyle& style)
{
    // The gauge's own amber and red, not the level colours of the account views.
    const QColor arc = dangerLevel == 2   ? QColor::fromRgbF(0.98f, 0.66f, 0.18f)
                       : dangerLevel == 3 ? QColor::fromRgbF(0.93f, 0.30f, 0.30f)
                                          : brand;
    // A percentage over 100 needs no care here, since ring limits the fraction to a full circle.
    ring(painter, frame, lineWidth, percent / 100.0, arc, style.primary(0.1));
}

// Marks a position on a ring drawn with the same frame and line width. The painter is turned about
// the centre and the tick drawn at twelve o'clock, so 0.5 puts it at the bottom.
void ringTick(QPainter& painter, const QRectF& frame, double lineWidth, double fraction,
              const QColor& color)
{
    const double radius = (std::min(frame.width(), frame.height()) - lineWidth) / 2;
    // Half the extra length shows on either side of the stroke: 1.5 inside and 1.5 outside.
    const double length = lineWidth + 3;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(frame.center());
    painter.rotate(std::clamp(fraction, 0.0, 1.0) * 360.0);
    capsule(painter, QRectF(-0.8, -radius - length / 2, 1.6, length), color);
    painter.restore();
}

void providerMark(QPainter& painter, const QRectF& frame, const QString& toolID,
                  const QColor& color)
{
    const QString name = QStringLiteral("provider-") + toolID;
    // A tool without its own symbol file gets a plain dot of 60% of the side, in the same colour.
    if (system::symbolFile(name)) {
        symbol(painter, frame, name, color);
        return;
    }
    const double side = std::min(frame.width(), frame.height());
    const double inset = side * 0.2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(frame.center().x() - side / 2 + inset,
                               frame.center().y() - side / 2 + inset, side - 2 * inset,
                               side - 2 * inset));
    painter.restore();
}

void surface(QPainter& painter, const QRectF& frame, const WidgetStyle& style)
{
    // The window colour is slightly translucent, and a faint white line one unit high lightens the
    // top edge.
    painter.fillRect(frame, withOpacity(style.palette.color(QPalette::Window), 0.98));
    painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), 1),
                     QColor::fromRgbF(1, 1, 1, 0.06f));
}

namespace {

void appIcon(QPainter& painter, const QRectF& frame, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(frame, radius, radius);
    // The rounded corners come from clipping, so the picture itself can be square. The clip
    // replaces the current one until restore brings that back.
    painter.setClipPath(clip);
    QSvgRenderer renderer(kAppIcon);
    renderer.render(&painter, frame);
    painter.restore();
}

} // namespace

// `bottomCentre` is the middle of the badge's lower edge. Icon and name are centred as a pair:
// with a name 50 wide the whole is 17 + 6 + 50 = 73, and the icon starts 36.5 to the left.
void brandBadge(QPainter& painter, QPointF bottomCentre, const WidgetStyle& style)
{
    // Always drawn at the usual size, whatever text size the desktop uses.
    const WidgetStyle usual{style.palette, 1.0};
    const QFont font = usual.font(12, QFont::Medium);
    const QString name = QStringLiteral("Quillmere");
    const double width = 17 + 6 + textWidth(font, name);
    const QRectF icon(bottomCentre.x() - width / 2, bottomCentre.y() - 17, 17, 17);
    appIcon(painter, icon, 4);
    // The 23 is the icon and its gap, and the extra 1 keeps the name from being elided. The text
    // frame is 2 taller than the icon at top and bottom, so both share a middle line.
    text(painter, QRectF(icon.right() + 6, icon.top() - 2, width - 23 + 1, 21), name, font,
         withOpacity(usual.secondary(), 0.75));
}

// Laid out from the row's right edge leftwards: the name, a gap of 5, then the icon. Unlike the
// badge, the name grows with the desktop's text size while the icon stays at 13.
void brandMark(QPainter& painter, const QRectF& row, const WidgetStyle& style)
{
    const QFont font = style.font(10, QFont::Medium);
    const QString name = QStringLiteral("Quillmere");
    const double nameWidth = textWidth(font, name) + 1;
    const QRectF nameFrame(row.right() - nameWidth, row.top(), nameWidth, row.height());
    const QRectF icon(nameFrame.left() - 5 - 13, row.center().y() - 6.5, 13, 13);
    painter.save();
    // Set on the painter so that the icon fades with the name; a colour's alpha would reach only
    // the text.
    painter.setOpacity(0.7);
    appIcon(painter, icon, 3);
    text(painter, nameFrame, name, font, style.secondary());
    painter.restore();
}

// Stacks symbol, title and subtitle and centres the stack in the frame.
void emptyState(QPainter& painter, const QRectF& frame, const WidgetMessage& message,
                const WidgetStyle& style)
{
    const QRectF inner = frame.adjusted(10, 0, -10, 0);
    const QFont titleFont = style.font(13, QFont::DemiBold);
    const QFont subtitleFont = style.font(11);
    const double symbolSide = 22 * style.fontScale;
    // Both texts wrap rather than being cut; the subtitle gives way first in a small widget.
    const double titleHeight = wrappedHeight(inner.width(), message.title, titleFont);
    // The 12 stands for the two gaps of 6. In a height of 100 with a symbol of 22 and a title of
    // 16, a subtitle that wants 60 gets 50. The outer max keeps it at zero when nothing is left.
    const double subtitleHeight =
        std::max(std::min(wrappedHeight(inner.width(), message.subtitle, subtitleFont),
                          inner.height() - symbolSide - titleHeight - 12),
                 0.0);
    const double total = symbolSide + 6 + titleHeight + 6 + subtitleHeight;
    // A stack taller than the frame starts at its top, so the symbol stays visible and the
    // overflow is at the bottom.
    double y = std::max(inner.top(), inner.center().y() - total / 2);
    symbol(painter, QRectF(inner.center().x() - symbolSide / 2, y, symbolSide, symbolSide),
           message.symbol, style.secondary());
    y += symbolSide + 6;
    wrapped(painter, QRectF(inner.left(), y, inner.width(), titleHeight + 1), message.title,
            titleFont, style.primary());
    y += titleHeight + 6;
    wrapped(painter, QRectF(inner.left(), y, inner.width(), subtitleHeight), message.subtitle,
            subtitleFont, style.secondary());
}

// Draws the track, then the fill, then a tick where an even spend would stand, each over the one
// before. `remaining` mirrors fill and tick alike: with 30% used and 50% elapsed on a width of
// 200, the fill is 60, or 140 when showing what remains, and the tick sits at the middle both
// times.
void paceBar(QPainter& painter, const QRectF& frame, const WidgetUsageWindow& window,
             const QColor& brand, base::Instant now, bool remaining, double height,
             const WidgetStyle& style)
{
    const double width = frame.width();
    if (width <= 0) {
        return;
    }
    const double centreY = frame.center().y();
    const QRectF track(frame.left(), centreY - height / 2, width, height);
    capsule(painter, track, style.primary(0.09));
    const double used = std::isnan(window.usedPercent) ? 0.0 : window.usedPercent;
    const double fill = (remaining ? std::max(100.0 - used, 0.0) : used) / 100.0;
    if (fill > 0) {
        // A sliver narrower than the bar is high would lose its round shape, so any use above zero
        // fills at least a circle. The min on the next line keeps that within a very short bar.
        const double filled = std::max(width * std::min(fill, 1.0), height);
        // The tone comes from the use itself, so a bar showing what remains warns at the same
        // moment.
        capsule(painter, QRectF(track.left(), track.top(), std::min(filled, width), height),
                style.toneColor(usageTone(window, now), brand));
    }
    // A window without a length or a coming reset has no expected position and gets no tick.
    if (const std::optional<double> elapsed = elapsedPercent(window, now)) {
        const double tick = (remaining ? std::max(100.0 - *elapsed, 0.0) : *elapsed) / 100.0;
        // Centres the tick of 1.5 on its position and keeps it whole at both ends of the bar.
        const double x = std::clamp(width * tick - 0.75, 0.0, width - 1.5);
        capsule(painter, QRectF(frame.left() + x, centreY - (height + 5) / 2, 1.5, height + 5),
                style.primary(0.55));
    }
}

// Rounds the lowest and highest values outwards to even figures. Both start from zero, so zero is
// always inside the range: values from -3 to 47 give -5 to 50. Without points, or with zeros only,
// the range is 0 to 1.
std::pair<double, double> sparklineRange(const QList<QPointF>& points)
{
    // The smallest of 1, 2, 2.5, 5 and 10 times the power of ten below `value` that reaches it.
    const auto roundUp = [](double value) {
        if (value <= 0) {
            return 0.0;
        }
        const double power = std::pow(10.0, std::floor(std::log10(value)));
        for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
            // The tiny tolerance keeps floating-point error from pushing a value that equals a
            // step up to the next one.
            if (step * power >= value * (1 - 1e-12)) {
                return step * power;
            }
        }
        return 10 * power;
    };
    double minV = 0;
    double maxV = 0;
    for (const QPointF& point : points) {
        minV = std::min(minV, point.y());
        maxV = std::max(maxV, point.y());
    }
    const double low = -roundUp(-minV);
    const double high = roundUp(maxV);
    // sparkline divides by this difference, so it must not be zero.
    return high - low < 1e-9 ? std::pair{low, low + 1.0} : std::pair{low, high};
}

// Draws a dashed zero line and, from two points on, a tinted area and the line over it. Points are
// joined in list order, not sorted by time, so the caller supplies them in order.
void sparkline(QPainter& painter, const QRectF& frame, const QList<QPointF>& points,
               const QColor& color, const WidgetStyle& style)
{
    if (frame.height() <= 2 || frame.width() <= 2) {
        return;
    }
    double minT = 0, maxT = 1;
    if (!points.isEmpty()) {
        // Starting from the first point matters: times are large numbers, and starting from 0
        // would squeeze the curve against the right edge.
        minT = maxT = points.first().x();
    }
    for (const QPointF& point : points) {
        minT = std::min(minT, point.x());
        maxT = std::max(maxT, point.x());
    }
    const std::pair<double, double> range = sparklineRange(points);
    const double minV = range.first;
    const double maxV = range.second;
    // Points that all share one time would divide by zero; with a span of 1 they land on the left
    // edge.
    const double spanT = maxT - minT > 0 ? maxT - minT : 1.0;
    // Maps time to the width and value to the height, counted up from the bottom because the
    // painter's y grows downwards.
    const auto map = [&](QPointF point) {
        return QPointF(frame.left() + (point.x() - minT) / spanT * frame.width(),
                       frame.bottom() - (point.y() - minV) / (maxV - minV) * frame.height());
    };
    // Falls inside the frame because the range includes zero; with no negative values it is the
    // bottom edge.
    const double zeroY = map(QPointF(minT, 0)).y();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen rule(style.primary(0.18), 0.5);
    rule.setDashPattern({4, 6}); // 2 on and 3 off at the rule's width
    painter.setPen(rule);
    painter.drawLine(QPointF(frame.left(), zeroY), QPointF(frame.right(), zeroY));
    if (points.size() >= 2) {
        QPainterPath line;
        line.moveTo(map(points.first()));
        for (qsizetype i = 1; i < points.size(); ++i) {
            line.lineTo(map(points.at(i)));
        }
        // The area is closed along the zero line, not the frame's bottom, so negative values are
        // tinted between the curve and zero.
        QPainterPath area = line;
        area.lineTo(QPointF(map(points.last()).x(), zeroY));
        area.lineTo(QPointF(map(points.first()).x(), zeroY));
        area.closeSubpath();
        // The gradient spans the frame, not the curve, so the tint depends on height in the chart:
        // a low curve stays pale.
        QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
        gradient.setColorAt(0, withOpacity(color, 0.25));
        gradient.setColorAt(1, withOpacity(color, 0.02));
        painter.fillPath(area, gradient);
        painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(line);
    }
    painter.restore();
}

} // namespace paint

QColor accountColor(const WidgetToolSnapshot& snapshot, const WidgetStyle& style)
{
    // The snapshot's own colour comes first; if hexColor can't make one of it, the tool's colour
    // is used, and after that the accent.
    if (const std::optional<QColor> own = hexColor(snapshot.brandHex)) {
        return *own;
    }
    return toolColor(snapshot.toolID, style);
}

QColor toolColor(const QString& toolID, const WidgetStyle& style)
{
    return hexColor(brandColorHex(toolID)).value_or(style.accent());
}

// Decides whether an entry's age is shown. Unless `always` is set, nothing appears before 300 s,
// so "Live" occurs only with `always`. From 600 s on the text turns orange.
std::optional<FreshnessMark> FreshnessMark::make(base::Instant now, base::Instant updatedAt,
                                                 bool always, const WidgetStyle& style)
{
    const double age = now - updatedAt;
    // Negated so that an age that is NaN also counts as nothing to show.
    if (!always && !(age >= 300.0)) {
        return std::nullopt;
    }
    // An update time ahead of `now` gives a negative age, which also reads "Live".
    const QString text = age < 60.0 ? QStringLiteral("Live") : relativeAgeText(now, updatedAt);
    return FreshnessMark{text, age >= 600.0 ? WidgetStyle::orange() : style.secondary()};
}

// Returns the width taken at the row's right end, so the caller can shorten what stands to its
// left; without a mark that is 0. The returned width holds no gap.
double FreshnessMark::paint(QPainter& painter, const QRectF& row,
                            const std::optional<FreshnessMark>& mark, const WidgetStyle& style)
{
    if (!mark) {
        return 0;
    }
    const QFont font = style.font(8.5, QFont::Medium);
    const double width = paint::textWidth(font, mark->text) + 1;
    paint::text(painter, QRectF(row.right() - width, row.top(), width, row.height()), mark->text,
                font, mark->color, Qt::AlignRight | Qt::AlignVCenter);
    return width;
}

} // namespace quillmere::widgets::extension
