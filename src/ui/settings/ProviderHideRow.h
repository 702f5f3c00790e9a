#pragma once

#include "core/ToolID.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::settings {

class QuietActionRow;

// A quiet row under the provider a host shows: "Not using Kimi?  Hide it" while that provider
// is switched on but not set up here (and is one of at least two menu-bar tools), then
// "Kimi hidden.  Undo" until the host has moved on twice, the row is cleared, or Undo runs.
// Hiding switches the tool off; the menu-bar set is left alone. Main thread; the model
// outlives the row.
class ProviderHideRow : public QWidget {
    Q_OBJECT

public:
    explicit ProviderHideRow(app::AppViewModel& model, QWidget* parent = nullptr);

    // The provider the host shows now; none while it shows none (its overview).
    void setToolID(std::optional<core::ToolID> tool);
    std::optional<core::ToolID> toolID() const { return m_toolID; }
    // The tool this row has just hidden, while its Undo line is offered.
    std::optional<core::ToolID> justHidden() const { return m_justHidden; }
    // Called with the tool after Undo switched it on again.
    std::function<void(core::ToolID)> onUndo;

    // The statement and the words to click; both empty while the row shows nothing.
    QString text() const { return m_text; }
    QString action() const { return m_action; }
    // Runs the offered click: Hide of the shown tool, or Undo of the hidden one.
    void perform();
    // The row left the screen: the Undo line goes.
    void clearUndo();
    // Reads the model again (the host calls it when the model changed).
    void refresh();

private:
    app::AppViewModel& m_model;
    QuietActionRow* m_row = nullptr; // child
    std::optional<core::ToolID> m_toolID;
    std::optional<core::ToolID> m_justHidden;
    bool m_landed = false;
    QString m_text;
    QString m_action;
};

} // namespace quillmere::ui::settings
