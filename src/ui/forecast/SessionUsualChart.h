#pragma once

#include "base/Calendar.h"
#include "forecast/SessionUsualComparison.h"

#include <QColor>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace quillmere::ui::forecast {

class UsualPlot;

namespace sessionchart {
// Green without a usual value now, else by points above it.
QColor todayColor(const quillmere::forecast::SessionUsualComparison& comparison);
// "On average you use 42% of a 5hr window", absent without an average.
std::optional<QString> averageText(const quillmere::forecast::SessionUsualComparison& comparison);
// The read-out time of an hour of the day, never later than 23:59.
QString hoverTime(const quillmere::forecast::SessionUsualComparison& comparison, double hours,
                  const base::Calendar& calendar, const QLocale& locale);
} // namespace sessionchart

// Today's five-hour session window against the usual day. Main thread. `title` is shown at the
// left of the header and told through hoveringChanged() whether the pointer is over the plot.
class SessionUsualChart : public QWidget {
    Q_OBJECT

public:
    SessionUsualChart(quillmere::forecast::SessionUsualComparison comparison, QWidget* title,
                      int chartHeight, QWidget* parent = nullptr);

    std::optional<double> hoverHours() const { return m_hoverHours; }
    void setHoverHours(std::optional<double> hours);

Q_SIGNALS:
    void hoveringChanged(bool hovering);

private:
    void paintPlot(QPainter& painter, double width, double height) const;
    void updateReadout();

    const quillmere::forecast::SessionUsualComparison m_comparison;
    const base::Calendar m_calendar;
    const QLocale m_locale;
    std::optional<double> m_hoverHours;
    QLabel* m_badge = nullptr;
    QWidget* m_readout = nullptr;
    QLabel* m_readToday = nullptr;
    QLabel* m_readUsual = nullptr;
    QLabel* m_readTime = nullptr;
    UsualPlot* m_plot = nullptr;
};

} // namespace quillmere::ui::forecast
