/*
 * Tests CloudSyncService with two stores on one folder, one belonging to the service and one
 * playing another computer. Changes going up start in m_preferences, wait until the test advances
 * m_clock, and are then read from m_store or, after its synchronize(), from m_other. Changes
 * coming down are written through m_other, picked up by m_store.synchronize() and read from
 * m_preferences. Broadcasts are queued, so a test calls deliver() before it looks at m_broadcasts.
 * Two tables reuse the same fixture for the wording of ages and for the values a setting accepts.
 */
#include "sync/CloudSyncService.h"

#include "base/Broadcasts.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LogCapture.h"
#include "support/ReadOnlyFolder.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "sync/SyncedSettingValues.h"
#include "system/EventWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::sync {
namespace {

// The starting time of m_clock. Ages and upload waits are counted from here, and the date matters:
// the month and year rows of the age table depend on the calendar from this day on.
const base::Instant kSettingsNow = base::Instant::fromSecondsSince1970(1'800'000'000);
const QString kToolOrder = QStringLiteral("QM.toolOrder");
const QString kAppearance = QStringLiteral("QM.appearanceMode");

// This computer (`m_preferences`, `m_store`) and another (`m_other`) on one sync folder.
class CloudSyncServiceTest : public ::testing::Test {
protected:
    CloudSyncServiceTest()
        : m_preferences(m_home.file(QStringLiteral("prefs.json")))
    {
        m_folder = m_home.file(QStringLiteral("sync"));
        // Made before the stores are pointed at it, because a missing sync folder counts as
        // unavailable and an upload does not create it.
        QDir().mkpath(m_folder);
        m_other.setFolder(m_folder);
        m_store.setFolder(m_folder);
        // The service gets plain pointers to members, which stay owned by the fixture.
        m_service = std::make_unique<CloudSyncService>(
            CloudSyncService::Environment{&m_store, &m_preferences, &m_clock});
        // Keeps one set of keys per broadcast, so a test can check both how many came and what
        // they named. With the service as context object, the connection ends when the service
        // does.
        QObject::connect(&base::Broadcasts::instance(), &base::Broadcasts::settingsDidChange,
                         m_service.get(),
                         [this](const QSet<QString>& keys) { m_broadcasts.append(keys); });
    }

    // Sync is switched through the preference, as a user's choice would be, not by a call to the
    // service. The service has reacted by the time setBool returns: tests read isActive() and the
    // store straight afterwards, without deliver().
    void turnOn() { m_preferences.setBool(CloudSyncService::kEnabledKey, true); }

    // Lets queued broadcasts arrive.
    static void deliver() { QCoreApplication::processEvents(); }

    // The order of the members matters. m_home comes first, so its folder exists when
    // m_preferences is given a path inside it, and is removed after everything that uses it.
    // m_service comes after the stores, the preferences and the clock it points to, so it is
    // destroyed before them.
    quillmere::testing::TempHome m_home;
    QString m_folder;
    base::Preferences m_preferences;
    base::ManualClock m_clock{kSettingsNow};
    system::CloudKeyValueStore m_other;
    system::CloudKeyValueStore m_store;
    std::unique_ptr<CloudSyncService> m_service;
    QList<QSet<QString>> m_broadcasts;
};

// Pins the list by its size and by samples from both sides of its edge. Adding or dropping a
// synced key means changing the count here. The switch itself is not on the list, so turning sync
// on here does not turn it on elsewhere.
TEST_F(CloudSyncServiceTest, TheSyncedKeysAreTheFixedList)
{
    const QSet<QString>& keys = CloudSyncService::syncedKeys();
    EXPECT_EQ(keys.size(), 105);
    EXPECT_TRUE(keys.contains(QStringLiteral("QM.typesafe.menuBarMeterID")));
    EXPECT_FALSE(keys.contains(QStringLiteral("QM.typesafe.menuBar.right")));
    EXPECT_TRUE(keys.contains(QStringLiteral("QM.popoverCards.claude")));
    EXPECT_FALSE(keys.contains(QStringLiteral("QM.fallbackMachineId")));
    EXPECT_FALSE(keys.contains(CloudSyncService::kEnabledKey));
}

// Goes through the states in order: switched off, switched on without a folder, then with one.
// Choosing the folder last is enough to start syncing; the switch need not be touched again.
TEST_F(CloudSyncServiceTest, StatusFollowsTheSwitchAndTheFolder)
{
    m_service->refresh();
    EXPECT_EQ(m_service->statusText(), QStringLiteral("Off"));
    // The fixture has already chosen a folder, so it is taken away to reach the state without one.
    m_store.setFolder(QString());
    turnOn();
    EXPECT_FALSE(m_service->isActive());
    EXPECT_EQ(m_service->statusText(), QStringLiteral("No sync folder chosen"));
    m_store.setFolder(m_folder);
    EXPECT_TRUE(m_service->isActive());
    EXPECT_EQ(m_service->status().kind, CloudSyncService::StatusKind::synced);
    EXPECT_EQ(m_service->lastSyncedAt(), kSettingsNow);
    // The text follows the clock without another sync: 120 s after the last one it reads 2
    // minutes.
    m_clock.advance(120);
    EXPECT_EQ(m_service->statusText(), QStringLiteral("Synced 2 minutes ago"));
}

// One age and the text it must give; `name` becomes the last part of the test's name.
struct SyncedAgeCase {
    const char* name;
    double age; // seconds since the sync, which ran at kSettingsNow (15 January 2027)
    const char* expected;
};

// The rows sit on both sides of each change of unit, and parts of a unit are dropped: 3599 s is
// 59.98 minutes and reads 59. Months go by the calendar: 30 days after 15 January is 14 February,
// a day short of a month, so it reads as 30 / 7 = 4 whole weeks, and one day more makes the month.
const SyncedAgeCase kSyncedAgeCases[] = {
    {"AtOnce", 0, "Synced 0 seconds ago"},
    {"OneSecond", 1, "Synced 1 second ago"},
    {"LastSecondOfTheMinute", 59, "Synced 59 seconds ago"},
    {"OneMinute", 60, "Synced 1 minute ago"},
    {"LastMinuteOfTheHour", 3599, "Synced 59 minutes ago"},
    {"OneHour", 3600, "Synced 1 hour ago"},
    {"LastHourOfTheDay", 86399, "Synced 23 hours ago"},
    {"OneDay", 86400, "Synced 1 day ago"},
    {"SixDays", 6 * 86400, "Synced 6 days ago"},
    {"OneWeek", 7 * 86400, "Synced 1 week ago"},
    {"FourWeeksStillShortOfAMonth", 30 * 86400, "Synced 4 weeks ago"},
    {"OneMonth", 31 * 86400, "Synced 1 month ago"}, // 15 February
    {"OneYear", 365 * 86400, "Synced 1 year ago"},  // 15 January 2028
};

// CloudSyncServiceTest is already a ::testing::Test, so the row is mixed in with TableRow;
// TableTest would bring in a second Test base and make the conversion to ::testing::Test*
// ambiguous.
class SyncedAgeTest : public CloudSyncServiceTest,
                      public ::quillmere::testing::TableRow<SyncedAgeCase> {};

TABLE_TEST_P(SyncedAgeTest, NamesTheLargestWholeUnit)
{
    turnOn();
    // Turning on syncs at once, so the age of the row counts from kSettingsNow. Without that the
    // texts below would mean nothing, hence the ASSERT.
    ASSERT_EQ(m_service->lastSyncedAt(), kSettingsNow);
    m_clock.advance(GetParam().age);
    EXPECT_EQ(m_service->statusText(), QString::fromUtf8(GetParam().expected));
}

// The namer gives names such as "Cases/SyncedAgeTest.NamesTheLargestWholeUnit/OneDay" in place of
// a row number.
INSTANTIATE_TABLE(Cases, SyncedAgeTest, kSyncedAgeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Covers the first merge, where both sides may hold values. For a key set on both sides the
// folder's value replaces the local one; a key set here alone is uploaded straight away, without
// the 30 s wait of later changes.
TEST_F(CloudSyncServiceTest, AtStartTheFolderWinsAndLocalOnlyKeysGoUp)
{
    ASSERT_TRUE(m_other.setArray(kToolOrder, QJsonArray{QStringLiteral("codex")}));
    // Lets the service's store see the other computer's value before sync starts, so that the
    // start finds a real conflict.
    m_store.synchronize();
    m_preferences.setArray(kToolOrder, QJsonArray{QStringLiteral("claude")});
    m_preferences.setString(kAppearance, QStringLiteral("dark"));
    turnOn();
    EXPECT_EQ(m_preferences.array(kToolOrder), QJsonArray{QStringLiteral("codex")});
    // m_other learns of the upload when it looks at the folder again, as another computer would.
    m_other.synchronize();
    EXPECT_EQ(m_other.string(kAppearance), QStringLiteral("dark"));
}

// Two limits work together: an upload waits for 30 s without a change, but no longer than 120 s
// from the first change that is still waiting. The second keeps a steady run of changes from
// putting the upload off for good.
TEST_F(CloudSyncServiceTest, LocalChangesGoUp30SecondsAfterTheLastButWithin120)
{
    turnOn();
    const QString key = QStringLiteral("QM.claude.popoverDecimals");
    // The changes fall at 0, 25, 50 and 75 s, each 5 s before the wait begun by the one before
    // would end, so none of the values 1 to 4 goes up.
    for (int i = 1; i <= 4; ++i) {
        m_preferences.setInteger(key, i);
        m_clock.advance(25); // each change restarts the wait...
    }
    // Made at 100 s. The 30 s wait alone would end at 130 s, past the limit of 120 s.
    m_preferences.setInteger(key, 5);
    // ...but 120 s after the first change the upload is due: at 100 s the last change is 0 s
    // old, and the wait is cut to the 20 s left.
    EXPECT_FALSE(m_store.integer(key));
    // Now at 119 s, one second short of the limit; the next step reaches it, and the latest value,
    // 5, is what goes up.
    m_clock.advance(19);
    EXPECT_FALSE(m_store.integer(key));
    m_clock.advance(1);
    EXPECT_EQ(m_store.integer(key), 5);
}

// Removing a setting is a change like any other: it waits its 30 s and then takes the key out of
// the folder, rather than leaving the old value there to come back.
TEST_F(CloudSyncServiceTest, ARemovedLocalKeyIsRemovedFromTheFolder)
{
    m_preferences.setString(kAppearance, QStringLiteral("dark"));
    turnOn();
    // Makes sure the key did reach the folder; otherwise the last check would pass without a
    // removal having happened.
    ASSERT_TRUE(m_store.string(kAppearance));
    m_preferences.remove(kAppearance);
    m_clock.advance(30);
    EXPECT_FALSE(m_store.string(kAppearance));
}

// A key off the list is neither stored nor announced, although it lies in the same folder and
// arrives in the same look at it.
TEST_F(CloudSyncServiceTest, ChangesFromElsewhereApplyOnlySyncedKeys)
{
    turnOn();
    // Turning on changes a preference too, so whatever it queued is delivered and dropped first;
    // the count of one below then stands for the incoming change alone.
    deliver();
    m_broadcasts.clear();
    ASSERT_TRUE(m_other.setArray(kToolOrder, QJsonArray{QStringLiteral("cursor")}));
    ASSERT_TRUE(m_other.setString(QStringLiteral("QM.notSynced"), QStringLiteral("x")));
    m_store.synchronize();
    deliver();
    EXPECT_EQ(m_preferences.array(kToolOrder), QJsonArray{QStringLiteral("cursor")});
    EXPECT_FALSE(m_preferences.string(QStringLiteral("QM.notSynced")));
    ASSERT_EQ(m_broadcasts.size(), 1);
    EXPECT_EQ(m_broadcasts.first(), QSet<QString>{kToolOrder});

    // A removal elsewhere comes down just as a value does, so the local setting goes as well.
    ASSERT_TRUE(m_other.remove(kToolOrder));
    m_store.synchronize();
    EXPECT_FALSE(m_preferences.array(kToolOrder));
}

// The folder wins over a local value only where its value suits the setting: a number arriving for
// a setting that holds a text here leaves the text alone.
TEST_F(CloudSyncServiceTest, AValueOfAnotherKindDoesNotReplaceTheLocalOne)
{
    m_preferences.setString(kAppearance, QStringLiteral("dark"));
    turnOn();
    ASSERT_TRUE(m_other.setDouble(kAppearance, 3.0));
    m_store.synchronize();
    EXPECT_EQ(m_preferences.string(kAppearance), QStringLiteral("dark"));
}

// Another computer's value, as its store wrote it: applied here only when the setting can take it.
struct ForeignValueCase {
    // `stored` is the JSON form of one entry, its kind under "type" and its content under "value";
    // `applied` says whether the value may reach the preferences.
    const char* name;
    const char* key;
    const char* stored;
    bool applied;
};

const ForeignValueCase kForeignValueCases[] = {
    {"AppearanceDark", "QM.appearanceMode", R"({"type":"integer","value":2})", true},
    {"AppearanceSystem", "QM.appearanceMode", R"({"type":"integer","value":0})", true},
    {"AppearanceHuge", "QM.appearanceMode", R"({"type":"integer","value":1000000000000000})",
     false},
    {"AppearanceJustPastDark", "QM.appearanceMode", R"({"type":"integer","value":3})", false},
    {"AppearanceNegative", "QM.appearanceMode", R"({"type":"integer","value":-1})", false},
    {"AppearanceAsText", "QM.appearanceMode", R"({"type":"string","value":"2"})", false},
    {"AppearanceAsFraction", "QM.appearanceMode", R"({"type":"double","value":1.5})", false},
    {"SwitchOn", "QM.claude.showTokenDetails", R"({"type":"bool","value":true})", true},
    {"SwitchAsNumber", "QM.claude.showTokenDetails", R"({"type":"integer","value":7})", false},
    {"ClaudeSlot", "QM.claude.menuBar.left", R"({"type":"string","value":"weeklyPercent"})", true},
    {"ClaudeSlotUnknown", "QM.claude.menuBar.left", R"({"type":"string","value":"x"})", false},
    {"TimeStyle", "QM.codex.timeDisplayStyle", R"({"type":"string","value":"clockTime"})", true},
    {"TimeStyleUnknown", "QM.codex.timeDisplayStyle", R"({"type":"string","value":"later"})",
     false},
    {"CodexMode", "QM.codex.displayMode", R"({"type":"string","value":"spendLimit"})", true},
    {"CopilotModeUnknown", "QM.copilot.displayMode", R"({"type":"string","value":"all"})", false},
    {"CursorMode", "QM.cursor.displayMode", R"({"type":"string","value":"apiPercent"})", true},
    {"AntigravityMode", "QM.antigravity.displayMode", R"({"type":"string","value":"cost"})", true},
    {"ToolOrder", "QM.toolOrder", R"({"type":"array","value":["codex","claude"]})", true},
    {"ToolOrderWithANumber", "QM.toolOrder", R"({"type":"array","value":["codex",5]})", false},
    {"MeterText", "QM.zai.menuBarMeterID", R"({"type":"string","value":"weekly"})", true},
    {"CardLayoutAsMap", "QM.popoverCards.claude", R"({"type":"dictionary","value":{}})", false},
    {"LevelsAsNumber", "QM.notificationLevels", R"({"type":"integer","value":70})", false},
    {"ClaudeRightSlot", "QM.claude.menuBar.right", R"({"type":"string","value":"weeklyPercent"})",
     true},
    {"ClaudeRightOff", "QM.claude.menuBar.right", R"({"type":"string","value":"off"})", true},
    {"ClaudeRightNoChoice", "QM.claude.menuBar.right",
     R"({"type":"string","value":"not-a-choice"})", false},
    {"ClaudeLegacyMode", "QM.claude.menuBarDisplayMode",
     R"({"type":"string","value":"timeRemaining"})", true},
    {"ClaudeLegacyModeUnknown", "QM.claude.menuBarDisplayMode",
     R"({"type":"string","value":"everything"})", false},
    {"IconMode", "QM.claude.menuBarIconMode", R"({"type":"string","value":"dynamic"})", true},
    {"IconModeAPath", "QM.claude.menuBarIconMode", R"({"type":"string","value":"../icons"})",
     false},
    {"CodexRight", "QM.codex.menuBar.right", R"({"type":"string","value":"weeklyPercent"})", true},
    {"CodexRightOff", "QM.codex.menuBar.right", R"({"type":"string","value":"off"})", true},
    {"CodexRightUnknown", "QM.codex.menuBar.right", R"({"type":"string","value":"apiPercent"})",
     false},
    {"CursorRight", "QM.cursor.menuBar.right", R"({"type":"string","value":"apiPercent"})", true},
    {"CursorRightUnknown", "QM.cursor.menuBar.right", R"({"type":"string","value":"tokenCount"})",
     false},
    {"GeminiRight", "QM.gemini.menuBar.right", R"({"type":"string","value":"tokenCount"})", true},
    {"GeminiRightUnknown", "QM.gemini.menuBar.right", R"({"type":"string","value":"spending"})",
     false},
    {"QuotaGroupAuto", "QM.antigravity.menuBar.left", R"({"type":"string","value":"auto"})", true},
    {"QuotaGroup", "QM.antigravity.menuBar.left", R"({"type":"string","value":"claude-and-gpt"})",
     true},
    {"QuotaGroupAsAName", "QM.antigravity.menuBar.left",
     R"({"type":"string","value":"Claude and GPT"})", false},
    {"QuotaGroupAPath", "QM.antigravity.menuBar.right", R"({"type":"string","value":"../../etc"})",
     false},
    {"QuotaGroupRightOff", "QM.antigravity.menuBar.right", R"({"type":"string","value":"off"})",
     true},
    {"AccountMeter", "QM.openrouter.menuBarMeterID",
     R"({"type":"string","value":"3f2a.total.daily"})", true},
    {"MeterEmpty", "QM.zai.menuBarMeterID", R"({"type":"string","value":""})", false},
    {"MeterWithABlank", "QM.zai.menuBarMeterID", R"({"type":"string","value":"week ly"})", false},
    {"MeterWithALineBreak", "QM.zai.menuBarMeterID", R"({"type":"string","value":"week\nly"})",
     false},
    {"MeterTurnedRightToLeft", "QM.zai.menuBar.right",
     R"({"type":"string","value":"\u202eylkeew"})", false},
    {"MeterRightOff", "QM.zai.menuBar.right", R"({"type":"string","value":"off"})", true},
    {"CardLayout", "QM.popoverCards.zai",
     R"({"type":"string","value":"usageRate,-dailyUsage,meter.weekly"})", true},
    {"CardLayoutEmpty", "QM.popoverCards.claude", R"({"type":"string","value":""})", true},
    {"CardLayoutWithBlanks", "QM.popoverCards.claude",
     R"({"type":"string","value":" usageRate , -dailyUsage"})", true},
    {"CardLayoutTurnedRightToLeft", "QM.popoverCards.claude",
     R"({"type":"string","value":"usageRate,\u202e\u202e"})", false},
    {"CardLayoutWithAControl", "QM.popoverCards.claude",
     R"({"type":"string","value":"usage\u0007Rate"})", false},
    {"Levels", "QM.notificationLevels", R"({"type":"string","value":"50,70,90"})", true},
    {"LevelsNone", "QM.notificationLevels", R"({"type":"string","value":""})", true},
    {"LevelsOutOfOrder", "QM.notificationLevels", R"({"type":"string","value":"90,70"})", false},
    {"LevelsPastAHundred", "QM.notificationLevels", R"({"type":"string","value":"70,150"})", false},
    {"LevelsAsWords", "QM.notificationLevels", R"({"type":"string","value":"seventy"})", false},
    {"ToolOrderWithAPath", "QM.toolOrder", R"({"type":"array","value":["codex","../../etc"]})",
     false},
    {"ToolOrderRepeated", "QM.toolOrder", R"({"type":"array","value":["codex","codex"]})", false},
    {"EnabledTools", "QM.enabledTools", R"({"type":"array","value":["claude","openaiapi"]})", true},
    {"EnabledToolsNone", "QM.enabledTools", R"({"type":"array","value":[]})", true},
    {"EnabledToolsUnknown", "QM.enabledTools", R"({"type":"array","value":["claude","vim"]})",
     false},
};

// Each row gets a fixture of its own, with a new home and preferences file, so a value applied for
// one row cannot show up in the next.
class ForeignValueTest : public CloudSyncServiceTest,
                         public ::quillmere::testing::TableRow<ForeignValueCase> {};

TABLE_TEST_P(ForeignValueTest, AppliesOnlyValuesTheSettingCanTake)
{
    const ForeignValueCase& c = GetParam();
    const QString key = QString::fromLatin1(c.key);
    turnOn();
    // Built from the stored form, so a row can pair any kind with any key; a row whose JSON cannot
    // be read fails at the ASSERT instead of passing as refused.
    const std::optional<system::CloudValue> value =
        system::cloudValueFromJson(QJsonDocument::fromJson(QByteArray(c.stored)).object());
    ASSERT_TRUE(value);
    ASSERT_TRUE(m_other.setValue(key, *value));
    m_store.synchronize();
    // The key was not set before, so its mere presence tells whether the value was applied.
    EXPECT_EQ(m_preferences.contains(key), c.applied);
}

INSTANTIATE_TABLE(Cases, ForeignValueTest, kForeignValueCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Long hostile texts and lists are skipped and said, and the user's own values stay.
TEST_F(CloudSyncServiceTest, HostileTextsAndListsAreSkippedAndSaid)
{
    const QString right = QStringLiteral("QM.claude.menuBar.right");
    const QString levels = QStringLiteral("QM.notificationLevels");
    const QString cards = QStringLiteral("QM.popoverCards.claude");
    // The one setting of the four with a value of the user's own; the other three must still be
    // unset at the end.
    m_preferences.setString(levels, QStringLiteral("70,90"));
    turnOn();
    deliver();
    m_broadcasts.clear();
    // 501 entries, wrong in two ways: one tool repeated 500 times and, at the very end, a name
    // that is no tool.
    QJsonArray order;
    for (int i = 0; i < 500; ++i) {
        order.append(QStringLiteral("claude"));
    }
    order.append(QStringLiteral("../../etc"));
    QStringList manyLevels;
    // n entries of two digits with commas between them make 3n - 1 characters, so the loop stops
    // at 20,001 entries and 60,002 characters.
    while (manyLevels.join(u',').size() < 60'000) {
        manyLevels.append(QStringLiteral("50"));
    }
    // Set up after sync has started and before the values are written, so it catches the messages
    // of this exchange.
    platform::LogCapture log("quillmere.sync.Settings");
    ASSERT_TRUE(m_other.setString(right, QStringLiteral("not-a-choice")));
    ASSERT_TRUE(m_other.setString(levels, manyLevels.join(u',')));
    ASSERT_TRUE(m_other.setArray(kToolOrder, order));
    ASSERT_TRUE(m_other.setString(cards, QString(1000, QChar(0x202E))));
    m_store.synchronize();
    deliver();
    EXPECT_FALSE(m_preferences.contains(right));
    EXPECT_EQ(m_preferences.string(levels), QStringLiteral("70,90"));
    EXPECT_FALSE(m_preferences.contains(kToolOrder));
    EXPECT_FALSE(m_preferences.contains(cards));
    // Each refusal must be logged with its key, and no broadcast may name the key, since nothing
    // changed for those who listen.
    for (const QString& key : {right, levels, kToolOrder, cards}) {
        EXPECT_TRUE(log.messages().contains(
            QStringLiteral("Skipping a synced setting no setting here can take: \"%1\"").arg(key)))
            << key.toStdString();
        for (const QSet<QString>& applied : m_broadcasts) {
            EXPECT_FALSE(applied.contains(key)) << key.toStdString();
        }
    }
    // Nothing of them reached the preferences file, from which it would be handed on.
    QFile file(m_home.file(QStringLiteral("prefs.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_FALSE(saved.contains("not-a-choice"));
    EXPECT_FALSE(saved.contains("../../etc"));
    // A piece of the long list of levels; the user's own "70,90" does not contain it.
    EXPECT_FALSE(saved.contains("50,50"));
    EXPECT_FALSE(saved.contains("\u202e") || saved.contains("\xE2\x80\xAE"));
}

// Every synced setting takes some value of its kind, and none takes a map.
TEST(SyncedSettingValuesTest, EverySyncedSettingTakesAValueOfItsKind)
{
    // One value for each simple kind, then texts chosen so that every synced setting with a fixed
    // set of choices finds one it knows. A new synced setting whose choices are all missing here
    // fails the test until one of them is added.
    const QList<system::CloudValue> candidates = {
        system::CloudValue(true),
        system::CloudValue(qint64{0}),
        system::CloudValue(QJsonArray{}),
        system::CloudValue(QStringLiteral("off")),
        system::CloudValue(QStringLiteral("countdown")),
        system::CloudValue(QStringLiteral("percentage")),
        system::CloudValue(QStringLiteral("percentageWithRate")),
        system::CloudValue(QStringLiteral("spending")),
        system::CloudValue(QStringLiteral("sessionPercent")),
        system::CloudValue(QStringLiteral("70,90")),
    };
    for (const QString& key : CloudSyncService::syncedKeys()) {
        EXPECT_TRUE(std::any_of(
            candidates.cbegin(), candidates.cend(),
            [&](const system::CloudValue& value) { return isSyncedSettingValue(key, value); }))
            << key.toStdString();
        // Even an empty map is refused, for each key on the list.
        EXPECT_FALSE(isSyncedSettingValue(key, system::CloudValue(QJsonObject{})))
            << key.toStdString();
    }
    // A key that is not synced takes no value from elsewhere, not even a plain text.
    EXPECT_FALSE(isSyncedSettingValue(QStringLiteral("QM.fallbackMachineId"),
                                      system::CloudValue(QStringLiteral("x"))));
}

// The value a user's own choice holds stays when another computer's cannot be taken, at start
// as after it.
TEST_F(CloudSyncServiceTest, AnAppearanceNoSettingCanTakeLeavesTheOwnOne)
{
    // The exception to the folder winning at start: a value the setting cannot take counts for
    // nothing, and the user's 1 stays.
    m_preferences.setInteger(kAppearance, 1);
    ASSERT_TRUE(m_other.setInteger(kAppearance, 1'000'000'000'000'000));
    // Brings the huge number into the service's store first, so that turning on has to judge it as
    // part of the first merge.
    m_store.synchronize();
    turnOn();
    EXPECT_EQ(m_preferences.integer(kAppearance), 1);
    // The same check once sync is running, with a small number that is still outside 0 to 2.
    ASSERT_TRUE(m_other.setInteger(kAppearance, 7));
    m_store.synchronize();
    EXPECT_EQ(m_preferences.integer(kAppearance), 1);
}

TEST_F(CloudSyncServiceTest, ATrueAndAOneAreNotRewritten)
{
    const QString key = QStringLiteral("QM.claude.showTokenDetails");
    // The folder holds the number 1 and the preferences the Boolean true before sync starts, so
    // the first merge has to compare two kinds.
    ASSERT_TRUE(m_other.setInteger(key, 1));
    m_store.synchronize();
    m_preferences.setBool(key, true);
    turnOn(); // the kinds differ: the local Boolean stays and equals the folder's 1
    EXPECT_EQ(m_store.integer(key), 1);
    EXPECT_EQ(m_preferences.boolValue(key), true);
}

// Shows a failed upload from start to finish: the store has room for 200 bytes at most, and a text
// of 400 characters cannot fit. The error appears once the 30 s wait is over, since nothing is
// tried before then.
TEST_F(CloudSyncServiceTest, ARefusedUploadShowsTheStoresSentence)
{
    turnOn();
    // Our own entries take nearly the whole quota: a large setting cannot go up.
    ASSERT_TRUE(m_store.setData(QStringLiteral("QM.big"),
                                QByteArray(system::CloudKeyValueStore::kMaximumBytes - 200, 'x')));
    m_preferences.setString(kAppearance, QString(400, u'd'));
    m_clock.advance(30);
    EXPECT_EQ(m_service->status().kind, CloudSyncService::StatusKind::error);
    EXPECT_FALSE(m_service->statusText().isEmpty());
}

// The folder removed while sync runs and made again later: the status says so, the settings here
// are not taken as removed there, a change made meanwhile waits, and once the folder is back it
// goes up without the folder being chosen again.
TEST_F(CloudSyncServiceTest, AFolderRemovedAndMadeAgainIsSyncedAgainByItself)
{
    m_preferences.setInteger(kAppearance, 2);
    // Puts 2 in the folder, so there is a synced value that could wrongly be taken as removed when
    // the folder goes.
    turnOn();
    ASSERT_EQ(m_store.integer(kAppearance), 2);

    ASSERT_TRUE(QDir(m_folder).removeRecursively());
    // The look that finds the folder gone. Sync stays active, and the local 2 is kept, unlike
    // after a removal of the key in a folder that is there.
    m_store.synchronize();
    EXPECT_TRUE(m_service->isActive());
    EXPECT_EQ(m_service->statusText(), QStringLiteral("Sync folder unavailable"));
    EXPECT_EQ(m_preferences.integer(kAppearance), 2);
    m_preferences.setInteger(kAppearance, 1);
    // The upload falls due while the folder is missing; it must wait rather than create the
    // folder.
    m_clock.advance(CloudSyncService::kPushDelay);
    EXPECT_FALSE(QFileInfo::exists(m_folder));

    ASSERT_TRUE(QDir().mkpath(m_folder));
    // Finding the folder again is enough to upload. It comes back empty, and what goes up is 1,
    // the value set while it was away, not the earlier 2.
    m_store.synchronize();
    EXPECT_EQ(m_service->status().kind, CloudSyncService::StatusKind::synced);
    EXPECT_EQ(m_preferences.integer(kAppearance), 1);
    m_other.synchronize();
    EXPECT_EQ(m_other.integer(kAppearance), 1);
}

// The folder's parent renamed (a cloud drive's folder renamed): the status says the folder is
// not there, and the next upload does not make the old path again, where no computer reads.
TEST_F(CloudSyncServiceTest, AFolderMovedWithItsParentReadsUnavailableAndIsNotMadeAgain)
{
    // A folder one level down, so that its parent can be renamed. m_other stays on the fixture's
    // folder and plays no part here.
    const QString drive = m_home.file(QStringLiteral("drive"));
    const QString folder = drive + QStringLiteral("/sync");
    ASSERT_TRUE(QDir().mkpath(folder));
    m_store.setFolder(folder);
    turnOn();
    ASSERT_EQ(m_service->status().kind, CloudSyncService::StatusKind::synced);

    ASSERT_TRUE(QDir().rename(drive, m_home.file(QStringLiteral("moved"))));
    // No synchronize() this time: the store has to notice the move by itself, so the test waits
    // for it instead of advancing m_clock.
    ASSERT_TRUE(system::testing::waitUntil([this] { return m_store.isAway(); }));

    EXPECT_EQ(m_service->statusText(), QStringLiteral("Sync folder unavailable"));
    m_preferences.setInteger(kAppearance, 1);
    m_clock.advance(CloudSyncService::kPushDelay);
    // Checks the parent, not just the folder, as creating the old path would bring both back.
    EXPECT_FALSE(QFileInfo::exists(drive));
    EXPECT_EQ(m_service->statusText(), QStringLiteral("Sync folder unavailable"));
}

// A folder made read-only without a word (a remount) refuses the upload, and the status says
// why; once the folder can be written again, the next look at it uploads what waited, with no
// other setting changed, and the status no longer shows the refusal.
TEST_F(CloudSyncServiceTest, AnUploadARemountRefusedGoesUpAtTheNextLook)
{
    // Turned on while the folder can still be written, so the first sync succeeds and the later
    // refusal comes from the change alone.
    turnOn();
    quillmere::testing::ReadOnlyFolder readOnly(m_folder);
    // Without a folder that really refuses writing, the upload would succeed and the checks below
    // would fail for no reason of the service's.
    if (!readOnly.isHeld()) {
        GTEST_SKIP() << "the file system here cannot make a folder read-only";
    }
    m_preferences.setInteger(kAppearance, 1);
    m_clock.advance(CloudSyncService::kPushDelay);
    ASSERT_EQ(m_service->status().kind, CloudSyncService::StatusKind::error);
    // The text must name the folder, so the user can tell which one refuses.
    EXPECT_TRUE(m_service->statusText().contains(m_folder))
        << m_service->statusText().toStdString();

    // Lifted before the next look, which is what tries the waiting upload again; m_clock is not
    // advanced any more.
    readOnly.lift();
    m_store.synchronize(); // another service's look, or the store's own check

    EXPECT_EQ(m_service->status().kind, CloudSyncService::StatusKind::synced);
    m_other.synchronize();
    EXPECT_EQ(m_other.integer(kAppearance), 1);
}

// Switching off while a change still waits cancels its upload: the 60 s that follow are twice the
// usual wait, and still nothing reaches the store.
TEST_F(CloudSyncServiceTest, StoppingDropsThePendingUpload)
{
    turnOn();
    m_preferences.setString(kAppearance, QStringLiteral("light"));
    m_preferences.setBool(CloudSyncService::kEnabledKey, false);
    m_clock.advance(60);
    EXPECT_FALSE(m_store.string(kAppearance));
    EXPECT_EQ(m_service->statusText(), QStringLiteral("Off"));
}

} // namespace
} // namespace quillmere::sync
