#pragma once

#include <QObject>

namespace quillmere::ui::popover {

// The popover's card edit mode, shared with the card stacks of the shown tab. Only the popover
// makes one; where there is none (the pinned window) cards cannot be edited. Main thread.
class PopoverCardEditing : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing)
    {
        if (m_editing == editing) {
            return;
        }
        m_editing = editing;
        Q_EMIT editingChanged();
    }

Q_SIGNALS:
    void editingChanged();

private:
    bool m_editing = false;
};

} // namespace quillmere::ui::popover
