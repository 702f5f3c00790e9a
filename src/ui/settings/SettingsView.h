#pragma once

#include "core/ToolID.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsSearchCache.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Preferences;
}
namespace quillmere::services {
class AppUpdater;
}
namespace quillmere::system {
class DesktopServices;
}

namespace quillmere::ui::settings {

class LaunchAtLoginManager;
class SettingsSidebar;
class SettingsWindowController;

// The icon of a pane in its header and in search results: its symbol on its accent, or the
// tool's icon.
QWidget* makeSettingsPaneIcon(const SettingsPane& pane, int size, QWidget* parent);

// A request to scroll to a setting and light it up; a higher serial asks again.
struct SearchReveal {
    QString anchor;
    int serial = 0;

    bool operator==(const SearchReveal&) const = default;
};

// The settings window's content: the sidebar of panes and search results at the left, the
// selected pane under its header at the right. Owns the selection and the search state, which
// live as long as the view (the window only hides it), and rebuilds the detail area whenever
// the selection changes. Stored settings live in the preferences; panes read and write them.
// Main thread; the model, updater, preferences and desktop outlive the view.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    // `controller` carries the provider requests the view consumes.
    SettingsView(SettingsWindowController& controller, app::AppViewModel& model,
                 services::AppUpdater& updater, base::Preferences& preferences,
                 system::DesktopServices& desktop, QWidget* parent = nullptr);
    ~SettingsView() override;

    app::AppViewModel& appViewModel() const { return m_model; }
    services::AppUpdater& updater() const { return m_updater; }
    base::Preferences& preferences() const { return m_preferences; }
    system::DesktopServices& desktop() const { return m_desktop; }
    LaunchAtLoginManager& launchAtLogin() const { return *m_launchAtLogin; }

    // The pane shown; none shows General.
    std::optional<SettingsPane> selectedPane() const { return m_selectedPane; }
    SettingsPane shownPane() const;
    void setSelectedPane(std::optional<SettingsPane> pane);

    // Search. The sidebar's field writes the query; every change runs searchQueryChanged.
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString& query);
    int searchSelection() const { return m_searchSelection; }
    std::optional<QString> searchFlash() const { return m_searchFlash; }
    std::optional<SearchReveal> searchReveal() const { return m_searchReveal; }
    std::optional<QString> searchPreviewID() const { return m_searchPreviewID; }
    std::optional<SettingsPane> searchOrigin() const { return m_searchOrigin; }
    bool searchMoved() const { return m_searchMoved; }
    int searchPaneReset() const { return m_searchPaneReset; }
    int searchFocusRequest() const { return m_searchFocusRequest; }
    // Whether the query, trimmed of spaces and tabs, holds anything.
    bool isSearching() const;
    // `query` without the spaces and tabs at either end (line breaks stay).
    static QString trimmedQuery(const QString& query);
    // Highlights a result without opening it (a click opens it right after).
    void setSearchSelection(int index);
    // The ranked results of the query, at most 60.
    QList<SettingsSearchResult> searchResults();
    SettingsSearchCatalog::Context searchContext() const;
    const SettingsSearchCache& searchCache() const { return m_searchCache; }
    void openSearchResult(const SettingsSearchResult& result, bool preview);
    void moveSearchSelection(int step);
    void submitSearch();
    // Ctrl+F: the field takes the focus and selects its text.
    void requestSearchFocus();

    // The tools the sidebar lists and search offers: the user's tool order, those with a model.
    QList<core::ToolID> providerTools() const;
    // Selects the pane of the tool stored in the controller's request, once.
    void consumeProviderRequest();

    // Without animations (the desktop asks for reduced motion); read from the desktop at start.
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);
    // Whether the pane is still scrolling to a revealed setting.
    bool isRevealScrolling() const { return !m_revealScroll.isNull(); }

    // The detail area's current pane content (inside its scroll view when it has one).
    QWidget* paneContent() const { return m_paneContent; }
    QScrollArea* paneScroll() const { return m_paneScroll; }
    SettingsSidebar& sidebar() const { return *m_sidebar; }

    // The full tool order after moving `tool` by `offset` places among the `visible` tools;
    // tools not in `visible` keep their places. None when the tool is not visible or the move
    // leaves the list.
    static std::optional<QList<core::ToolID>> movedToolOrder(core::ToolID tool, int offset,
                                                             const QList<core::ToolID>& visible,
                                                             const QList<core::ToolID>& order);

Q_SIGNALS:
    void selectedPaneChanged();
    void searchChanged();
    void searchFocusRequested();

protected:
    // The window closing keeps a right-hand menu-bar column being previewed.
    void hideEvent(QHideEvent* event) override;

private:
    void searchQueryChanged();
    void previewSearchSelection();
    void restoreSearchOrigin();
    void setSearchFlash(std::optional<QString> flash);
    void rebuildDetail();
    void revealSearchAnchor(const QString& anchor);
    QWidget* makePaneContent(const SettingsPane& pane, bool* scrolled);

    SettingsWindowController& m_controller;
    app::AppViewModel& m_model;
    services::AppUpdater& m_updater;
    base::Preferences& m_preferences;
    system::DesktopServices& m_desktop;
    LaunchAtLoginManager* m_launchAtLogin = nullptr; // child
    // The community service is not held: no pane reads it (the Activity pane only opens the
    // Activity window), so none has its ranking or membership to redraw.

    std::optional<SettingsPane> m_selectedPane = SettingsPane::of(SettingsPane::Kind::General);
    QString m_searchQuery;
    int m_searchSelection = 0;
    int m_searchFocusRequest = 0;
    std::optional<SearchReveal> m_searchReveal;
    std::optional<QString> m_searchFlash;
    std::optional<QString> m_searchPreviewID;
    std::optional<SettingsPane> m_searchOrigin;
    bool m_searchMoved = false;
    int m_searchPaneReset = 0;
    SettingsSearchCache m_searchCache;
    bool m_reduceMotion = false;

    SettingsSidebar* m_sidebar = nullptr; // child
    QPointer<QWidget> m_header;           // child, rebuilt with the pane
    QVBoxLayout* m_detail = nullptr;
    QPointer<QWidget> m_paneContent;
    QPointer<QScrollArea> m_paneScroll;
    QPointer<QWidget> m_paneHost;     // what the detail area holds: the scroll view or the content
    QPointer<QObject> m_revealScroll; // the reveal's scroll while it runs
};

} // namespace quillmere::ui::settings
