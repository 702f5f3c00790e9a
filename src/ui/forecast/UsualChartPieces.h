#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPainter;

namespace quillmere::ui::forecast {

// The pieces the week and the session usual charts share. Main thread, like all views.

// Nearest integer, halves away from zero, as plain digits.
QString roundedText(double value);
// "Same as usual", "+3% vs usual" or "−3% vs usual" (with a minus sign).
QString usualDeltaText(double difference);
// Green up to 1 point above the usual, orange up to 10, red beyond.
QColor usualColor(double difference);
QColor forecastBlue();
QColor limitOrange();

// Plot mapping: 100 % at the top edge, 0 % and anything negative or undefined at the bottom.
double plotY(double percent, double height);

// The "100%", "50", "0" column beside a plot, 60 points tall.
QWidget* usualChartAxisLabels(QWidget* parent);

// The legend row: the line's swatch and label, the forecast's when given, and the usual's.
QWidget* usualChartLegend(const QString& lineLabel, const QColor& lineColor,
                          std::optional<QColor> forecastColor, const QString& usualLabel,
                          QWidget* parent);

// A plot canvas that draws through `paint` and reports the pointer as a share of its width
// (0 ... 1, std::nullopt when the pointer leaves).
class UsualPlot : public QWidget {
public:
    using Paint = std::function<void(QPainter&, double width, double height)>;
    using Hover = std::function<void(std::optional<double> share)>;

    UsualPlot(int height, Paint paint, Hover hover, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Paint m_paint;
    Hover m_hover;
};

// A strip of small labels centred at shares of its width; `emphasised` ones are semibold. A
// label whose span (a share of the width) is narrower than 18 points is left out.
struct StripLabel {
    double share = 0.0;
    QString text;
    bool emphasised = false;
    double span = 1.0;
};
class LabelStrip : public QWidget {
public:
    explicit LabelStrip(QWidget* parent);
    void setLabels(QList<StripLabel> labels);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<StripLabel> m_labels;
};

// A label in `points` and `weight`; setTextColor() tints it.
QLabel* smallLabel(double points, QFont::Weight weight, QWidget* parent);
// The same for a figure: its digits in cells of one width, so it holds still as it changes.
QLabel* figureLabel(double points, QFont::Weight weight, QWidget* parent);
void setTextColor(QLabel* label, const QColor& color);

// Sets `label` to the delta badge: coloured text on a capsule of the same colour.
void showDeltaBadge(QLabel* label, const QString& text, const QColor& color,
                    const QString& toolTip);

// Draws the dashed usual line, the grid helpers and the hover marker in the primary colour.
void drawGridLine(QPainter& painter, const QColor& primary, QPointF from, QPointF to);
void drawHoverMarker(QPainter& painter, const QColor& primary, double x, double height);
QPen usualPen(const QColor& primary);
// The 100 %, 50 % and 0 % lines across the plot.
void drawPercentGrid(QPainter& painter, const QColor& primary, double width, double height);
// The usage line through `points` over its tinted area, which runs along the bottom edge from
// `areaStartX` to the dot at `now`; without points, the dot alone.
void drawUsageCurve(QPainter& painter, const QList<QPointF>& points, double areaStartX, QPointF now,
                    double height, const QColor& color);

} // namespace quillmere::ui::forecast
