/*
 * Builds the Account settings pane: a card that opens the activity view, and a card for the sync
 * folder, its switches and a status line. Controls show preferences through binder watches, and
 * user actions go through the `set…` functions, which store the new value first and then tell the
 * services. Those functions use the `Services` pointers and callbacks unchecked, so a `Services`
 * has to pass through `resolved` before it reaches them, as `make` ensures. The callbacks keep
 * their own copies of `Services` but only a reference to the preferences, which must therefore
 * outlive the pane.
 */
#include "ui/settings/system/AccountPane.h"

#include "base/Preferences.h"
#include "core/UsageSnapshotStore.h"
#include "history/DailyUsageHistorySyncService.h"
#include "model/SettingsKeys.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "sync/CloudSyncService.h"
#include "sync/OtherMacAccountsService.h"
#include "system/CloudKeyValueStore.h"
#include "system/Symbols.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/settings/SettingsBinder.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsView.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings::AccountPane {
namespace {

namespace Keys = SettingsKeys;
using sync::CloudSyncService;

// The watches in `syncFolderRow` and `statusRow` and the writes in `setSyncFolder` must name the
// same key, or the path label and the status would miss a folder change.
const QString kSyncFolderKey = QString(system::CloudKeyValueStore::kSyncFolderPreference);

// Gives an empty string when the user cancels the dialog, which the Choose handler takes as "leave
// the folder as it is".
QString chooseFolderWithDialog(QWidget* parent)
{
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Choose a Sync Folder"));
}

QWidget* activityRow(const Services& services)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new SettingsLabel(QStringLiteral("Activity"), 13));
    texts->addWidget(new SettingsLabel(
        QStringLiteral("Your graph, streaks and statistics. Local, offline, always on."), 11,
        QFont::Normal, 0.6));
    layout->addLayout(texts, 1);
    auto* open = new QPushButton(QStringLiteral("Open Activity"), row);
    layout->addWidget(open, 0, Qt::AlignTop);
    // With the row as context, the connection ends when the row is destroyed. It keeps its own
    // copy of `openActivity`, which must already be filled in: calling an empty `std::function`
    // throws.
    QObject::connect(open, &QPushButton::clicked, row, services.openActivity);
    return row;
}

QWidget* activityCard(const Services& services)
{
    auto* card = new SettingsCard(QStringLiteral("Activity"));
    auto* rows = new DividedRows(14, 11);
    rows->addRow(activityRow(services));
    card->body()->addWidget(rows);
    return card;
}

// The buttons to choose and clear the folder, with the chosen folder (or a note that none is)
// on its own line under them: a deep path gives way in its middle, never the buttons.
QWidget* syncFolderRow(SettingsBinder& binder, const Services& services)
{
    auto* buttons = new QWidget;
    auto* layout = new QHBoxLayout(buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* choose = new QPushButton(QStringLiteral("Choose…"), buttons);
    auto* clear = new QPushButton(QStringLiteral("Clear"), buttons);
    layout->addWidget(choose);
    layout->addWidget(clear);
    auto* row = new SettingsRow(QStringLiteral("Sync folder"), false, buttons);
    auto* path = new kit::ElidedLabel(QString(), Qt::ElideMiddle);
    path->setFont(settingsFont(11));
    path->setObjectName(QStringLiteral("accountSyncFolderPath"));
    row->addDetail(path);
    base::Preferences& preferences = binder.preferences();
    // The label is created empty and gets its text only here. Neither button touches it: they
    // change the preference, and this watch follows.
    binder.watch(kSyncFolderKey, [path, clear, &preferences] {
        // A missing preference and a stored empty string both count as no folder: "None chosen" is
        // shown and Clear is disabled.
        const QString folder = preferences.string(kSyncFolderKey).value_or(QString());
        path->setText(folder.isEmpty() ? QStringLiteral("None chosen") : folder);
        clear->setEnabled(!folder.isEmpty());
    });
    // `services` is copied because the referenced object is a local of `make`, gone by the time
    // the user clicks.
    QObject::connect(choose, &QPushButton::clicked, buttons, [buttons, services, &preferences] {
        const QString folder = services.chooseFolder(buttons);
        // Without this test a cancelled dialog would clear the folder, since `setSyncFolder`
        // treats an empty string as a removal.
        if (!folder.isEmpty()) {
            setSyncFolder(preferences, services, folder);
        }
    });
    QObject::connect(clear, &QPushButton::clicked, buttons,
                     [services, &preferences] { setSyncFolder(preferences, services, QString()); });
    return row;
}

QWidget* statusRow(SettingsBinder& binder, const Services& services)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("accountSyncStatusRow"));
    auto* layout = new QHBoxLayout(row);
    // Two points around the line itself; the rest keeps it off the card's lower edge.
    layout->setContentsMargins(14, 2, 14, 10);
    layout->setSpacing(8);
    // The symbol has a host of its own so that it can be replaced without disturbing the text's
    // place in the row.
    auto* host = new QWidget(row);
    auto* hostLayout = new QHBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    auto* text = new SettingsLabel(QString(), 11, QFont::Normal, 0.6, row);
    text->setObjectName(QStringLiteral("accountSyncStatusText"));
    layout->addWidget(host, 0, Qt::AlignVCenter);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    base::Preferences& preferences = binder.preferences();
    // One closure serves every trigger below and recomputes the whole row from current state, so
    // it doesn't matter which trigger fires or in what order. It computes the line even while the
    // row is hidden.
    const auto update = [row, host, hostLayout, text, services, &preferences] {
        row->setVisible(showsStatusRow(preferences));
        const StatusLine line = statusLine(preferences, services);
        // The symbol view keeps its name, so a new status gets a new view.
        for (QWidget* old : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Deleted at once, not with `deleteLater`, so the old symbol has left the layout
            // before the new one is added. Only direct children are listed: a nested child dies
            // with its parent, and deleting it again from the list would be a double delete.
            delete old;
        }
        auto* symbol = new system::SymbolView(line.symbol, 11, system::SymbolTint::Secondary, host);
        symbol->setObjectName(QStringLiteral("accountSyncStatusSymbol"));
        // An invalid color means that the symbol keeps its secondary tint, as it does while
        // syncing or disabled.
        if (line.color.isValid()) {
            symbol->setColor(line.color);
        }
        hostLayout->addWidget(symbol);
        text->setText(line.text);
    };
    // These are the preferences that the row's visibility and text depend on. The two signals
    // after them cover changes that happen without a preference write, such as the folder becoming
    // unavailable.
    binder.watch(Keys::syncEnabled.name(), update);
    binder.watch(Keys::dataSyncEnabled.name(), update);
    binder.watch(kSyncFolderKey, update);
    QObject::connect(services.preferenceSync, &CloudSyncService::statusChanged, row, update);
    QObject::connect(services.store, &system::CloudKeyValueStore::availableChanged, row, update);
    return row;
}

// A switch that shows `setting` and hands every change the user makes to `write`, which
// stores it and tells the services.
SettingsSwitch* syncSwitch(SettingsBinder& binder, const BoolSetting& setting,
                           std::function<void(bool)> write)
{
    auto* toggle = new SettingsSwitch;
    base::Preferences& preferences = binder.preferences();
    binder.watch(setting.name(), [toggle, setting, &preferences] {
        toggle->setChecked(setting.read(preferences));
    });
    // `clicked` comes from the user only, while `toggled` would also fire on the `setChecked`
    // above and send every preference change back through `write`. Its argument is the state after
    // the click.
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, std::move(write));
    return toggle;
}

QWidget* syncCard(SettingsBinder& binder, const Services& services)
{
    auto* card = new SettingsCard(QStringLiteral("Sync Folder"));
    base::Preferences& preferences = binder.preferences();
    card->body()->addWidget(syncFolderRow(binder, services));

    SettingsSwitch* preferencesSwitch =
        syncSwitch(binder, Keys::syncEnabled, [services, &preferences](bool on) {
            setPreferenceSync(preferences, services, on);
        });
    card->body()->addWidget(
        new SettingsRow(QStringLiteral("Sync preferences"), false, preferencesSwitch));

    SettingsSwitch* usageSwitch =
        syncSwitch(binder, Keys::dataSyncEnabled, [services, &preferences](bool on) {
            setUsageDataSync(preferences, services, on);
        });
    usageSwitch->setToolTip(QStringLiteral(
        "Shares each computer's latest limits, its Daily Usage history and its Claude Code token "
        "usage with your other computers through the sync folder, so the Token Usage and Top "
        "Sessions cards can add up every computer."));
    card->body()->addWidget(new SettingsRow(QStringLiteral("Sync usage data"), false, usageSwitch));

    SettingsSwitch* otherSwitch =
        syncSwitch(binder, Keys::otherMacAccountsEnabled, [services, &preferences](bool on) {
            setOtherComputerAccounts(preferences, services, on);
        });
    otherSwitch->setToolTip(QStringLiteral(
        "Accounts your other computers track and this computer does not show here too, read "
        "only, with the computer's name and how old the numbers are: Claude and Codex ones as "
        "extra accounts in the tray and the popover, every one on Overview. Only usage readings "
        "come through the sync folder, session titles included, never a sign-in, so this "
        "computer never uses those accounts' logins."));
    card->body()->addWidget(new SettingsRow(QStringLiteral("Show accounts from my other computers"),
                                            true, otherSwitch));

    card->body()->addWidget(statusRow(binder, services));
    return card;
}

// A function-local static is built on first use, so the opener can be set even during static
// initialization. The reference lets `setActivityOpener` replace it in place.
std::function<void()>& activityOpener()
{
    static std::function<void()> opener;
    return opener;
}

QWidget* makeAccountPane(SettingsView& view, const SettingsPane& /*pane*/)
{
    return make(view);
}

} // namespace

// May be called before or after the pane is built, because the default `openActivity` looks the
// opener up at each click. The latest one set wins.
void setActivityOpener(std::function<void()> opener)
{
    activityOpener() = std::move(opener);
}

// Fills only the fields left empty and keeps what the caller supplied: with just `store` set, that
// store stays and the others get their defaults. A shared service is not asked for when the caller
// gave its replacement.
Services resolved(Services services)
{
    if (!services.store) {
        services.store = &system::CloudKeyValueStore::shared();
    }
    if (!services.preferenceSync) {
        services.preferenceSync = &CloudSyncService::shared();
    }
    if (!services.snapshots) {
        services.snapshots = &sync::UsageSnapshotStore::shared();
    }
    if (!services.otherComputers) {
        services.otherComputers = &sync::OtherMacAccountsService::shared();
    }
    if (!services.evaluateDailyHistory) {
        // The shared service is fetched when the callback runs, not while the pane is being built;
        // the same goes for the token sync below.
        services.evaluateDailyHistory = [] {
            history::DailyUsageHistorySyncService::shared().evaluate();
        };
    }
    if (!services.startClaudeTokenSync) {
        services.startClaudeTokenSync = [] {
            providers::claude::ClaudeTokenSyncService::shared().start();
        };
    }
    if (!services.openActivity) {
        services.openActivity = [] {
            // Until an opener is set, the button does nothing.
            if (const std::function<void()>& open = activityOpener()) {
                open();
            }
        };
    }
    if (!services.chooseFolder) {
        services.chooseFolder = &chooseFolderWithDialog;
    }
    return services;
}

// The preference is written before the refresh, so the service can find the new value when it
// runs.
void setPreferenceSync(base::Preferences& preferences, const Services& services, bool on)
{
    Keys::syncEnabled.write(preferences, on);
    services.preferenceSync->refresh();
}

// The calls run for off as well as on, and none is handed `on`. `setSyncFolder` repeats them, so a
// further user of shared usage data has to be told in both places.
void setUsageDataSync(base::Preferences& preferences, const Services& services, bool on)
{
    Keys::dataSyncEnabled.write(preferences, on);
    services.snapshots->refresh();
    services.evaluateDailyHistory();
    services.startClaudeTokenSync();
}

void setOtherComputerAccounts(base::Preferences& preferences, const Services& services, bool on)
{
    Keys::otherMacAccountsEnabled.write(preferences, on);
    services.otherComputers->updateActivation();
}

// An empty `folder` clears the choice. Clear, for example, passes `QString()`: the store gets an
// empty folder, the key is removed, and the path label reads "None chosen".
void setSyncFolder(base::Preferences& preferences, const Services& services, const QString& folder)
{
    // The store moves first, so whatever the preference change redraws sees the new folder;
    // the program's store then finds itself there already when it follows the preference.
    services.store->setFolder(folder);
    if (folder.isEmpty()) {
        preferences.remove(kSyncFolderKey);
    } else {
        preferences.setString(kSyncFolderKey, folder);
    }
    // Not every sharing follows the folder by itself: without this, usage sharing switched on
    // before a folder was chosen would stay off until the next launch.
    services.preferenceSync->refresh();
    services.snapshots->refresh();
    services.evaluateDailyHistory();
    services.startClaudeTokenSync();
    services.otherComputers->updateActivation();
}

// Showing other computers' accounts does not count: with only that switch on, the row stays
// hidden.
bool showsStatusRow(const base::Preferences& preferences)
{
    return Keys::syncEnabled.read(preferences) || Keys::dataSyncEnabled.read(preferences);
}

// Preference sync takes precedence when it is on, and its service supplies the text. When it is
// off, the line describes the folder alone: with only usage data shared and the store available,
// it is a green "Sync folder in use".
StatusLine statusLine(const base::Preferences& preferences, const Services& services)
{
    const QString secondarySymbol = QStringLiteral("icloud");
    // Only usage data shared: the preference sync's "Off" would say nothing of that sharing.
    if (!Keys::syncEnabled.read(preferences)) {
        const system::CloudKeyValueStore& store = *services.store;
        if (store.isAvailable()) {
            return {QStringLiteral("checkmark.circle.fill"), SettingsPalette::green(),
                    QStringLiteral("Sync folder in use")};
        }
        // An unavailable store has two wordings: an empty folder means nothing was chosen, any
        // other means that the chosen folder can't be used now.
        return {QStringLiteral("exclamationmark.triangle"), SettingsPalette::orange(),
                store.folder().isEmpty() ? QStringLiteral("No sync folder chosen")
                                         : QStringLiteral("Sync folder unavailable")};
    }
    const CloudSyncService& sync = *services.preferenceSync;
    switch (sync.status().kind) {
    case CloudSyncService::StatusKind::unavailable:
        return {QStringLiteral("exclamationmark.triangle"), SettingsPalette::orange(),
                sync.statusText()};
    case CloudSyncService::StatusKind::synced:
        return {QStringLiteral("checkmark.circle.fill"), SettingsPalette::green(),
                sync.statusText()};
    case CloudSyncService::StatusKind::error:
        return {QStringLiteral("exclamationmark.triangle.fill"), SettingsPalette::rose(),
                sync.statusText()};
    case CloudSyncService::StatusKind::syncing:
        return {QStringLiteral("arrow.triangle.2.circlepath"), QColor(), sync.statusText()};
    // Reachable although the preference is on: `setPreferenceSync` writes it before refreshing the
    // service, so a redraw in between may still meet the older kind. The return after the switch
    // handles it with a neutral symbol.
    case CloudSyncService::StatusKind::disabled:
        break;
    }
    return {secondarySymbol, QColor(), sync.statusText()};
}

// `bound` ends with this function, so whatever the cards connect must copy what it needs from it.
// The binder is created with `content`, and before the cards, because their rows register watches
// on it. The closing stretch keeps the cards at the top.
QWidget* make(SettingsView& view, Services services)
{
    const Services bound = resolved(std::move(services));
    auto* content = new QWidget;
    auto* binder = new SettingsBinder(view.preferences(), content);
    QVBoxLayout* column = settingsPaneColumn(*content);
    column->addWidget(activityCard(bound));
    column->addWidget(syncCard(*binder, bound));
    column->addStretch(1);
    return content;
}

// The constant exists for its initializer, which registers the pane during static initialization,
// with no call from elsewhere. If this object file were left out of the link, the pane would be
// missing without any error.
const bool kAccountPaneRegistered =
    SettingsPaneRegistry::add(SettingsPane::Kind::Account, {&makeAccountPane, true});

} // namespace quillmere::ui::settings::AccountPane
