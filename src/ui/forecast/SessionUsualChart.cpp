/*
 * Plots today's use of the five-hour window over a 24-hour axis, against the curve of a usual day.
 * The constructor fills in the parts the base frame hands out, such as badge, read-out, label
 * strip and column, from a comparison that stays constant. From then on only the hovered hour
 * varies: updateReadout() turns it into texts and paintPlot() into a marker. Both read it from
 * hoverHours(), so they refer to the same moment.
 */
#include "ui/forecast/SessionUsualChart.h"

#include "ui/forecast/UsualChartPieces.h"
#include "ui/kit/CardStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::forecast {

namespace model = quillmere::forecast;

namespace {

constexpr double kDayHours = 24.0;
// 23:59 as a fraction of hours. Hour 24, the right edge of the plot, would otherwise be read out
// as midnight of the next day.
constexpr double kLastMinute = 23.0 + 59.0 / 60.0;

} // namespace

namespace sessionchart {

QColor todayColor(const model::SessionUsualComparison& comparison)
{
    // The colour depends on the difference in percentage points: 50 now against a usual 40 passes
    // 10. With no usual value at this hour a difference of 0 is passed instead.
    const std::optional<double> usual = comparison.usualPercent(comparison.nowHours);
    return usual ? usualColor(comparison.currentPercent - *usual) : usualColor(0);
}

std::optional<QString> averageText(const model::SessionUsualComparison& comparison)
{
    if (!comparison.averageWindowPercent) {
        return std::nullopt;
    }
    return QStringLiteral("On average you use ") + roundedText(*comparison.averageWindowPercent) +
           QStringLiteral("% of a 5hr window");
}

QString hoverTime(const model::SessionUsualComparison& comparison, double hours,
                  const base::Calendar& calendar, const QLocale& locale)
{
    // An hour of 24 is cut to 23:59, that is 86340 seconds after the start of the day.
    const base::Instant at = comparison.dayStart + std::min(hours, kLastMinute) * 3600;
    return locale.toString(calendar.local(at).time(), QLocale::ShortFormat);
}

} // namespace sessionchart

SessionUsualChart::SessionUsualChart(model::SessionUsualComparison comparison, QWidget* title,
                                     int chartHeight, QWidget* parent)
    : UsualChartFrame(title, chartHeight, kDayHours, parent)
    , m_comparison(std::move(comparison))
    , m_calendar()
    , m_locale()
{
    // Worked out once for badge, read-out and legend; paintPlot() asks the same function, so the
    // curve matches them.
    const QColor today = sessionchart::todayColor(m_comparison);
    if (const std::optional<double> usual = m_comparison.usualPercent(m_comparison.nowHours)) {
        showDeltaBadge(badge(), usualDeltaText(m_comparison.currentPercent - *usual), today,
                       QStringLiteral("Usually ") + roundedText(*usual) +
                           QStringLiteral("% at this time. You are at ") +
                           roundedText(m_comparison.currentPercent) + QStringLiteral("%."));
    } else {
        badge()->hide();
    }
    setTextColor(readValue(), today);
    QList<StripLabel> labels;
    for (const int hour : {6, 12, 18}) {
        // The text comes from the instant, through the calendar, not from the bare hour number.
        // The label's position is hour / 24, so 6, 12 and 18 fall on the vertical grid lines at
        // 0.25, 0.5 and 0.75.
        const QTime time = m_calendar.local(m_comparison.dayStart + hour * 3600.0).time();
        labels.append(StripLabel{
            hour / kDayHours,
            m_locale.toString(time, m_locale.timeFormat(QLocale::ShortFormat)
                                            .contains(QLatin1String("AP"), Qt::CaseInsensitive)
                                        ? QStringLiteral("h AP")
                                        : QStringLiteral("HH")),
            false, 1.0});
    }
    strip()->setLabels(labels);

    column()->addWidget(usualChartLegend(QStringLiteral("Today"), today, std::nullopt,
                                         QStringLiteral("Avg of last ") +
                                             QString::number(m_comparison.daysAveraged) +
                                             QStringLiteral(" days"),
                                         this));
    if (const std::optional<QString> average = sessionchart::averageText(m_comparison)) {
        QLabel* label = smallLabel(10, QFont::Normal, this);
        setTextColor(label, kit::secondaryText(palette()));
        label->setText(*average);
        label->setToolTip(QStringLiteral("The average of your last ") +
                          QString::number(m_comparison.windowsAveraged) +
                          QStringLiteral(" finished 5-hour windows."));
        column()->addWidget(label);
    }
}

void SessionUsualChart::updateReadout()
{
    // Badge and read-out replace each other. The badge also depends on a usual value for now:
    // without this test, moving the pointer off the plot would bring back a badge that was never
    // filled.
    const bool hasBadge = m_comparison.usualPercent(m_comparison.nowHours).has_value();
    badge()->setVisible(!hoverHours() && hasBadge);
    readout()->setVisible(hoverHours().has_value());
    if (!hoverHours()) {
        return;
    }
    const double hours = *hoverHours();
    // Either value can be missing at the hovered hour, so each label is shown or hidden by itself
    // while the time remains.
    const std::optional<double> today = m_comparison.todayPercent(hours);
    const std::optional<double> usual = m_comparison.usualPercent(hours);
    readValue()->setText(today ? roundedText(*today) + QLatin1Char('%') : QString());
    readValue()->setVisible(today.has_value());
    readUsual()->setText(usual ? QStringLiteral("usual ") + roundedText(*usual) + u'%' : QString());
    readUsual()->setVisible(usual.has_value());
    readTime()->setText(sessionchart::hoverTime(m_comparison, hours, m_calendar, m_locale));
}

void SessionUsualChart::paintPlot(QPainter& painter, double width, double height) const
{
    const QColor primary = palette().color(QPalette::WindowText);
    const auto x = [width](double hours) { return hours / kDayHours * width; };
    drawPercentGrid(painter, primary, width, height);
    for (const double share : {0.25, 0.5, 0.75}) {
        drawGridLine(painter, primary, QPointF(share * width, 0), QPointF(share * width, height));
    }

    // Hours no past day knows break the usual curve.
    QPainterPath usual;
    for (std::size_t i = 0; i < m_comparison.usual.size(); ++i) {
        if (!m_comparison.usual[i]) {
            continue;
        }
        const QPointF point(x(static_cast<double>(i)), plotY(*m_comparison.usual[i], height));
        // The index is the hour of the day. A line is drawn only from a known previous hour;
        // otherwise a new stroke starts. With hours 8, 9 and 11 known, 8 joins 9 and 11 stands
        // apart, adding no line of its own.
        i > 0 && m_comparison.usual[i - 1] ? usual.lineTo(point) : usual.moveTo(point);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(usualPen(primary));
    painter.drawPath(usual);

    QList<QPointF> today;
    for (const auto& point : m_comparison.today) {
        today.append(QPointF(x(point.hours), plotY(point.percent, height)));
    }
    // The filled area starts at today's first point, not at midnight; 0 merely stands in when
    // there are no points. The current reading is passed separately as the curve's end point.
    const double areaStart = m_comparison.today.isEmpty() ? 0 : x(m_comparison.today.first().hours);
    drawUsageCurve(painter, today, areaStart,
                   QPointF(x(m_comparison.nowHours), plotY(m_comparison.currentPercent, height)),
                   height, sessionchart::todayColor(m_comparison));

    // Drawn last, so that the marker lies above both curves.
    if (hoverHours()) {
        drawHoverMarker(painter, primary, width * *hoverHours() / kDayHours, height);
    }
}

} // namespace quillmere::ui::forecast
