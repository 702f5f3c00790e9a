#pragma once

#include <QColor>
#include <QString>

class QVBoxLayout;
class QWidget;

namespace quillmere::ui::kit {

// How much room a note leaves around and between its lines.
enum class NoteRoom {
    empty, // 24 points above and below, 8 between: nothing to show yet
    guide, // 20 above and below, 10 between: what the user can do
};

// A note standing where a tool's cards would, centred: the symbol `name` 24 points high in
// `tint`, the title (named "title") and, unless `hint` is empty, the hint in `hintColor`,
// wrapped. A child of `parent`; symbolNoteLayout() takes more lines. Main thread.
QWidget* symbolNote(const QString& name, const QColor& tint, const QString& title,
                    const QString& hint, const QColor& hintColor, NoteRoom room, QWidget* parent);
// The column of a note made by symbolNote().
QVBoxLayout* symbolNoteLayout(QWidget* note);

} // namespace quillmere::ui::kit
