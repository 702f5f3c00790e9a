#pragma once

#include "core/ToolID.h"

#include <QList>
#include <QWidget>

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::settings {

class QuietActionRow;

// A quiet row that offers to hide, in one go, every provider that is switched on but not set up
// here ("Kimi and Qwen aren't set up on this computer.  Hide them"), then "2 providers hidden.
// Undo" until Undo runs or the row is cleared. Hiding switches the tools off; the menu-bar set
// is left alone. Main thread; the model outlives the row.
class NotSetUpHideRow : public QWidget {
    Q_OBJECT

public:
    explicit NotSetUpHideRow(app::AppViewModel& model, QWidget* parent = nullptr);

    // The statement and the words to click; both empty while the row shows nothing.
    QString text() const;
    QString action() const;
    const QList<core::ToolID>& justHidden() const { return m_justHidden; }
    // Runs the offered click: Hide all of the list as drawn, or Undo all.
    void perform();
    // The row left the screen: the Undo line goes.
    void clearUndo();
    // Moves the row to `parent` (hidden) without counting as leaving the screen: a host that
    // rebuilds its content around the row keeps the Undo line.
    void carryTo(QWidget* parent);
    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    app::AppViewModel& m_model;
    QuietActionRow* m_row = nullptr; // child
    QList<core::ToolID> m_justHidden;
    QList<core::ToolID> m_offered; // the list as last drawn
    bool m_carried = false;        // a host is moving the row
};

} // namespace quillmere::ui::settings
