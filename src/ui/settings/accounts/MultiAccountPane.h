#pragma once

#include "accounts/AppAccount.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::ui::settings {

class CursorAccountsGroup;
class DividedRows;
class SettingsView;

// The Multi-Account pane: the Claude, Codex and Cursor account groups with their untracked and
// missing folders, the flyout card choice, the combined Claude tab switch, and the guide for
// adding an account with Scan and Choose folder. The groups are rebuilt whenever discovery
// publishes new lists. A refused folder is reported in the "Can't add that folder" alert.
// Main thread; the model outlives the pane.
class MultiAccountPane : public QWidget {
    Q_OBJECT

public:
    explicit MultiAccountPane(app::AppViewModel& model, QWidget* parent = nullptr);

    // The sentence the alert shows; none while no alert is up.
    std::optional<QString> folderError() const { return m_folderError; }
    // Sets the sentence and shows (or replaces) the alert; none takes it down.
    void setFolderError(const std::optional<QString>& error);
    // The alert while it is shown.
    QMessageBox* folderAlert() const { return m_alert; }

    // Asks for a folder of `kind` and adds it; a cancelled choice does nothing.
    void chooseAccountFolder(accounts::AccountKind kind);
    // Asks the user for a folder; none when cancelled. Qt's own dialog unless replaced (tests).
    std::function<std::optional<QString>(accounts::AccountKind)> folderChooser;

    // The dialog's prompt for `kind`.
    static QString chooserMessage(accounts::AccountKind kind);

private:
    void rebuildGroups();
    QWidget* folderGroup(accounts::AccountKind kind);
    QWidget* primaryTrackingRow(accounts::AccountKind kind);
    QWidget* combinedViewCard();
    QWidget* addAccountCard();

    app::AppViewModel& m_model;
    DividedRows* m_groups = nullptr;              // child, rebuilt whole
    CursorAccountsGroup* m_cursorGroup = nullptr; // child of m_groups, kept across rebuilds
    std::optional<QString> m_folderError;
    QPointer<QMessageBox> m_alert;
};

} // namespace quillmere::ui::settings
