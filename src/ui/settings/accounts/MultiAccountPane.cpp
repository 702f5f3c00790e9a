/*
 * Puts together the multi-account settings pane and registers it under its pane kind. The cards
 * stay for the life of the pane; inside the first one, rebuildGroups() replaces the Claude and
 * Codex groups whenever the discovery service or the app model reports a change, and carries the
 * Cursor group over. Adding, tracking and removing folders goes through AccountFolderActions, and
 * a refusal to add or track one is shown by setFolderError(). The switches write their choice to
 * the account preferences, directly or through an action.
 */
#include "ui/settings/accounts/MultiAccountPane.h"

#include "accounts/AccountDiscoveryService.h"
#include "accounts/AccountPreferences.h"
#include "base/Paths.h"
#include "model/AppViewModel.h"
#include "ui/kit/AccountFolderStatusRows.h"
#include "ui/kit/LookFollow.h"
#include "ui/kit/TextLabel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/accounts/AccountFolderActions.h"
#include "ui/settings/accounts/AccountRowParts.h"
#include "ui/settings/accounts/CursorAccountsGroup.h"
#include "ui/settings/accounts/FlyoutCardVisibilityCard.h"
#include "ui/settings/accounts/MultiAccountRow.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

using accounts::AccountKind;
using accounts::AppAccount;

// Every kind other than Codex gets the Claude variable, so a further kind would need its own case
// here.
QString environmentVariable(AccountKind kind)
{
    return kind == AccountKind::Codex ? QStringLiteral("CODEX_HOME")
                                      : QStringLiteral("CLAUDE_CONFIG_DIR");
}

// Qt's own folder dialog (the desktop's may hide dot-folders), hidden entries shown, from home.
std::optional<QString> chooseFolderWithDialog(AccountKind kind)
{
    QFileDialog dialog(nullptr, QStringLiteral("Add Account"), base::paths::home());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add Account"));
    dialog.setLabelText(QFileDialog::LookIn, MultiAccountPane::chooserMessage(kind));
    // exec() blocks in its own event loop until the dialog closes. Cancelling gives an empty
    // result, which chooseAccountFolder() takes as nothing to do.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

SettingsLabel* note(const QString& text, double points, QWidget* parent)
{
    auto* label = new SettingsLabel(text, points, QFont::Normal, 0.4, parent);
    label->setObjectName(QStringLiteral("note"));
    return label;
}

// "**bold**" parts of a guide line as rich text.
QString boldMarkup(const QString& text)
{
    // Escaping has to come before the tags are inserted, or the tags themselves would be escaped
    // and appear as text. It leaves asterisks alone, so the markers survive it.
    QString html = text.toHtmlEscaped();
    bool open = false;
    qsizetype at = 0;
    // Markers alternate between opening and closing, so a line needs an even number of them. The
    // inserted tags contain no asterisks, so searching on from the same position finds the next
    // marker.
    while ((at = html.indexOf(QStringLiteral("**"), at)) >= 0) {
        html.replace(at, 2, open ? QStringLiteral("</b>") : QStringLiteral("<b>"));
        open = !open;
    }
    return html;
}

} // namespace

MultiAccountPane::MultiAccountPane(app::AppViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // The chooser is a replaceable member; chooseAccountFolder() calls whatever is set and treats
    // an empty one like a cancelled dialog.
    folderChooser = &chooseFolderWithDialog;
    QVBoxLayout* column = settingsPaneColumn(*this);
    auto* accountsCard = new SettingsCard(QStringLiteral("Accounts"), this);
    // An empty placeholder that rebuildGroups() needs: it finds the layout through the parent of
    // the current m_groups and swaps the new rows in at its place.
    m_groups = new DividedRows(14, 10, accountsCard);
    accountsCard->body()->addWidget(m_groups);
    column->addWidget(accountsCard);
    column->addWidget(new FlyoutCardVisibilityCard(m_model.accountPreferences(), this));
    // The caption sits close under its card: 10 points instead of the column's 16.
    auto* combined = new QWidget(this);
    auto* combinedLayout = new QVBoxLayout(combined);
    combinedLayout->setContentsMargins(0, 0, 0, 0);
    combinedLayout->setSpacing(10);
    combinedLayout->addWidget(combinedViewCard());
    auto* caption = new SettingsLabel(
        QStringLiteral(
            "It appears once Claude has two or more accounts, including accounts from your "
            "other computers."),
        11, QFont::Normal, 0.6, combined);
    caption->setContentsMargins(6, 0, 0, 0);
    combinedLayout->addWidget(caption);
    column->addWidget(combined);
    column->addWidget(addAccountCard());
    column->addStretch(1);
    rebuildGroups();

    accounts::AccountDiscoveryService& discovery = m_model.accountDiscovery();
    connect(&discovery, &accounts::AccountDiscoveryService::accountsChanged, this,
            &MultiAccountPane::rebuildGroups);
    // The groups also list untracked and missing folders, which can change while the accounts stay
    // the same.
    connect(&discovery, &accounts::AccountDiscoveryService::foldersChanged, this,
            &MultiAccountPane::rebuildGroups);
    connect(&m_model, &app::AppViewModel::secondaryAccountsChanged, this,
            &MultiAccountPane::rebuildGroups);
}

// For Codex the part in brackets reads "the folder you point CODEX_HOME at".
QString MultiAccountPane::chooserMessage(AccountKind kind)
{
    return QStringLiteral("Choose the ") + accounts::toolName(kind) +
           QStringLiteral(" config folder to track (the folder you point ") +
           environmentVariable(kind) + QStringLiteral(" at).");
}

// An empty error closes the alert if one is open. A further error while it is open replaces the
// text in the same box instead of stacking a second one.
void MultiAccountPane::setFolderError(const std::optional<QString>& error)
{
    m_folderError = error;
    if (!error) {
        if (m_alert) {
            m_alert->close();
        }
        return;
    }
    if (!m_alert) {
        m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Can't add that folder"),
                                  QString(), QMessageBox::Ok, this);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        // However the alert goes away, the error goes with it.
        connect(m_alert, &QMessageBox::finished, this, [this] { m_folderError.reset(); });
    }
    // By default a message box guesses the format and could take angle brackets in the text for
    // markup.
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->setText(*error);
    // Unlike exec(), open() returns at once, so the caller finishes while the alert is still
    // showing.
    m_alert->open();
}

void MultiAccountPane::chooseAccountFolder(AccountKind kind)
{
    const std::optional<QString> folder = folderChooser ? folderChooser(kind) : std::nullopt;
    if (!folder) {
        return;
    }
    // A returned text means the folder was refused. After a success nothing is updated here,
    // because rebuildGroups() runs from the signals connected in the constructor.
    if (const std::optional<QString> refusal =
            AccountFolderActions::addAccountFolder(m_model, *folder, kind)) {
        setFolderError(refusal);
    }
}

// Fills a complete new set of rows first and then swaps it for the old one in the card's layout,
// so the groups keep their position above whatever follows.
void MultiAccountPane::rebuildGroups()
{
    auto* fresh = new DividedRows(14, 10, m_groups->parentWidget());
    fresh->addRow(folderGroup(AccountKind::Claude));
    fresh->addRow(folderGroup(AccountKind::Codex));
    // The Cursor group follows its accounts by itself and keeps a sign-in waiting: moved, not
    // rebuilt.
    if (!m_cursorGroup) {
        m_cursorGroup = new CursorAccountsGroup(m_model);
    }
    fresh->addRow(m_cursorGroup);
    // Qt hides a widget when its parent changes, so the group has to be shown again after moving
    // to the new rows.
    m_cursorGroup->show();
    m_groups->parentWidget()->layout()->replaceWidget(m_groups, fresh);
    // By now the Cursor group has left the old rows and isn't destroyed with them. Deferring the
    // deletion lets a button in an old row finish the click that led here.
    m_groups->hide();
    m_groups->deleteLater();
    m_groups = fresh;
}

// Reads the discovery service's present state once and doesn't follow it; a change is shown by
// building another group. The widget starts without a parent and is adopted by the rows it is
// added to.
QWidget* MultiAccountPane::folderGroup(AccountKind kind)
{
    const accounts::AccountDiscoveryService& discovery = m_model.accountDiscovery();
    const QList<AppAccount>& list = discovery.accounts(kind);
    auto* group = new QWidget;
    group->setObjectName(accounts::toRaw(kind) + QStringLiteral("Group"));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(AccountRowParts::groupHeader(accounts::toRaw(kind), group));
    // There is no early return here, so a tool without accounts still gets the status rows for its
    // untracked and missing folders.
    if (list.isEmpty()) {
        layout->addWidget(note(QStringLiteral("Not detected on this computer."), 12, group));
    }
    for (const AppAccount& account : list) {
        // `list` refers to data held by the discovery service, which may change before the click,
        // so the callback keeps its own copy of the account.
        layout->addWidget(new MultiAccountRow(
            m_model, account, true,
            [this, account] { AccountFolderActions::removeAccount(m_model, account); }, group));
    }
    // This note and the tracking switch below exclude each other. A lone primary account gets the
    // note; any other account brings the switch, even as the only entry, which leaves a way to
    // track the primary folder again.
    if (list.size() == 1 && list.first().isPrimary) {
        layout->addWidget(note(QStringLiteral("Only the primary account is set up."), 11, group));
    }
    const bool hasFurther = std::any_of(
        list.begin(), list.end(), [](const AppAccount& account) { return !account.isPrimary; });
    if (hasFurther) {
        layout->addWidget(primaryTrackingRow(kind));
    }
    // Copied into the callback, so a clicked id is looked up among the same folders the rows were
    // made from, even if the discovery has moved on since.
    const QList<accounts::UntrackedFolder> untracked = discovery.untrackedFolders(kind);
    layout->addWidget(new kit::AccountFolderStatusRows(
        AccountFolderActions::untrackedEntries(untracked, kind),
        AccountFolderActions::missingEntries(discovery.missingFolders(kind)),
        [this, kind, untracked](const QString& id) {
            if (const std::optional<QString> refusal =
                    AccountFolderActions::trackUntrackedFolder(m_model, id, kind, untracked)) {
                setFolderError(refusal);
            }
        },
        [this, kind](const QString& id) {
            AccountFolderActions::removeMissingFolder(m_model, id, kind);
        },
        group));
    return group;
}

// The preferences store which primaries are not tracked, so the switch is inverted both when read
// and when written.
QWidget* MultiAccountPane::primaryTrackingRow(AccountKind kind)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("primaryTrackingRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    const QString label = QStringLiteral("Track ~/.") + accounts::toRaw(kind);
    layout->addWidget(new SettingsLabel(label, 12, QFont::Normal, 1.0, row), 1);
    auto* toggle = new SettingsSwitch(row);
    toggle->setAccessibleName(label);
    toggle->setChecked(
        !m_model.accountPreferences().primaryUntracked().contains(accounts::toRaw(kind)));
    connect(toggle, &SettingsSwitch::toggled, this, [this, kind](bool on) {
        // Stored before the accounts are rebuilt, so that the rebuild works with the new choice.
        m_model.accountPreferences().setPrimaryUntracked(!on, kind);
        m_model.rebuildAccounts();
    });
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// This card isn't replaced by rebuildGroups(), so its switch has to follow the preferences by
// itself.
QWidget* MultiAccountPane::combinedViewCard()
{
    auto* card = new SettingsCard(QStringLiteral("Combined view"), this);
    auto* toggle = new SettingsSwitch(card);
    const QString title = QStringLiteral("Show an \"ALL\" tab for Claude");
    toggle->setAccessibleName(title);
    accounts::AccountPreferences& preferences = m_model.accountPreferences();
    toggle->setChecked(preferences.showAggregateClaude());
    connect(toggle, &SettingsSwitch::toggled, this,
            [this](bool on) { AccountFolderActions::setShowsAllClaudeTab(m_model, on); });
    // With the switch as context object the connection ends when the switch is destroyed, and the
    // captured pointer can't be used after that.
    connect(&preferences, &accounts::AccountPreferences::changed, toggle, [toggle, &preferences] {
        // Otherwise following a change made elsewhere would emit toggled() and run
        // setShowsAllClaudeTab() once more.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(preferences.showAggregateClaude());
    });
    card->body()->addWidget(new SettingsRow(title, true, toggle, card));
    return card;
}

// The guide lines carry their bold parts as asterisk markers, which boldMarkup() turns into rich
// text. The two buttons below are two ways to the same end: a scan, or picking the folder by hand.
QWidget* MultiAccountPane::addAccountCard()
{
    auto* card = new SettingsCard(QStringLiteral("Add another account"), this);
    auto* content = new QWidget(card);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    auto* guide = new QVBoxLayout;
    guide->setSpacing(6);
    for (const char* line :
         {"1. Create a new folder, e.g. **~/.claude-work** or **~/.codex-team**.",
          "2. Log into that account using its CLI, pointing it at the new folder.",
          "3. Click **Scan** below and the account appears immediately."}) {
        auto* text = new SettingsLabel(QString(), 12, QFont::Normal, 0.6, content);
        text->setTextFormat(Qt::RichText);
        text->setText(boldMarkup(QString::fromUtf8(line)));
        guide->addWidget(text);
    }
    layout->addLayout(guide);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto* scan = new QPushButton(QStringLiteral("Scan for accounts"), content);
    kit::setSymbolIcon(*scan, QStringLiteral("arrow.clockwise"), 14);
    connect(scan, &QPushButton::clicked, this,
            [this] { AccountFolderActions::scanForAccounts(m_model); });
    actions->addWidget(scan);
    auto* choose = new QToolButton(content);
    choose->setObjectName(QStringLiteral("chooseFolder"));
    choose->setText(QStringLiteral("Choose folder"));
    choose->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    kit::setSymbolIcon(*choose, QStringLiteral("folder.badge.plus"), 14);
    // The button has no action of its own, so a press opens the menu directly.
    choose->setPopupMode(QToolButton::InstantPopup);
    choose->setAutoRaise(true);
    auto* menu = new QMenu(choose);
    // The kind is asked for before the folder, because it determines the dialog's message and is
    // passed on when the folder is added.
    menu->addAction(QStringLiteral("Claude folder…"), this,
                    [this] { chooseAccountFolder(AccountKind::Claude); });
    menu->addAction(QStringLiteral("Codex folder…"), this,
                    [this] { chooseAccountFolder(AccountKind::Codex); });
    choose->setMenu(menu);
    actions->addWidget(choose);
    actions->addStretch(1);
    layout->addLayout(actions);
    layout->addWidget(new SettingsLabel(
        QStringLiteral(
            "Choosing a folder works for any location, and for accounts the scan doesn't find."),
        11, QFont::Normal, 0.4, content));
    card->body()->addWidget(content);
    return card;
}

namespace {

// Hands the pane back without a parent, so the caller has to give it one or delete it.
QWidget* makeMultiAccountPane(SettingsView& view, const SettingsPane& /*pane*/)
{
    return new MultiAccountPane(view.appViewModel());
}

// Initialising this constant is what registers the pane: add() runs during static initialisation,
// with no explicit call from elsewhere.
const bool kMultiAccountPaneRegistered =
    SettingsPaneRegistry::add(SettingsPane::Kind::MultiAccount, {&makeMultiAccountPane, true});

} // namespace

} // namespace quillmere::ui::settings
