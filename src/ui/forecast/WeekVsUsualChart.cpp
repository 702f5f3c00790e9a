/*
 * Draws one week of usage against the usual curve, with a forecast where one applies, and words
 * the badge, footnote, tool tips and hover read-out. The `weekchart` functions derive texts,
 * colours and day marks from a comparison without touching a widget; the chart class keeps the
 * comparison, calendar and locale and passes them in. The constructor fills the parts that stay
 * fixed, while updateReadout() and paintPlot() run again as the hovered hour changes. Positions
 * are hours since the window's start, divided by the length of the week to become shares of the
 * width.
 */
#include "ui/forecast/WeekVsUsualChart.h"

#include "ui/forecast/UsualChartPieces.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::forecast {

namespace model = quillmere::forecast;

namespace {

// Seven days of 24 hours, counted as elapsed time. A local day can be shorter or longer when the
// clocks change, which is why dayMarks() asks the calendar for day boundaries.
constexpr double kWeekHours = 168.0;

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// Day name and time both follow `locale`, in the calendar's local time, for example "Tue 14:30"
// where the short time format has 24 hours.
QString shortMoment(base::Instant instant, const base::Calendar& calendar, const QLocale& locale)
{
    const QDateTime local = calendar.local(instant);
    return locale.toString(local, QStringLiteral("ddd")) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QString fullMoment(base::Instant instant, const base::Calendar& calendar, const QLocale& locale)
{
    const QDateTime local = calendar.local(instant);
    return locale.toString(local, QStringLiteral("dddd")) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}

// Moves the usual curve up or down to meet the current value and reads its end: at 40 % now, with
// a usual of 30 % by now and 80 % at the end, the result is 40 + 80 - 30 = 90. The usual curve
// must not be empty, because back() on an empty container is undefined.
double usualEndNear(const model::WeeklyUsualComparison& c)
{
    return c.currentPercent + c.usual.back() - c.usualAt(c.nowHours);
}

std::optional<QString> busiestText(const model::WeeklyUsualComparison& c,
                                   const base::Calendar& calendar, const QLocale& locale)
{
    if (!c.busiestDay) {
        return std::nullopt;
    }
    return QStringLiteral("Busiest: ") +
           locale.toString(calendar.local(c.busiestDay->sample), QStringLiteral("ddd")) +
           QStringLiteral(", ") + oneDecimal(c.busiestDay->ratio) + QStringLiteral("x");
}

// Builds whole sentences that are joined with spaces. The upper bound is capped for display, so a
// range of 62 to 112 reads "Likely 62-100%". The sentence on the range depends on whether it was
// measured from past misses or is only the spread of past weeks.
QString forecastExplanation(const model::WeekForecast& f, const base::Calendar& calendar,
                            const QLocale& locale)
{
    QStringList parts{
        QStringLiteral("Likely ") + roundedText(f.low) + QLatin1Char('-') +
            roundedText(std::min(f.high, 100.0)) + QStringLiteral("%, near ") + roundedText(f.end) +
            QStringLiteral("%."),
        QStringLiteral("Forecast from your last ") + QString::number(f.weeksReplayed) +
            QStringLiteral(" weeks, replayed from where you are now and scaled to this week's "
                           "pace (") +
            oneDecimal(f.intensity) + QStringLiteral("x usual)."),
        f.rangeIsMeasured ? QStringLiteral("The range is how far this forecast missed on your "
                                           "past weeks at this point of the week.")
                          : QStringLiteral("The range is the spread of your past weeks. It gets "
                                           "measured once there are more of them.")};
    // "Of them" refers to the weeks named in the second sentence, so this part has to come after
    // it. It needs both a typical moment and at least one week that hit the limit.
    if (f.typicalLimitAt && f.weeksHitting > 0) {
        parts.append(QString::number(f.weeksHitting) +
                     QStringLiteral(" of them would hit the limit from here, around ") +
                     fullMoment(*f.typicalLimitAt, calendar, locale) + QLatin1Char('.'));
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

namespace weekchart {

// Uses the same difference as the delta badge, so badge, line and legend agree: 45 % against a
// usual 38 % is 7 points above and gives orange.
QColor thisWeekColor(const model::WeeklyUsualComparison& comparison)
{
    return usualColor(comparison.currentPercent - comparison.usualAt(comparison.nowHours));
}

// The one gate for showing a forecast: none once the limit is reached or when the comparison does
// not project. Legend, plot and read-out go through it, so they show or omit the forecast
// together.
std::optional<model::WeekForecast> drawnForecast(const model::WeeklyUsualComparison& comparison)
{
    if (comparison.currentPercent < 100 && comparison.projects) {
        return comparison.forecast;
    }
    return std::nullopt;
}

QColor forecastColor(const model::WeekForecast& forecast)
{
    // Follows the forecast's own limit moment and not the number of past weeks that hit it, as the
    // footnote's warning does.
    return forecast.limitAt ? limitOrange() : forecastBlue();
}

QString usualLabel(int weeksAveraged)
{
    if (weeksAveraged == 1) {
        return QStringLiteral("Last week");
    }
    return QStringLiteral("Avg of last ") + QString::number(weeksAveraged) +
           QStringLiteral(" weeks");
}

// Interpolates middle, low and high linearly between the two path points around `hours`. There is
// no value before the path starts; after its end the last point is returned with its own hour, not
// the one asked for. The path must be in ascending order of hours. For points at hour 60 with 40 %
// and hour 72 with 52 %, hour 63 gives a fraction of 0.25 and a middle of 43 %.
std::optional<model::WeekForecast::Point> forecastPoint(const model::WeekForecast& forecast,
                                                        double hours)
{
    const QList<model::WeekForecast::Point>& path = forecast.path;
    if (path.isEmpty() || hours < path.first().hours) {
        return std::nullopt;
    }
    for (qsizetype k = 1; k < path.size(); ++k) {
        const model::WeekForecast::Point& previous = path[k - 1];
        const model::WeekForecast::Point& current = path[k];
        if (hours <= current.hours) {
            // Two points at the same hour would divide by zero; the fraction 1 takes the later
            // one.
            const double f = current.hours <= previous.hours
                                 ? 1.0
                                 : (hours - previous.hours) / (current.hours - previous.hours);
            const auto along = [f](double a, double b) { return a + (b - a) * f; };
            return model::WeekForecast::Point{hours, along(previous.mid, current.mid),
                                              along(previous.low, current.low),
                                              along(previous.high, current.high)};
        }
    }
    // Reached past the end of the path, and also for a path of one point, where the loop does not
    // run.
    return path.last();
}

// Splits the window at local midnights. A window that starts on Wednesday at 15:00 touches eight
// calendar days: without a clock change the first mark covers hours 0 to 9, six full days follow,
// and the last covers hours 153 to 168, again labelled Wednesday.
QList<DayMark> dayMarks(const model::WeeklyUsualComparison& comparison,
                        const base::Calendar& calendar, const QLocale& locale)
{
    QList<DayMark> marks;
    const base::Instant end = comparison.windowStart + kWeekHours * 3600;
    const base::Instant now = comparison.windowStart + comparison.nowHours * 3600;
    // Begins at the midnight on or before the window's start, so the first day is included even
    // when only part of it lies inside.
    for (base::Instant day = calendar.startOfDay(comparison.windowStart); day < end;) {
        const base::Instant next = calendar.addDays(day, 1);
        // If the calendar does not move forward, the loop would never end, so it stops with the
        // marks found so far.
        if (!(next > day)) {
            break;
        }
        const double a = (day - comparison.windowStart) / 3600;
        const double b = (next - comparison.windowStart) / 3600;
        // Shares are cut to the window: a first day that began 15 hours before it has a = -15 and
        // starts at 0. Today includes its first moment but not the next midnight, so at midnight
        // exactly only the new day is emphasised.
        marks.append(DayMark{locale.toString(calendar.local(day), QStringLiteral("ddd")),
                             a >= 0 ? a / kWeekHours : 0.0, b < kWeekHours ? b / kWeekHours : 1.0,
                             day <= now && now < next});
        day = next;
    }
    return marks;
}

std::optional<ChartFootnote> footnote(const model::WeeklyUsualComparison& comparison,
                                      const base::Calendar& calendar, const QLocale& locale)
{
    const std::optional<QString> busiest = busiestText(comparison, calendar, locale);
    // The opposite of the test in drawnForecast(), so the note does not quote a forecast that the
    // plot leaves out. Only the busiest day remains to be told, or no note at all.
    if (comparison.currentPercent >= 100 || !comparison.projects) {
        if (!busiest) {
            return std::nullopt;
        }
        return ChartFootnote{*busiest, false};
    }
    // Without a forecast the usual curve has to serve: first the moment it would reach the limit,
    // as a warning, and otherwise where it would end, followed by the busiest day when known.
    if (!comparison.forecast) {
        if (const std::optional<base::Instant> limit = comparison.usualLimitAt()) {
            return ChartFootnote{QStringLiteral("A usual rest of the week hits the limit ") +
                                     shortMoment(*limit, calendar, locale),
                                 true};
        }
        QString text = QStringLiteral("Usually ends near ") +
                       roundedText(usualEndNear(comparison)) + QLatin1Char('%');
        if (busiest) {
            text += QStringLiteral(" \u00b7 ") + *busiest;
        }
        return ChartFootnote{text, false};
    }
    const model::WeekForecast& f = *comparison.forecast;
    // Worded so that both endings below can follow it: "3 of 8 past weeks did" after a limit
    // moment, "no past week hit the limit" after an expected end.
    const QString weeks = f.weeksHitting > 0
                              ? QString::number(f.weeksHitting) + QStringLiteral(" of ") +
                                    QString::number(f.weeksReplayed) + QStringLiteral(" past weeks")
                              : QStringLiteral("no past week");
    if (f.limitAt) {
        return ChartFootnote{QStringLiteral("Hits the limit ") +
                                 shortMoment(*f.limitAt, calendar, locale) +
                                 QStringLiteral(" \u00b7 ") + weeks + QStringLiteral(" did"),
                             true};
    }
    return ChartFootnote{QStringLiteral("Ends near ") + roundedText(f.end) +
                             QStringLiteral("% \u00b7 ") + weeks + QStringLiteral(" hit the limit"),
                         false};
}

// Says more than the footnote and follows the same conditions. When a usual rest of the week
// reaches the limit, no end value is given. With nothing to tell the result is an empty string.
QString footnoteToolTip(const model::WeeklyUsualComparison& comparison,
                        const base::Calendar& calendar, const QLocale& locale)
{
    QStringList parts;
    if (comparison.projects && comparison.currentPercent < 100) {
        if (comparison.forecast) {
            parts.append(forecastExplanation(*comparison.forecast, calendar, locale));
        } else if (!comparison.usualLimitAt()) {
            parts.append(QStringLiteral("A usual rest of the week ends near ") +
                         roundedText(usualEndNear(comparison)) + QStringLiteral("%."));
        }
    }
    if (comparison.busiestDay) {
        parts.append(
            QStringLiteral("Busiest day: ") +
            locale.toString(calendar.local(comparison.busiestDay->sample), QStringLiteral("dddd")) +
            QStringLiteral(", ") + oneDecimal(comparison.busiestDay->ratio) +
            QStringLiteral("x an average day."));
    }
    return parts.join(QLatin1Char(' '));
}

// Prefers this week's measured value and turns to the forecast only where there is none. If
// neither covers the hour the value stays empty, while the usual and the time are still filled in.
HoverTexts hoverTexts(const model::WeeklyUsualComparison& comparison, double hours,
                      const base::Calendar& calendar, const QLocale& locale)
{
    HoverTexts texts;
    const std::optional<model::WeekForecast> forecast = drawnForecast(comparison);
    if (const std::optional<double> value = comparison.thisWeekAt(hours)) {
        texts.value = roundedText(*value) + QLatin1Char('%');
    } else if (forecast) {
        if (const auto point = forecastPoint(*forecast, hours)) {
            // Capped like the drawn line, which stops at the top edge: a middle of 108 reads
            // "forecast 100%".
            texts.value =
                QStringLiteral("forecast ") + roundedText(std::min(point->mid, 100.0)) + u'%';
            texts.valueIsForecast = true;
        }
    }
    texts.usual = QStringLiteral("usual ") + roundedText(comparison.usualAt(hours)) + u'%';
    texts.time = shortMoment(comparison.windowStart + hours * 3600, calendar, locale);
    return texts;
}

} // namespace weekchart

// Passing kWeekHours to the frame makes its hovered hours match the comparison's. The argument is
// moved into the member, so the body reads only m_comparison.
WeekVsUsualChart::WeekVsUsualChart(model::WeeklyUsualComparison comparison, QWidget* title,
                                   int chartHeight, QWidget* parent)
    : UsualChartFrame(title, chartHeight, kWeekHours, parent)
    , m_comparison(std::move(comparison))
    , m_calendar()
    , m_locale()
{
    const QColor lineColor = weekchart::thisWeekColor(m_comparison);
    const double usualNow = m_comparison.usualAt(m_comparison.nowHours);
    // The badge shows the rounded difference and its tool tip both figures: 45 % against a usual
    // 38 % reads "+7% vs usual".
    showDeltaBadge(badge(), usualDeltaText(m_comparison.currentPercent - usualNow), lineColor,
                   QStringLiteral("Usually ") + roundedText(usualNow) +
                       QStringLiteral("% by now. You are at ") +
                       roundedText(m_comparison.currentPercent) + QStringLiteral("%."));
    QList<StripLabel> labels;
    for (const DayMark& mark : weekchart::dayMarks(m_comparison, m_calendar, m_locale)) {
        // Centres the name in its day and passes the day's width as the span. A first day of 9
        // hours has a span of 9 / 168, about 16 on a strip 300 wide, so the strip leaves that
        // label out.
        labels.append(StripLabel{(mark.start + mark.end) / 2, mark.label, mark.isToday,
                                 mark.end - mark.start});
    }
    strip()->setLabels(labels);

    const std::optional<model::WeekForecast> forecast = weekchart::drawnForecast(m_comparison);
    // Left empty without a drawn forecast, which keeps the entry out of the legend.
    std::optional<QColor> forecastColor;
    if (forecast) {
        forecastColor = weekchart::forecastColor(*forecast);
    }
    column()->addWidget(usualChartLegend(QStringLiteral("This week"), lineColor, forecastColor,
                                         weekchart::usualLabel(m_comparison.weeksAveraged), this));

    // Without a note no row is added, so the layout leaves no gap below the legend.
    if (const auto note = weekchart::footnote(m_comparison, m_calendar, m_locale)) {
        QFont font = this->font();
        font.setPointSizeF(10);
        // One line: a long sentence shrinks a little, then ends in "…", never widening the card.
        kit::ElidedLabel* label = kit::elidedTextLabel(
            note->text, font, note->isWarning ? limitOrange() : kit::secondaryText(palette()),
            this);
        label->setMinimumScale(0.85);
        label->setObjectName(QStringLiteral("footnote"));
        label->setToolTip(weekchart::footnoteToolTip(m_comparison, m_calendar, m_locale));
        column()->addWidget(label);
    }
}

// Runs after the frame has stored the new hour. Badge and read-out swap places: exactly one of
// them is set visible, depending on whether an hour is hovered.
void WeekVsUsualChart::updateReadout()
{
    badge()->setVisible(!hoverHours());
    readout()->setVisible(hoverHours().has_value());
    if (!hoverHours()) {
        return;
    }
    const weekchart::HoverTexts texts =
        weekchart::hoverTexts(m_comparison, *hoverHours(), m_calendar, m_locale);
    readValue()->setText(texts.value);
    // The layout gives a hidden label neither width nor spacing, so the usual figure moves up to
    // the left when there is no value.
    readValue()->setVisible(!texts.value.isEmpty());
    const std::optional<model::WeekForecast> forecast = weekchart::drawnForecast(m_comparison);
    // Set on each call because the pointer can cross from measured hours into forecast ones, where
    // the colour changes.
    setTextColor(readValue(), texts.valueIsForecast && forecast
                                  ? weekchart::forecastColor(*forecast)
                                  : weekchart::thisWeekColor(m_comparison));
    readUsual()->setText(texts.usual);
    readTime()->setText(texts.time);
}

// Paints from back to front: grid, usual line, forecast, this week's usage, hover marker. Moving a
// step changes what covers what, and also which pen and brush the next step inherits.
void WeekVsUsualChart::paintPlot(QPainter& painter, double width, double height) const
{
    const QColor primary = palette().color(QPalette::WindowText);
    const auto x = [width](double hours) { return hours / kWeekHours * width; };
    drawPercentGrid(painter, primary, width, height);
    const QList<DayMark> marks = weekchart::dayMarks(m_comparison, m_calendar, m_locale);
    // Skips the first mark, whose start is the left edge of the plot. The marks are the ones used
    // for the label strip, so lines and names share their boundaries.
    for (qsizetype i = 1; i < marks.size(); ++i) {
        drawGridLine(painter, primary, QPointF(marks[i].start * width, 0),
                     QPointF(marks[i].start * width, height));
    }

    QPainterPath usual;
    // The index is the hour: entry 84 lies at 84 / 168, the middle of the plot.
    for (std::size_t i = 0; i < m_comparison.usual.size(); ++i) {
        const QPointF point(x(static_cast<double>(i)), plotY(m_comparison.usual[i], height));
        i == 0 ? usual.moveTo(point) : usual.lineTo(point);
    }
    // Keeps the open usual path from being filled, and drawUsageCurve() below relies on the brush
    // still being off.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(usualPen(primary));
    painter.drawPath(usual);

    // paintForecast() reads the first point unchecked and needs a second one to form a band and a
    // line.
    if (const auto forecast = weekchart::drawnForecast(m_comparison);
        forecast && forecast->path.size() >= 2) {
        paintForecast(painter, *forecast, width, height);
    }

    QList<QPointF> thisWeek;
    for (const auto& point : m_comparison.thisWeek) {
        thisWeek.append(QPointF(x(point.hours), plotY(point.percent, height)));
    }
    // The area starts at x = 0, the window's start, even if the first recorded point lies later.
    drawUsageCurve(painter, thisWeek, 0,
                   QPointF(x(m_comparison.nowHours), plotY(m_comparison.currentPercent, height)),
                   height, weekchart::thisWeekColor(m_comparison));

    if (hoverHours()) {
        drawHoverMarker(painter, primary, x(*hoverHours()), height);
    }
}

// Expects a path of at least two points. The band is one closed outline: out along the high values
// and back along the low ones, with values above 100 held at the top edge by plotY().
void WeekVsUsualChart::paintForecast(QPainter& painter, const model::WeekForecast& forecast,
                                     double width, double height) const
{
    const QColor color = weekchart::forecastColor(forecast);
    const auto x = [width](double hours) { return hours / kWeekHours * width; };
    QPainterPath band;
    for (qsizetype i = 0; i < forecast.path.size(); ++i) {
        const QPointF at(x(forecast.path[i].hours), plotY(forecast.path[i].high, height));
        i == 0 ? band.moveTo(at) : band.lineTo(at);
    }
    // Tests before it decrements, so the body runs from the last index down to 0.
    for (qsizetype i = forecast.path.size(); i-- > 0;) {
        band.lineTo(x(forecast.path[i].hours), plotY(forecast.path[i].low, height));
    }
    band.closeSubpath();
    QColor fill = color;
    fill.setAlphaF(0.12f);
    painter.fillPath(band, fill);

    // The middle line stops where it reaches the top edge.
    QPainterPath middle(QPointF(x(forecast.path[0].hours), plotY(forecast.path[0].mid, height)));
    for (qsizetype i = 1; i < forecast.path.size(); ++i) {
        const auto& previous = forecast.path[i - 1];
        const auto& current = forecast.path[i];
        // Finds where the segment crosses 100 and ends the line there; plotY() alone would let it
        // run on along the top edge. From 90 % at hour 120 to 110 % at hour 124, t is 10 / 20 =
        // 0.5, so the line ends at hour 122. If the first point is already above 100, a rising
        // segment gives a negative t, which is raised to 0, and the line ends where it starts.
        if (current.mid >= 100) {
            const double t =
                current.mid > previous.mid
                    ? std::max(0.0, (100 - previous.mid) / (current.mid - previous.mid))
                    : 1.0;
            middle.lineTo(x(previous.hours + (current.hours - previous.hours) * t), 0);
            break;
        }
        middle.lineTo(x(current.hours), plotY(current.mid, height));
    }
    QPen pen(color, 1.5, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
    // Dashes of 4 and gaps of 3 at a pen width of 1.5, set apart from the usual line's even
    // pattern of 3 and 3.
    pen.setDashPattern({4 / 1.5, 3 / 1.5});
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    painter.drawPath(middle);
}

} // namespace quillmere::ui::forecast
