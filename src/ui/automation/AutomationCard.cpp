/*
 * Lays out the automation card once, in its constructor, from top to bottom: a header line, a cost
 * split with its key, and an AutomationSection. The split and the section read the same input, so
 * both divide automated from human cost in the same way. The card keeps a pointer to the section
 * alone; Qt's parent links own every widget made here.
 */
#include "ui/automation/AutomationCard.h"

#include "ui/automation/AutomationSection.h"
#include "ui/forecast/ForecastCardPieces.h"
#include "ui/forecast/WeeklyBreakdownCard.h"
#include "ui/kit/CardStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::automation {

AutomationCard::AutomationCard(const AutomationInput& input, const QColor& accentColor,
                               base::Preferences& preferences, QWidget* parent)
    : ui::kit::CardPanel(QString(), parent)
{
    setObjectName(QStringLiteral("automation"));
    contentLayout()->setSpacing(6);
    const QColor primary = palette().color(QPalette::WindowText);
    auto* header = new QHBoxLayout();
    header->setSpacing(5);
    header->addWidget(ui::forecast::symbolLabel(QStringLiteral("gearshape.2"), primary, this));
    header->addWidget(ui::forecast::textLabel(QStringLiteral("Automation"),
                                              ui::kit::caption2Font(QFont::Medium), primary, this));
    header->addStretch(1);
    QLabel* period = ui::forecast::textLabel(shareTitle(input.periodLabel), ui::kit::caption2Font(),
                                             ui::kit::secondaryText(palette()), this);
    period->setObjectName(QStringLiteral("shareTitle"));
    header->addWidget(period);
    contentLayout()->addLayout(header);

    // The row stands for all Claude Code cost, hence the fixed 100 percent. The two fields differ
    // in unit: share is in percent, automatedShare a fraction from 0 to 1.
    ui::forecast::breakdown::ShareRow row;
    row.identity = QStringLiteral("claude_code");
    row.name = QStringLiteral("Claude Code");
    row.share = 100.0;
    row.automatedShare = automatedCostShare(input.summary);
    auto* split = new QWidget(this);
    auto* column = new QVBoxLayout(split);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(ui::forecast::shareRowWidget(row, false, accentColor, split));
    column->addWidget(ui::forecast::splitKeyWidget(row, accentColor, split));
    contentLayout()->addWidget(split);

    // With scale 1.0 and no code limit, the section's limit figure comes from the input's
    // weeklyUsedPercent alone: 40 percent used and a quarter of the cost automated give 10%.
    m_section = new AutomationSection(input, 1.0, std::nullopt, 3, preferences, this);
    m_section->setContentsMargins(0, 2, 0, 0);
    contentLayout()->addWidget(m_section);
}

QString AutomationCard::shareTitle(const QString& periodLabel)
{
    // The match is exact, so an empty or differently spelled label also reads as the last 7 days.
    return periodLabel == u"This week" ? QStringLiteral("Share of this week")
                                       : QStringLiteral("Share of the last 7 days");
}

} // namespace quillmere::automation
