#pragma once

#include "core/ToolID.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::services {
class AppUpdater;
}
namespace quillmere::ui::settings {
class ProviderHideRow;
}

namespace quillmere::ui::popover {

class PopoverCardEditing;
class PopoverEditBar;
class PopoverFooter;
class UniformContentScale;

// What the tray's popover shows: the blocked rows (ultra-compact mode), the tab bar with the
// overview tab and one tab per menu-bar tool, the chosen tab's content with the menu-bar mute
// link, and the footer (or the edit bar while cards are edited). The chosen tab lives in the
// model; this view owns the edit mode, the height limit and the open and close hooks.
// Main thread; every reference outlives the view.
class PopoverContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBaseWidth = 300;

    PopoverContentView(app::AppViewModel& model, services::AppUpdater& updater,
                       base::Preferences& preferences, base::Clock& clock,
                       QWidget* parent = nullptr);
    ~PopoverContentView() override;

    // The height a host can give (none: the screen's); recomputed at every layout.
    void setAvailableHeight(std::optional<double> height);

    // Derived from the model and the settings at this moment.
    QList<core::ToolID> tabTools() const;
    bool isOverviewAvailable() const;
    bool isTabBarShown() const;
    bool isOverviewShown() const;
    bool isCompactTabs() const;
    // The text of the mute link under the tool's content; none when no link is shown.
    std::optional<QString> muteLinkText() const;
    double maxHeight() const;

    bool isEditingCards() const;
    void setEditingCards(bool editing);
    bool tabHasEditableCards() const { return m_tabHasEditableCards; }

    // Run once per presentation; the host calls them as it shows and hides the content.
    void runOpenHooks();
    void runCloseHooks();
    bool openHooksRan() const { return m_openHooksRan; }
    // Told when the popover opens (true) and closes (false): the tray keeps its own flag.
    std::function<void(bool)> onOpenChanged;
    // Closes the host; handed to the tour while the popover is open.
    std::function<void()> dismiss;

    // Builds everything again from the model (the model announces its changes itself).
    void rebuild();

    // Text scale and hide row.
    // The text scale in force ("QM.popoverFontSizeMultiplier", clamped).
    double contentScale() const;
    // The row offering to hide the shown tool; it outlives rebuilds of the tab content.
    settings::ProviderHideRow& hideRow() const { return *m_hideRow; }

Q_SIGNALS:
    void quitRequested();
    // The preferred size changed: the host resizes its window.
    void sizeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeTabBar();
    QWidget* makeToolContent();
    QWidget* makeMuteLink();
    void rebuildHeader();
    void rebuildBody();
    void updateFooter();
    void fitHeight();
    // The tab content's height at the fitted width.
    int bodyHeight() const;
    void fitWidth();
    void scheduleRebuild();
    void followReadings();
    // What the header and the body show of the readings, to tell whether a new reading
    // changes them.
    QString headerSignature() const;
    QString bodySignature() const;
    void applyContentScale();
    void placeHideRow(QVBoxLayout* stack);

    app::AppViewModel& m_model;
    services::AppUpdater& m_updater;
    base::Preferences& m_preferences;
    base::Clock& m_clock;
    PopoverCardEditing* m_editing = nullptr; // child
    QWidget* m_header = nullptr;
    QVBoxLayout* m_headerLayout = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    PopoverFooter* m_footer = nullptr;
    PopoverEditBar* m_editBar = nullptr;
    std::optional<double> m_availableHeight;
    bool m_openHooksRan = false;
    bool m_tabHasEditableCards = false;
    bool m_rebuildQueued = false;
    QString m_headerSignature; // as last drawn
    QString m_bodySignature;
    // The widest any tab has needed so far at the text scale of m_fittedBase.
    int m_fittedWidth = 0;
    int m_fittedBase = 0;
    bool m_fitQueued = false;
    UniformContentScale* m_scale = nullptr;         // child
    settings::ProviderHideRow* m_hideRow = nullptr; // child, moved into each new tab content
};

} // namespace quillmere::ui::popover
