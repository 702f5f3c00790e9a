/*
 * Tests two decisions made at launch: whether the daily history sync runs and whether the pinned
 * window opens. The sync needs both its preference and a sync folder, in either order; after one
 * evaluate() it follows later changes of the two by itself. The window decision is a static
 * function, tried against a table of cases.
 */
#include "app/QuillmereApp.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "history/DailyUsageHistorySyncService.h"
#include "model/AppViewModel.h"
#include "support/TableTest.h"
#include "system/CloudKeyValueStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::app {
namespace {

const QString kSyncEnabled = QStringLiteral("QM.pro.iCloudDataSyncEnabled");

class DailyHistorySyncLaunchTest : public ::testing::Test {
protected:
    // Called from the initializer of `sync`, so the members used here must be declared above it.
    // The result holds pointers to three of them, which that order also keeps alive until `sync`
    // is destroyed.
    history::DailyUsageHistorySyncService::Environment environment()
    {
        history::DailyUsageHistorySyncService::Environment result;
        result.store = &store;
        result.preferences = &preferences;
        result.clock = &clock;
        result.folder = historyFolder.path();
        result.calendar = base::Calendar::utc();
        result.hostName = [] { return QStringLiteral("desk"); };
        return result;
    }

    QTemporaryDir home;
    QTemporaryDir syncFolder;
    QTemporaryDir historyFolder;
    base::ManualClock clock;
    base::Preferences preferences{home.filePath(QStringLiteral("preferences.json"))};
    system::CloudKeyValueStore store;
    history::DailyUsageHistorySyncService sync{environment()};
};

TEST_F(DailyHistorySyncLaunchTest, StartsAtLaunchWhenSwitchedOn)
{
    preferences.setBool(kSyncEnabled, true);
    store.setFolder(syncFolder.path());
    sync.evaluate();
    EXPECT_TRUE(sync.isActive());
}

TEST_F(DailyHistorySyncLaunchTest, FollowsThePreference)
{
    store.setFolder(syncFolder.path());
    sync.evaluate();
    EXPECT_FALSE(sync.isActive());
    // No further evaluate() follows: the change of the preference alone has to start the sync, and
    // the next change to stop it.
    preferences.setBool(kSyncEnabled, true);
    EXPECT_TRUE(sync.isActive());
    preferences.setBool(kSyncEnabled, false);
    EXPECT_FALSE(sync.isActive());
}

TEST_F(DailyHistorySyncLaunchTest, StartsOnceASyncFolderIsChosen)
{
    preferences.setBool(kSyncEnabled, true);
    // With no folder chosen the sync stays off although its preference is on.
    sync.evaluate();
    EXPECT_FALSE(sync.isActive());
    store.setFolder(syncFolder.path());
    EXPECT_TRUE(sync.isActive());
}

struct PinnedLaunchCase {
    const char* name;
    bool trayAvailable;
    // Empty leaves the key unwritten, as on a first start; false writes it.
    std::optional<bool> storedOpen;
    bool expected;
};

// Without a tray the window opens even if it was closed at quit; with one, only a stored true
// opens it.
const PinnedLaunchCase kPinnedLaunchCases[] = {
    {"TrayAndNothingStored", true, std::nullopt, false},
    {"TrayAndClosedAtQuit", true, false, false},
    {"TrayAndOpenAtQuit", true, true, true},
    {"NoTrayAndNothingStored", false, std::nullopt, true},
    {"NoTrayAndClosedAtQuit", false, false, true},
};

class PinnedWindowLaunchTest : public ::quillmere::testing::TableTest<PinnedLaunchCase> {};

TABLE_TEST_P(PinnedWindowLaunchTest, OpensWhenOpenAtQuitOrWithoutATray)
{
    const PinnedLaunchCase& c = GetParam();
    QTemporaryDir home;
    base::Preferences preferences(home.filePath(QStringLiteral("preferences.json")));
    if (c.storedOpen) {
        preferences.setBool(QStringLiteral("QM.pinnedWindow.open"), *c.storedOpen);
    }
    EXPECT_EQ(QuillmereApp::opensPinnedWindowAtLaunch(c.trayAvailable, preferences), c.expected);
}

INSTANTIATE_TABLE(Cases, PinnedWindowLaunchTest, kPinnedLaunchCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app
