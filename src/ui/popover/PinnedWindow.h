#pragma once

#include "core/ToolID.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Preferences;
}
namespace quillmere::ui::settings {
class ProviderHideRow;
}

namespace quillmere::ui::popover {

class PinnedWindowController;
class UniformContentScale;

// The pinned window's content: a tab strip (or the tool's name), the always-on-top button and
// the chosen tool's content, or the overview. The choice lives in "QM.pinnedWindow.toolRaw".
// Main thread; the model, the preferences and the controller outlive it.
class PinnedWindow : public QWidget {
    Q_OBJECT

public:
    PinnedWindow(app::AppViewModel& model, base::Preferences& preferences,
                 PinnedWindowController& controller);

    QList<core::ToolID> tools() const;
    bool isHomeAvailable() const;
    bool showsOverview() const;
    core::ToolID selectedTool() const;
    bool isAlwaysOnTop() const;
    void setAlwaysOnTop(bool on);
    // Shows `tool` (its raw value is stored).
    void selectTool(core::ToolID tool);
    void selectOverview();
    // The overview's open-account action: the tool's account becomes `accountID` (none: its
    // default account) and the window shows that tool. A raw value naming no tool does nothing.
    void openAccount(const QString& toolRaw, const std::optional<QString>& accountID);
    void rebuild();
    // The text scale in force ("QM.pinnedWindowFontSizeMultiplier", clamped).
    double contentScale() const;
    settings::ProviderHideRow& hideRow() const { return *m_hideRow; }
    // The note above the header that says how to get a tray; built on first showing.
    void setNoTrayNoticeVisible(bool visible);
    QWidget* noTrayNotice() const { return m_noTrayNotice; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeNoTrayNotice();
    void scheduleRebuild();

    app::AppViewModel& m_model;
    base::Preferences& m_preferences;
    PinnedWindowController& m_controller;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_noTrayNotice = nullptr; // child, once shown
    QScrollArea* m_scroll = nullptr;
    bool m_rebuildQueued = false;
    QList<core::ToolID> m_drawnTools;               // the tabs as last drawn
    UniformContentScale* m_scale = nullptr;         // child
    settings::ProviderHideRow* m_hideRow = nullptr; // child, moved into each new body
};

} // namespace quillmere::ui::popover
