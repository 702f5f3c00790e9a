#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLayout;
class QWidget;

namespace quillmere::system {
enum class SymbolTint;
}

namespace quillmere::ui::kit {

// A one-line text in `font` and `color`, owned by `parent`. Main thread.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// Gives an existing label textLabel's `font` and `color`.
void setTextStyle(QLabel& label, const QFont& font, const QColor& color);
// The same in the colour `tint` takes from the palette around the label, followed as the look
// changes (setTextTint).
QLabel* textLabel(const QString& text, const QFont& font, system::SymbolTint tint, QWidget* parent);
void setTextStyle(QLabel& label, const QFont& font, system::SymbolTint tint);
// Draws `widget`'s text (its window text) in the colour `tint` takes from the palette around it,
// taken again whenever that palette changes, so it follows a switch between light and dark. A
// fixed colour given later through setTextStyle ends it.
void setTextTint(QWidget& widget, system::SymbolTint tint);
// The display form of a short message with inline markdown, for a label in Qt's markdown
// format: emphasis, code spans and links are styled; everything else reads as written: line
// breaks, leading and repeated blanks, and what would otherwise start a heading, a list, a quote
// or a code block.
QString markdownText(const QString& text);
// Shows `text` on `label` through markdownText(), wrapped, its links opening in the browser:
// http and https addresses only, any other link is refused with a log line.
void showMarkdown(QLabel& label, const QString& text);
// Empties `layout`: its widgets leave the screen at once and are deleted from the event loop,
// since a button among them may be the sender being handled right now.
void discardLayoutWidgets(QLayout& layout);
// `inner` centred in a new slot `width` wide, owned by `parent`: keeps a column of such slots
// lined up whatever each one holds.
QWidget* centredInSlot(QWidget* inner, int width, QWidget* parent);

} // namespace quillmere::ui::kit
