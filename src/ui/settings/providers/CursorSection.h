#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace quillmere::providers::cursor {
class CursorUsageViewModel;
}

namespace quillmere::ui::settings {

class DividedRows;
class SettingsView;

// The Cursor rows of the provider pane: our own sign-in while Cursor's is encrypted (or the
// session it gave, with a sign-out), the menu-bar readouts, the conversation details and
// notification switches, the signed-in account and the count of added accounts. Rows follow
// the main Cursor view model. Main thread; the view and the view model outlive the section.
class CursorSection : public QWidget {
    Q_OBJECT

public:
    CursorSection(SettingsView& view, providers::cursor::CursorUsageViewModel& cursor,
                  QWidget* parent = nullptr);
    // The section of the view's main Cursor view model; null without one.
    static QWidget* make(SettingsView& view);
    // The titles of the rows shown now, in order (tests and search).
    QStringList rowTitles() const;

private:
    void rebuild();
    bool notificationsEnabled() const;
    QWidget* signInRow();
    QWidget* displayRow();
    QWidget* accountRow();
    QWidget* otherAccountsRow();

    SettingsView& m_view;                              // outlives the section
    providers::cursor::CursorUsageViewModel& m_cursor; // outlives the section
    QPointer<DividedRows> m_rows;
    QStringList m_titles;
    // What the rows were built from, so a tick of the view model does not rebuild them.
    QString m_shownState;
};

} // namespace quillmere::ui::settings
