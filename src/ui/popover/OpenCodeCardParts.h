#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace quillmere::providers::opencode {
enum class OpenCodePlan;
}

// Pieces of the OpenCode card: its fonts, labels, stat columns and message lines. Main thread.
namespace quillmere::ui::popover::opencode {

// The application font at `points`, in `weight`; `monospaced` takes the fixed-width family.
QFont openCodeFont(double points, QFont::Weight weight = QFont::Normal, bool monospaced = false);
// A one-line text named `name` in `font` and `color`, owned by `parent`.
QLabel* openCodeLabel(const QString& text, const QFont& font, const QColor& color,
                      const QString& name, QWidget* parent);
// The same for a count or an amount: its digits in cells of one width, so the rows line up.
QLabel* openCodeFigure(const QString& text, const QFont& font, const QColor& color,
                       const QString& name, QWidget* parent);
// Green below 50 % used, yellow below 75, orange below 90, red from 90 on (and for no number).
QColor openCodeUsedColor(double used);
// "OpenCode Go", "OpenCode Go Plus", "OpenCode Zen" or "Pay-as-you-go".
QString openCodePlanTitle(providers::opencode::OpenCodePlan plan, bool zen);
// A stat column: the value (named `name`) over its label (named `name` + "Label").
QWidget* openCodeStat(const QString& value, const QString& label, const QString& name,
                      QWidget* parent);
// A message under an extra account's name: the symbol `symbol` and the text in `color`,
// 10 points, wrapped to the card's width.
QWidget* openCodeMessageLine(const QString& symbol, const QColor& color, const QString& text,
                             QWidget* parent);
// A thin rule named `name` in the tertiary text colour at 40 % opacity, between blocks.
QFrame* openCodeDivider(const QString& name, QWidget* parent);

} // namespace quillmere::ui::popover::opencode
