#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace quillmere::ui::kit {

// A one-line text in `font` and `color`, owned by `parent`. Main thread.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

} // namespace quillmere::ui::kit
