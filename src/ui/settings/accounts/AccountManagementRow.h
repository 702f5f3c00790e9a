#pragma once

#include "accounts/AppAccount.h"
#include "sync/OtherMacAccounts.h"
#include "ui/settings/accounts/AccountLabelEditor.h"
#include "ui/settings/accounts/AccountRowSurface.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::system {
class SymbolButton;
}

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::ui::settings {

// The one label editor open in a list of account rows: opening another row's editor closes
// this one. Owned by the list; main thread.
class AccountRenameState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    std::optional<QString> renamingAccountID() const { return m_accountID; }
    AccountLabelEditor* editor() const { return m_editor; }
    // Closes the open editor, if any, and shows `editor` (already built) for `accountID`.
    void open(const QString& accountID, AccountLabelEditor* editor, QWidget& anchor);

private:
    std::optional<QString> m_accountID;
    QPointer<AccountLabelEditor> m_editor;
};

// One account of this computer under its provider in the order editor: label chip, tag button
// for the label editor, title (with "Primary"), where it lives, and an eye button that hides it
// from the menu bar. Pressing elsewhere on the row and moving drags it (`onDragChanged` with the
// start and current points in the account list's space, then `onDragEnded`). Main thread.
class AccountManagementRow : public AccountRowSurface {
    Q_OBJECT

public:
    AccountManagementRow(app::AppViewModel& model, accounts::AppAccount account,
                         AccountRenameState& rename, bool isDragging,
                         std::function<void()> onVisibilityChange, QWidget* parent = nullptr);

    std::function<void(QPointF start, QPointF current)> onDragChanged;
    std::function<void()> onDragEnded;

    const accounts::AppAccount& account() const { return m_account; }
    system::SymbolButton* tagButton() const { return m_tagButton; }
    system::SymbolButton* eyeButton() const { return m_eyeButton; }
    void openLabelEditor();
    // The eye button's action: hides a shown account, shows a hidden one.
    void toggleHidden();
    // "~/" and the folder's name for Claude and Codex; the sign-in detail for Cursor.
    static QString detailText(const accounts::AppAccount& account);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF listPoint(const QPointF& local) const;

    app::AppViewModel& m_model;
    const accounts::AppAccount m_account;
    AccountRenameState& m_rename; // the list's, outlives the row
    const std::function<void()> m_onVisibilityChange;
    system::SymbolButton* m_tagButton = nullptr; // child
    system::SymbolButton* m_eyeButton = nullptr; // child
    std::optional<QPointF> m_pressPoint;         // in the list's space
};

// An account another of the user's computers tracks: the same label and visibility choices as a
// local account, and a line saying where it comes from. It cannot be dragged. Main thread.
class RemoteAccountManagementRow : public AccountRowSurface {
    Q_OBJECT

public:
    RemoteAccountManagementRow(app::AppViewModel& model, sync::OtherMacAccounts::Account account,
                               AccountRenameState& rename, QWidget* parent = nullptr);

    system::SymbolButton* tagButton() const { return m_tagButton; }
    system::SymbolButton* eyeButton() const { return m_eyeButton; }
    void openLabelEditor();
    void toggleHidden();
    // The chip's kind for a tool identifier: Claude Code for anything but codex and cursor.
    static accounts::AccountKind chipKind(const QString& toolRaw);

private:
    app::AppViewModel& m_model;
    const sync::OtherMacAccounts::Account m_account;
    AccountRenameState& m_rename;                // the list's, outlives the row
    system::SymbolButton* m_tagButton = nullptr; // child
    system::SymbolButton* m_eyeButton = nullptr; // child
};

} // namespace quillmere::ui::settings
