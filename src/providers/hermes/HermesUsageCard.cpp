#include "providers/hermes/HermesUsageCard.h"

#include "providers/codex/NumberFormats.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::providers::hermes {

HermesUsageCard::HermesUsageCard(const HermesUsageTotals& totals, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Hermes Agent"), this);
    title->setObjectName(QStringLiteral("hermesTitle"));
    layout->addWidget(title);
    const QString line = QStringLiteral("Input ") + codex::formatTokenCount(totals.input) +
                         QStringLiteral(" \u00B7 Output ") +
                         codex::formatTokenCount(totals.output) + QStringLiteral(" \u00B7 Cache ") +
                         codex::formatTokenCount(totals.cache) + QStringLiteral(" \u00B7 ") +
                         codex::formatCompactDollars(totals.cost);
    auto* figures = new QLabel(line, this);
    figures->setObjectName(QStringLiteral("hermesTotals"));
    layout->addWidget(figures);
}

} // namespace quillmere::providers::hermes
