#include "ui/forecast/SessionUsualChart.h"

#include "ui/forecast/UsualChartPieces.h"
#include "ui/kit/CardStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::forecast {

namespace model = quillmere::forecast;

namespace {

constexpr double kDayHours = 24.0;
constexpr double kLastMinute = 23.0 + 59.0 / 60.0;

QLabel* smallLabel(double points, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

namespace sessionchart {

QColor todayColor(const model::SessionUsualComparison& comparison)
{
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
    const base::Instant at = comparison.dayStart + std::min(hours, kLastMinute) * 3600;
    return locale.toString(calendar.local(at).time(), QLocale::ShortFormat);
}

} // namespace sessionchart

SessionUsualChart::SessionUsualChart(model::SessionUsualComparison comparison, QWidget* title,
                                     int chartHeight, QWidget* parent)
    : QWidget(parent)
    , m_comparison(std::move(comparison))
    , m_calendar()
    , m_locale()
{
    const QColor today = sessionchart::todayColor(m_comparison);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    if (title) {
        header->addWidget(title, 0, Qt::AlignVCenter);
    }
    header->addStretch(1);
    m_badge = new QLabel(this);
    if (const std::optional<double> usual = m_comparison.usualPercent(m_comparison.nowHours)) {
        showDeltaBadge(m_badge, usualDeltaText(m_comparison.currentPercent - *usual), today,
                       QStringLiteral("Usually ") + roundedText(*usual) +
                           QStringLiteral("% at this time. You are at ") +
                           roundedText(m_comparison.currentPercent) + QStringLiteral("%."));
    } else {
        m_badge->hide();
    }
    header->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_readout = new QWidget(this);
    auto* readout = new QHBoxLayout(m_readout);
    readout->setContentsMargins(0, 0, 0, 0);
    readout->setSpacing(4);
    m_readToday = smallLabel(9, QFont::DemiBold, today, m_readout);
    m_readUsual = smallLabel(9, QFont::Normal, kit::secondaryText(palette()), m_readout);
    m_readTime = smallLabel(8, QFont::Normal, kit::tertiaryText(palette()), m_readout);
    readout->addWidget(m_readToday);
    readout->addWidget(m_readUsual);
    readout->addWidget(m_readTime);
    m_readout->hide();
    header->addWidget(m_readout, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* plotRow = new QHBoxLayout;
    plotRow->setSpacing(4);
    plotRow->addWidget(usualChartAxisLabels(this), 0, Qt::AlignTop);
    auto* plotColumn = new QVBoxLayout;
    plotColumn->setSpacing(2);
    m_plot = new UsualPlot(
        chartHeight, [this](QPainter& p, double w, double h) { paintPlot(p, w, h); },
        [this](std::optional<double> share) {
            setHoverHours(share ? std::optional<double>(*share * kDayHours) : std::nullopt);
        },
        this);
    plotColumn->addWidget(m_plot);
    auto* strip = new LabelStrip(this);
    QList<StripLabel> labels;
    for (const int hour : {6, 12, 18}) {
        const QTime time = m_calendar.local(m_comparison.dayStart + hour * 3600.0).time();
        labels.append(StripLabel{
            hour / kDayHours,
            m_locale.toString(time, m_locale.timeFormat(QLocale::ShortFormat)
                                            .contains(QLatin1String("AP"), Qt::CaseInsensitive)
                                        ? QStringLiteral("h AP")
                                        : QStringLiteral("HH")),
            false, 1.0});
    }
    strip->setLabels(labels);
    plotColumn->addWidget(strip);
    plotRow->addLayout(plotColumn, 1);
    column->addLayout(plotRow);

    column->addWidget(usualChartLegend(QStringLiteral("Today"), today, std::nullopt,
                                       QStringLiteral("Avg of last ") +
                                           QString::number(m_comparison.daysAveraged) +
                                           QStringLiteral(" days"),
                                       this));
    if (const std::optional<QString> average = sessionchart::averageText(m_comparison)) {
        QLabel* label = smallLabel(10, QFont::Normal, kit::secondaryText(palette()), this);
        label->setText(*average);
        label->setToolTip(QStringLiteral("The average of your last ") +
                          QString::number(m_comparison.windowsAveraged) +
                          QStringLiteral(" finished 5-hour windows."));
        column->addWidget(label);
    }
}

void SessionUsualChart::setHoverHours(std::optional<double> hours)
{
    if (m_hoverHours == hours) {
        return;
    }
    const bool wasHovering = m_hoverHours.has_value();
    m_hoverHours = hours;
    updateReadout();
    m_plot->update();
    if (wasHovering != hours.has_value()) {
        Q_EMIT hoveringChanged(hours.has_value());
    }
}

void SessionUsualChart::updateReadout()
{
    const bool hasBadge = m_comparison.usualPercent(m_comparison.nowHours).has_value();
    m_badge->setVisible(!m_hoverHours && hasBadge);
    m_readout->setVisible(m_hoverHours.has_value());
    if (!m_hoverHours) {
        return;
    }
    const std::optional<double> today = m_comparison.todayPercent(*m_hoverHours);
    const std::optional<double> usual = m_comparison.usualPercent(*m_hoverHours);
    m_readToday->setText(today ? roundedText(*today) + QLatin1Char('%') : QString());
    m_readToday->setVisible(today.has_value());
    m_readUsual->setText(usual ? QStringLiteral("usual ") + roundedText(*usual) + u'%' : QString());
    m_readUsual->setVisible(usual.has_value());
    m_readTime->setText(sessionchart::hoverTime(m_comparison, *m_hoverHours, m_calendar, m_locale));
}

void SessionUsualChart::paintPlot(QPainter& painter, double width, double height) const
{
    const QColor primary = palette().color(QPalette::WindowText);
    const auto x = [width](double hours) { return hours / kDayHours * width; };
    for (const double percent : {100.0, 50.0, 0.0}) {
        const double y = plotY(percent, height);
        drawGridLine(painter, primary, QPointF(0, y), QPointF(width, y));
    }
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
        i > 0 && m_comparison.usual[i - 1] ? usual.lineTo(point) : usual.moveTo(point);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(usualPen(primary));
    painter.drawPath(usual);

    const QColor color = sessionchart::todayColor(m_comparison);
    if (!m_comparison.today.isEmpty()) {
        QPainterPath area(QPointF(x(m_comparison.today.first().hours), height));
        QPainterPath line;
        for (qsizetype i = 0; i < m_comparison.today.size(); ++i) {
            const auto& point = m_comparison.today[i];
            const QPointF at(x(point.hours), plotY(point.percent, height));
            area.lineTo(at);
            i == 0 ? line.moveTo(at) : line.lineTo(at);
        }
        area.lineTo(x(m_comparison.nowHours), height);
        area.closeSubpath();
        QColor fill = color;
        fill.setAlphaF(0.12f);
        painter.fillPath(area, fill);
        painter.setPen(QPen(color, 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(line);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(
        QPointF(x(m_comparison.nowHours), plotY(m_comparison.currentPercent, height)), 2.5, 2.5);

    if (m_hoverHours) {
        drawHoverMarker(painter, primary, width * *m_hoverHours / kDayHours, height);
    }
}

} // namespace quillmere::ui::forecast
