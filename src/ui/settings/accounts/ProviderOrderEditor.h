#pragma once

#include "accounts/AppAccount.h"
#include "core/ToolID.h"
#include "sync/OtherMacAccounts.h"
#include "ui/kit/Spring.h"
#include "ui/settings/accounts/ProviderOrderLayout.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::ui::kit {
class SpringGlide;
}

namespace quillmere::ui::settings {

class AccountRenameState;
class NotSetUpHideRow;
class SettingsSwitch;

// The Order & Visibility pane's editor: the popover's Overview tab switch, the shown providers
// in order (move buttons or dragging a row's top band), each with its Show and Menu bar switches,
// a colour for a provider of at most one account, the accounts of Claude, Codex and Cursor
// inside their row (renamed, hidden, dragged into order), and the hidden providers. Every choice
// goes at once to the model or the account preferences; the editor's own state only describes
// the list on screen. Rebuilt when the model changes, except during a drag. Main thread; the
// model outlives the editor.
class ProviderOrderEditor : public QWidget {
    Q_OBJECT

public:
    explicit ProviderOrderEditor(app::AppViewModel& model, QWidget* parent = nullptr);
    ~ProviderOrderEditor() override;

    // The list as shown: the live order while dragging, else the model's resolved order.
    QList<core::ToolID> displayOrder() const { return m_displayOrder; }
    QList<core::ToolID> shownTools() const;
    QList<core::ToolID> hiddenTools() const;
    QList<accounts::AppAccount> localAccounts(core::ToolID tool) const;
    QList<sync::OtherMacAccounts::Account> remoteAccounts(core::ToolID tool) const;
    int accountCount(core::ToolID tool) const;
    // The account id or "tool:<raw>" the provider's colour is stored under; none from two
    // accounts on (each account then has its own colour).
    std::optional<QString> colorKey(core::ToolID tool) const;
    double rowHeight(core::ToolID tool) const;
    double rowTop(core::ToolID tool) const;
    double listHeight() const;
    // The local accounts in their live order while one of them is dragged.
    QList<accounts::AppAccount> orderedLocalAccounts(core::ToolID tool) const;

    // A provider row's drag, in the list's coordinates (`rowWidth` is the row's width).
    void dragChanged(core::ToolID tool, QPointF start, QPointF current, double rowWidth);
    void dragEnded(core::ToolID tool, QPointF start, double rowWidth);
    std::optional<ProviderRowDragState> dragState() const { return m_dragState; }
    // An account row's drag, in its account list's coordinates.
    void accountDragChanged(core::ToolID tool, const QString& accountID, QPointF start,
                            QPointF current);
    void accountDragEnded(core::ToolID tool);
    std::optional<AccountRowDragState> accountDragState() const { return m_accountDragState; }
    // The move buttons' action.
    void move(core::ToolID tool, int offset);
    // Opens the colour popup of a provider with a colour key.
    void openColorPicker(core::ToolID tool);
    std::optional<core::ToolID> colorPickerToolID() const { return m_colorPickerToolID; }
    AccountRenameState& renameState() const { return *m_rename; }
    NotSetUpHideRow& notSetUpRow() const { return *m_notSetUp; }

    // The row widget of a shown provider; null for others.
    QWidget* row(core::ToolID tool) const { return m_rows.value(tool); }
    SettingsSwitch* overviewTabSwitch() const { return m_overviewSwitch; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Builds the content anew. Rows that were on screen start where they were drawn and go to
    // their new places along `glide` (at once without one; a row already on its way keeps going).
    void rebuild(std::optional<kit::Spring> glide = std::nullopt);
    void requestRebuild();
    // Puts every row at its place: the dragged ones under the pointer, the others along `spring`.
    void placeRows(std::optional<kit::Spring> spring = std::nullopt);
    QWidget* overviewTabRow();
    QWidget* columnHeader();
    QWidget* providerRow(core::ToolID tool, int shownCount, int menuBarShown);
    QWidget* rowTrailing(core::ToolID tool, int shownCount, int menuBarShown, QWidget* parent);
    QWidget* accountSection(core::ToolID tool, QWidget* parent);
    QWidget* hiddenSection();
    SettingsSwitch* showSwitch(core::ToolID tool, bool inList, int shownCount);
    QList<double> shownHeights(const QList<core::ToolID>& tools) const;
    // The rows' glides, read before a rebuild so the new rows take up where the old ones were.
    struct RowPlaces {
        QHash<core::ToolID, const kit::SpringGlide*> tools;
        QHash<QString, const kit::SpringGlide*> accounts;
    };
    RowPlaces rowPlaces() const;
    void resumePlaces(const RowPlaces& before);

    app::AppViewModel& m_model;
    QVBoxLayout* m_column = nullptr;
    QPointer<QWidget> m_content;          // rebuilt whole
    QPointer<QWidget> m_list;             // the provider rows' space, in m_content
    QHash<core::ToolID, QWidget*> m_rows; // children of m_list
    QPointer<SettingsSwitch> m_overviewSwitch;
    AccountRenameState* m_rename = nullptr; // child
    NotSetUpHideRow* m_notSetUp = nullptr;  // child, carried from one content to the next
    QPointer<QWidget> m_colorPopup;

    QList<core::ToolID> m_displayOrder;
    std::optional<ProviderRowDragState> m_dragState;
    std::optional<core::ToolID> m_colorPickerToolID;
    std::optional<AccountRowDragState> m_accountDragState;
    QHash<QString, QStringList> m_accountDisplayOrders;
    bool m_rebuildPending = false;
    // How the rows go to their places at the next rebuild, and the row (provider or account) just
    // dropped, which settles into its slot.
    std::optional<kit::Spring> m_nextGlide;
    std::optional<core::ToolID> m_settlingTool;
    std::optional<QString> m_settlingAccount;
};

} // namespace quillmere::ui::settings
