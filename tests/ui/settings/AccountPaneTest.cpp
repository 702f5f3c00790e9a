/*
 * Drives the sync settings pane through its own switches and buttons, with real sync services
 * behind it that share one store, one set of preferences and a manual clock. A click writes a
 * preference, starts or stops services and refreshes the status row, and the tests read all three
 * results. The dialog, the activity window and two of the follow-up steps are replaced by
 * callbacks that return a preset path or count their calls. The pane is built on first use, so
 * whatever shapes its services must be set before a widget is looked up.
 */
#include "ui/settings/system/AccountPane.h"

#include "SettingsViewFixture.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/UsageSnapshotStore.h"
#include "support/TestPaths.h"
#include "sync/CloudSyncService.h"
#include "sync/OtherMacAccountsService.h"
#include "system/CloudKeyValueStore.h"
#include "system/Symbols.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/settings/SettingsPaneRegistry.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::ui::settings {
namespace {

// The keys are spelled out here so that a changed key in the pane fails a test; users' stored
// choices would be lost under a new name.
const QString kAccountFolderKey = QStringLiteral("QM.cloudSyncFolder");
const QString kAccountPreferenceSyncKey = QStringLiteral("QM.pro.iCloudSyncEnabled");
const QString kAccountUsageSyncKey = QStringLiteral("QM.pro.iCloudDataSyncEnabled");
const QString kAccountOtherComputersKey = QStringLiteral("QM.pro.otherMacAccountsEnabled");

class AccountPaneTest : public testing::SettingsViewFixture {
protected:
    // The struct holds pointers to fixture members and callbacks that capture the fixture, so each
    // call describes the same live objects and must not outlive them.
    AccountPane::Services services()
    {
        AccountPane::Services given;
        given.store = &m_store;
        given.preferenceSync = &m_sync;
        given.snapshots = &m_snapshots;
        given.otherComputers = &m_others;
        given.evaluateDailyHistory = [this] { ++m_dailyEvaluations; };
        given.startClaudeTokenSync = [this] { ++m_tokenStarts; };
        // Without this callback the pane has to fall back on the opener set for the whole program.
        if (m_ownOpener) {
            given.openActivity = [this] { ++m_activityOpens; };
        }
        // Stands in for the folder dialog; an empty path means that the user cancelled.
        given.chooseFolder = [this](QWidget*) { return m_chosenFolder; };
        return given;
    }

    // Builds the pane on the first call and reuses it afterwards. The switch and button lookups
    // come through here too, so m_ownOpener has no effect once one of them has run.
    QWidget& pane()
    {
        if (!m_pane) {
            m_pane.reset(AccountPane::make(view(), services()));
        }
        return *m_pane;
    }

    // Finds the switch by the title of its row, and returns null if no row has that title or the
    // row has no switch.
    SettingsSwitch* switchOf(const QString& title)
    {
        for (SettingsRow* row : pane().findChildren<SettingsRow*>()) {
            if (row->title() == title) {
                return row->findChild<SettingsSwitch*>();
            }
        }
        return nullptr;
    }

    QPushButton* buttonOf(const QString& text)
    {
        for (QPushButton* button : pane().findChildren<QPushButton*>()) {
            if (button->text() == text) {
                return button;
            }
        }
        return nullptr;
    }

    // Asks isHidden() rather than isVisible(), because the pane isn't shown on screen here and a
    // child of an unshown parent is never visible. A missing row counts as not shown.
    bool statusRowShown()
    {
        auto* row = pane().findChild<QWidget*>(QStringLiteral("accountSyncStatusRow"));
        return row && !row->isHidden();
    }

    // A missing label gives an empty string, so a comparison fails instead of crashing.
    QString statusText()
    {
        auto* label = pane().findChild<QLabel*>(QStringLiteral("accountSyncStatusText"));
        return label ? label->text() : QString();
    }

    QString statusSymbol()
    {
        auto* symbol =
            pane().findChild<system::SymbolView*>(QStringLiteral("accountSyncStatusSymbol"));
        return symbol ? symbol->name() : QString();
    }

    // The path must be set before the click, because the callback reads it while the click is
    // handled.
    void chooseTempFolder()
    {
        m_chosenFolder = m_folder.path();
        buttonOf(QStringLiteral("Choose…"))->click();
    }

    QTemporaryDir m_folder;
    QString m_chosenFolder;
    // The clock and the store are declared before the services that take their addresses. Members
    // are destroyed in reverse order, so both also outlive those services.
    base::ManualClock m_clock;
    system::CloudKeyValueStore m_store;
    sync::CloudSyncService m_sync{{&m_store, &m_preferences, &m_clock}};
    sync::UsageSnapshotStore m_snapshots{{&m_store, &m_preferences, &m_clock}};
    sync::OtherMacAccountsService m_others{{&m_store, &m_preferences, &m_clock}};
    int m_dailyEvaluations = 0;
    int m_tokenStarts = 0;
    int m_activityOpens = 0;
    bool m_ownOpener = true;
    // Declared last so that the pane is destroyed first, while the services it points to still
    // exist.
    std::unique_ptr<QWidget> m_pane;
};

// With nothing stored, both sync switches read as off but the other computers' accounts read as
// on, so a missing key doesn't mean the same for each switch.
TEST_F(AccountPaneTest, UntouchedKeysShowSyncOffOtherComputersOnAndNoStatusRow)
{
    ASSERT_NE(switchOf(QStringLiteral("Sync preferences")), nullptr);
    EXPECT_FALSE(switchOf(QStringLiteral("Sync preferences"))->isChecked());
    EXPECT_FALSE(switchOf(QStringLiteral("Sync usage data"))->isChecked());
    EXPECT_TRUE(switchOf(QStringLiteral("Show accounts from my other computers"))->isChecked());
    EXPECT_FALSE(statusRowShown());
    EXPECT_FALSE(buttonOf(QStringLiteral("Clear"))->isEnabled());
}

TEST_F(AccountPaneTest, ChoosingAndClearingTheFolderMovesTheStore)
{
    ASSERT_TRUE(m_folder.isValid());
    chooseTempFolder();
    EXPECT_EQ(m_preferences.string(kAccountFolderKey), m_folder.path());
    EXPECT_TRUE(m_store.isAvailable());
    EXPECT_TRUE(buttonOf(QStringLiteral("Clear"))->isEnabled());
    auto* path = pane().findChild<QLabel*>(QStringLiteral("accountSyncFolderPath"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), m_folder.path());

    // A cancelled dialog keeps the folder.
    m_chosenFolder.clear();
    buttonOf(QStringLiteral("Choose…"))->click();
    EXPECT_EQ(m_preferences.string(kAccountFolderKey), m_folder.path());

    buttonOf(QStringLiteral("Clear"))->click();
    // Clearing removes the key altogether instead of storing an empty path.
    EXPECT_FALSE(m_preferences.contains(kAccountFolderKey));
    EXPECT_FALSE(m_store.isAvailable());
    // The label fetched before is still valid and shows the new text, so the pane has to update
    // its widgets in place rather than rebuild them.
    EXPECT_EQ(path->text(), QStringLiteral("None chosen"));
    EXPECT_FALSE(buttonOf(QStringLiteral("Clear"))->isEnabled());
}

TEST_F(AccountPaneTest, OnlyUsageSyncShowsTheFolderStateNotOff)
{
    switchOf(QStringLiteral("Sync usage data"))->click();
    EXPECT_EQ(m_preferences.boolValue(kAccountUsageSyncKey), true);
    // Only the switch that was clicked is written; the other key stays absent rather than becoming
    // false.
    EXPECT_FALSE(m_preferences.contains(kAccountPreferenceSyncKey));
    EXPECT_TRUE(statusRowShown());
    EXPECT_EQ(statusText(), QStringLiteral("No sync folder chosen"));
    EXPECT_EQ(statusSymbol(), QStringLiteral("exclamationmark.triangle"));

    // A folder that is gone (an unmounted drive) says so.
    m_chosenFolder = m_folder.filePath(QStringLiteral("unmounted"));
    buttonOf(QStringLiteral("Choose…"))->click();
    EXPECT_EQ(statusText(), QStringLiteral("Sync folder unavailable"));
    EXPECT_EQ(statusSymbol(), QStringLiteral("exclamationmark.triangle"));

    // Choosing the folder afterwards starts the sharing at once.
    chooseTempFolder();
    EXPECT_EQ(statusText(), QStringLiteral("Sync folder in use"));
    EXPECT_EQ(statusSymbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(m_snapshots.isActive());
    // Three events count once each: switching usage sync on, choosing the folder that doesn't
    // exist, and choosing the one that does.
    EXPECT_EQ(m_dailyEvaluations, 3);
    EXPECT_EQ(m_tokenStarts, 3);
}

TEST_F(AccountPaneTest, UsageSyncTellsEachServiceInTurn)
{
    chooseTempFolder();
    // Counting starts again here, so that calls made while the folder was chosen don't mix with
    // those of the switch.
    m_dailyEvaluations = 0;
    m_tokenStarts = 0;
    switchOf(QStringLiteral("Sync usage data"))->click();
    EXPECT_TRUE(m_snapshots.isActive());
    EXPECT_EQ(m_dailyEvaluations, 1);
    EXPECT_EQ(m_tokenStarts, 1);

    switchOf(QStringLiteral("Sync usage data"))->click();
    EXPECT_EQ(m_preferences.boolValue(kAccountUsageSyncKey), false);
    EXPECT_FALSE(m_snapshots.isActive());
    // Both callbacks run when the switch goes off as well, so a call alone doesn't mean that
    // sharing has started.
    EXPECT_EQ(m_dailyEvaluations, 2);
    EXPECT_EQ(m_tokenStarts, 2);
    EXPECT_FALSE(statusRowShown());
}

TEST_F(AccountPaneTest, PreferenceSyncWithoutAFolderIsUnavailable)
{
    switchOf(QStringLiteral("Sync preferences"))->click();
    EXPECT_TRUE(statusRowShown());
    EXPECT_EQ(statusText(), QStringLiteral("No sync folder chosen"));
    EXPECT_EQ(statusSymbol(), QStringLiteral("exclamationmark.triangle"));
    // Switching on isn't enough to make the service active; it needs a folder too, and the row
    // says which part is missing.
    EXPECT_FALSE(m_sync.isActive());
}

TEST_F(AccountPaneTest, PreferenceSyncWithAFolderSyncsAndAgesAsThePaneRedraws)
{
    chooseTempFolder();
    switchOf(QStringLiteral("Sync preferences"))->click();
    EXPECT_TRUE(m_sync.isActive());
    EXPECT_EQ(statusText(), QStringLiteral("Synced 0 seconds ago"));
    EXPECT_EQ(statusSymbol(), QStringLiteral("checkmark.circle.fill"));
    // The status line is worked out afresh from the preferences and services on each call, so it
    // can be tested without reading the label's colour.
    const AccountPane::StatusLine line = AccountPane::statusLine(m_preferences, services());
    EXPECT_EQ(line.color, SettingsPalette::green());

    // Nothing syncs in between; only the clock moves, and 180 seconds become 3 minutes.
    m_clock.advance(180);
    EXPECT_EQ(AccountPane::statusLine(m_preferences, services()).text,
              QStringLiteral("Synced 3 minutes ago"));

    // Both off: the row goes, whatever the last status was.
    switchOf(QStringLiteral("Sync preferences"))->click();
    EXPECT_FALSE(statusRowShown());
    EXPECT_EQ(m_sync.status().kind, sync::CloudSyncService::StatusKind::disabled);
}

TEST_F(AccountPaneTest, OtherComputersSwitchStoresFalseAndStopsTheService)
{
    // The service is started by hand before there is a folder, and is expected to be active once
    // one has been chosen.
    m_others.start();
    chooseTempFolder();
    ASSERT_TRUE(m_others.isActive());
    switchOf(QStringLiteral("Show accounts from my other computers"))->click();
    // False has to be stored explicitly, since a missing key would read as on again.
    EXPECT_EQ(m_preferences.boolValue(kAccountOtherComputersKey), false);
    EXPECT_FALSE(m_others.isActive());
    EXPECT_FALSE(m_preferences.contains(kAccountPreferenceSyncKey));
    EXPECT_FALSE(m_preferences.contains(kAccountUsageSyncKey));
}

TEST_F(AccountPaneTest, IsTheAccountKindsPane)
{
    // Looks the pane up by its kind without building it, so this checks only that it is
    // registered.
    EXPECT_NE(SettingsPaneRegistry::find(SettingsPane::Kind::Account), nullptr);
}

TEST_F(AccountPaneTest, OpenActivityOpensTheActivityWindow)
{
    buttonOf(QStringLiteral("Open Activity"))->click();
    EXPECT_EQ(m_activityOpens, 1);
}

TEST_F(AccountPaneTest, WithoutItsOwnOpenerOpenActivityUsesTheProgramsOpener)
{
    int programOpens = 0;
    AccountPane::setActivityOpener([&programOpens] { ++programOpens; });
    // The opener is static and captures a local counter by reference. The guard is declared after
    // the counter and so runs before it goes away; otherwise later tests would find an opener with
    // a dangling reference.
    const auto clear = qScopeGuard([] { AccountPane::setActivityOpener(nullptr); });
    // Has to come before the first lookup, which builds the pane with the services as they are
    // then.
    m_ownOpener = false;
    buttonOf(QStringLiteral("Open Activity"))->click();
    EXPECT_EQ(programOpens, 1);
    EXPECT_EQ(m_activityOpens, 0);
}

// Usage sync is on with a folder chosen, so the picture includes the status row. The size is fixed
// and pending work settles before the grab. The test checks only that the image could be saved,
// not what it looks like.
TEST_F(AccountPaneTest, RendersWithTheStatusRow)
{
    chooseTempFolder();
    switchOf(QStringLiteral("Sync usage data"))->click();
    pane().resize(560, 520);
    settle();
    EXPECT_TRUE(
        pane().grab().save(quillmere::testing::renderFile(QStringLiteral("settings-account.png"))));
}

} // namespace
} // namespace quillmere::ui::settings
