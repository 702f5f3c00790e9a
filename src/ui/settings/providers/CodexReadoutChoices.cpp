/*
 * Builds the Codex settings rows that decide what the menu bar shows: column pickers, three
 * switches and a readout picker for each extra account. The constructor lays out the fixed parts
 * once, and later changes replace only the contents of the picker and account columns. Signals
 * from the view model, the column state and the account preferences lead to rebuildPickers or
 * rebuildAccounts, which take a snapshot of their inputs and compare it with the one last shown. A
 * choice made in a control is written straight to the model or the preferences, so the widgets
 * hold no settings of their own.
 */
#include "ui/settings/providers/CodexReadoutChoices.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "core/MenuBarColumnState.h"
#include "model/AppViewModel.h"
#include "providers/codex/CodexRateLimits.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "ui/kit/TextLabel.h"
#include "ui/settings/MenuBarColumnsBlock.h"
#include "ui/settings/MenuBarReadouts.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsIcons.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>

namespace quillmere::ui::settings {

namespace {

using providers::codex::CodexDisplayMode;
using providers::codex::CodexUsageViewModel;
namespace Parts = ProviderPaneParts;

// The card of one extra account's row: the primary colour at 3.5 % inside a 9 % hairline.
class AccountReadoutCard : public QWidget {
public:
    AccountReadoutCard() { setObjectName(QStringLiteral("codexAccountReadoutRow")); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(SettingsPalette::primary(palette(), 0.035));
        painter.setPen(QPen(SettingsPalette::primary(palette(), 0.09), 1));
        // The half-pixel inset centres the 1-pixel pen on the outermost pixels; without it, half
        // of the stroke would fall outside the widget and be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    }
};

} // namespace

// The order of creation is the order on screen: column block, pickers, switches, accounts. The
// pickers and the accounts each get a container of their own, so a rebuild can empty that
// container without disturbing the rows around it.
CodexReadoutChoices::CodexReadoutChoices(SettingsView& view, CodexUsageViewModel& codex,
                                         QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_codex(codex)
{
    setObjectName(QStringLiteral("codexReadoutChoices"));
    QVBoxLayout* column = Parts::column(*this, 12);
    base::Preferences& preferences = view.preferences();
    m_block = new MenuBarColumnsBlock(
        core::ToolID::Codex, codex, MenuBarReadouts::codex(codex, preferences), preferences, this);
    m_block->followMenuBar(view.appViewModel());
    column->addWidget(m_block);
    m_pickerBox = new QWidget(this);
    m_pickerColumn = Parts::column(*m_pickerBox, 8);
    column->addWidget(m_pickerBox);

    // The title serves both as the row's text and as its search anchor, so rewording a switch also
    // changes the anchor it is found by.
    const auto addSwitch = [this, column](const QString& title, SettingsSwitch* toggle,
                                          const QString& help) {
        QWidget* row = spreadSwitchRow(title, toggle, this);
        row->setToolTip(help);
        markSettingsAnchor(*row, title, 7);
        column->addWidget(row);
    };
    addSwitch(QStringLiteral("Show token details"),
              settingSwitch(codex, &CodexUsageViewModel::showTokenDetails,
                            &CodexUsageViewModel::setShowTokenDetails),
              QString());
    addSwitch(QStringLiteral("Show banked resets"),
              settingSwitch(codex, &CodexUsageViewModel::showBankedResets,
                            &CodexUsageViewModel::setShowBankedResets),
              QString());
    addSwitch(QStringLiteral("Banked reset expiry alerts"),
              settingSwitch(codex, &CodexUsageViewModel::notifyBankedResetExpiry,
                            &CodexUsageViewModel::setNotifyBankedResetExpiry),
              QStringLiteral("Notify me 24 hours before a banked reset expires."));

    auto* accounts = new QWidget(this);
    m_accountsColumn = Parts::column(*accounts, 0);
    column->addWidget(accounts);

    // These calls come last because they rely on what was built above: the handlers use m_block,
    // and the two rebuilds fill m_pickerColumn and m_accountsColumn.
    followCodex();
    rebuildPickers();
    rebuildAccounts();
}

// Ties a switch to one bool setting in both directions, given its getter and setter. The initial
// state is set before the toggled connection exists, so creating the switch writes nothing back.
SettingsSwitch* CodexReadoutChoices::settingSwitch(CodexUsageViewModel& codex,
                                                   bool (CodexUsageViewModel::*read)() const,
                                                   void (CodexUsageViewModel::*write)(bool))
{
    auto* toggle = new SettingsSwitch;
    toggle->setChecked((codex.*read)());
    QObject::connect(toggle, &QAbstractButton::toggled, &codex,
                     [&codex, write](bool on) { (codex.*write)(on); });
    // The signal does not say which setting changed, so the switch reads its own again. The
    // blocker keeps setChecked from emitting toggled, which would call the setter in answer to the
    // model's own change. With the toggle as context, the connection ends when the switch is
    // destroyed.
    QObject::connect(&codex, &CodexUsageViewModel::settingsChanged, toggle, [&codex, read, toggle] {
        const QSignalBlocker quiet(toggle);
        toggle->setChecked((codex.*read)());
    });
    return toggle;
}

// The raw text of a mode becomes the option's value and its label the visible text. Selections are
// matched and stored by that raw text, not by position.
QList<SpreadPicker::Option> CodexReadoutChoices::readoutOptions(bool weeklyOnly)
{
    QList<SpreadPicker::Option> options;
    for (const CodexDisplayMode mode : providers::codex::choices(weeklyOnly)) {
        options.append({providers::codex::toRaw(mode), providers::codex::label(mode)});
    }
    return options;
}

// True when at least one visible column includes a reset time. A missing right column counts for
// nothing: SessionPercentAndTime on the left alone gives true, while a left mode outside the three
// listed, with no right column, gives false.
bool CodexReadoutChoices::showsTimeFormat(CodexDisplayMode left,
                                          std::optional<CodexDisplayMode> right)
{
    const auto showsReset = [](CodexDisplayMode mode) {
        return mode == CodexDisplayMode::TimeRemaining ||
               mode == CodexDisplayMode::SessionPercentAndTime ||
               mode == CodexDisplayMode::WeeklyPercentAndTime;
    };
    return showsReset(left) || (right && showsReset(*right));
}

// The comparison is exact and case-sensitive, so "Both" reads as "countdown". The result is one of
// the three values the time format picker offers, which means that picker has a matching entry
// whatever was stored; the stored text itself is left as it is.
QString CodexReadoutChoices::timeFormatShown(const QString& stored)
{
    if (stored == QLatin1String("both") || stored == QLatin1String("clockTime")) {
        return stored;
    }
    return QStringLiteral("countdown");
}

// The first entry carries an empty value, which stands for having no choice of its own. accountRow
// relies on this both to place the separator and to clear the stored mode.
QList<SpreadPicker::Option> CodexReadoutChoices::accountReadoutOptions(bool weeklyOnly)
{
    QList<SpreadPicker::Option> options{{QString(), QStringLiteral("Follow Codex setting")}};
    options.append(readoutOptions(weeklyOnly));
    return options;
}

// Walks the layout, so the result is in display order: left or single column, then right column,
// then time format, with the last two present only when shown.
QList<SpreadPicker*> CodexReadoutChoices::pickers() const
{
    QList<SpreadPicker*> shown;
    for (int index = 0; index < m_pickerColumn->count(); ++index) {
        if (auto* picker = qobject_cast<SpreadPicker*>(m_pickerColumn->itemAt(index)->widget())) {
            shown.append(picker);
        }
    }
    return shown;
}

// m_accounts is null while there are no extra accounts, which gives an empty list. The search is
// recursive because the combo boxes sit inside the cards.
QList<QComboBox*> CodexReadoutChoices::accountPickers() const
{
    return m_accounts ? m_accounts->findChildren<QComboBox*>() : QList<QComboBox*>{};
}

// Holds everything the pickers are built from. A new input to rebuildPickers has to be added here
// as well, or a change in it alone would be taken for no change and skipped.
CodexReadoutChoices::PickerState CodexReadoutChoices::pickerState() const
{
    return {m_codex.effectiveDisplayMode(), m_codex.rightDisplayMode(), m_codex.isWeeklyOnly(),
            timeFormatShown(m_codex.timeDisplayStyleRaw())};
}

// The same kind of snapshot for the account rows, one entry per account in the model's order. The
// folder is only the last part of the configuration path, so "/home/me/.codex-work" shows as
// ".codex-work". The weekly-only flag is worked out for the moment of the call.
QList<CodexReadoutChoices::AccountState> CodexReadoutChoices::accountStates() const
{
    const accounts::AccountPreferences& preferences = m_view.appViewModel().accountPreferences();
    QList<AccountState> states;
    for (const providers::secondary::SecondaryCodexAccountVM* account :
         m_view.appViewModel().secondaryCodexVMs()) {
        states.append({account->id(), preferences.shortLabel(account->account()),
                       QDir(account->account().configDir).dirName(),
                       account->rateLimits().isWeeklyOnly(m_codex.now()),
                       preferences.codexDisplayModeRaw(account->id())});
    }
    return states;
}

// Makes the lasting connections and is called once, from the constructor; a second call would
// connect the handlers twice. The usageChanged signals of the accounts are connected in
// rebuildAccounts instead, since the accounts come and go.
void CodexReadoutChoices::followCodex()
{
    for (const auto signal :
         {&CodexUsageViewModel::settingsChanged, &CodexUsageViewModel::rateLimitsChanged,
          &CodexUsageViewModel::lastUpdatedChanged, &CodexUsageViewModel::connectionChanged}) {
        connect(&m_codex, signal, this, [this] {
            m_block->refresh(); // a new reading redraws the preview
            rebuildPickers();
        });
    }
    // Having a right column or not decides both the number of pickers and the title of the first
    // one.
    connect(&m_codex.columnState(), &core::MenuBarColumnState::rightRawChanged, this,
            &CodexReadoutChoices::rebuildPickers);
    app::AppViewModel& model = m_view.appViewModel();
    connect(&model, &app::AppViewModel::secondaryAccountsChanged, this,
            &CodexReadoutChoices::rebuildAccounts);
    // Labels and stored modes are read from these preferences, so a change there can alter a row
    // even when the list of accounts stays the same.
    connect(&model.accountPreferences(), &accounts::AccountPreferences::changed, this,
            &CodexReadoutChoices::rebuildAccounts);
}

// Replaces the pickers only when their snapshot differs. These signals may arrive with every
// reading, and rebuilding each time would destroy a picker while it is being used.
void CodexReadoutChoices::rebuildPickers()
{
    const PickerState state = pickerState();
    if (m_shownPickers == state) {
        return;
    }
    m_shownPickers = state;
    kit::discardLayoutWidgets(*m_pickerColumn);
    const QList<SpreadPicker::Option> options = readoutOptions(state.weeklyOnly);
    base::Preferences& preferences = m_view.preferences();
    CodexUsageViewModel* codex = &m_codex;
    // With a single column there is no left or right to tell apart, so the title is "Display".
    auto* left =
        new SpreadPicker(state.right ? QStringLiteral("Left column") : QStringLiteral("Display"),
                         options, m_pickerBox);
    left->setSelection(providers::codex::toRaw(state.left));
    // onChoose is assigned after setSelection, so showing the current value cannot be taken for a
    // choice. The readouts object is made anew for each choice; the lambda keeps only the model
    // and the preferences, not the local state.
    left->onChoose = [codex, &preferences](const QString& raw) {
        MenuBarReadouts::codex(*codex, preferences).setMenuBarLeftColumn(raw);
    };
    m_pickerColumn->addWidget(left);
    if (state.right) {
        auto* right = new SpreadPicker(QStringLiteral("Right column"), options, m_pickerBox);
        right->setSelection(providers::codex::toRaw(*state.right));
        right->onChoose = [codex, &preferences](const QString& raw) {
            MenuBarReadouts::codex(*codex, preferences).setMenuBarRightColumn(raw);
        };
        m_pickerColumn->addWidget(right);
    }
    if (showsTimeFormat(state.left, state.right)) {
        auto* format =
            new SpreadPicker(QStringLiteral("Time format"),
                             {{QStringLiteral("countdown"), QStringLiteral("Time left")},
                              {QStringLiteral("clockTime"), QStringLiteral("Reset time")},
                              {QStringLiteral("both"), QStringLiteral("Both")}},
                             m_pickerBox);
        format->setSelection(state.timeFormat);
        format->onChoose = [codex](const QString& raw) { codex->setTimeDisplayStyleRaw(raw); };
        m_pickerColumn->addWidget(format);
    }
}

// Rebuilds the whole account group when any row's data, or the order of the rows, has changed.
void CodexReadoutChoices::rebuildAccounts()
{
    const QList<AccountState> states = accountStates();
    if (m_shownAccounts == states) {
        return;
    }
    m_shownAccounts = states;
    kit::discardLayoutWidgets(*m_accountsColumn);
    // Cleared before the empty check so that, once the last extra account is gone, accountPickers
    // finds nothing and the heading disappears along with the rows.
    m_accounts.clear();
    if (states.isEmpty()) {
        return;
    }
    // A new reading may turn an account weekly-only, which changes its choices.
    for (providers::secondary::SecondaryCodexAccountVM* account :
         m_view.appViewModel().secondaryCodexVMs()) {
        // This runs again for the same accounts on later rebuilds, and UniqueConnection keeps one
        // connection per account; it needs a member function as the slot and does not work with a
        // lambda. A newly added account changes the snapshot, so it gets past the early return and
        // is connected here.
        connect(account, &providers::secondary::SecondaryCodexAccountVM::usageChanged, this,
                &CodexReadoutChoices::rebuildAccounts, Qt::UniqueConnection);
    }
    // Created without a parent; adding it to m_accountsColumn at the end hands it to the accounts
    // container.
    auto* display = new QWidget;
    m_accounts = display;
    QVBoxLayout* column = Parts::column(*display, 7);
    column->setContentsMargins(0, 2, 0, 0);
    column->addWidget(new SettingsLabel(QStringLiteral("Per-account display"), 13, QFont::DemiBold,
                                        1.0, display));
    column->addWidget(Parts::caption(
        QStringLiteral("Each Codex account can show its own readout. Useful when one is capped by "
                       "a weekly quota and another by a monthly credit limit."),
        true, display));
    for (const AccountState& state : states) {
        column->addWidget(accountRow(state));
    }
    m_accountsColumn->addWidget(display);
}

// Builds one card: icon, label above folder name, and the combo box at the right. The card has no
// parent here and gets one when the caller adds it to a layout.
QWidget* CodexReadoutChoices::accountRow(const AccountState& state)
{
    auto* card = new AccountReadoutCard;
    QHBoxLayout* row = Parts::row(*card, 9);
    row->setContentsMargins(9, 9, 9, 9);
    row->addWidget(new ProviderSidebarIcon(core::ToolID::Codex, 22, card), 0, Qt::AlignVCenter);
    auto* names = new QWidget(card);
    QVBoxLayout* nameColumn = Parts::column(*names, 1);
    nameColumn->addWidget(new SettingsLabel(state.label, 13, QFont::Medium, 1.0, names));
    SettingsLabel* folder = Parts::caption(state.folder, true, names);
    folder->setWordWrap(false);
    // The system's fixed-width font brings its own size, so the caption's point size is copied
    // over to keep the folder name in scale with other captions.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(folder->font().pointSizeF());
    folder->setFont(mono);
    nameColumn->addWidget(folder);
    row->addWidget(names, 1);

    auto* picker = new QComboBox(card);
    picker->setAccessibleName(state.label);
    // As wide as its longest entry, so a larger desktop font never cuts one.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const QList<SpreadPicker::Option> options = accountReadoutOptions(state.weeklyOnly);
    for (const SpreadPicker::Option& option : options) {
        picker->addItem(option.label, option.value);
        // After the empty entry the count is 1, so the separator takes index 1 and the first mode
        // lands at index 2. Combo indexes therefore differ from those in options, which is why
        // entries are looked up by their data.
        if (option.value.isEmpty()) {
            picker->insertSeparator(picker->count());
        }
    }
    // A stored mode the account no longer offers matches nothing and shows no choice.
    picker->setCurrentIndex(picker->findData(state.stored.value_or(QString())));
    accounts::AccountPreferences& preferences = m_view.appViewModel().accountPreferences();
    const QString id = state.id;
    // The activated signal comes from the user's choice and not from setCurrentIndex, so filling
    // the box stores nothing. The id is copied because state belongs to the caller's local list.
    // The empty value is turned into nullopt, which leaves the account without a mode of its own.
    connect(picker, &QComboBox::activated, this, [picker, &preferences, id](int index) {
        const QString raw = picker->itemData(index).toString();
        preferences.setCodexDisplayModeRaw(raw.isEmpty() ? std::nullopt : std::optional(raw), id);
    });
    row->addWidget(picker, 0, Qt::AlignVCenter);
    return card;
}

} // namespace quillmere::ui::settings
