#pragma once

#include "base/Calendar.h"
#include "forecast/WeeklyUsualComparison.h"
#include "ui/forecast/UsualChartFrame.h"

#include <QColor>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace quillmere::ui::forecast {

// One calendar day touched by a week, as shares of the week.
struct DayMark {
    QString label; // abbreviated weekday
    double start = 0.0;
    double end = 0.0;
    bool isToday = false;

    bool operator==(const DayMark&) const = default;
};

struct ChartFootnote {
    QString text;
    bool isWarning = false; // orange instead of the secondary style

    bool operator==(const ChartFootnote&) const = default;
};

// What the week chart shows, computed from a comparison; `locale` and `calendar` format times.
namespace weekchart {
QColor thisWeekColor(const quillmere::forecast::WeeklyUsualComparison& comparison);
std::optional<quillmere::forecast::WeekForecast>
drawnForecast(const quillmere::forecast::WeeklyUsualComparison& comparison);
QColor forecastColor(const quillmere::forecast::WeekForecast& forecast);
QString usualLabel(int weeksAveraged);
std::optional<quillmere::forecast::WeekForecast::Point>
forecastPoint(const quillmere::forecast::WeekForecast& forecast, double hours);
QList<DayMark> dayMarks(const quillmere::forecast::WeeklyUsualComparison& comparison,
                        const base::Calendar& calendar, const QLocale& locale);
std::optional<ChartFootnote> footnote(const quillmere::forecast::WeeklyUsualComparison& comparison,
                                      const base::Calendar& calendar, const QLocale& locale);
QString footnoteToolTip(const quillmere::forecast::WeeklyUsualComparison& comparison,
                        const base::Calendar& calendar, const QLocale& locale);
// The hover read-out's texts at an hour of the week: this week's or the forecast's value
// (empty when neither covers the hour), the usual value and the time.
struct HoverTexts {
    QString value;
    bool valueIsForecast = false;
    QString usual;
    QString time;
};
HoverTexts hoverTexts(const quillmere::forecast::WeeklyUsualComparison& comparison, double hours,
                      const base::Calendar& calendar, const QLocale& locale);
} // namespace weekchart

// This week of a weekly window against the usual week, with the forecast band, a hover
// read-out and a footnote. Main thread. `title` is shown at the left of the header and
// told through hoveringChanged() whether the pointer is over the plot.
class WeekVsUsualChart : public UsualChartFrame {
    Q_OBJECT

public:
    WeekVsUsualChart(quillmere::forecast::WeeklyUsualComparison comparison, QWidget* title,
                     int chartHeight, QWidget* parent = nullptr);

private:
    void paintPlot(QPainter& painter, double width, double height) const override;
    void paintForecast(QPainter& painter, const quillmere::forecast::WeekForecast& forecast,
                       double width, double height) const;
    void updateReadout() override;

    const quillmere::forecast::WeeklyUsualComparison m_comparison;
    const base::Calendar m_calendar;
    const QLocale m_locale;
};

} // namespace quillmere::ui::forecast
