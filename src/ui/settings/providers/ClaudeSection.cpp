/*
 * Builds the Claude settings rows and keeps them in step with the usage view model, the account
 * list and the preferences. Larger changes go through rebuild(), which replaces all the rows;
 * smaller ones stay local, with the pickers refilling themselves, the model list changing through
 * refreshBreakdown() and each account card updating its own labels. Static helpers decide which
 * display slots are offered and how stored values are shown. Apart from the rows,
 * followDeepRepair() opens and closes a question as the view model's pending repair comes and
 * goes.
 */
#include "ui/settings/providers/ClaudeSection.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AppAccount.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "core/ConnectionDoctorOutcome.h"
#include "core/MenuBarColumnState.h"
#include "model/AppViewModel.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/limits/UsageLimits.h"
#include "providers/claude/limits/UsageWindow.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "services/ModelVisibilityPreferences.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/popover/ConnectionActionsRow.h"
#include "ui/settings/MenuBarColumnsBlock.h"
#include "ui/settings/MenuBarReadouts.h"
#include "ui/settings/SettingsBinder.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsIcons.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/accounts/ModelBreakdownEditor.h"
#include "ui/settings/providers/ProviderPaneParts.h"
#include "ui/settings/providers/ProviderSection.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::settings {

namespace {

using providers::claude::ClaudeMenuBarSlot;
using Slot = ClaudeMenuBarSlot;
namespace Parts = ProviderPaneParts;

constexpr BoolSetting kShowLimitResets{"QM.claude.showLimitResets", true};
constexpr BoolSetting kAgentAlerts{"QM.claude.agentAlerts", false};
constexpr BoolSetting kReconnectHelper{"QM.claude.reconnectHelperEnabled", true};
constexpr BoolSetting kPopoverDecimals{"QM.claude.popoverDecimals", true};
constexpr BoolSetting kMenuBarDecimals{"QM.claude.menuBarDecimals", false};
// The account check button's symbol, and the turning indicator that takes its place.
constexpr int kCheckSymbolSide = 12;

const QString kSignInReminder = QStringLiteral("Claude Code sign-in reminder");

// Says which slots slotChoices() drops when the session window matches the weekly one. The pairs
// that include the session count too; WeeklyAndFable does not. A slot missing from this list is
// treated as not session-based.
bool isSessionBasedSlot(Slot slot)
{
    switch (slot) {
    case Slot::SessionPercent:
    case Slot::SessionTime:
    case Slot::SessionPercentWithRate:
    case Slot::SessionPercentAndTime:
    case Slot::SessionPercentAndResetTime:
    case Slot::SessionAndWeekly:
    case Slot::SessionAndFable:
        return true;
    default:
        return false;
    }
}

// A row of a title (and a caption under it) with a switch at the right, found by search under
// its title.
QWidget* claudeSwitchRow(const QString& title, SettingsSwitch* toggle, const QString& caption = {})
{
    auto* row = new QWidget;
    QHBoxLayout* layout = Parts::row(*row, 8);
    auto* label = new QWidget(row);
    QVBoxLayout* stack = Parts::column(*label, 2);
    stack->addWidget(new SettingsLabel(title, 13, QFont::Normal, 1.0, label));
    if (!caption.isEmpty()) {
        stack->addWidget(Parts::caption(caption, true, label));
    }
    layout->addWidget(label, 1);
    // The row becomes the switch's parent, so the switch is deleted with it whenever the rows are
    // rebuilt.
    toggle->setParent(row);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    markSettingsAnchor(*row, title, 4);
    return row;
}

QList<SpreadPicker::Option> claudeSlotPickerOptions(const QList<Slot>& slots)
{
    QList<SpreadPicker::Option> options;
    // The raw value is the option's id and comes back in onChoose; the title is only what the user
    // reads.
    for (const Slot slot : slots) {
        options.append({providers::claude::toRaw(slot), providers::claude::title(slot)});
    }
    return options;
}

std::optional<Slot> claudeRightColumn(const providers::claude::ClaudeUsageViewModel& claude)
{
    const std::optional<QString> raw = claude.columnState().effectiveRightKey();
    // Empty in two cases: no right column is in effect, or its key matches no known slot.
    // displayOptions() then treats Claude as having one column.
    return raw ? providers::claude::claudeMenuBarSlotFromRaw(*raw) : std::nullopt;
}

// While a check runs, the button's label is the turning indicator alone; then "Reconnect" with
// the stethoscope again.
void showCheckRunning(system::SymbolButton& check, bool running)
{
    if (running) {
        // Updates can arrive several times during one check; an indicator that is already turning
        // is left alone, not started again.
        if (check.findChild<kit::SpinnerIcon*>() != nullptr) {
            return;
        }
        check.setText(QString());
        // Its symbol drawn in today's colours first, or the button's next paint would put the
        // symbol back over the indicator.
        check.setSymbol(QStringLiteral("stethoscope"));
        // The window's colours: the disabled button's own would fade the indicator away.
        kit::showSpinnerIcon(
            check, kCheckSymbolSide,
            [&check] { return kit::secondaryText(check.window()->palette()); }, true);
        return;
    }
    kit::hideSpinnerIcon(check); // leaves no icon when it took one off
    // The symbol is put back only when the button has no icon, so an ordinary update does not set
    // it again.
    if (check.icon().isNull()) {
        check.setSymbol(QStringLiteral("stethoscope"));
    }
    check.setText(QStringLiteral("Reconnect"));
}

} // namespace

ClaudeSection::ClaudeSection(SettingsView& view, providers::claude::ClaudeUsageViewModel& claude,
                             QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_claude(claude)
{
    setObjectName(QStringLiteral("claudeSection"));
    // The layout has to exist before the first rebuild(), which adds the rows through layout().
    Parts::column(*this, 0);
    app::AppViewModel& model = view.appViewModel();
    connect(&model, &app::AppViewModel::secondaryAccountsChanged, this, &ClaudeSection::rebuild);
    connect(&model.accountDiscovery(), &accounts::AccountDiscoveryService::accountsChanged, this,
            &ClaudeSection::rebuild);
    connect(&claude, &providers::claude::ClaudeUsageViewModel::needsSetupChanged, this,
            &ClaudeSection::rebuild);
    connect(&claude, &providers::claude::ClaudeUsageViewModel::pendingDeepRepairChanged, this,
            &ClaudeSection::followDeepRepair);
    // The switch that reveals the editor lives in these rows: they are rebuilt after it flips.
    connect(&claude, &providers::claude::ClaudeUsageViewModel::showTokenDetailsChanged, this,
            &ClaudeSection::rebuild);
    // New token counts touch the model list alone, so the other rows and any focus in them stay,
    // unless the list itself has to appear or go.
    connect(&claude, &providers::claude::ClaudeUsageViewModel::tokenDataChanged, this,
            &ClaudeSection::refreshBreakdown);
    rebuild();
    // A repair may already be pending when the section is built; its signal has then been sent, so
    // the state is checked once by hand.
    followDeepRepair();
}

QWidget* ClaudeSection::make(SettingsView& view)
{
    // No Claude view model means no section: the caller gets null. Otherwise it gets a widget
    // without a parent.
    providers::claude::ClaudeUsageViewModel* claude = view.appViewModel().claudeVM();
    return claude ? new ClaudeSection(view, *claude) : nullptr;
}

// Works from a base list of fourteen slots, adds those for windows the limits report, and last
// takes out what would be redundant. Without limits the base list is returned as it stands.
QList<Slot> ClaudeSection::slotChoices(const std::optional<providers::claude::UsageLimits>& limits,
                                       base::Instant now)
{
    QList<Slot> slots{Slot::SessionPercent,
                      Slot::SessionPercentWithRate,
                      Slot::SessionTime,
                      Slot::SessionPercentAndTime,
                      Slot::SessionPercentAndResetTime,
                      Slot::WeeklyPercent,
                      Slot::WeeklyPercentWithRate,
                      Slot::WeeklyPercentAndTime,
                      Slot::WeeklyPercentAndResetTime,
                      Slot::SessionAndWeekly,
                      Slot::SonnetPercent,
                      Slot::SonnetPercentWithRate,
                      Slot::SonnetPercentAndTime,
                      Slot::SonnetPercentAndResetTime};
    if (!limits) {
        return slots;
    }
    const std::optional<providers::claude::UsageWindow>& opus = limits->seven_day_opus;
    // Opus needs some use and a window that has not run out. At 30% with a reset an hour ago it is
    // not offered; at 30% with no reset date it is; at 0% it is not.
    if (opus && opus->rawUtilization() > 0 &&
        (!opus->parsedResetsAtDate() || *opus->parsedResetsAtDate() > now)) {
        slots.append({Slot::OpusPercent, Slot::OpusPercentWithRate, Slot::OpusPercentAndTime,
                      Slot::OpusPercentAndResetTime});
    }
    // Either source of a Fable window is enough, and unlike Opus it needs no use: at 0% the six
    // slots are still offered.
    if (limits->seven_day_fable || limits->weeklyScopedWindow(QStringLiteral("Fable"))) {
        slots.append({Slot::FablePercent, Slot::FablePercentWithRate, Slot::FablePercentAndTime,
                      Slot::FablePercentAndResetTime, Slot::SessionAndFable, Slot::WeeklyAndFable});
    }
    // Must follow the additions above, because SessionAndFable goes too. With Opus and Fable both
    // present, the list has 14 + 4 + 6 = 24 slots and 7 are removed, leaving 17; with neither, 14
    // become 8.
    if (limits->sessionMatchesWeekly()) {
        slots.removeIf(isSessionBasedSlot);
    }
    return slots;
}

QList<Slot> ClaudeSection::slotOptions(QList<Slot> choices, Slot keeping)
{
    // Keeps the slot in use selectable even when the limits no longer offer it, for example an
    // Opus slot after its window has reset. It goes at the end, and a slot already listed is not
    // added twice.
    if (!choices.contains(keeping)) {
        choices.append(keeping);
    }
    return choices;
}

bool ClaudeSection::slotShowsTimeLeft(Slot slot)
{
    // Decides whether the Time format picker appears. Slots named for a reset time are not listed,
    // so they do not bring it up by themselves.
    switch (slot) {
    case Slot::SessionTime:
    case Slot::SessionPercentAndTime:
    case Slot::WeeklyPercentAndTime:
    case Slot::SonnetPercentAndTime:
    case Slot::OpusPercentAndTime:
    case Slot::FablePercentAndTime:
        return true;
    default:
        return false;
    }
}

QString ClaudeSection::timeFormatShown(const QString& stored)
{
    static const QStringList known{QStringLiteral("countdown"), QStringLiteral("clockTime"),
                                   QStringLiteral("both")};
    // An unknown or empty value is shown as countdown. The stored value is not rewritten; that
    // happens only when the user picks a format.
    return known.contains(stored) ? stored : QStringLiteral("countdown");
}

QStringList ClaudeSection::rowTitles() const
{
    return m_rows ? settingsAnchorsIn(*m_rows) : QStringList();
}

QMap<QString, qint64>
ClaudeSection::modelBreakdown(const providers::claude::ClaudeUsageViewModel& claude,
                              const QList<providers::secondary::SecondaryClaudeAccountVM*>& extras)
{
    // Adds up the counts by model over the main account and the extra ones: 1200 for a model in
    // one and 300 in another give 1500. An account without parsed data adds nothing, and with no
    // data at all the map is empty.
    QMap<QString, qint64> counts;
    const auto add = [&counts](const std::optional<providers::claude::ParseResult>& data) {
        if (!data) {
            return;
        }
        for (auto it = data->modelBreakdown.cbegin(); it != data->modelBreakdown.cend(); ++it) {
            counts[it.key()] += it.value();
        }
    };
    add(claude.tokenData());
    for (const providers::secondary::SecondaryClaudeAccountVM* extra : extras) {
        add(extra->tokenData());
    }
    return counts;
}

QWidget* ClaudeSection::breakdownRow()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("claudeModelBreakdown"));
    Parts::column(*box, 0);
    // Set before refreshBreakdown() is called. That method compares the box's presence with
    // hasBreakdownModels(), and a box still null here would send it back into rebuild().
    m_breakdownBox = box;
    m_shownBreakdown.clear();
    refreshBreakdown();
    return box;
}

bool ClaudeSection::hasBreakdownModels() const
{
    const QMap<QString, qint64> counts =
        modelBreakdown(m_claude, m_view.appViewModel().secondaryClaudeVMs());
    const QSet<QString> excluded = services::ModelVisibilityPreferences(m_view.preferences())
                                       .excludedModels(core::ToolID::Claude);
    // Asks the editor's own row function, with the excluded models passed in, so this test and the
    // list the editor shows follow the same rule.
    return !ModelBreakdownEditor::rows(counts, excluded).isEmpty();
}

// Brings the model list up to date with the least change: a full rebuild if the row must appear or
// go, nothing if the counts are the same, else a new editor in the same box.
void ClaudeSection::refreshBreakdown()
{
    // The editor's row comes and goes with the models it would list.
    if (m_claude.showTokenDetails() && m_breakdownBox.isNull() == hasBreakdownModels()) {
        // Reached when the box is missing although there are models, or present although there are
        // none. rebuild() makes the row again if needed, and calls this method through
        // breakdownRow() with the box already set.
        rebuild();
        return;
    }
    if (!m_breakdownBox) {
        return;
    }
    const QMap<QString, qint64> counts =
        modelBreakdown(m_claude, m_view.appViewModel().secondaryClaudeVMs());
    QLayout* layout = m_breakdownBox->layout();
    auto* shown = m_breakdownBox->findChild<ModelBreakdownEditor*>();
    // Equal counts keep the present editor. A new box has no editor yet, so it gets one whatever
    // the counts are.
    if (shown && counts == m_shownBreakdown) {
        return;
    }
    m_shownBreakdown = counts;
    // Read before the old editor is let go, and handed on to the new one below.
    const bool expanded = shown && shown->isExpanded();
    if (shown) {
        shown->hide();
        layout->removeWidget(shown);
        shown->deleteLater();
    }
    // One preferences object serves the successive editors in a box. It is a child of the box, so
    // it stays when an editor is replaced and goes with the row.
    auto* models = m_breakdownBox->findChild<services::ModelVisibilityPreferences*>();
    if (!models) {
        models = new services::ModelVisibilityPreferences(m_view.preferences(), m_breakdownBox);
    }
    auto* editor = new ModelBreakdownEditor(*models, core::ToolID::Claude, counts, m_breakdownBox);
    editor->setExpanded(expanded); // a new count keeps the list open
    layout->addWidget(editor);
}

bool ClaudeSection::offersRepairRow() const
{
    const QList<accounts::AppAccount>& accounts =
        m_view.appViewModel().accountDiscovery().claudeAccounts();
    const bool primary =
        std::any_of(accounts.cbegin(), accounts.cend(),
                    [](const accounts::AppAccount& account) { return account.isPrimary; });
    // All three must hold: a primary account was discovered, credentials exist on this computer,
    // and setup is finished.
    return primary && m_claude.hasLocalClaudeCredentials() && !m_claude.isSetupNeeded();
}

// Replaces every row. Values are read afresh from the view model and preferences, so nothing needs
// to be carried over from the old rows.
void ClaudeSection::rebuild()
{
    if (m_rows) {
        // A switch inside the old rows can be what led here, so they are hidden at once but
        // deleted only when control is back in the event loop.
        m_rows->hide();
        layout()->removeWidget(m_rows);
        m_rows->deleteLater();
    }
    // Both point into the old rows, which still exist until the deferred deletion. Left set,
    // m_breakdownBox would make refreshBreakdown() work on a box that is on its way out.
    m_repairRow = nullptr;
    m_breakdownBox.clear();
    auto* rows = new DividedRows(14, 11, this);
    m_rows = rows;
    // A child of the rows, so each rebuild gets a new binder and the old one goes with the
    // switches it made.
    auto* binder = new SettingsBinder(m_view.preferences(), rows);
    rows->addRow(displayOptions());
    if (!m_view.appViewModel().secondaryClaudeVMs().isEmpty()) {
        rows->addRow(accountConnections());
    }
    // The same two conditions as in refreshBreakdown(); if they differed, a refresh could find the
    // row wrong again after each rebuild.
    if (m_claude.showTokenDetails() && hasBreakdownModels()) {
        rows->addRow(breakdownRow());
    }
    rows->addRow(claudeSwitchRow(QStringLiteral("Show Claude limit reset card"),
                                 binder->boolSwitch(kShowLimitResets)));
    auto* notifications = new SettingsSwitch;
    // Set before the connection is made, so that showing the current value does not write it back.
    notifications->setChecked(m_claude.notificationsEnabled());
    connect(notifications, &QAbstractButton::toggled, this,
            [this](bool on) { m_claude.setNotificationsEnabled(on); });
    rows->addRow(claudeSwitchRow(QStringLiteral("Usage notifications"), notifications));
    app::AppViewModel& model = m_view.appViewModel();
    rows->addRow(claudeSwitchRow(
        QStringLiteral("Notify when an agent finishes or needs you"),
        binder->boolSwitch(kAgentAlerts, [&model] { model.updateAgentActivityMonitors(); })));
    rows->addRow(claudeSwitchRow(
        kSignInReminder, binder->boolSwitch(kReconnectHelper),
        QStringLiteral("Warn when Claude Code is signed out on this computer and offer one-click "
                       "sign-in. Quillmere keeps tracking your usage either way.")));
    // Judged on each rebuild; m_repairRow stays null when the row is not offered.
    if (offersRepairRow()) {
        m_repairRow = repairRow();
        rows->addRow(m_repairRow);
    }
    layout()->addWidget(rows);
}

QWidget* ClaudeSection::displayOptions()
{
    auto* block = new QWidget;
    QVBoxLayout* column = Parts::column(*block, 12);
    base::Preferences& preferences = m_view.preferences();
    // Without a columns provider the block is left out, but the pickers below are still made.
    if (core::MenuBarColumnsProvider* columns =
            m_view.appViewModel().columnsProvider(core::ToolID::Claude)) {
        auto* columnsBlock = new MenuBarColumnsBlock(core::ToolID::Claude, *columns,
                                                     MenuBarReadouts::claude(m_claude, preferences),
                                                     preferences, block);
        columnsBlock->followMenuBar(m_view.appViewModel());
        column->addWidget(columnsBlock);
    }
    // The pickers have a container of their own, so fillPickers can empty and refill it without
    // touching the columns block or the switches around it.
    auto* pickers = new QWidget(block);
    QVBoxLayout* pickerColumn = Parts::column(*pickers, 8);
    column->addWidget(pickers);
    const auto fillPickers = [this, pickers, pickerColumn, &preferences] {
        // takeAt() hands over the layout item but does not delete its widget, so the two are
        // disposed of separately. The widget's deletion is deferred because the picker may be in
        // the middle of its onChoose call.
        while (QLayoutItem* item = pickerColumn->takeAt(0)) {
            if (QWidget* old = item->widget()) {
                old->hide();
                old->deleteLater();
            }
            delete item;
        }
        // Computed on each refill, because the offered slots depend on both the limits and the
        // current time.
        const QList<Slot> choices = slotChoices(m_claude.usageLimits(), m_claude.clock().now());
        const Slot left = m_claude.effectiveLeftColumn();
        const std::optional<Slot> right = claudeRightColumn(m_claude);
        // The left picker is called Display while it is alone and Left column once there is a
        // right one. slotOptions() makes sure its selection is among the options.
        auto* leftPicker =
            new SpreadPicker(right ? QStringLiteral("Left column") : QStringLiteral("Display"),
                             claudeSlotPickerOptions(slotOptions(choices, left)), pickers);
        leftPicker->setSelection(providers::claude::toRaw(left));
        leftPicker->onChoose = [this, &preferences](const QString& raw) {
            MenuBarReadouts::claude(m_claude, preferences).setMenuBarLeftColumn(raw);
        };
        pickerColumn->addWidget(leftPicker);
        if (right) {
            auto* rightPicker =
                new SpreadPicker(QStringLiteral("Right column"),
                                 claudeSlotPickerOptions(slotOptions(choices, *right)), pickers);
            rightPicker->setSelection(providers::claude::toRaw(*right));
            rightPicker->onChoose = [this, &preferences](const QString& raw) {
                MenuBarReadouts::claude(m_claude, preferences).setMenuBarRightColumn(raw);
            };
            pickerColumn->addWidget(rightPicker);
        }
        // One column that shows the time left is enough, and the format applies to both. With
        // SessionPercent left and WeeklyPercentAndTime right the picker appears; with
        // SessionPercent alone it does not.
        if (slotShowsTimeLeft(left) || (right && slotShowsTimeLeft(*right))) {
            auto* format =
                new SpreadPicker(QStringLiteral("Time format"),
                                 {{QStringLiteral("countdown"), QStringLiteral("Time left")},
                                  {QStringLiteral("clockTime"), QStringLiteral("Reset time")},
                                  {QStringLiteral("both"), QStringLiteral("Both")}},
                                 pickers);
            format->setSelection(timeFormatShown(m_claude.timeDisplayStyleRaw()));
            format->onChoose = [this](const QString& raw) { m_claude.setTimeDisplayStyleRaw(raw); };
            pickerColumn->addWidget(format);
        }
    };
    fillPickers();
    using VM = providers::claude::ClaudeUsageViewModel;
    // Each signal can change the offered slots, the selection or the presence of the format
    // picker. With pickers as the context object, the connections end when the container is
    // deleted in a rebuild.
    for (const auto signal :
         {&VM::usageLimitsChanged, &VM::menuBarLeftRawChanged, &VM::timeDisplayStyleRawChanged}) {
        connect(&m_claude, signal, pickers, fillPickers);
    }
    // Adding or removing the right column changes the left picker's title as well as the right
    // picker's presence, so this too refills them all.
    connect(&m_claude.columnState(), &core::MenuBarColumnState::rightRawChanged, pickers,
            fillPickers);

    auto* binder = new SettingsBinder(preferences, block);
    column->addWidget(claudeSwitchRow(
        QStringLiteral("Decimals in the popover"), binder->boolSwitch(kPopoverDecimals),
        QStringLiteral("Claude's limits and pace to one decimal, like "
                       "19.9% used and −23.4% pace. Off, they read 20% "
                       "and −23%.")));
    column->addWidget(claudeSwitchRow(
        QStringLiteral("Decimals in the tray"), binder->boolSwitch(kMenuBarDecimals),
        QStringLiteral("The same in the tray, like 19.9% over ▼23.4%. "
                       "It takes a little more room.")));
    auto* tokens = new SettingsSwitch;
    tokens->setChecked(m_claude.showTokenDetails());
    connect(tokens, &QAbstractButton::toggled, this,
            [this](bool on) { m_claude.setShowTokenDetails(on); });
    connect(&m_claude, &providers::claude::ClaudeUsageViewModel::showTokenDetailsChanged, tokens,
            [this, tokens] {
                // Blocked so that copying the view model's value into the switch does not emit
                // toggled and set the same value again.
                const QSignalBlocker quiet(tokens);
                tokens->setChecked(m_claude.showTokenDetails());
            });
    column->addWidget(claudeSwitchRow(QStringLiteral("Show token details"), tokens));
    return block;
}

QWidget* ClaudeSection::accountConnections()
{
    auto* block = new QWidget;
    QVBoxLayout* column = Parts::column(*block, 9);
    column->setContentsMargins(0, 2, 0, 2);
    auto* header = new QWidget(block);
    QHBoxLayout* headerRow = Parts::row(*header, 8);
    headerRow->addWidget(
        new SettingsLabel(QStringLiteral("Account connections"), 13, QFont::DemiBold, 1.0, header),
        1);
    SettingsLabel* count = Parts::caption(QString(), false, header);
    count->setObjectName(QStringLiteral("accountConnectionsCount"));
    headerRow->addWidget(count);
    column->addWidget(header);
    const QList<providers::secondary::SecondaryClaudeAccountVM*> accounts =
        m_view.appViewModel().secondaryClaudeVMs();
    // Connected here means that an account has usage, the same test its card applies. Two of three
    // accounts with usage read "2 of 3 connected".
    const auto recount = [accounts, count] {
        const qsizetype connected =
            std::count_if(accounts.cbegin(), accounts.cend(),
                          [](const auto* account) { return account->hasUsage(); });
        count->setText(QStringLiteral("%1 of %2 connected").arg(connected).arg(accounts.size()));
    };
    // Fills in the first text; later ones come through the relays made for each account below.
    recount();
    for (providers::secondary::SecondaryClaudeAccountVM* account : accounts) {
        column->addWidget(accountCard(*account));
        new ChangeRelay(account, recount, count);
    }
    return block;
}

// Builds one account's card with its names, status and Reconnect button. The parts that change are
// written by a single update lambda, run once here and again on the account's changes.
QWidget* ClaudeSection::accountCard(providers::secondary::SecondaryClaudeAccountVM& account)
{
    auto* card = new SettingsFaintSurface(
        9, 0.035, [](const QPalette& palette) { return SettingsPalette::primary(palette, 0.09); });
    card->setObjectName(QStringLiteral("accountConnectionCard"));
    QVBoxLayout* column = Parts::column(*card, 5);
    column->setContentsMargins(10, 10, 10, 10);
    auto* line = new QWidget(card);
    QHBoxLayout* row = Parts::row(*line, 9);
    row->addWidget(new ProviderSidebarIcon(core::ToolID::Claude, 27, line));
    auto* names = new QWidget(line);
    QVBoxLayout* nameColumn = Parts::column(*names, 2);
    nameColumn->addWidget(new SettingsLabel(account.accountLabel().value_or(account.folderName()),
                                            13, QFont::Medium, 1.0, names));
    // Only the last part of the path is shown: a directory ending in /.claude-work reads
    // ".claude-work".
    SettingsLabel* folder = Parts::caption(QDir(account.configDir()).dirName(), true, names);
    folder->setObjectName(QStringLiteral("accountFolder"));
    folder->setWordWrap(false);
    QFont monospaced = folder->font();
    // Only the families are replaced, so the caption keeps its own size and weight.
    monospaced.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    folder->setFont(monospaced);
    nameColumn->addWidget(folder);
    row->addWidget(names, 1);
    auto* status = new QWidget(line);
    QHBoxLayout* statusRow = Parts::row(*status, 6);
    auto* dot = new StatusDot(status);
    SettingsLabel* statusText = Parts::caption(QString(), false, status);
    statusText->setWordWrap(false);
    statusRow->addWidget(dot, 0, Qt::AlignVCenter);
    statusRow->addWidget(statusText);
    row->addWidget(status);
    auto* check = new system::SymbolButton(QStringLiteral("stethoscope"), kCheckSymbolSide,
                                           system::SymbolTint::Primary, line);
    check->setObjectName(QStringLiteral("reconnectAccount"));
    check->setText(QStringLiteral("Reconnect"));
    check->setFont(settingsFont(11));
    check->setCursor(Qt::PointingHandCursor);
    check->setToolTip(QStringLiteral("Check and repair this account only. If its saved login is "
                                     "expired, Quillmere opens Claude Code with the correct config "
                                     "directory."));
    row->addWidget(check);
    column->addWidget(line);
    SettingsLabel* outcome = Parts::coloredCaption(QString(), QColor(), card);
    // The indent of 36 is the icon's 27 plus the row's 9, which puts the outcome under the names
    // and not under the icon.
    outcome->setContentsMargins(36, 0, 0, 0);
    column->addWidget(outcome);

    // The account can go before the card does, or while a check runs, so the lambdas hold this
    // guarded pointer and test it.
    QPointer<providers::secondary::SecondaryClaudeAccountVM> guarded(&account);
    const auto update = [guarded, dot, statusText, check, outcome] {
        if (!guarded) {
            return;
        }
        const bool running = guarded->isRunningDoctor();
        const bool connected = guarded->hasUsage();
        // A running check hides the other two states in the text, but the dot keeps to the
        // connection: an account with usage being checked reads "Checking" beside a green dot.
        const QString text =
            running ? QStringLiteral("Checking")
                    : (connected ? QStringLiteral("Connected") : QStringLiteral("Signed out"));
        statusText->setText(text);
        dot->setColor(connected ? Parts::green() : Parts::orange());
        check->setEnabled(!running);
        showCheckRunning(*check, running);
        const std::optional<core::ConnectionDoctorOutcome> last = guarded->lastDoctorOutcome();
        // The last outcome is hidden during a new check, so an old result does not stand beside
        // "Checking".
        outcome->setVisible(last.has_value() && !running);
        if (last) {
            outcome->setText(core::message(*last));
            outcome->setColor(core::color(*last));
        }
    };
    update();
    new ChangeRelay(&account, update, card);
    connect(check, &QPushButton::clicked, card, [guarded] {
        base::startDetached([guarded]() -> QCoro::Task<> {
            if (!guarded) {
                co_return;
            }
            co_await guarded->runDoctor();
            // Tested again because the account may have gone during the check. Sign-in opens only
            // for NeedsLogin; other outcomes are left to the card's outcome line.
            if (guarded &&
                guarded->lastDoctorOutcome() == core::ConnectionDoctorOutcome::NeedsLogin) {
                guarded->openClaudeCodeSignIn();
            }
        });
    });
    return card;
}

QWidget* ClaudeSection::repairRow()
{
    // The row's actions can outlast the section, so they hold a guarded pointer to the view model
    // and not this.
    QPointer<providers::claude::ClaudeUsageViewModel> claude(&m_claude);
    auto* row = new popover::ConnectionActionsRow(
        [claude]() -> QCoro::Task<> {
            if (claude) {
                co_await claude->runDoctor();
            }
        },
        [claude]() -> QCoro::Task<> {
            if (claude) {
                co_await claude->signOut();
            }
        },
        [claude]() -> QCoro::Task<> {
            if (claude) {
                co_await claude->signInAndReportRepair();
            }
        });
    row->setObjectName(QStringLiteral("claudeRepairRow"));
    const auto update = [this, row] {
        row->setState(m_claude.isRunningDoctor(), m_claude.lastDoctorOutcome());
    };
    update();
    // The row is the context object: a rebuild that deletes it also ends these connections, and
    // update cannot run on a deleted row.
    connect(&m_claude, &providers::claude::ClaudeUsageViewModel::isRunningDoctorChanged, row,
            update);
    connect(&m_claude, &providers::claude::ClaudeUsageViewModel::lastDoctorOutcomeChanged, row,
            update);
    return row;
}

// Makes the question follow the pending flag in both directions: it opens when a repair becomes
// pending and closes when it no longer is, whichever side ended it.
void ClaudeSection::followDeepRepair()
{
    if (!m_claude.pendingDeepRepair()) {
        if (m_question) {
            // hide() does not emit finished, so closing the question from here does not call
            // dismissDeepRepair() again.
            m_question->hide();
            m_question->deleteLater();
        }
        return;
    }
    // The question is already open, so a second signal must not stack another on top.
    if (m_question) {
        return;
    }
    // The parent is the section and not the rows, so a rebuild while the question is open leaves
    // it standing.
    auto* question = new QMessageBox(this);
    m_question = question;
    question->setObjectName(QStringLiteral("deepRepairQuestion"));
    question->setWindowTitle(QStringLiteral("Try a deeper repair?"));
    question->setText(QStringLiteral("Try a deeper repair?"));
    question->setInformativeText(
        QStringLiteral("Automatic reconnect couldn't fix this. Quillmere can ask the Claude Code "
                       "CLI to refresh your login. This sends one tiny message, which starts "
                       "your 5-hour Claude usage window. Continue?"));
    QPushButton* repair =
        question->addButton(QStringLiteral("Repair via Claude Code"), QMessageBox::AcceptRole);
    QPushButton* cancel = question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPointer<providers::claude::ClaudeUsageViewModel> claude(&m_claude);
    connect(question, &QMessageBox::buttonClicked, this, [claude, repair, cancel](auto* button) {
        if (!claude) {
            return;
        }
        // The repair runs detached because it waits for an answer, while this handler has to
        // return for the dialog to close. Cancel instead clears the outcome that led to the
        // question.
        if (button == repair) {
            base::startDetached([claude]() -> QCoro::Task<> {
                if (claude) {
                    co_await claude->runDeepRepair();
                }
            });
        } else if (button == cancel) {
            claude->clearDoctorOutcome();
        }
    });
    // Closed by any other means: the question is no longer pending.
    connect(question, &QDialog::finished, this, [claude] {
        if (claude) {
            claude->dismissDeepRepair();
        }
    });
    // open() returns at once and starts no event loop of its own, so the answer arrives through
    // the connections above, which therefore have to be made first.
    question->open();
}

} // namespace quillmere::ui::settings
