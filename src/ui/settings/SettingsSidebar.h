#pragma once

#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsSearchIndex.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quillmere::system {
class SymbolView;
}
namespace quillmere::ui::kit {
class SpringAnimation;
}

namespace quillmere::ui::settings {

class SettingsSearchField;
class SettingsView;
class SidebarRowButton;

// The settings window's left column: the search field, then the pane list with the app's
// identity at its foot, or the search results while a query is typed. Reads and writes the
// view's state; redraws when it or the model changes. Main thread; a child of the view.
class SettingsSidebar : public QWidget {
    Q_OBJECT

public:
    SettingsSidebar(SettingsView& view, QWidget* parent);

    SettingsSearchField& searchField() const { return *m_field; }
    // The rows of the pane list, in order, with the pane each selects.
    QList<std::pair<SidebarRowButton*, SettingsPane>> paneRows() const { return m_paneRows; }
    // The result rows shown now; empty while not searching or with no results.
    QList<SidebarRowButton*> resultRows() const { return m_resultRows; }
    // Whether the results area (rows or "No Results") is shown in place of the pane list.
    bool showsResults() const;
    // The "No Results" note's text while it is shown, else empty.
    QString noResultsText() const;
    // The magnifier over that note while it is shown, else null.
    system::SymbolView* noResultsGlass() const;
    // The selected result's highlight while results are shown, else null.
    QWidget* searchSelectionMark() const { return m_searchMark; }
    // Whether the highlight is on its way to a newly selected row.
    bool isSearchMarkGliding() const;
    // Whether result rows are still moving to their places after the results changed.
    bool isResultListMoving() const;

    // Builds the pane list again (tools reordered, switched on or off).
    void rebuildPaneList();

private:
    void addPaneRow(QVBoxLayout* list, const SettingsPane& pane, const QString& title,
                    const QString& symbol, const QColor& color);
    void addToolRow(QVBoxLayout* list, core::ToolID tool);
    void refreshSelection();
    void refreshResults();
    QWidget* makeFooter();
    QWidget* makeNoResults(const QString& query);
    // Puts the highlight on the selected row, gliding there when `glide` is set.
    void placeSearchMark(bool glide);
    // Rows that were shown before slide from their old places; new rows fade in.
    void animateResultRows(const QHash<QString, int>& oldTops);
    void stepResultRows(double share);
    // Puts every moving row in its place at once.
    void stopResultRows();
    bool eventFilter(QObject* watched, QEvent* event) override;

    SettingsView& m_view; // the parent
    SettingsSearchField* m_field = nullptr;
    QStackedWidget* m_pages = nullptr;
    QScrollArea* m_listScroll = nullptr;
    QScrollArea* m_resultsScroll = nullptr;
    QList<std::pair<SidebarRowButton*, SettingsPane>> m_paneRows;
    QList<SidebarRowButton*> m_resultRows;
    QList<SettingsSearchResult> m_shownResults;
    QString m_noResultsText;
    // What the shown "No Results" glass last bounced for: the query, or empty with reduced
    // motion; none while no such note is shown.
    std::optional<QString> m_noResultsTrigger;
    QPointer<system::SymbolView> m_noResultsGlass; // a child of the results' content
    QPointer<QWidget> m_searchMark;                // a child of the results' content
    QPointer<SidebarRowButton> m_markedRow;        // the row the highlight is on or gliding to
    kit::SpringAnimation* m_markGlide = nullptr;
    struct MovingRow {
        QPointer<SidebarRowButton> row;
        int fromTop = 0;
        int toTop = 0;
        bool fadesIn = false; // a row that was not shown before
    };
    QList<MovingRow> m_movingRows;
    kit::SpringAnimation* m_listMove = nullptr;
};

} // namespace quillmere::ui::settings
