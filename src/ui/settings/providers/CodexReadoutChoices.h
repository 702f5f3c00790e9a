#pragma once

#include "providers/codex/CodexDisplayMode.h"
#include "ui/settings/SettingsPickers.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QVBoxLayout;

namespace quillmere::providers::codex {
class CodexUsageViewModel;
}
namespace quillmere::providers::secondary {
class SecondaryCodexAccountVM;
}

namespace quillmere::ui::settings {

class MenuBarColumnsBlock;
class SettingsSwitch;
class SettingsView;

// The Codex readout rows of the provider pane: the menu-bar layout block, the left and right
// readout pickers, the time format while a readout shows a reset time, the Codex display
// switches and, with extra Codex accounts, a readout per account. Stores nothing itself: every
// choice goes to the Codex view model, its column state or the account preferences, and the
// rows follow them. Main thread; the view and the view model outlive the block.
class CodexReadoutChoices : public QWidget {
    Q_OBJECT

public:
    CodexReadoutChoices(SettingsView& view, providers::codex::CodexUsageViewModel& codex,
                        QWidget* parent = nullptr);

    // Every readout the plan offers, in offer order, with its picker text.
    static QList<SpreadPicker::Option> readoutOptions(bool weeklyOnly);
    // Whether either column shows a reset time, which the time format then shapes.
    static bool showsTimeFormat(providers::codex::CodexDisplayMode left,
                                std::optional<providers::codex::CodexDisplayMode> right);
    // The stored time format as the picker shows it: anything unknown reads as "countdown".
    static QString timeFormatShown(const QString& stored);
    // The per-account picker's entries: "" stands for "Follow Codex setting".
    static QList<SpreadPicker::Option> accountReadoutOptions(bool weeklyOnly);

    // A switch that shows a Codex setting, follows it when it changes elsewhere and writes the
    // user's changes through the view model.
    static SettingsSwitch*
    settingSwitch(providers::codex::CodexUsageViewModel& codex,
                  bool (providers::codex::CodexUsageViewModel::*read)() const,
                  void (providers::codex::CodexUsageViewModel::*write)(bool));

    MenuBarColumnsBlock* columnsBlock() const { return m_block; }
    // The pickers shown now, top to bottom.
    QList<SpreadPicker*> pickers() const;
    // One per extra Codex account, in the accounts' order.
    QList<QComboBox*> accountPickers() const;

private:
    // What the pickers show; they are rebuilt only when it changes, so an open list stays open
    // through a new reading.
    struct PickerState {
        providers::codex::CodexDisplayMode left = providers::codex::CodexDisplayMode::Percentage;
        std::optional<providers::codex::CodexDisplayMode> right;
        bool weeklyOnly = false;
        QString timeFormat;

        bool operator==(const PickerState&) const = default;
    };
    struct AccountState {
        QString id;
        QString label;
        QString folder;
        bool weeklyOnly = false;
        std::optional<QString> stored;

        bool operator==(const AccountState&) const = default;
    };

    PickerState pickerState() const;
    QList<AccountState> accountStates() const;
    void followCodex();
    void rebuildPickers();
    void rebuildAccounts();
    QWidget* accountRow(const AccountState& state);

    SettingsView& m_view;
    providers::codex::CodexUsageViewModel& m_codex;
    MenuBarColumnsBlock* m_block = nullptr;
    QWidget* m_pickerBox = nullptr;
    QVBoxLayout* m_pickerColumn = nullptr;
    QVBoxLayout* m_accountsColumn = nullptr;
    QPointer<QWidget> m_accounts; // the per-account display, while there are extra accounts
    std::optional<PickerState> m_shownPickers;
    std::optional<QList<AccountState>> m_shownAccounts;
};

} // namespace quillmere::ui::settings
