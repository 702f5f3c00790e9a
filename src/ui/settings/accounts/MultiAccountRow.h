#pragma once

#include "accounts/AppAccount.h"
#include "ui/settings/accounts/AccountLabelEditor.h"
#include "ui/settings/accounts/AccountRowSurface.h"

#include <QPointer>

#include <functional>

namespace quillmere::system {
class SymbolButton;
}

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::ui::settings {

// One account of the Multi-Account pane's lists: its label chip, title (with "Primary" for the
// tool's default account) and where it comes from, and, when `interactive`, a tag button that
// opens the label editor and a remove button whose tooltip says what removing means. What
// removing does is the owner's: the row calls `onRemove`. Rebuilt by its list; redraws itself
// when the account preferences change. Main thread; the model outlives the row.
class MultiAccountRow : public AccountRowSurface {
    Q_OBJECT

public:
    MultiAccountRow(app::AppViewModel& model, accounts::AppAccount account, bool interactive,
                    std::function<void()> onRemove, QWidget* parent = nullptr);

    const accounts::AppAccount& account() const { return m_account; }
    // Null without buttons (the remove button: also for the primary account or no action).
    system::SymbolButton* tagButton() const { return m_tagButton; }
    system::SymbolButton* removeButton() const { return m_removeButton; }
    // The label editor while it is open.
    AccountLabelEditor* labelEditor() const { return m_editor; }
    bool isRenaming() const { return !m_editor.isNull(); }
    // Opens the label editor with drafts read afresh.
    void openLabelEditor();

    // The remove button's tooltip for `account`.
    static QString removeTooltip(const app::AppViewModel& model,
                                 const accounts::AppAccount& account);

private:
    void rebuild();

    app::AppViewModel& m_model;
    const accounts::AppAccount m_account;
    const bool m_interactive;
    const std::function<void()> m_onRemove;
    system::SymbolButton* m_tagButton = nullptr;    // child
    system::SymbolButton* m_removeButton = nullptr; // child
    QPointer<AccountLabelEditor> m_editor;          // a top-level popup
};

} // namespace quillmere::ui::settings
