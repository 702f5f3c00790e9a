/*
 * Builds the tray icon's readings from segments or ring groups, draws them as stacked rows of a
 * figure over a bar, and maps a click back to a row. Which readings fit is decided in shownIndexes
 * alone, so the drawing, the click test and the list of names left out agree as long as they are
 * given the same side. TrayIconEngine holds one content value and draws it again for each size it
 * is asked for. Apart from that content nothing is kept between calls.
 */
#include "ui/menubar/TrayIcon.h"

#include "base/NumberTexts.h"
#include "core/MenuBarSegment.h"
#include "model/MenuBarRing.h"
#include "ui/menubar/LabelCanvas.h"
#include "ui/menubar/MenuBarDrawing.h"
#include "ui/menubar/MenuBarPalette.h"
#include "ui/menubar/SegmentText.h"

#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <utility>

namespace quillmere::ui::menubar {

using core::MenuBarSegment;

namespace {

constexpr double kPointsPerReading = 10.0;
constexpr int kMostReadings = 4;
// Below this share of its natural width a figure would no longer read as digits.
constexpr double kNarrowest = 0.8;

// The percent a segment's text shows ("42%", "S: 42%", "42.5%", "<1%"), as the figure and the
// shown share; none when the text is no percent (an amount, a countdown).
std::optional<std::pair<QString, double>> textPercent(const QString& text)
{
    // The "<" is captured apart from the number: "<1%" gives the figure "<1" and the share 1. The
    // anchors reject texts that merely contain a percent, such as "42% · 2h".
    static const QRegularExpression percent(QStringLiteral("^(<?)(\\d+(?:\\.\\d+)?)%$"));
    const QRegularExpressionMatch match = percent.match(splitMetricPrefix(text).rest);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return std::pair{match.captured(1) + match.captured(2), match.captured(2).toDouble()};
}

// Gives a reading its name, figure, fill and colour; section and ranking fields keep their
// defaults until the caller sets them. With 30 used and `showRemaining` on, the fill is 0.7.
TrayReading makeReading(QString name, double usedPercent, bool showRemaining, const QColor& color)
{
    // NaN is caught first because std::clamp would let it through: each of its comparisons with
    // NaN is false.
    const double used = std::isnan(usedPercent) ? 0.0 : std::clamp(usedPercent, 0.0, 100.0);
    const double shown = showRemaining ? 100.0 - used : used;
    QString figure = widgets::formatPercentText(showRemaining, used);
    figure.chop(1); // the "%": there is no room for it
    return TrayReading{std::move(name), figure, shown / 100.0, color, std::nullopt};
}

QColor haloColour(const QColor& color)
{
    QColor halo = color.lightnessF() > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    halo.setAlphaF(0.6F);
    return halo;
}

// Calls `draw` at the eight offsets of a one-point ring, then in place: the halo first.
template <typename Draw>
void withHalo(Draw draw)
{
    constexpr std::array<QPointF, 8> kOffsets = {QPointF(-1, -1), QPointF(0, -1), QPointF(1, -1),
                                                 QPointF(-1, 0),  QPointF(1, 0),  QPointF(-1, 1),
                                                 QPointF(0, 1),   QPointF(1, 1)};
    for (const QPointF& offset : kOffsets) {
        draw(offset, true);
    }
    // The true colour goes last, so it covers the halo wherever the two overlap.
    draw(QPointF(), false);
}

void drawTrayReading(QPainter& painter, const TrayReading& reading, const QRectF& row,
                     const QColor& foreground)
{
    // The bar takes a sixth of the row but at least 2 points. In a 22-point icon with two rows, a
    // row is 11 high, the bar 2, and the figure gets 11 - 2 - 1 = 8.
    const double bar = std::max(2.0, row.height() / 6.0);
    const QRectF figureArea(row.left() + 1, row.top(), row.width() - 2, row.height() - bar - 1);
    // As tall as the area allows, then narrowed (at most to kNarrowest) or made smaller to fit.
    QFont font = labelFont(10, QFont::Bold);
    // Cap height is measured at 10 points and taken to grow in proportion to the font size, so the
    // size below makes the digits 92% as tall as their area.
    const double capPerPoint = fontCapHeight(font) / 10.0;
    double size = figureArea.height() * 0.92 / capPerPoint;
    font.setPointSizeF(size);
    double width = textWidth(font, reading.figure);
    // Shrinks the font only when squeezing to kNarrowest isn't enough. For an area 20 wide and a
    // figure 30 wide, 30 * 0.8 = 24 is too much, so the size is multiplied by 20 / 24; the figure
    // is then about 25 wide and the squeeze below comes to about 0.8.
    if (width * kNarrowest > figureArea.width()) {
        size *= figureArea.width() / (width * kNarrowest);
        font.setPointSizeF(size);
        width = textWidth(font, reading.figure);
    }
    // Capped at 1, so a short figure is never stretched to fill the width.
    const double squeeze = std::min(1.0, figureArea.width() / width);
    const double baseline = figureArea.top() + (figureArea.height() + fontCapHeight(font)) / 2.0;
    const QColor halo = haloColour(foreground);
    painter.setFont(font);
    withHalo([&](const QPointF& offset, bool isHalo) {
        painter.save();
        // The offset is applied outside the horizontal scale, so the halo stays one point wide
        // however much the figure is squeezed. Drawing from -width / 2 keeps the squeeze centred.
        painter.translate(figureArea.center().x() + offset.x(), baseline + offset.y());
        painter.scale(squeeze, 1.0);
        painter.setPen(isHalo ? halo : foreground);
        painter.drawText(QPointF(-width / 2.0, 0.0), reading.figure);
        painter.restore();
    });

    const QRectF track(row.left() + 1, row.bottom() - bar, row.width() - 2, bar);
    QColor trackColor = foreground;
    trackColor.setAlphaF(0.3F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, bar / 2.0, bar / 2.0);
    if (reading.fill > 0.0) {
        painter.setBrush(reading.color);
        QRectF filled = track;
        // At least as wide as the bar is high, so a very small share still shows as a round dot
        // rather than a sliver. A fill of zero draws no bar at all.
        filled.setWidth(std::max(bar, track.width() * std::min(reading.fill, 1.0)));
        painter.drawRoundedRect(filled, bar / 2.0, bar / 2.0);
    }
}

void drawTrayMark(QPainter& painter, double side, const QColor& foreground)
{
    const double size = side * 0.75;
    const QColor halo = haloColour(foreground);
    withHalo([&](const QPointF& offset, bool isHalo) {
        painter.save();
        painter.translate(offset.x(), offset.y());
        drawAppMark(painter, (side - size) / 2.0, side, size, isHalo ? halo : foreground);
        painter.restore();
    });
}

void drawTrayGlyph(QPainter& painter, const QImage& glyph, double side)
{
    // The size in points, not pixels, so a glyph made for a dense screen is fitted by its real
    // size. An empty image is turned away before the divisions below.
    const QSizeF size = glyph.deviceIndependentSize();
    if (size.isEmpty()) {
        return;
    }
    const double fit = std::min(side / size.width(), side / size.height());
    const QSizeF drawn = size * fit;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(
        QRectF(QPointF((side - drawn.width()) / 2.0, (side - drawn.height()) / 2.0), drawn), glyph);
}

// The indexes of the readings an icon of `side` points shows, ascending: the best ranked when
// they do not all fit, kept in the tray's own order (the tool tip's).
QList<qsizetype> shownIndexes(const TrayIconContent& content, double side)
{
    QList<qsizetype> order;
    if (content.glyph) {
        return order;
    }
    const QList<TrayReading>& readings = content.readings;
    order.resize(readings.size());
    std::iota(order.begin(), order.end(), 0);
    const qsizetype room = trayCapacity(side);
    if (readings.size() <= room) {
        return order;
    }
    // The stable sort leaves readings of equal rank in tray order, so the earlier one wins the
    // last free row.
    std::stable_sort(order.begin(), order.end(), [&readings](qsizetype a, qsizetype b) {
        const TrayReading& x = readings[a];
        const TrayReading& y = readings[b];
        if (x.leads != y.leads) {
            return x.leads;
        }
        if (x.level != y.level) {
            return x.level > y.level;
        }
        return x.usedPercent > y.usedPercent;
    });
    // Cutting has to come before the second sort: the first order picks the winners, the second
    // puts them back in tray order. If indexes 2 and 0 rank best of three and two fit, the icon
    // shows 0, then 2.
    order.resize(room);
    std::sort(order.begin(), order.end());
    return order;
}

} // namespace

QList<TrayReading> trayReadings(const QList<MenuBarSegment>& segments,
                                const MenuBarPalette& palette, bool showRemaining,
                                const std::optional<core::ToolID>& lead,
                                const std::function<QString(const MenuBarSegment&)>& name)
{
    QList<TrayReading> readings;
    QSet<QString> seen;
    bool ledYet = false;
    for (const MenuBarSegment& segment : segments) {
        const QString key = ringGroupKey(segment);
        if (seen.contains(key)) {
            continue;
        }
        // The key is recorded before the segment is checked for a reading, so a first segment
        // without one also silences the later segments of its group.
        seen.insert(key);
        if (!segment.carriesReading() || segment.isAwaitingReading()) {
            continue;
        }
        TrayReading reading = makeReading(name(segment), segment.usagePercent, showRemaining,
                                          palette.dangerColor(segment));
        reading.section = MenuBarSection{segment.toolID, segment.accountSelectionID,
                                         segment.routesToHome, 0.0, 0.0};
        // Just one reading can lead, and a usage pool cannot. Without a `lead` the comparison with
        // the empty optional is false, so none leads.
        reading.leads = !ledYet && !segment.isUsagePool && segment.toolID == lead;
        ledYet = ledYet || reading.leads;
        reading.level = segment.dangerLevel;
        // Ranking goes by the segment's own use, even when the figure and fill below are replaced
        // by those of the label's text.
        reading.usedPercent = segment.usagePercent;
        // The figure is the one the label writes, which may be another window than the fullest.
        if (const auto shown = textPercent(segment.text)) {
            reading.figure = shown->first;
            reading.fill = std::clamp(shown->second, 0.0, 100.0) / 100.0;
        }
        readings.append(reading);
    }
    return readings;
}

QList<TrayReading> trayReadings(const QList<MenuBarRingGroup>& groups,
                                const MenuBarPalette& palette, bool showRemaining,
                                const std::optional<core::ToolID>& lead)
{
    QList<TrayReading> readings;
    bool ledYet = false;
    for (const MenuBarRingGroup& group : groups) {
        for (const MenuBarRing& ring : group.rings) {
            if (!ring.isActive) {
                continue;
            }
            // A rate-limited group colours its active rings orange whatever their danger; the
            // ranking below still uses each ring's own level. No section is set, so a click on
            // such a figure opens none.
            TrayReading reading =
                makeReading(group.name + u' ' + ring.name, ring.usedPercent, showRemaining,
                            group.isRateLimited ? palette.orange() : palette.byLevel(ring.danger));
            // A ring's figure is the number the rings style draws in it.
            reading.figure = QString::number(displayPercent(ring.usedPercent, showRemaining));
            // The key must equal the tool's raw name, so a group with any other key cannot lead.
            reading.leads = !ledYet && lead && group.key == core::toRaw(*lead);
            ledYet = ledYet || reading.leads;
            reading.level = ring.danger;
            reading.usedPercent = ring.usedPercent;
            readings.append(reading);
        }
    }
    return readings;
}

int trayCapacity(double side)
{
    // The cast rounds down: 16 points hold 1 reading, 22 and 24 hold 2, 32 hold 3, and 40 or more
    // hold 4. The lower bound of 1 means that an icon with readings shows at least one.
    return std::clamp(static_cast<int>(side / kPointsPerReading), 1, kMostReadings);
}

QRectF trayRowRect(int index, int rows, double side)
{
    // Zero rows count as one, which avoids a division by zero.
    const double height = side / std::max(rows, 1);
    return {0.0, index * height, side, height};
}

std::optional<MenuBarSection> traySectionAt(const TrayIconContent& content, const QPointF& at,
                                            const QRectF& icon)
{
    // The check for no readings also protects the division by `rows` and the clamp below, which
    // need at least one row.
    if (content.glyph || content.readings.isEmpty() || !icon.contains(at)) {
        return std::nullopt;
    }
    // The tray centres the square icon in its place.
    const double side = std::min(icon.width(), icon.height());
    const double top = icon.top() + (icon.height() - side) / 2.0;
    const QList<TrayReading> shown = trayShown(content, side);
    const int rows = static_cast<int>(shown.size());
    // A row's lower edge is its own, so a click on the line between two figures, the centre of
    // a two-figure icon, opens the upper one.
    const double place = (at.y() - top) / (side / rows);
    // For two rows in 22 points, a click 11 below the top gives place 1 and row 0, while 12 below
    // gives about 1.09 and row 1. The top edge would give -1, and a click above or below the
    // centred square would miss the rows too; the clamp sends these to the nearest row.
    const int row = std::clamp(static_cast<int>(std::ceil(place)) - 1, 0, rows - 1);
    return shown[row].section;
}

QList<TrayReading> trayShown(const TrayIconContent& content, double side)
{
    QList<TrayReading> shown;
    for (const qsizetype index : shownIndexes(content, side)) {
        shown.append(content.readings[index]);
    }
    return shown;
}

QStringList trayLeftOut(const TrayIconContent& content, double side)
{
    QStringList names;
    // shownIndexes is empty for a glyph, so without this return the names of all readings would be
    // listed as left out.
    if (content.glyph) {
        return names;
    }
    const QList<qsizetype> shown = shownIndexes(content, side);
    for (qsizetype i = 0; i < content.readings.size(); ++i) {
        if (!shown.contains(i)) {
            names.append(content.readings[i].name);
        }
    }
    return names;
}

QImage drawTrayIcon(const TrayIconContent& content, double side, double scale)
{
    LabelCanvas canvas(side, side, scale);
    // A canvas that is null is returned before its painter is touched.
    if (canvas.isNull()) {
        return canvas.take();
    }
    QPainter& painter = canvas.painter();
    // The glyph comes first: when one is set, the readings are not drawn.
    if (content.glyph) {
        drawTrayGlyph(painter, *content.glyph, side);
    } else if (content.readings.isEmpty()) {
        drawTrayMark(painter, side, content.foreground);
    } else {
        const QList<TrayReading> shown = trayShown(content, side);
        const int rows = static_cast<int>(shown.size());
        for (int i = 0; i < rows; ++i) {
            drawTrayReading(painter, shown[i], trayRowRect(i, rows, side), content.foreground);
        }
    }
    return canvas.take();
}

TrayIconEngine::TrayIconEngine(TrayIconContent content)
    : m_content(std::move(content))
{
}

const QList<int>& TrayIconEngine::offeredSides()
{
    static const QList<int> sides = {16, 22, 24, 32};
    return sides;
}

void TrayIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode /*mode*/,
                           QIcon::State /*state*/)
{
    // The largest square that fits, centred in the rectangle. traySectionAt assumes the same
    // placement, so the two have to change together.
    const double side = std::min(rect.width(), rect.height());
    const QImage image = drawTrayIcon(m_content, side, painter->device()->devicePixelRatioF());
    painter->drawImage(QPointF(rect.left() + (rect.width() - side) / 2.0,
                               rect.top() + (rect.height() - side) / 2.0),
                       image);
}

QPixmap TrayIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap TrayIconEngine::scaledPixmap(const QSize& size, QIcon::Mode /*mode*/,
                                     QIcon::State /*state*/, qreal scale)
{
    // A size that isn't square gives a square image of its shorter side: 32 by 22 gives 22 by 22.
    const double side = std::min(size.width(), size.height());
    return QPixmap::fromImage(drawTrayIcon(m_content, side, scale));
}

QList<QSize> TrayIconEngine::availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/)
{
    QList<QSize> sizes;
    for (const int side : offeredSides()) {
        sizes.append(QSize(side, side));
    }
    return sizes;
}

QIconEngine* TrayIconEngine::clone() const
{
    // Qt calls this when an icon needs an engine of its own, and the caller owns the result. The
    // copy carries its own content value.
    return new TrayIconEngine(m_content);
}

QString TrayIconEngine::key() const
{
    return QStringLiteral("QuillmereTrayIconEngine");
}

} // namespace quillmere::ui::menubar
