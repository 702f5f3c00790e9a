/*
 * Builds the Hermes Agent card and runs the count from the previously shown totals to the new
 * ones. The constructor lays out the table and fills it with the final figures; countFrom may then
 * put the old figures back and let a spring move them forward. Every change of the figures goes
 * through showFigures, so a still card and a counting one format alike. A card's totals never
 * change, so the host keeps the last shown totals and hands them to the next card.
 */
#include "ui/popover/HermesUsageCard.h"

#include "providers/codex/NumberFormats.h"
#include "system/Symbols.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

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

// A figure of the month row: whole, trailing, its digits in cells of one width so that the
// figures hold still while they count.
QLabel* hermesFigure(const QFont& font, const QColor& color, const QString& name, QWidget* parent)
{
    auto* label = new ui::kit::ElidedLabel(QString(), Qt::ElideRight, parent);
    ui::kit::setTextStyle(*label, font, color);
    label->setMonospacedDigits(true);
    // With the Minimum policy the size hint is the lower bound, so the layout does not squeeze a
    // figure below its text.
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QColor quaternaryText(const QPalette& palette)
{
    QColor color = ui::kit::tertiaryText(palette);
    // Scales the alpha the tertiary colour already has instead of replacing it: 0.5 would become
    // 0.3.
    color.setAlphaF(color.alphaF() * 0.6);
    return color;
}

// The way from `from` to `to` at `share` (0 at the start, 1 at the end) of it.
qint64 countedFigure(qint64 from, qint64 to, double share)
{
    // Rounds the distance covered, not the result: from 100 to 201 at 0.5 the way is 50.5, rounded
    // to 51, which gives 151. A falling count works the same way with a negative distance.
    return from + std::llround(static_cast<double>(to - from) * share);
}

} // namespace

HermesUsageCard::HermesUsageCard(const HermesUsage::Totals& totals, QWidget* parent)
    : QWidget(parent)
    , m_totals(totals)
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
    // The label and cost columns have set widths; the three token columns share what is left in
    // equal parts.
    for (int column = 1; column <= 3; ++column) {
        table->setColumnStretch(column, 1);
    }
    const QFont header = ui::kit::caption2Font(QFont::Medium);
    const Qt::Alignment trailing = Qt::AlignRight;
    const char* headers[] = {"Input", "Output", "Cache", "Cost"};
    for (int column = 1; column <= 4; ++column) {
        // Column 0 has no header, so the texts are shifted by one. The text also ends the object
        // name, as in "hermesHeaderInput".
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
    m_input = hermesFigure(figures, primary, QStringLiteral("hermesInput"), this);
    table->addWidget(m_input, 1, 1);
    m_output = hermesFigure(figures, primary, QStringLiteral("hermesOutput"), this);
    table->addWidget(m_output, 1, 2);
    // The colour is picked once from the final totals and showFigures leaves it alone. A cache
    // figure counting down from 500 to 0 is therefore faint from the start.
    m_cache = hermesFigure(figures, totals.cache <= 0 ? quaternaryText(colors) : primary,
                           QStringLiteral("hermesCache"), this);
    table->addWidget(m_cache, 1, 3);
    m_cost = hermesFigure(figures, primary, QStringLiteral("hermesCost"), this);
    m_cost->setFixedWidth(kCostWidth);
    table->addWidget(m_cost, 1, 4);
    layout->addLayout(table);
    // Must follow the creation of all four figure labels, since showFigures writes through their
    // pointers, which hold nothing valid before that.
    showFigures(totals);

    layout->addWidget(hermesCell(QStringLiteral("Not counted in Token Usage"),
                                 ui::kit::caption2Font(), ui::kit::secondaryText(colors),
                                 Qt::AlignLeft, QStringLiteral("hermesNote"), this));
}

// Shows four of the five totals; `tokens` has no column here.
void HermesUsageCard::showFigures(const HermesUsage::Totals& figures)
{
    m_input->setText(providers::codex::formatTokenCount(figures.input));
    m_output->setText(providers::codex::formatTokenCount(figures.output));
    m_cache->setText(providers::codex::formatTokenCount(figures.cache));
    m_cost->setText(providers::codex::formatCompactDollars(figures.cost));
}

void HermesUsageCard::countFrom(std::optional<HermesUsage::Totals>& lastShown)
{
    // Copied first because the next line overwrites the host's value. That value moves on when the
    // count starts, not when it ends, so a card that replaces this one halfway counts from these
    // totals and not from the figures then on screen.
    const std::optional<HermesUsage::Totals> from = lastShown;
    lastShown = m_totals;
    // Nothing to count on a first card or with equal totals; the constructor has already shown the
    // right figures.
    if (!from || *from == m_totals) {
        return;
    }
    // Raised before the count starts, so that the finishing callback is what leaves it false.
    m_counting = true;
    showFigures(*from);
    kit::startCount(
        kCountSpring, *this,
        [this, start = *from](double share) {
            showFigures(HermesUsage::Totals{countedFigure(start.input, m_totals.input, share),
                                            countedFigure(start.output, m_totals.output, share),
                                            countedFigure(start.cache, m_totals.cache, share),
                                            start.cost + (m_totals.cost - start.cost) * share,
                                            countedFigure(start.tokens, m_totals.tokens, share)});
        },
        [this] {
            // Sets the exact totals again, so the end result does not depend on the last share the
            // spring delivered.
            showFigures(m_totals);
            m_counting = false;
        });
}

QWidget* hermesUsagePanel(const HermesUsage::Totals& totals,
                          std::optional<HermesUsage::Totals>& lastShown, QWidget* parent)
{
    auto* panel = new kit::CardPanel(QString(), parent);
    auto* card = new HermesUsageCard(totals, panel);
    // The card goes into the panel before its count begins. The panel is its parent and deletes
    // it, so the caller has only the panel to look after.
    panel->contentLayout()->addWidget(card);
    card->countFrom(lastShown);
    return panel;
}

} // namespace quillmere::ui::popover
