/*
 * Supplies the texts, colours, small widgets and painter calls from which the usual charts are
 * assembled. plotY() sets the vertical scale that the percent grid and the charts' curves share.
 * UsualPlot holds no usage data: it passes its painter to one callback and the pointer position to
 * another. LabelStrip keeps positions as shares of its width, so a resize needs only a repaint.
 * The draw functions leave their pen and brush on the painter, so a caller sets its own before it
 * draws more.
 */
#include "ui/forecast/UsualChartPieces.h"

#include "ui/forecast/ForecastCardPieces.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace quillmere::ui::forecast {
namespace {

// Starts from the font of a temporary widget, so family and style follow the application's
// default. Building a widget needs a running QApplication and the main thread.
QFont pointFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font = QWidget().font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// A row of `count` capsules `width` × `height`, or one long capsule when count is 1.
class Swatch : public QWidget {
public:
    Swatch(QColor color, int count, double width, double height, QWidget* parent)
        : QWidget(parent)
        , m_color(color)
        , m_count(count)
        , m_width(width)
        , m_height(height)
    {
        // Adds a gap of 2 between capsules and rounds up so none is cut off: 3 capsules of 3 × 1.5
        // need 9 + 4 = 13 across, and 1.5 rounds up to 2, plus 2 spare, which makes 4 high.
        setFixedSize(static_cast<int>(std::ceil(count * width + (count - 1) * 2.0)),
                     static_cast<int>(std::ceil(height)) + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        // Centres the capsules in the spare height: 1.5 in a widget 4 high starts at 1.25.
        const double top = (height() - m_height) / 2.0;
        for (int i = 0; i < m_count; ++i) {
            painter.drawRoundedRect(QRectF(i * (m_width + 2.0), top, m_width, m_height),
                                    m_height / 2, m_height / 2);
        }
    }

private:
    QColor m_color;
    int m_count;
    double m_width;
    double m_height;
};

// Takes over `swatch`, which callers create without a parent: the new item becomes its parent and
// deletes it. Text and swatch are centred on one line.
QWidget* legendItem(QWidget* swatch, const QString& text, QWidget* parent)
{
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    swatch->setParent(item);
    row->addWidget(swatch, 0, Qt::AlignVCenter);
    auto* label = new QLabel(text, item);
    label->setFont(pointFont(9));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kit::secondaryText(label->palette()));
    label->setPalette(palette);
    row->addWidget(label, 0, Qt::AlignVCenter);
    return item;
}

} // namespace

QString roundedText(double value)
{
    // The integer step also turns a rounded -0.0 into plain "0".
    return QString::number(static_cast<qint64>(std::round(value)));
}

QString usualDeltaText(double difference)
{
    // Rounded before the sign is tested, so 0.4 and -0.4 both read "Same as usual", while 0.5
    // becomes "+1% vs usual".
    const auto n = static_cast<qint64>(std::round(difference));
    if (n == 0) {
        return QStringLiteral("Same as usual");
    }
    if (n > 0) {
        return QStringLiteral("+") + QString::number(n) + QStringLiteral("% vs usual");
    }
    // The sign is written as U+2212 and the number negated, so -3.2 gives that sign followed by 3
    // and no second minus.
    return QStringLiteral("\u2212") + QString::number(-n) + QStringLiteral("% vs usual");
}

QColor usualColor(double difference)
{
    // Both limits belong to the milder colour: exactly 1 is still green and exactly 10 still
    // orange. Anything below the usual is green too.
    if (difference <= 1) {
        return QColor(52, 199, 89);
    }
    return difference <= 10 ? limitOrange() : QColor(255, 59, 48);
}

QColor forecastBlue()
{
    return QColor(0, 122, 255);
}

QColor limitOrange()
{
    return QColor(255, 149, 0);
}

double plotY(double percent, double height)
{
    // Written as a negated comparison because NaN fails every ordering test; `percent < 0` would
    // let it through to the formula.
    if (!(percent >= 0)) {
        return height;
    }
    // The y axis grows downwards, hence the subtraction from 1: on a plot 60 high, 25 % lies at
    // 45. Values above 100 are capped, so 130 % lies at 0 and not above the plot.
    return height * (1.0 - std::min(percent, 100.0) / 100.0);
}

QWidget* usualChartAxisLabels(QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setFixedHeight(60);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QStringList texts{QStringLiteral("100%"), QStringLiteral("50"), QStringLiteral("0")};
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // A stretch before each label but the first puts "100%" at the top, "0" at the bottom and
        // "50" midway between them.
        if (i > 0) {
            layout->addStretch(1);
        }
        QLabel* label = kit::tabularTextLabel(texts[i], pointFont(8),
                                              kit::tertiaryText(column->palette()), column);
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label, 0, Qt::AlignHCenter);
    }
    return column;
}

QWidget* usualChartLegend(const QString& lineLabel, const QColor& lineColor,
                          std::optional<QColor> forecastColor, const QString& usualLabel,
                          QWidget* parent)
{
    auto* legend = new QWidget(parent);
    auto* row = new QHBoxLayout(legend);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // One capsule of 12 stands for a solid line; the three short ones below stand for dashed
    // lines. The swatches get no parent here because legendItem() adopts them.
    row->addWidget(legendItem(new Swatch(lineColor, 1, 12, 2, nullptr), lineLabel, legend));
    if (forecastColor) {
        row->addWidget(legendItem(new Swatch(*forecastColor, 3, 3, 2, nullptr),
                                  QStringLiteral("Forecast"), legend));
    }
    const QColor primary = legend->palette().color(QPalette::WindowText);
    // Half-opaque primary colour, the same as usualPen() uses, so the swatch matches the drawn
    // line.
    row->addWidget(
        legendItem(new Swatch(withAlpha(primary, 0.5), 3, 3, 1.5, nullptr), usualLabel, legend));
    row->addStretch(1);
    return legend;
}

UsualPlot::UsualPlot(int height, Paint paint, Hover hover, QWidget* parent)
    : QWidget(parent)
    , m_paint(std::move(paint))
    , m_hover(std::move(hover))
{
    setFixedHeight(height);
    // Without tracking Qt sends move events only while a button is held, and plain hovering would
    // report nothing.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsualPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_paint(painter, width(), height());
}

void UsualPlot::mouseMoveEvent(QMouseEvent* event)
{
    // A plot without width has no shares; this reports the left edge and avoids dividing by zero.
    if (width() <= 0) {
        m_hover(0.0);
        return;
    }
    const double share = event->position().x() / width();
    // While a button is held Qt keeps sending moves from outside the widget, so the share is
    // clamped: x = -5 gives 0, and x = 210 on a plot 200 wide gives 1.
    m_hover(share < 0 ? 0.0 : std::min(share, 1.0));
}

void UsualPlot::leaveEvent(QEvent*)
{
    m_hover(std::nullopt);
}

LabelStrip::LabelStrip(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Replaces the whole set and schedules a repaint; nothing is measured until paintEvent() knows the
// width.
void LabelStrip::setLabels(QList<StripLabel> labels)
{
    m_labels = std::move(labels);
    update();
}

void LabelStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (const StripLabel& label : m_labels) {
        // A span of 1/7 is 20 wide on a strip of 140 and is drawn, but about 17 on a strip of 120
        // and is skipped.
        if (label.span * width() < 18) {
            continue;
        }
        const QFont font = pointFont(8, label.emphasised ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(label.emphasised ? kit::secondaryText(palette())
                                        : kit::tertiaryText(palette()));
        const QFontMetricsF metrics(font);
        const double textWidth = metrics.horizontalAdvance(label.text);
        // The box is centred on the label's share, and vertically on 5, half the strip's fixed
        // height of 10. The width is measured in the same font that draws the text, so a semibold
        // label gets its wider box.
        const QRectF box(label.share * width() - textWidth / 2, 5 - metrics.height() / 2, textWidth,
                         metrics.height());
        painter.drawText(box, Qt::AlignCenter, label.text);
    }
}

void showDeltaBadge(QLabel* label, const QString& text, const QColor& color, const QString& toolTip)
{
    const QColor fill = withAlpha(color, 0.18);
    label->setText(text);
    label->setToolTip(toolTip);
    label->setFont(kit::caption2Font(QFont::DemiBold));
    // HexArgb keeps the alpha in the colour name (#AARRGGBB), which the translucent fill depends
    // on; the default name format would drop it and paint a solid capsule.
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 7px;"
                                        " padding: 1px 6px; }")
                             .arg(color.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
}

void drawGridLine(QPainter& painter, const QColor& primary, QPointF from, QPointF to)
{
    painter.setPen(QPen(withAlpha(primary, 0.12), 0.5));
    painter.drawLine(from, to);
}

void drawHoverMarker(QPainter& painter, const QColor& primary, double x, double height)
{
    QPen pen(withAlpha(primary, 0.25), 0.5, Qt::CustomDashLine, Qt::FlatCap);
    // The pattern counts in pen widths: 3 / 0.5 = 6 widths of a 0.5 pen make dashes and gaps of 3.
    pen.setDashPattern({3 / 0.5, 3 / 0.5});
    painter.setPen(pen);
    painter.drawLine(QPointF(x, 0), QPointF(x, height));
}

QPen usualPen(const QColor& primary)
{
    QPen pen(withAlpha(primary, 0.5), 1.25, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
    // Qt measures dashes in pen widths.
    pen.setDashPattern({3 / 1.25, 3 / 1.25});
    return pen;
}

void drawPercentGrid(QPainter& painter, const QColor& primary, double width, double height)
{
    // Goes through plotY() so the lines meet the curves' scale: on a plot 60 high they lie at 0,
    // 30 and 60.
    for (const double percent : {100.0, 50.0, 0.0}) {
        const double y = plotY(percent, height);
        drawGridLine(painter, primary, QPointF(0, y), QPointF(width, y));
    }
}

// Expects `points` from left to right and already in plot coordinates. It does not clear the brush
// before it strokes the line, and drawPath() fills with the current brush, so the caller must have
// set Qt::NoBrush.
void drawUsageCurve(QPainter& painter, const QList<QPointF>& points, double areaStartX, QPointF now,
                    double height, const QColor& color)
{
    if (!points.isEmpty()) {
        QPainterPath area(QPointF(areaStartX, height));
        // Kept apart from the area so that the stroke follows only the usage and not the area's
        // sides and bottom.
        QPainterPath line;
        for (qsizetype i = 0; i < points.size(); ++i) {
            area.lineTo(points[i]);
            i == 0 ? line.moveTo(points[i]) : line.lineTo(points[i]);
        }
        // Drops to the bottom edge below the dot; closing the path then runs back along that edge
        // to `areaStartX`.
        area.lineTo(now.x(), height);
        area.closeSubpath();
        painter.fillPath(area, withAlpha(color, 0.12));
        painter.setPen(QPen(color, 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(line);
    }
    // The dot comes last, so it lies over the end of the line.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(now, 2.5, 2.5);
}

QLabel* smallLabel(double points, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

// Starts without text; the owner sets it later, as the hover read-out does on each change.
QLabel* figureLabel(double points, QFont::Weight weight, QWidget* parent)
{
    return kit::tabularTextLabel(QString(), pointFont(points, weight), parent);
}

void setTextColor(QLabel* label, const QColor& color)
{
    // Works on a copy of the label's own palette, so its other colour roles stay as they are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace quillmere::ui::forecast
