#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "core/UsageHistory.h"

#include <QColor>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace quillmere::ui::forecast {

class UsualPlot;

// What the rate chart draws, computed from the samples of a usage history. Non-finite samples
// are skipped wherever only finite ones count.
namespace ratechart {

// The plot runs from +bound at the top to -bound at the bottom: 10, 15, 20, 30, 60 or 100 by the
// largest absolute value; 15 without samples.
double axisBound(const QList<core::UsageSnapshot>& snapshots);
// One point per finite sample in a plot of `width` × `height`; empty with fewer than two finite
// samples or no time between the first and the last.
QList<QPointF> points(const QList<core::UsageSnapshot>& snapshots, double width, double height);

// The sample nearest in time to a pointer at `x` over a plot `canvasWidth` wide.
struct HoverInfo {
    double value = 0.0;
    double pointY = 0.0;
    base::Instant timestamp;
    bool slopeUp = false; // the curve rises into this sample

    bool operator==(const HoverInfo&) const = default;
};
std::optional<HoverInfo> hoverInfo(const QList<core::UsageSnapshot>& snapshots, double x,
                                   double canvasWidth, double chartHeight);

// "+3.1%", "-1.0%".
QString hoverValueText(double value);
// The sample's time; with the weekday when the history spans a day or more.
QString hoverTimeText(const core::UsageHistory& history, base::Instant at,
                      const base::Calendar& calendar, const QLocale& locale);
// How much time the history covers: "<1m", "59m", "1h 1m", "1d 0h"; empty without a span.
QString spanText(const core::UsageHistory& history);
// "+10%" and "-10%": the labels of the value axis.
QString topAxisText(double bound);
QString bottomAxisText(double bound);

} // namespace ratechart

// How far ahead of an even pace a limit window has been over the time of one usage history:
// rising stretches red, falling or flat ones green, with the sample under the pointer read out
// in the header. Main thread; reads a copy of the history.
//
// With `hostTitle` the host's title view is shown and the host draws the card surface; without
// one the chart carries its own title and surface. The chart shows nothing (and is hidden) unless
// the history has a recent span and a visible deviation at `now`.
class SessionRateChart : public QWidget {
    Q_OBJECT

public:
    SessionRateChart(core::UsageHistory history, const QColor& accentColor,
                     std::optional<QString> windowLabel, QWidget* hostTitle, int chartHeight,
                     base::Instant now, QWidget* parent = nullptr);

    bool drawsSurface() const { return m_drawsSurface; }
    std::optional<double> hoverX() const { return m_hoverX; }
    // Pointer x inside the plot (absent once it leaves) and the plot's current width.
    void setHover(std::optional<double> x, double canvasWidth);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Keeps the plot's width current, so a pointer held still over a resized plot reads the
    // sample now under it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintPlot(QPainter& painter, double width, double height) const;
    std::optional<ratechart::HoverInfo> currentHover() const;
    void updateHeader();

    const core::UsageHistory m_history;
    const double m_chartHeight;
    const base::Calendar m_calendar;
    const QLocale m_locale;
    bool m_drawsSurface = false;
    std::optional<double> m_hoverX;
    double m_canvasWidth = 0.0;
    QLabel* m_span = nullptr;
    QWidget* m_readout = nullptr;
    QLabel* m_readValue = nullptr;
    QLabel* m_readTime = nullptr;
    UsualPlot* m_plot = nullptr;
};

} // namespace quillmere::ui::forecast
