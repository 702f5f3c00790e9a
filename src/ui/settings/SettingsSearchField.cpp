/*
 * Sends the arrow keys and Return to the onMove and onSubmit callbacks, where set, and lets Escape
 * work on the field itself. These keys are accepted both as ShortcutOverride and as KeyPress, but
 * act only on KeyPress.
 */
#include "ui/settings/SettingsSearchField.h"

#include "ui/settings/SettingsControls.h"

#include <QKeyEvent>
#include <QTimer>

namespace quillmere::ui::settings {

SettingsSearchField::SettingsSearchField(QWidget* parent)
    : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("Search"));
    setAccessibleName(QStringLiteral("Search settings"));
    setClearButtonEnabled(true);
    setFont(settingsFont(13));
}

// Returns before the focus has moved. The field is the timer's context, so nothing runs if it is
// destroyed first.
void SettingsSearchField::requestFocus()
{
    // After the current event, so a shortcut's own key handling is done first.
    QTimer::singleShot(0, this, [this] {
        if (window()) {
            setFocus(Qt::ShortcutFocusReason);
            selectAll();
        }
    });
}

bool SettingsSearchField::event(QEvent* event)
{
    // ShortcutOverride too: Escape and the arrows must not reach the window's shortcuts.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return QLineEdit::event(event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt follows an accepted ShortcutOverride with a KeyPress for the same key, so acting on both
    // would move the highlight two steps.
    const bool press = event->type() == QEvent::KeyPress;
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (press && onMove) {
            onMove(key->key() == Qt::Key_Down ? 1 : -1);
        }
        event->accept();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (press && onSubmit) {
            onSubmit();
        }
        event->accept();
        return true;
    case Qt::Key_Escape:
        // The first Escape clears a filled field and keeps the focus; a second one leaves it.
        if (press) {
            if (!text().isEmpty()) {
                clear();
            } else {
                clearFocus();
            }
        }
        event->accept();
        return true;
    default:
        return QLineEdit::event(event);
    }
}

} // namespace quillmere::ui::settings
