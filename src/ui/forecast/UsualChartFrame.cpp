/*
 * Lays out the parts of a usual chart and turns pointer movement into a hovered hour. The plot
 * reports a share of its width, the constructor's callback scales it to hours, and setHoverHours()
 * stores the result, refreshes the read-out and repaints. The repaint comes back through the
 * plot's other callback to the virtual paintPlot(), where an override can read the same stored
 * hour.
 */
#include "ui/forecast/UsualChartFrame.h"

#include "ui/forecast/UsualChartPieces.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmere::ui::forecast {

UsualChartFrame::UsualChartFrame(QWidget* title, int chartHeight, double spanHours, QWidget* parent)
    : QWidget(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    // Without a title the stretch below still pushes the badge and the read-out to the right.
    if (title) {
        header->addWidget(title, 0, Qt::AlignVCenter);
    }
    header->addStretch(1);
    m_badge = kit::tabularTextLabel(QString(), kit::caption2Font(QFont::DemiBold), this);
    header->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_readout = new QWidget(this);
    auto* readout = new QHBoxLayout(m_readout);
    readout->setContentsMargins(0, 0, 0, 0);
    readout->setSpacing(4);
    m_readValue = figureLabel(9, QFont::DemiBold, m_readout);
    m_readUsual = figureLabel(9, QFont::Normal, m_readout);
    setTextColor(m_readUsual, kit::secondaryText(palette()));
    m_readTime = figureLabel(8, QFont::Normal, m_readout);
    setTextColor(m_readTime, kit::tertiaryText(palette()));
    readout->addWidget(m_readValue);
    readout->addWidget(m_readUsual);
    readout->addWidget(m_readTime);
    m_readout->hide();
    header->addWidget(m_readout, 0, Qt::AlignVCenter);
    m_column->addLayout(header);

    auto* plotRow = new QHBoxLayout;
    plotRow->setSpacing(4);
    plotRow->addWidget(usualChartAxisLabels(this), 0, Qt::AlignTop);
    auto* plotColumn = new QVBoxLayout;
    plotColumn->setSpacing(2);
    // The plot calls back only once painted or hovered, when the subclass is complete.
    m_plot = new UsualPlot(
        chartHeight, [this](QPainter& p, double w, double h) { paintPlot(p, w, h); },
        [this, spanHours](std::optional<double> share) {
            // With a span of 168 hours a share of 0.25 becomes hour 42; no share clears the hour.
            setHoverHours(share ? std::optional<double>(*share * spanHours) : std::nullopt);
        },
        this);
    plotColumn->addWidget(m_plot);
    m_strip = new LabelStrip(this);
    plotColumn->addWidget(m_strip);
    plotRow->addLayout(plotColumn, 1);
    m_column->addLayout(plotRow);
}

void UsualChartFrame::setHoverHours(std::optional<double> hours)
{
    // Two empty optionals compare equal, so clearing twice does nothing.
    if (m_hoverHours == hours) {
        return;
    }
    const bool wasHovering = m_hoverHours.has_value();
    // Stored before the two calls below, since overrides read it through hoverHours().
    m_hoverHours = hours;
    updateReadout();
    m_plot->update();
    // Going from hour 42 to 43 emits nothing; only entering or leaving does.
    if (wasHovering != hours.has_value()) {
        Q_EMIT hoveringChanged(hours.has_value());
    }
}

void UsualChartFrame::paintPlot(QPainter&, double, double) const
{
}

void UsualChartFrame::updateReadout()
{
}

} // namespace quillmere::ui::forecast
