/*
 * Stacks a symbol, a title and an optional hint in the column of a new widget, with margins and
 * spacing chosen by the room asked for. The column stays reachable, so callers can append lines
 * below.
 */
#include "ui/kit/SymbolNote.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/TextLabel.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace quillmere::ui::kit {

QWidget* symbolNote(const QString& name, const QColor& tint, const QString& title,
                    const QString& hint, const QColor& hintColor, NoteRoom room, QWidget* parent)
{
    auto* note = new QWidget(parent);
    auto* layout = new QVBoxLayout(note);
    const bool guide = room == NoteRoom::guide;
    layout->setContentsMargins(8, guide ? 20 : 24, 8, guide ? 20 : 24);
    layout->setSpacing(guide ? 10 : 8);
    const QPalette& pal = note->palette();
    layout->addWidget(system::symbolLabel(name, 24, tint, note));
    QLabel* heading =
        textLabel(title, captionFont(QFont::Medium), pal.color(QPalette::WindowText), note);
    heading->setObjectName(QStringLiteral("title"));
    heading->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading);
    // An empty hint adds no label at all; an empty label would still take a row and its spacing.
    if (!hint.isEmpty()) {
        QLabel* line = textLabel(hint, caption2Font(), hintColor, note);
        line->setAlignment(Qt::AlignHCenter);
        line->setWordWrap(true);
        layout->addWidget(line);
    }
    return note;
}

// Gives null when the widget has no layout or one that is not a QVBoxLayout, so pass only a note
// built above.
QVBoxLayout* symbolNoteLayout(QWidget* note)
{
    return qobject_cast<QVBoxLayout*>(note->layout());
}

} // namespace quillmere::ui::kit
