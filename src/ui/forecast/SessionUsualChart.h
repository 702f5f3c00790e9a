#pragma once

#include "base/Calendar.h"
#include "forecast/SessionUsualComparison.h"
#include "ui/forecast/UsualChartFrame.h"

#include <QColor>
#include <QLocale>
#include <QString>

#include <optional>

namespace quillmere::ui::forecast {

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
class SessionUsualChart : public UsualChartFrame {
    Q_OBJECT

public:
    SessionUsualChart(quillmere::forecast::SessionUsualComparison comparison, QWidget* title,
                      int chartHeight, QWidget* parent = nullptr);

private:
    void paintPlot(QPainter& painter, double width, double height) const override;
    void updateReadout() override;

    const quillmere::forecast::SessionUsualComparison m_comparison;
    const base::Calendar m_calendar;
    const QLocale m_locale;
};

} // namespace quillmere::ui::forecast
