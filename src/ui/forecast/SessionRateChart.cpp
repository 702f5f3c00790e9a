/*
 * Plots the signed percentages of one usage history as red and green stretches around a zero line,
 * and reads out the sample nearest the pointer. The ratechart functions turn samples into
 * coordinates and texts without touching a widget; the constructor builds header, axis and plot
 * once from a history that never changes. Afterwards only setHover() alters what is shown: pointer
 * moves and plot resizes both end there, and it stores position and width, refreshes the header
 * and requests a repaint. Header and painting both resolve the sample through currentHover(), so
 * text and marker describe the same one.
 */
#include "ui/forecast/SessionRateChart.h"

#include "base/NumberTexts.h"
#include "ui/forecast/ForecastCardPieces.h"
#include "ui/forecast/UsualChartPieces.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/GlassCardBackground.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSizePolicy>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::forecast {

using core::UsageHistory;
using core::UsageSnapshot;

namespace {

constexpr double kDay = 86400.0;

// Keeps the list order. Curve, hover lookup and marker all take their first and last sample from
// this result, which gives them one common time axis.
QList<UsageSnapshot> finiteSamples(const QList<UsageSnapshot>& snapshots)
{
    QList<UsageSnapshot> finite;
    for (const UsageSnapshot& sample : snapshots) {
        if (std::isfinite(sample.value)) {
            finite.append(sample);
        }
    }
    return finite;
}

// A negative `high` counts as 0, because std::clamp requires its lower limit not to exceed the
// upper one.
double clampTo(double value, double high)
{
    return std::clamp(value, 0.0, std::max(high, 0.0));
}

// A label of the value axis: whole, since the plot beside it gives way first.
QLabel* axisLabel(const QString& text, const QColor& color, const QString& name, QWidget* parent)
{
    QLabel* label = kit::tabularTextLabel(text, systemFont(8), color, parent);
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    label->setObjectName(name);
    return label;
}

} // namespace

namespace ratechart {

double axisBound(const QList<UsageSnapshot>& snapshots)
{
    if (snapshots.isEmpty()) {
        return 15.0;
    }
    double largest = 0.0;
    for (const UsageSnapshot& sample : snapshots) {
        largest = std::max(largest, std::fabs(sample.value));
    }
    // A non-finite sample makes the largest value infinite: the widest bound.
    if (!(largest <= 50.0)) {
        return 100.0;
    }
    // The limits are inclusive and the first match wins, so the pairs must stay in rising order. A
    // largest value of 5.0 gives 10, 5.1 gives 15 and 25 gives 30; anything above 25 and up to 50
    // falls through to 60.
    for (const auto& [limit, bound] : {std::pair{5.0, 10.0}, std::pair{10.0, 15.0},
                                       std::pair{15.0, 20.0}, std::pair{25.0, 30.0}}) {
        if (largest <= limit) {
            return bound;
        }
    }
    return 60.0;
}

QList<QPointF> points(const QList<UsageSnapshot>& snapshots, double width, double height)
{
    const QList<UsageSnapshot> finite = finiteSamples(snapshots);
    if (finite.size() < 2) {
        return {};
    }
    // Origin and length come from the first and last finite sample in list order, not from a
    // search for the extremes, so the samples have to be sorted oldest first.
    const base::Instant t0 = finite.first().timestamp;
    const double length = finite.last().timestamp - t0;
    // Guards the division by `length` below. Samples that all carry one timestamp have no time
    // axis to spread over.
    if (!(length > 0.0)) {
        return {};
    }
    // Takes the unfiltered list, as hoverInfo() and the axis labels do. Passing the finite samples
    // in just one of these places could put curve, marker and labels on different scales.
    const double bound = axisBound(snapshots);
    QList<QPointF> result;
    for (const UsageSnapshot& sample : finite) {
        const double x = (sample.timestamp - t0) / length;
        // Maps +bound to 0 at the top, zero to 0.5 and -bound to 1 at the bottom. With a bound of
        // 10 and a height of 60, a value of 5 gives (10 - 5) / 20 = 0.25, hence y = 15.
        const double y = (bound - sample.value) / (2.0 * bound);
        // A skipped sample leaves no placeholder, so an index into the result need not match an
        // index into the finite samples.
        if (!std::isfinite(x) || !std::isfinite(y)) {
            continue;
        }
        // Every bound below 100 exceeds the largest value that selects it, so only values beyond
        // ±100 are flattened onto the top or bottom edge.
        result.append(QPointF(clampTo(x * width, width), clampTo(y * height, height)));
    }
    return result;
}

std::optional<HoverInfo> hoverInfo(const QList<UsageSnapshot>& snapshots, double x,
                                   double canvasWidth, double chartHeight)
{
    const QList<UsageSnapshot> finite = finiteSamples(snapshots);
    // A zero width has to be refused here, since the pointer position is divided by it below.
    if (finite.size() < 2 || !(canvasWidth > 0.0)) {
        return std::nullopt;
    }
    const base::Instant t0 = finite.first().timestamp;
    const double length = finite.last().timestamp - t0;
    if (!(length > 0.0)) {
        return std::nullopt;
    }
    // Turns the pointer position back into a time: x = 50 on a plot 200 wide with four hours of
    // samples means one hour after the first. A pointer outside the plot counts as being on the
    // nearer edge.
    const base::Instant target = t0 + clampTo(x, canvasWidth) / canvasWidth * length;
    qsizetype chosen = 0;
    for (qsizetype i = 1; i < finite.size(); ++i) {
        // Strictly nearer only: on a tie the earlier sample stays.
        if (std::fabs(finite[i].timestamp - target) <
            std::fabs(finite[chosen].timestamp - target)) {
            chosen = i;
        }
    }
    const double bound = axisBound(snapshots);
    HoverInfo info;
    info.value = finite[chosen].value;
    info.timestamp = finite[chosen].timestamp;
    // The same mapping and bound as in points(), so that the marker lies on the curve.
    info.pointY = clampTo((bound - info.value) / (2.0 * bound) * chartHeight, chartHeight);
    // The slope is that of the stretch leading into the sample. The first sample has none, so it
    // borrows the stretch that follows. Equal values count as not rising.
    info.slopeUp = chosen == 0 ? finite[1].value > finite[0].value
                               : finite[chosen].value > finite[chosen - 1].value;
    return info;
}

QString hoverValueText(double value)
{
    // Zero gets a plus sign too, "+0.0%"; a negative number brings its own minus from the format.
    // The decimal separator is a point in every locale.
    return (value >= 0.0 ? QStringLiteral("+") : QString()) + QString::asprintf("%.1f", value) +
           QLatin1Char('%');
}

QString hoverTimeText(const UsageHistory& history, base::Instant at, const base::Calendar& calendar,
                      const QLocale& locale)
{
    const QDateTime local = calendar.local(at);
    const auto span = history.timeSpan();
    // Once the history covers a full day the same clock time can occur twice in it, and the
    // weekday tells the two apart.
    if (span && span->second - span->first >= kDay) {
        return locale.dayName(local.date().dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
               locale.toString(local.time(), QLocale::ShortFormat);
    }
    return locale.toString(local.time(), QLocale::ShortFormat);
}

QString spanText(const UsageHistory& history)
{
    const auto span = history.timeSpan();
    if (!span) {
        return QString();
    }
    const double seconds = span->second - span->first;
    if (seconds >= kDay) {
        return widgets::formatCompactDuration(seconds);
    }
    // Cut off, not rounded: 59 minutes and 59 seconds still read "59m", and 3700 seconds are 61
    // minutes, "1h 1m". Full hours drop the minutes, so 7200 seconds read "2h".
    const auto minutes = static_cast<qint64>(seconds / 60.0);
    if (minutes < 1) {
        return QStringLiteral("<1m");
    }
    if (minutes < 60) {
        return QString::number(minutes) + QLatin1Char('m');
    }
    QString text = QString::number(minutes / 60) + QLatin1Char('h');
    if (minutes % 60 != 0) {
        text += QLatin1Char(' ') + QString::number(minutes % 60) + QLatin1Char('m');
    }
    return text;
}

QString topAxisText(double bound)
{
    // The bounds from axisBound() are whole numbers, so the cast loses nothing.
    return QLatin1Char('+') + QString::number(static_cast<qint64>(bound)) + QLatin1Char('%');
}

QString bottomAxisText(double bound)
{
    // Expects the positive bound; the minus sign is put in front here.
    return QLatin1Char('-') + QString::number(static_cast<qint64>(bound)) + QLatin1Char('%');
}

} // namespace ratechart

SessionRateChart::SessionRateChart(UsageHistory history, const QColor& accentColor,
                                   std::optional<QString> windowLabel, QWidget* hostTitle,
                                   int chartHeight, base::Instant now, QWidget* parent)
    : QWidget(parent)
    , m_history(std::move(history))
    , m_chartHeight(chartHeight)
    , m_calendar()
    , m_locale()
    , m_drawsSurface(hostTitle == nullptr)
{
    // The accent belongs to the host; the chart's own drawing uses fixed colours.
    Q_UNUSED(accentColor);
    setObjectName(QStringLiteral("sessionRateChart"));
    // Returning early leaves every child pointer null, which is why updateHeader() and setHover()
    // test theirs first. The host's title is adopted all the same: it disappears with the hidden
    // chart and is deleted along with it.
    if (!core::isRateChartDue(m_history, now)) {
        if (hostTitle) {
            hostTitle->setParent(this);
        }
        setFixedSize(0, 0);
        hide();
        return;
    }
    const QColor primary = palette().color(QPalette::WindowText);
    auto* column = new QVBoxLayout(this);
    if (m_drawsSurface) {
        column->setContentsMargins(12, 10, 12, 10);
    } else {
        column->setContentsMargins(0, 0, 0, 0);
    }
    column->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    if (hostTitle) {
        hostTitle->setParent(this);
        header->addWidget(hostTitle, 0, Qt::AlignVCenter);
    } else {
        header->addWidget(symbolLabel(QStringLiteral("waveform.path.ecg"), primary, this), 0,
                          Qt::AlignVCenter);
        QLabel* title =
            textLabel(QStringLiteral("Pace"), kit::caption2Font(QFont::Medium), primary, this);
        title->setObjectName(QStringLiteral("title"));
        header->addWidget(title, 0, Qt::AlignVCenter);
    }
    if (windowLabel) {
        QLabel* window = textLabel(QStringLiteral("· ") + *windowLabel, kit::caption2Font(),
                                   kit::secondaryText(palette()), this);
        window->setObjectName(QStringLiteral("windowLabel"));
        header->addWidget(window, 0, Qt::AlignVCenter);
    }
    header->addStretch(1);
    m_span = kit::tabularTextLabel(ratechart::spanText(m_history), systemFont(8),
                                   quaternaryText(primary), this);
    m_span->setObjectName(QStringLiteral("span"));
    header->addWidget(m_span, 0, Qt::AlignVCenter);
    // Readout and span take turns in the same corner of the header. The readout starts hidden
    // because there is no pointer position yet.
    m_readout = new QWidget(this);
    auto* readout = new QHBoxLayout(m_readout);
    readout->setContentsMargins(0, 0, 0, 0);
    readout->setSpacing(3);
    m_readValue =
        kit::tabularTextLabel(QString(), systemFont(9, QFont::DemiBold), systemGreen(), m_readout);
    m_readValue->setObjectName(QStringLiteral("readValue"));
    m_readTime =
        kit::tabularTextLabel(QString(), systemFont(8), quaternaryText(primary), m_readout);
    m_readTime->setObjectName(QStringLiteral("readTime"));
    readout->addWidget(m_readValue);
    readout->addWidget(m_readTime);
    m_readout->hide();
    header->addWidget(m_readout, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Computing this once is enough, as the history is constant; points() arrives at the same
    // bound at each repaint.
    const double bound = ratechart::axisBound(m_history.snapshots);
    auto* axis = new QWidget(this);
    // The axis is as tall as the plot, and the two equal stretches below hold the "0" halfway
    // down, level with the zero line.
    axis->setFixedHeight(chartHeight);
    auto* axisColumn = new QVBoxLayout(axis);
    axisColumn->setContentsMargins(0, 0, 0, 0);
    axisColumn->setSpacing(0);
    axisColumn->addWidget(axisLabel(ratechart::topAxisText(bound), withAlpha(systemRed(), 0.6),
                                    QStringLiteral("axisTop"), axis),
                          0, Qt::AlignHCenter);
    axisColumn->addStretch(1);
    axisColumn->addWidget(
        axisLabel(QStringLiteral("0"), quaternaryText(primary), QStringLiteral("axisZero"), axis),
        0, Qt::AlignHCenter);
    axisColumn->addStretch(1);
    axisColumn->addWidget(axisLabel(ratechart::bottomAxisText(bound), withAlpha(systemGreen(), 0.6),
                                    QStringLiteral("axisBottom"), axis),
                          0, Qt::AlignHCenter);
    auto* plotRow = new QHBoxLayout;
    plotRow->setSpacing(4);
    plotRow->addWidget(axis);
    // The plot reports the pointer as a share of its width, while setHover() wants pixels: 0.25 of
    // 200 becomes 50. The hover callback reads m_plot, so it must not run before this assignment
    // is complete.
    m_plot = new UsualPlot(
        chartHeight, [this](QPainter& p, double w, double h) { paintPlot(p, w, h); },
        [this](std::optional<double> share) {
            const double width = m_plot->width();
            setHover(share ? std::optional<double>(*share * width) : std::nullopt, width);
        },
        this);
    m_plot->setObjectName(QStringLiteral("plot"));
    m_plot->installEventFilter(this);
    plotRow->addWidget(m_plot, 1);
    column->addLayout(plotRow);
}

bool SessionRateChart::eventFilter(QObject* watched, QEvent* event)
{
    // The stored pointer position is in pixels and stays as it is; only the width it is measured
    // against changes. The event is passed on afterwards, so the plot still handles its own
    // resize.
    if (watched == m_plot && event->type() == QEvent::Resize) {
        setHover(m_hoverX, m_plot->width());
    }
    return QWidget::eventFilter(watched, event);
}

void SessionRateChart::setHover(std::optional<double> x, double canvasWidth)
{
    // Repeated reports of an unchanged position end here without a repaint. A new width gets
    // through even without a pointer, so the next lookup starts from the right size.
    if (m_hoverX == x && m_canvasWidth == canvasWidth) {
        return;
    }
    m_hoverX = x;
    m_canvasWidth = canvasWidth;
    updateHeader();
    if (m_plot) {
        m_plot->update();
    }
}

std::optional<ratechart::HoverInfo> SessionRateChart::currentHover() const
{
    // No width has been recorded before the first resize or pointer report, and then there is
    // nothing to look up.
    if (!m_hoverX || !(m_canvasWidth > 0.0)) {
        return std::nullopt;
    }
    return ratechart::hoverInfo(m_history.snapshots, *m_hoverX, m_canvasWidth, m_chartHeight);
}

void SessionRateChart::updateHeader()
{
    if (!m_readout) {
        return;
    }
    const std::optional<ratechart::HoverInfo> hover = currentHover();
    m_span->setVisible(!hover);
    m_readout->setVisible(hover.has_value());
    if (!hover) {
        return;
    }
    m_readValue->setText(ratechart::hoverValueText(hover->value));
    // Changes just the text colour in a copy of the label's palette, leaving its other colours
    // alone. Red stands for a rise into the sample, as on the curve.
    QPalette palette = m_readValue->palette();
    palette.setColor(QPalette::WindowText, hover->slopeUp ? systemRed() : systemGreen());
    m_readValue->setPalette(palette);
    m_readTime->setText(
        ratechart::hoverTimeText(m_history, hover->timestamp, m_calendar, m_locale));
}

void SessionRateChart::paintEvent(QPaintEvent*)
{
    if (m_drawsSurface) {
        QPainter painter(this);
        kit::GlassCardBackground{kit::kCardRadius}.paint(painter, QRectF(rect()), palette(),
                                                         devicePixelRatioF());
    }
}

void SessionRateChart::paintPlot(QPainter& painter, double width, double height) const
{
    const QList<QPointF> plotted = ratechart::points(m_history.snapshots, width, height);
    // Without at least one stretch to draw, the grid is left out as well.
    if (plotted.size() < 2) {
        return;
    }
    const QColor primary = palette().color(QPalette::WindowText);
    const double mid = height / 2.0;
    painter.setPen(QPen(withAlpha(primary, 0.12), 0.5));
    for (const double share : {0.25, 0.5, 0.75}) {
        const double y = share * height;
        // The middle horizontal line is left to the stronger zero line below. At a height of 60
        // this draws lines at 15 and 45 and leaves out 30; the vertical lines are drawn at all
        // three shares.
        if (std::fabs(y - mid) > 1.0) {
            painter.drawLine(QPointF(0, y), QPointF(width, y));
        }
        painter.drawLine(QPointF(share * width, 0), QPointF(share * width, height));
    }
    painter.setPen(QPen(withAlpha(primary, 0.2), 0.5));
    painter.drawLine(QPointF(0, mid), QPointF(width, mid));

    for (qsizetype i = 1; i < plotted.size(); ++i) {
        const QPointF p = plotted[i - 1];
        const QPointF q = plotted[i];
        // Up on screen is a rising value: pulling further ahead of an even pace.
        const QColor colour = q.y() < p.y() ? systemRed() : systemGreen();
        // Each stretch gets its own area down or up to the zero line, since neighbours can differ
        // in colour. Where a stretch crosses zero, the outline crosses itself and fills a triangle
        // on either side.
        QPainterPath area;
        area.moveTo(p.x(), mid);
        area.lineTo(p);
        area.lineTo(q);
        area.lineTo(q.x(), mid);
        area.closeSubpath();
        painter.fillPath(area, withAlpha(colour, 0.15));
        painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(p, q);
    }

    painter.setPen(Qt::NoPen);
    // With no pointer over the plot, a single dot marks the latest sample, coloured by the last
    // step between finite values.
    if (!m_hoverX) {
        const QList<UsageSnapshot> finite = finiteSamples(m_history.snapshots);
        const bool rose =
            finite.size() >= 2 && finite.last().value > finite[finite.size() - 2].value;
        painter.setBrush(rose ? systemRed() : systemGreen());
        painter.drawEllipse(plotted.last(), 2.5, 2.5);
        return;
    }
    const std::optional<ratechart::HoverInfo> hover = currentHover();
    if (!hover) {
        return;
    }
    QPen dashed(withAlpha(primary, 0.2), 0.5, Qt::CustomDashLine, Qt::FlatCap);
    dashed.setDashPattern({6.0, 6.0}); // in pen widths: 3 pt on, 3 pt off
    painter.setPen(dashed);
    // The dashed line follows the pointer itself, while the dots below sit on the nearest sample,
    // so the two are usually a little apart.
    painter.drawLine(QPointF(*m_hoverX, 0), QPointF(*m_hoverX, height));
    const QList<UsageSnapshot> finite = finiteSamples(m_history.snapshots);
    // A hover result implies at least two finite samples and a positive time between first and
    // last, so neither these accesses nor the division need another check.
    const base::Instant t0 = finite.first().timestamp;
    const double x =
        clampTo((hover->timestamp - t0) / (finite.last().timestamp - t0) * width, width);
    const QColor colour = hover->slopeUp ? systemRed() : systemGreen();
    painter.setPen(Qt::NoPen);
    // The wide, faint dot goes first so that the small solid one lies on top of it.
    painter.setBrush(withAlpha(colour, 0.3));
    painter.drawEllipse(QPointF(x, hover->pointY), 4.0, 4.0);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(x, hover->pointY), 2.5, 2.5);
}

} // namespace quillmere::ui::forecast
