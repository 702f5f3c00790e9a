#include "app/QuillmereApp.h"

#include "app/AppViewModel.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "history/DailyUsageHistorySyncService.h"
#include "system/CloudKeyValueStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::app {
namespace {

const QString kSyncEnabled = QStringLiteral("QM.pro.iCloudDataSyncEnabled");

class DailyHistorySyncLaunchTest : public testing::Test {
protected:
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
    QObject context;
};

TEST_F(DailyHistorySyncLaunchTest, StartsAtLaunchWhenSwitchedOn)
{
    preferences.setBool(kSyncEnabled, true);
    store.setFolder(syncFolder.path());
    QuillmereApp::startDailyHistorySync(sync, preferences, store, &context);
    EXPECT_TRUE(sync.isActive());
}

TEST_F(DailyHistorySyncLaunchTest, FollowsThePreference)
{
    store.setFolder(syncFolder.path());
    QuillmereApp::startDailyHistorySync(sync, preferences, store, &context);
    EXPECT_FALSE(sync.isActive());
    preferences.setBool(kSyncEnabled, true);
    EXPECT_TRUE(sync.isActive());
    preferences.setBool(kSyncEnabled, false);
    EXPECT_FALSE(sync.isActive());
}

TEST_F(DailyHistorySyncLaunchTest, StartsOnceASyncFolderIsChosen)
{
    preferences.setBool(kSyncEnabled, true);
    QuillmereApp::startDailyHistorySync(sync, preferences, store, &context);
    EXPECT_FALSE(sync.isActive());
    store.setFolder(syncFolder.path());
    EXPECT_TRUE(sync.isActive());
}

} // namespace
} // namespace quillmere::app
