#pragma once

#include "core/MenuBarSegment.h"
#include "core/ToolID.h"
#include "ui/settings/MenuBarReadouts.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace quillmere::app {
class AppViewModel;
}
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
// label: the tool's segments of the whole tray label while it has any there, else its columns'
// readouts, else a sentence saying the usage appears once it loads. Stores nothing itself;
// redraws whenever the tool's columns, its reading or the menu-bar settings change. Main
// thread; the tool's objects and the preferences outlive the block.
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
    // The whole tray label's segments, with inactive tools left out or not.
    using WholeBar = std::function<QList<core::MenuBarSegment>(bool hideInactive)>;
    // Previews the tool's segments of `wholeBar` while it has any; `reading`, the tool's view
    // model, announces each new reading with its lastUpdatedChanged() signal.
    void followMenuBar(WholeBar wholeBar, QObject* reading);
    // The same for the application's tray label and its view model of the tool.
    void followMenuBar(app::AppViewModel& model);

    // The segments the preview draws, and whether they are all the tray label shows.
    QList<core::MenuBarSegment> previewSegments() const;
    bool isPreviewWholeBar() const;
    // The sentence shown instead of an empty preview; empty while the preview has segments.
    QString placeholder() const;

public Q_SLOTS:
    // Redraws from the tool's state.
    void refresh();

private:
    struct Selection {
        QList<core::MenuBarSegment> segments;
        bool isWholeBar = true;
    };
    Selection selection() const;

    const core::ToolID m_tool;
    core::MenuBarColumnsProvider& m_columns;
    MenuBarReadouts m_readouts;
    base::Preferences& m_preferences;
    QWidget* m_swap = nullptr;
    menubar::MenuBarPreview* m_preview = nullptr;
    QWidget* m_previewBox = nullptr;
    SettingsLabel* m_note = nullptr;
    SettingsLabel* m_placeholder = nullptr;
    WholeBar m_wholeBar;
    OptionTile* m_one = nullptr;
    OptionTile* m_two = nullptr;
};

} // namespace quillmere::ui::settings
