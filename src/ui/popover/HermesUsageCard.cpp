#include "ui/popover/HermesUsageCard.h"

#include "providers/codex/NumberFormats.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::ui::popover {

using providers::hermes::HermesUsage::Totals;
namespace HermesUsage = providers::hermes::HermesUsage;

namespace {

QLabel* hermesCell(const QString& text, const QFont& font, const QColor& color,
                   Qt::Alignment alignment, const QString& name, QWidget* parent)
{
    QLabel* label = ui::kit::textLabel(text, font, color, parent);
    label->setObjectName(name);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

QColor quaternaryText(const QPalette& palette)
{
    QColor color = ui::kit::tertiaryText(palette);
    color.setAlphaF(color.alphaF() * 0.6);
    return color;
}

} // namespace

HermesUsageCard::HermesUsageCard(const HermesUsage::Totals& totals, QWidget* parent)
    : QWidget(parent)
{
    setToolTip(QStringLiteral("Hermes Agent on this computer, from ~/.hermes/state.db. Its calls "
                              "never reach the CLI's logs, so Token Usage leaves them out."));
    const QPalette& colors = palette();
    const QColor primary = colors.color(QPalette::WindowText);
    const QColor tertiary = ui::kit::tertiaryText(colors);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(5);
    titleRow->addWidget(
        new system::SymbolView(QStringLiteral("terminal"), 11, system::SymbolTint::Primary, this));
    titleRow->addWidget(hermesCell(QStringLiteral("Hermes Agent"),
                                   ui::kit::caption2Font(QFont::Medium), primary, Qt::AlignLeft,
                                   QStringLiteral("hermesTitle"), this));
    titleRow->addStretch(1);
    layout->addLayout(titleRow);

    auto* table = new QGridLayout();
    table->setHorizontalSpacing(0);
    table->setVerticalSpacing(3);
    table->setColumnMinimumWidth(0, kLabelWidth);
    table->setColumnMinimumWidth(4, kCostWidth);
    for (int column = 1; column <= 3; ++column) {
        table->setColumnStretch(column, 1);
    }
    const QFont header = ui::kit::caption2Font(QFont::Medium);
    const Qt::Alignment trailing = Qt::AlignRight;
    const char* headers[] = {"Input", "Output", "Cache", "Cost"};
    for (int column = 1; column <= 4; ++column) {
        const QString text = QLatin1StringView(headers[column - 1]);
        table->addWidget(hermesCell(text, header, tertiary, trailing,
                                    QStringLiteral("hermesHeader") + text, this),
                         0, column);
    }
    const QFont figures = ui::kit::captionFont();
    auto* month = ui::kit::elidedTextLabel(QStringLiteral("This Month"), ui::kit::captionFont(),
                                           tertiary, this);
    month->setObjectName(QStringLiteral("hermesMonth"));
    month->setFixedWidth(kLabelWidth);
    // In a narrow card it shrinks to 80 % before it is cut.
    month->setMinimumScale(0.8);
    table->addWidget(month, 1, 0);
    table->addWidget(hermesCell(providers::codex::formatTokenCount(totals.input), figures, primary,
                                trailing, QStringLiteral("hermesInput"), this),
                     1, 1);
    table->addWidget(hermesCell(providers::codex::formatTokenCount(totals.output), figures, primary,
                                trailing, QStringLiteral("hermesOutput"), this),
                     1, 2);
    table->addWidget(hermesCell(providers::codex::formatTokenCount(totals.cache), figures,
                                totals.cache <= 0 ? quaternaryText(colors) : primary, trailing,
                                QStringLiteral("hermesCache"), this),
                     1, 3);
    auto* cost = hermesCell(providers::codex::formatCompactDollars(totals.cost), figures, primary,
                            trailing, QStringLiteral("hermesCost"), this);
    cost->setFixedWidth(kCostWidth);
    table->addWidget(cost, 1, 4);
    layout->addLayout(table);

    layout->addWidget(hermesCell(QStringLiteral("Not counted in Token Usage"),
                                 ui::kit::caption2Font(), ui::kit::secondaryText(colors),
                                 Qt::AlignLeft, QStringLiteral("hermesNote"), this));
}

} // namespace quillmere::ui::popover
