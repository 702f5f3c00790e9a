/*
 * Builds small sample pictures that show what the choices in the settings look like, using made-up
 * readings instead of live usage. The public functions measure their content, pack the chosen
 * option into a paint closure and return a new widget that runs the closure at every repaint. The
 * option and the size are fixed when the widget is built, so a different option needs a new
 * widget. Colours and pixel scale are read while painting. The widgets are created without a
 * parent, so whoever receives one must place it in a parent or delete it.
 */
#include "ui/settings/GeneralPreviews.h"

#include "core/MenuBarSegment.h"
#include "system/DesktopServices.h"
#include "system/Symbols.h"
#include "ui/kit/TabularDigits.h"
#include "ui/menubar/ComboGlyph.h"
#include "ui/menubar/MenuBarDrawing.h"
#include "ui/menubar/MenuBarLabel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"

#include <QFontMetricsF>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace quillmere::ui::settings::GeneralPreviews {
namespace {

using Paint = std::function<void(QPainter&, const QRectF&, const QPalette&)>;

// These two are fixed, not derived from the palette, so status marks keep the same hue on light
// and dark windows. The chosen text and neutral tones go through SettingsPalette instead.
const QColor kPreviewGreen(52, 199, 89);
const QColor kPreviewRed(255, 59, 48);

// A picture of a fixed size, drawn by `paint` in the widget's palette.
class PreviewCanvas : public QWidget {
public:
    // Takes ownership of the closure. It runs long after the function that made it has returned,
    // so it must hold copies of what it needs; a captured reference to a parameter or local would
    // dangle by the first paint.
    PreviewCanvas(QSizeF size, Paint paint)
        : m_paint(std::move(paint))
    {
        // toSize() rounds to whole pixels, so sizes worked out from font metrics may shift by up
        // to half a pixel: a height of 29.4 becomes 29. The closure is handed the rounded
        // rectangle, not the requested one.
        setFixedSize(size.toSize());
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The palette is fetched at each paint, so a repaint after a theme change picks up the new
        // colours without rebuilding the widget.
        m_paint(painter, QRectF(rect()), palette());
    }

private:
    const Paint m_paint;
};

// Measuring and drawing both go through this font helper. A text must be measured with the same
// points and weight it is drawn with, or the width reserved for it no longer fits.
QFont previewFont(double points, QFont::Weight weight = QFont::DemiBold)
{
    return settingsFont(points, weight);
}

// The previews' readings set their digits in cells, as the tray's own label does.
double previewTextWidth(const QFont& font, const QString& text)
{
    return kit::tabularWidth(font, text);
}

// A reading left-aligned at `x`, centred on `centreY`; returns its width.
double previewText(QPainter& painter, const QString& text, const QFont& font, const QColor& color,
                   double x, double centreY)
{
    // The box handed to drawTabular is exactly one line high and as wide as the measured text.
    // Centring on `centreY` lets texts of different point sizes share a row with a dot or symbol.
    const double height = QFontMetricsF(font).height();
    const double width = previewTextWidth(font, text);
    painter.setFont(font);
    painter.setPen(color);
    kit::drawTabular(painter, QRectF(x, centreY - height / 2, width, height),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    return width;
}

// `x` is the left edge while `centreY` is the middle, the same convention as previewText, so a dot
// and its text line up when given the same `centreY`. The pen is switched off because an outline
// would make the dot larger than `side`.
void previewDot(QPainter& painter, double x, double centreY, double side, const QColor& color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(x, centreY - side / 2, side, side));
}

// The small menu-bar-like box several previews sit in: content padded 9 by 6.
void previewChip(QPainter& painter, const QRectF& frame, const QPalette& palette)
{
    // The painter keeps this empty pen and faint brush afterwards, so content drawn on top of the
    // chip has to set its own.
    painter.setPen(Qt::NoPen);
    painter.setBrush(SettingsPalette::primary(palette, 0.05));
    painter.drawRoundedRect(frame, 6, 6);
}

// A reading of the Standard previews: a dot and a percentage.
double previewReading(QPainter& painter, double x, double centreY, const QColor& dot,
                      const QString& text, const QColor& color, double spacing = 3.0)
{
    previewDot(painter, x, centreY, 6, dot);
    // The returned width covers dot, gap and text. With the default spacing the text starts 9 to
    // the right of `x`, and with a spacing of 4 it starts 10 to the right.
    return 6 + spacing +
           previewText(painter, text, previewFont(11), color, x + 6 + spacing, centreY);
}

// Claude's mark: its artwork, or its code where it has none.
void previewToolMark(QPainter& painter, const QRectF& frame, const QColor& color)
{
    // The artwork is requested for the device's pixel ratio and then drawn into the logical frame,
    // so it matches the pixel density of the screen the widget is on.
    const qreal scale = painter.device()->devicePixelRatioF();
    if (const std::optional<QImage> icon =
            menubar::providerIcon(core::ToolID::Claude, color, frame.width(), scale)) {
        painter.drawImage(frame, *icon);
        return;
    }
    QFont font = previewFont(7, QFont::Bold);
    painter.setFont(font);
    painter.setPen(color);
    // Only the first two characters of the code are used, since the frames passed in are just 10
    // to 14 wide.
    painter.drawText(frame, Qt::AlignCenter, core::shortCode(core::ToolID::Claude).left(2));
}

// `content` is the size inside the padding. The widget grows by 9 on the left and right and 6
// above and below, so content of 22 by 22 gives a chip of 40 by 34. `paint` receives the inner
// rectangle and can lay itself out from its top left corner without knowing about the padding.
QWidget* chipPreview(QSizeF content, Paint paint)
{
    const QSizeF size(content.width() + 18, content.height() + 12);
    return new PreviewCanvas(size, [content, paint](QPainter& painter, const QRectF& frame,
                                                    const QPalette& palette) {
        previewChip(painter, frame, palette);
        paint(painter, QRectF(frame.left() + 9, frame.top() + 6, content.width(), content.height()),
              palette);
    });
}

// One ring of the "Rings" preview: a track, the arc from the top and the number inside.
void previewRing(QPainter& painter, const QRectF& frame, int percent, const QColor& color,
                 const QPalette& palette)
{
    // The inset of 1 is half the stroke width of 2, so the outer edge of the ring touches the
    // frame instead of being clipped by it.
    const QRectF ring = frame.adjusted(1, 1, -1, -1);
    // A brush left over from earlier drawing would fill the circle, so it is cleared first. The
    // track is drawn before the arc so that the coloured part lies on top.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(SettingsPalette::primary(palette, 0.22), 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, with 90 degrees at the top and negative
    // spans running clockwise. For 45 percent the span is 5760 * 45 / 100 = 2592 sixteenths, or
    // 162 degrees; 100 percent gives the full 5760.
    painter.drawArc(ring, 90 * 16, -static_cast<int>(360.0 * 16 * percent / 100.0));
    QFont font = previewFont(percent < 100 ? 8.5 : 7.5);
    // Three digits do not get the room that two do inside the ring, so 100 is set both smaller and
    // condensed.
    if (percent >= 100) {
        font.setStretch(QFont::Condensed);
    }
    painter.setFont(font);
    painter.setPen(SettingsPalette::primary(palette, 1.0));
    kit::drawTabular(painter, frame, Qt::AlignCenter, QString::number(percent));
}

// A sample reading of the tray previews: a tool's segment.
struct SampleReading {
    core::ToolID tool;
    int percent;
    core::MenuBarDangerLevel danger;
};

// The tray's own icon for sample readings, drawn by the tray's renderer for the look of the
// palette and shown at the tray's icon size, as the panel shows it.
QWidget* trayIconPreview(bool ultraCompact, QList<SampleReading> readings)
{
    // The side of the tray's icon as panels show it, in points.
    constexpr double side = 22.0;
    return chipPreview(QSizeF(side, side), [ultraCompact, readings](QPainter& painter,
                                                                    const QRectF& frame,
                                                                    const QPalette& palette) {
        menubar::MenuBarSettings settings;
        settings.ultraCompact = ultraCompact;
        // Light or dark is judged from the window colour of this widget's palette, so the sample
        // suits the surface it is shown on.
        const bool dark = system::appearanceFromWindowColor(palette.color(QPalette::Window)) ==
                          system::Appearance::dark;
        const menubar::MenuBarLabel label(settings, dark, painter.device()->devicePixelRatioF());
        QList<core::MenuBarSegment> segments;
        menubar::UltraCompactInputs inputs;
        for (const SampleReading& reading : readings) {
            core::MenuBarSegment segment;
            segment.toolID = reading.tool;
            segment.text = QString::number(reading.percent) + u'%';
            segment.usagePercent = reading.percent;
            segment.dangerLevel = reading.danger;
            segments.append(segment);
        }
        inputs.visibleSegments = segments;
        // With an empty list first() would be invalid, so the pertinent fields then keep their
        // defaults.
        if (!readings.isEmpty()) {
            inputs.pertinentTool = readings.first().tool;
            inputs.pertinentLevel = readings.first().danger;
        }
        inputs.segmentDisplayName = [](const core::MenuBarSegment& segment) {
            return core::displayName(segment.toolID);
        };
        painter.drawImage(frame, menubar::drawTrayIcon(label.trayContent(segments, inputs), side,
                                                       painter.device()->devicePixelRatioF()));
    });
}

} // namespace

// The tray case reuses the real icon renderer with a single reading. The notch case is drawn by
// hand on a plain canvas, without the chip behind it.
QWidget* showIn(bool notch)
{
    if (!notch) {
        return trayIconPreview(false,
                               {{core::ToolID::Claude, 37, core::MenuBarDangerLevel::Normal}});
    }
    return new PreviewCanvas(QSizeF(96, 16), [](QPainter& painter, const QRectF& frame,
                                                const QPalette& /*palette*/) {
        const double centreY = frame.top() + 8;
        // In a frame 96 wide the island runs from 1 to 95. Its top corners flare outwards by 4 and
        // its body is inset by the same 4, so the straight sides stand at 5 and 91.
        const QRectF island(frame.center().x() - 47, frame.top(), 94, 16);
        QPainterPath shape;
        shape.moveTo(island.topLeft());
        shape.quadTo(island.left() + 4, island.top(), island.left() + 4, island.top() + 4);
        shape.lineTo(island.left() + 4, island.bottom() - 6);
        shape.quadTo(island.left() + 4, island.bottom(), island.left() + 10, island.bottom());
        shape.lineTo(island.right() - 10, island.bottom());
        shape.quadTo(island.right() - 4, island.bottom(), island.right() - 4, island.bottom() - 6);
        shape.lineTo(island.right() - 4, island.top() + 4);
        shape.quadTo(island.right() - 4, island.top(), island.right(), island.top());
        shape.closeSubpath();
        painter.fillPath(shape, Qt::black);
        previewToolMark(painter, QRectF(island.left() + 8 + 8, centreY - 5, 10, 10), kPreviewGreen);
        painter.setFont(previewFont(9));
        painter.setPen(Qt::white);
        // The text box ends 8 before the island's right edge, mirroring the 8 + 8 offset on the
        // left where the mark begins. Its width of 26 is fixed, with the reading centred in it.
        kit::drawTabular(painter, QRectF(island.right() - 8 - 26, island.top(), 26, 16),
                         Qt::AlignCenter, QStringLiteral("37%"));
    });
}

// The ultra-compact sample gets one reading; the regular one adds a second tool at the caution
// level, so the difference in how many tools are shown is visible.
QWidget* menuBarMode(bool ultraCompact)
{
    QList<SampleReading> readings{{core::ToolID::Claude, 37, core::MenuBarDangerLevel::Normal}};
    if (!ultraCompact) {
        readings.append({core::ToolID::Codex, 67, core::MenuBarDangerLevel::Caution});
    }
    return trayIconPreview(ultraCompact, readings);
}

QWidget* menuBarDensity(bool compact)
{
    // The first column is 7 wide, enough for the arrow, followed by a gap of 3. Both rows
    // therefore place their text at left + 10, and the wider "37%" decides the total width.
    const double width = 7 + 3 + previewTextWidth(previewFont(11), QStringLiteral("37%"));
    const double line = QFontMetricsF(previewFont(11)).height();
    return chipPreview(
        QSizeF(width, 2 * line + 1),
        [compact, line](QPainter& painter, const QRectF& frame, const QPalette& palette) {
            const QColor text = SettingsPalette::primary(palette, 1.0);
            const double first = frame.top() + line / 2;
            // Rows are positioned by their centres, with a gap of 1 between them. For a line
            // height of 14 the content is 29 high and the centres lie at 7 and 22, leaving half a
            // line above the first and below the second.
            const double second = first + line + 1;
            if (!compact) {
                previewDot(painter, frame.left(), first, 6, kPreviewGreen);
                system::paintSymbol(painter, QRectF(frame.left(), second - 3.5, 7, 7),
                                    QStringLiteral("arrowtriangle.down.fill"), kPreviewGreen);
            } else {
                // In the compact variant the dot disappears and a minus sign takes the arrow's
                // place, but the texts stay in the same column.
                previewText(painter, QStringLiteral("\u2212"), previewFont(10), text, frame.left(),
                            second);
            }
            previewText(painter, QStringLiteral("37%"), previewFont(11), text, frame.left() + 10,
                        first);
            previewText(painter, QStringLiteral("8%"), previewFont(10), text, frame.left() + 10,
                        second);
        });
}

QWidget* menuBarStyle(bool monochrome)
{
    const double width = 6 + 4 + previewTextWidth(previewFont(11), QStringLiteral("37%"));
    const double line = QFontMetricsF(previewFont(11)).height();
    return chipPreview(QSizeF(width, 2 * line + 1), [monochrome, line](QPainter& painter,
                                                                       const QRectF& frame,
                                                                       const QPalette& palette) {
        // Monochrome swaps the status colours for three strengths of the palette's primary colour,
        // so dot, arrow and text still differ from one another without any hue.
        const QColor dot = monochrome ? SettingsPalette::primary(palette, 0.6) : kPreviewGreen;
        const QColor arrow = monochrome ? SettingsPalette::primary(palette, 0.85) : kPreviewRed;
        const QColor text = SettingsPalette::primary(palette, monochrome ? 0.8 : 1.0);
        const double first = frame.top() + line / 2;
        const double second = first + line + 1;
        previewDot(painter, frame.left(), first, 6, dot);
        previewText(painter, QStringLiteral("37%"), previewFont(11), text, frame.left() + 10,
                    first);
        system::paintSymbol(painter, QRectF(frame.left(), second - 3.5, 7, 7),
                            QStringLiteral("arrowtriangle.up.fill"), arrow);
        previewText(painter, QStringLiteral("8%"), previewFont(10), text, frame.left() + 9, second);
    });
}

QWidget* menuBarLabel(bool icon)
{
    // The sum follows the drawing from left to right: mark 14, gap 4, dot 6, gap 4, text. The
    // reading below starts at 18 and passes a spacing of 4 to match; changing one of these means
    // changing the others.
    const double width = 14 + 4 + 6 + 4 + previewTextWidth(previewFont(11), QStringLiteral("37%"));
    return chipPreview(
        QSizeF(width, 24), [icon](QPainter& painter, const QRectF& frame, const QPalette& palette) {
            const QColor text = SettingsPalette::primary(palette, 1.0);
            const double centreY = frame.center().y();
            if (icon) {
                previewToolMark(painter, QRectF(frame.left(), centreY - 7, 14, 14), text);
            } else {
                const QFont font = previewFont(7, QFont::Light);
                // One is taken off the line height to pull the stacked letters closer together.
                const double height = QFontMetricsF(font).height() - 1;
                painter.setFont(font);
                painter.setPen(text);
                const QStringList letters{QStringLiteral("C"), QStringLiteral("L"),
                                          QStringLiteral("A")};
                for (int i = 0; i < 3; ++i) {
                    // The three rows are centred as a block around `centreY`. With a row height of
                    // 8 they start at -12, -4 and +4 from the centre and end at +12.
                    painter.drawText(
                        QRectF(frame.left(), centreY - 1.5 * height + i * height, 14, height),
                        Qt::AlignCenter, letters.at(i));
                }
            }
            previewReading(painter, frame.left() + 18, centreY, kPreviewGreen,
                           QStringLiteral("37%"), text, 4);
        });
}

QWidget* popoverSwitcher(bool icons)
{
    const double pill = QFontMetricsF(previewFont(9)).height() + 10;
    return new PreviewCanvas(
        QSizeF(128, pill + 6),
        [icons, pill](QPainter& painter, const QRectF& frame, const QPalette& palette) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(SettingsPalette::primary(palette, 0.05));
            painter.drawRoundedRect(frame, 8, 8);
            // The two pills share what is left after margins of 3 at both sides and a gap of 3:
            // (128 - 6 - 3) / 2 = 59.5. They start at 3 and 65.5, and the second ends at 125.
            const double width = (frame.width() - 6 - 3) / 2;
            const QList<std::pair<core::ToolID, QString>> tools{
                {core::ToolID::Claude, QStringLiteral("Claude")},
                {core::ToolID::Codex, QStringLiteral("Codex")}};
            for (int i = 0; i < 2; ++i) {
                const QRectF box(frame.left() + 3 + i * (width + 3), frame.top() + 3, width, pill);
                // The first tool always stands for the selected tab: it alone gets a filled pill,
                // and its label is drawn at full strength.
                const bool chosen = i == 0;
                if (chosen) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(SettingsPalette::primary(palette, 0.12));
                    painter.drawRoundedRect(box, 6, 6);
                }
                const QColor color = SettingsPalette::primary(palette, chosen ? 1.0 : 0.6);
                if (icons) {
                    const qreal scale = painter.device()->devicePixelRatioF();
                    const QRectF mark(box.center().x() - 6.5, box.center().y() - 6.5, 13, 13);
                    if (const std::optional<QImage> image =
                            menubar::providerIcon(tools.at(i).first, color, 13, scale)) {
                        painter.drawImage(mark, *image);
                    } else {
                        painter.setFont(previewFont(8, QFont::Bold));
                        painter.setPen(color);
                        painter.drawText(box, Qt::AlignCenter, core::shortCode(tools.at(i).first));
                    }
                } else {
                    painter.setFont(previewFont(9, chosen ? QFont::DemiBold : QFont::Normal));
                    painter.setPen(color);
                    painter.drawText(box, Qt::AlignCenter, tools.at(i).second);
                }
            }
        });
}

// An unrecognised `style` is not rejected: it falls through to the last branch and shows the
// tool's mark. The string is captured by value because the closure compares it again at each
// paint.
QWidget* ultraCompactStyle(const QString& style)
{
    if (style == QLatin1String("rings")) {
        // Two rings of 18 with a gap of 3 make up the width of 39. The second is at 100 to show a
        // full circle with the condensed number.
        return new PreviewCanvas(
            QSizeF(39, 18), [](QPainter& painter, const QRectF& frame, const QPalette& palette) {
                previewRing(painter, QRectF(frame.left(), frame.top(), 18, 18), 45, kPreviewGreen,
                            palette);
                previewRing(painter, QRectF(frame.left() + 21, frame.top(), 18, 18), 100,
                            kPreviewRed, palette);
            });
    }
    if (style == QLatin1String("comboLogo") || style == QLatin1String("comboNumber")) {
        const menubar::ComboCenter center = style == QLatin1String("comboLogo")
                                                ? menubar::ComboCenter::Logo
                                                : menubar::ComboCenter::Number;
        return new PreviewCanvas(QSizeF(20, 20), [center](QPainter& painter, const QRectF& frame,
                                                          const QPalette& palette) {
            menubar::ComboReading reading;
            reading.ringLeft = 0.58;
            reading.dotsLeft = 0.82;
            reading.tone = menubar::ComboReading::Tone::Good;
            const qreal scale = painter.device()->devicePixelRatioF();
            const std::optional<QImage> logo = menubar::providerIcon(
                core::ToolID::Claude, SettingsPalette::primary(palette, 1.0), 8, scale);
            // The glyph receives a pointer into the local optional, valid only while this closure
            // runs, or null when there is no artwork.
            menubar::paintComboGlyph(painter, frame.topLeft(), 20, reading, center,
                                     logo ? &*logo : nullptr, kPreviewGreen,
                                     SettingsPalette::primary(palette, 1.0));
        });
    }
    return new PreviewCanvas(
        QSizeF(13, 13), [style](QPainter& painter, const QRectF& frame, const QPalette&) {
            if (style == QLatin1String("dot")) {
                // A dot of 11 in the canvas of 13 leaves a margin of 1 on every side.
                previewDot(painter, frame.left() + 1, frame.center().y(), 11, kPreviewGreen);
            } else if (style == QLatin1String("appMark")) {
                menubar::drawAppMark(painter, frame.left(), frame.height(), 13, kPreviewGreen);
            } else {
                previewToolMark(painter, frame, kPreviewGreen);
            }
        });
}

QWidget* resetDisplay(const QString& mode)
{
    // Each line is hidden only by the mode that names the other one, so a mode that is neither
    // "timeLeft" nor "resetPoint" shows both.
    const bool timeLeft = mode != QLatin1String("resetPoint");
    const bool resetPoint = mode != QLatin1String("timeLeft");
    const QFont big = previewFont(12);
    const QFont small = previewFont(11, QFont::Medium);
    const double bigLine = QFontMetricsF(big).height();
    const double smallLine = QFontMetricsF(small).height();
    // The gap of 2 counts only when both lines are present. Line heights of 15 and 14 give 31
    // together, and the second line then starts at 17, the same offset the painting code reaches
    // by adding bigLine + 2.
    const double height =
        (timeLeft ? bigLine : 0) + (resetPoint ? smallLine : 0) + (timeLeft && resetPoint ? 2 : 0);
    return new PreviewCanvas(
        QSizeF(70, height), [=](QPainter& painter, const QRectF& frame, const QPalette& palette) {
            painter.setPen(SettingsPalette::primary(palette, 1.0));
            double top = frame.top();
            if (timeLeft) {
                painter.setFont(big);
                kit::drawTabular(painter, QRectF(frame.left(), top, frame.width(), bigLine),
                                 Qt::AlignCenter, QStringLiteral("4h 17m"));
                top += bigLine + 2;
            }
            if (resetPoint) {
                painter.setFont(small);
                kit::drawTabular(painter, QRectF(frame.left(), top, frame.width(), smallLine),
                                 Qt::AlignCenter, QStringLiteral("8:50 PM"));
            }
        });
}

} // namespace quillmere::ui::settings::GeneralPreviews
