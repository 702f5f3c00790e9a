#pragma once

#include "ui/kit/TextLabel.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace quillmere::ui::forecast {

// Small pieces the usual card, the rate chart and the breakdown card share. Main thread.

// The card header's symbol (one of ours, kit/Symbols.h) in `color`; the symbol's name is kept in
// the label's "symbol" property.
QLabel* symbolLabel(const QString& symbolName, const QColor& color, QWidget* parent);
// A one-line text in `font` and `color`.
using kit::textLabel;
// The system font at `points`.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
QColor withAlpha(QColor color, double alpha);
QColor systemRed();
QColor systemGreen();
QColor systemIndigo();
QColor quaternaryText(const QColor& primary);

} // namespace quillmere::ui::forecast
