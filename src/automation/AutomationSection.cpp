/*
 * Turns an AutomationInput into one sentence and shows it, as a bare row or inside a titled card.
 * The automated share of the cost is applied to a used percentage to estimate what automation took
 * of the weekly limit; the cost per day stands in when there is no estimate or it is too small.
 */
#include "automation/AutomationSection.h"

#include "providers/claude/limits/ClaudeSpendLimit.h"
#include "ui/forecast/ForecastCardPieces.h"
#include "ui/forecast/UsualChartPieces.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::automation {

namespace forecastui = ui::forecast;

// Zero when nothing was spent, which also avoids dividing by zero.
double automatedCostShare(const ClaudeAutomation::Summary& summary)
{
    const double total = summary.automatedCost + summary.humanCost;
    if (!(total > 0.0)) {
        return 0.0;
    }
    return std::clamp(summary.automatedCost / total, 0.0, 1.0);
}

// A given codeLimit takes precedence and is used without scale, which applies only to the weekly
// percentage. With costs of 3 automated and 1 human, the share of 0.75 and 40% used at scale 1
// give 30. Empty when neither percentage is known.
std::optional<double> weeklyLimitEstimate(const AutomationInput& input, double scale,
                                          std::optional<double> codeLimit)
{
    const double share = automatedCostShare(input.summary);
    if (codeLimit) {
        return share * *codeLimit;
    }
    if (input.weeklyUsedPercent) {
        return share * scale * *input.weeklyUsedPercent;
    }
    return std::nullopt;
}

QString automationSummaryText(const AutomationInput& input, double scale,
                              std::optional<double> codeLimit)
{
    const std::optional<double> estimate = weeklyLimitEstimate(input, scale, codeLimit);
    // Below 0.1 the text falls through to the daily cost; from 0.1 up to 0.5 it reads "<1%", and
    // from there on it shows the figure.
    if (estimate && *estimate >= 0.1) {
        const QString figure =
            *estimate < 0.5 ? QStringLiteral("<1%") : forecastui::roundedText(*estimate) + u'%';
        return QStringLiteral("Automation used about ") + figure +
               QStringLiteral(" of your weekly limit");
    }
    // The floor is repeated here because a Summary can be filled without make, and zero days would
    // divide by zero.
    const double perDay = input.summary.automatedCost / std::max(1.0, input.summary.elapsedDays);
    return QStringLiteral("Automation cost about ") +
           providers::claude::formatCurrency(perDay, QStringLiteral("USD")) +
           QStringLiteral(" a day at API prices");
}

AutomationSection::AutomationSection(const AutomationInput& input, double scale,
                                     std::optional<double> codeLimit, const QColor& accentColor,
                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("automationSection"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel* mark =
        forecastui::textLabel(QStringLiteral("●"), ui::kit::caption2Font(), accentColor, this);
    row->addWidget(mark, 0, Qt::AlignVCenter);
    QLabel* text =
        forecastui::textLabel(automationSummaryText(input, scale, codeLimit),
                              ui::kit::caption2Font(), ui::kit::secondaryText(palette()), this);
    text->setObjectName(QStringLiteral("automationText"));
    // Wrapping, with the row's only stretch, lets the sentence use the width that mark and period
    // leave.
    text->setWordWrap(true);
    row->addWidget(text, 1, Qt::AlignVCenter);
    QLabel* period = forecastui::textLabel(input.periodLabel, ui::kit::caption2Font(),
                                           ui::kit::tertiaryText(palette()), this);
    row->addWidget(period, 0, Qt::AlignVCenter);
}

AutomationCard::AutomationCard(const AutomationInput& input, const QColor& accentColor,
                               QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("automation"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new ui::kit::CardPanel(QString(), this);
    outer->addWidget(panel);
    const QColor primary = palette().color(QPalette::WindowText);
    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    header->addWidget(forecastui::symbolLabel(QStringLiteral("gearshape.2"), primary, panel));
    header->addWidget(forecastui::textLabel(QStringLiteral("Automation"),
                                            ui::kit::caption2Font(QFont::Medium), primary, panel));
    header->addStretch(1);
    panel->contentLayout()->addLayout(header);
    // With scale 1.0 and no code limit, the estimate takes the weekly percentage as it stands; an
    // input without one shows the daily cost.
    panel->contentLayout()->addWidget(
        new AutomationSection(input, 1.0, std::nullopt, accentColor, panel));
}

} // namespace quillmere::automation
