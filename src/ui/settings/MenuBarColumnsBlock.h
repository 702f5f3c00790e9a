#pragma once

#include "core/MenuBarSegment.h"
#include "core/ToolID.h"
#include "ui/settings/MenuBarReadouts.h"

#include <QList>
#include <QWidget>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::core {
class MenuBarColumnsProvider;
}
namespace quillmere::ui::menubar {
class MenuBarPreview;
}

namespace quillmere::ui::settings {

class OptionTile;
class SettingsLabel;

// A tool's "Menu bar layout" block: one or two readouts side by side, a swap button while
// there are two, and a live preview of the tool's menu-bar item drawn by the menu bar's own
// label. Stores nothing itself; redraws whenever the tool's columns or the menu-bar settings
// change. Main thread; the tool's objects and the preferences outlive the block.
class MenuBarColumnsBlock : public QWidget {
    Q_OBJECT

public:
    MenuBarColumnsBlock(core::ToolID tool, core::MenuBarColumnsProvider& columns,
                        MenuBarReadouts readouts, base::Preferences& preferences,
                        QWidget* parent = nullptr);

    bool showsTwoColumns() const;
    OptionTile* tile(int count) const { return count == 1 ? m_one : m_two; }
    QWidget* swapButton() const { return m_swap; }
    QWidget* previewBox() const { return m_previewBox; }
    // The note under the preview; empty when there is none.
    QString note() const;
    // The segments the preview draws.
    QList<core::MenuBarSegment> previewSegments() const;
    // Redraws from the tool's state; the owner calls it when the tool has a new reading.
    void refresh();

private:
    const core::ToolID m_tool;
    core::MenuBarColumnsProvider& m_columns;
    MenuBarReadouts m_readouts;
    base::Preferences& m_preferences;
    QWidget* m_swap = nullptr;
    menubar::MenuBarPreview* m_preview = nullptr;
    QWidget* m_previewBox = nullptr;
    SettingsLabel* m_note = nullptr;
    OptionTile* m_one = nullptr;
    OptionTile* m_two = nullptr;
};

} // namespace quillmere::ui::settings
