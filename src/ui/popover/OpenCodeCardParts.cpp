/*
 * Small builders for the pieces of the OpenCode card, each returning a font, colour, title or
 * ready-made widget. The composite pieces, a stat column and a message line, are put together from
 * the font and label helpers, so their texts share one look. The widgets belong to the parent
 * passed in and carry object names by which they can be found. No state is kept between calls.
 */
#include "ui/popover/OpenCodeCardParts.h"

#include "providers/opencode/OpenCodeUsageSummary.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::ui::popover::opencode {

using providers::opencode::OpenCodePlan;

// The application font at `points`, in `weight`; `monospaced` takes the fixed-width family.
QFont openCodeFont(double points, QFont::Weight weight, bool monospaced)
{
    QFont font = kit::captionFont(weight);
    if (monospaced) {
        // Replaces only the family, so the weight from the caption font stays.
        font.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    }
    // Overrides the caption font's own size, for either family.
    font.setPointSizeF(points);
    return font;
}

QLabel* openCodeLabel(const QString& text, const QFont& font, const QColor& color,
                      const QString& name, QWidget* parent)
{
    QLabel* label = kit::textLabel(text, font, color, parent);
    label->setObjectName(name);
    return label;
}

QLabel* openCodeFigure(const QString& text, const QFont& font, const QColor& color,
                       const QString& name, QWidget* parent)
{
    QLabel* label = kit::tabularTextLabel(text, font, color, parent);
    label->setObjectName(name);
    return label;
}

QColor openCodeUsedColor(double used)
{
    // Each bound belongs to the next colour up: 49.9 is green, 50 is yellow, 90 is red. NaN fails
    // all three comparisons and so ends at red.
    if (used < 50.0) {
        return QColor(0x34, 0xC7, 0x59);
    }
    if (used < 75.0) {
        return QColor(0xFF, 0xCC, 0x00);
    }
    return used < 90.0 ? QColor(0xFF, 0x95, 0x00) : QColor(0xFF, 0x3B, 0x30);
}

QString openCodePlanTitle(OpenCodePlan plan, bool zen)
{
    // `zen` matters only for the plans that break out of the switch: Go stays "OpenCode Go" even
    // when it is true, while Auto and PayAsYouGo depend on it alone.
    switch (plan) {
    case OpenCodePlan::Go:
        return QStringLiteral("OpenCode Go");
    case OpenCodePlan::GoPlus:
        return QStringLiteral("OpenCode Go Plus");
    case OpenCodePlan::PayAsYouGo:
    case OpenCodePlan::Auto:
        break;
    }
    return zen ? QStringLiteral("OpenCode Zen") : QStringLiteral("Pay-as-you-go");
}

// A stat column: the value over its label.
QWidget* openCodeStat(const QString& value, const QString& label, const QString& name,
                      QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(openCodeLabel(value, openCodeFont(10, QFont::DemiBold, true),
                                    column->palette().color(QPalette::WindowText), name, column));
    layout->addWidget(openCodeLabel(label, openCodeFont(9), kit::tertiaryText(column->palette()),
                                    name + QStringLiteral("Label"), column));
    // Columns share a row's width evenly, whatever their texts, but never cut them.
    column->setMinimumWidth(column->minimumSizeHint().width());
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return column;
}

// A message under an extra account's name: its symbol and text in 10 points, wrapped to the
// card's width.
QWidget* openCodeMessageLine(const QString& symbol, const QColor& color, const QString& text,
                             QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("openCodeAccountMessageLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new system::SymbolView(symbol, 10, system::SymbolTint::Secondary, line);
    // Replaces the tint given to the constructor, so the symbol matches the text.
    icon->setColor(color);
    // Keeps the symbol beside the first line when the text wraps to several.
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel* note = openCodeLabel(text, openCodeFont(10), color,
                                 QStringLiteral("openCodeAccountMessage"), line);
    note->setWordWrap(true);
    // The stretch gives the text all the width the symbol leaves, and that is the width it wraps
    // to.
    row->addWidget(note, 1);
    return line;
}

QFrame* openCodeDivider(const QString& name, QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setObjectName(name);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette faint = divider->palette();
    // Read from the parent's palette, so `parent` must not be null here.
    QColor rule = kit::tertiaryText(parent->palette());
    // Sets the opacity outright, whatever alpha the tertiary colour came with.
    rule.setAlphaF(0.4f);
    // A plain line frame is drawn in the WindowText colour, so changing that role in the divider's
    // own palette is enough to colour the rule.
    faint.setColor(QPalette::WindowText, rule);
    divider->setPalette(faint);
    return divider;
}

} // namespace quillmere::ui::popover::opencode
