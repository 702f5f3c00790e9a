#include "system/SyncFolderActivation.h"

#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/CloudFolderEntries.h"
#include "system/CloudKeyValueStore.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace quillmere::sync {
namespace {

using Reason = system::CloudKeyValueStore::ChangeReason;
const QString kActivationSwitch = QStringLiteral("QM.test.syncSwitch");
const QString kOwnKeyPrefix = QStringLiteral("QM.mine.");

// One service's activation on a sync folder, with what it told the service written down.
struct SyncFolderActivationRig {
    SyncFolderActivationRig()
        : preferences(home.file(QStringLiteral("prefs.json")))
        , activation(
              store, preferences,
              {kActivationSwitch, false, SyncFolderActivation::keysStartingWith(kOwnKeyPrefix)})
    {
        QDir().mkpath(folder());
        QDir().mkpath(otherFolder());
        QObject::connect(&activation, &SyncFolderActivation::activated, &activation,
                         [this] { told.append(QStringLiteral("on")); });
        QObject::connect(&activation, &SyncFolderActivation::deactivated, &activation,
                         [this] { told.append(QStringLiteral("off")); });
        QObject::connect(&activation, &SyncFolderActivation::keysChanged, &activation,
                         [this](const QStringList& keys) {
                             told.append(QStringLiteral("keys ") + keys.join(u','));
                         });
        QObject::connect(&activation, &SyncFolderActivation::keylessChange, &activation,
                         [this] { told.append(QStringLiteral("keyless")); });
        QObject::connect(&activation, &SyncFolderActivation::quotaRefused, &activation,
                         [this] { told.append(QStringLiteral("quota")); });
        QObject::connect(&activation, &SyncFolderActivation::folderStateChanged, &activation,
                         [this] {
                             told.append(activation.isFolderAway() ? QStringLiteral("away")
                                                                   : QStringLiteral("state"));
                         });
        QObject::connect(&activation, &SyncFolderActivation::resumed, &activation,
                         [this] { told.append(QStringLiteral("resumed")); });
    }

    QString folder() const { return home.file(QStringLiteral("sync")); }
    QString otherFolder() const { return home.file(QStringLiteral("other-sync")); }
    QString awayFolder() const { return home.file(QStringLiteral("sync-away")); }
    // The folder renamed away, then seen gone; and back.
    void folderGoes()
    {
        ASSERT_TRUE(QDir().rename(folder(), awayFolder()));
        store.synchronize();
    }
    void folderReturns()
    {
        ASSERT_TRUE(QDir().rename(awayFolder(), folder()));
        store.synchronize();
    }
    void switchOn() { preferences.setBool(kActivationSwitch, true); }
    void notice(Reason reason, QStringList keys)
    {
        Q_EMIT store.changedExternally(system::CloudKeyValueStore::Change{reason, keys});
    }
    // Switch on, folder chosen, updated once.
    void running()
    {
        switchOn();
        store.setFolder(folder());
        activation.update();
    }

    quillmere::testing::TempHome home;
    base::Preferences preferences;
    system::CloudKeyValueStore store;
    SyncFolderActivation activation;
    QStringList told;
};

struct ActivationCase {
    const char* name;
    std::function<void(SyncFolderActivationRig&)> act;
    QStringList expected;
    bool activeAfter;
};

const ActivationCase kActivationCases[] = {
    {"SwitchOffStaysOff",
     [](SyncFolderActivationRig& t) {
         t.store.setFolder(t.folder());
         t.activation.update();
     },
     {},
     false},
    {"SwitchOnAndFolderTurnOn", [](SyncFolderActivationRig& t) { t.running(); }, {"on"}, true},
    {"UnsetSwitchTakesItsDefault",
     [](SyncFolderActivationRig& t) {
         SyncFolderActivation onByDefault(t.store, t.preferences,
                                          {QStringLiteral("QM.test.unset"), true, {}});
         t.store.setFolder(t.folder());
         onByDefault.update();
         t.told.append(onByDefault.isActive() ? QStringLiteral("default on") : QString());
     },
     {"default on"},
     false},
    {"NoStoreNoRun",
     [](SyncFolderActivationRig& t) {
         t.switchOn();
         t.activation.update();
     },
     {},
     false},
    {"AFolderChosenLaterTurnsOn",
     [](SyncFolderActivationRig& t) {
         t.switchOn();
         t.activation.update();
         t.store.setFolder(t.folder());
     },
     {"on"},
     true},
    {"NothingIsFollowedBeforeTheFirstUpdate",
     [](SyncFolderActivationRig& t) {
         t.switchOn();
         t.store.setFolder(t.folder());
     },
     {},
     false},
    {"SwitchingOffTurnsOff",
     [](SyncFolderActivationRig& t) {
         t.running();
         t.preferences.setBool(kActivationSwitch, false);
     },
     {"on", "off"},
     false},
    {"AnUpdateWhileOnChangesNothing",
     [](SyncFolderActivationRig& t) {
         t.running();
         t.activation.update();
     },
     {"on"},
     true},
    {"OwnKeysOnlyArePassedOn",
     [](SyncFolderActivationRig& t) {
         t.running();
         t.notice(Reason::ServerChange, {QStringLiteral("QM.mine.a"), QStringLiteral("QM.other.x"),
                                         QStringLiteral("QM.mine.b")});
     },
     {"on", "keys QM.mine.a,QM.mine.b"},
     true},
    {"ANoticeOfOtherKeysIsDropped",
     [](SyncFolderActivationRig& t) {
         t.running();
         t.notice(Reason::ServerChange, {QStringLiteral("QM.other.x")});
     },
     {"on"},
     true},
    {"AKeylessNoticeIsPassedOn",
     [](SyncFolderActivationRig& t) {
         t.running();
         t.notice(Reason::ServerChange, {});
     },
     {"on", "keyless"},
     true},
    {"AQuotaRefusalIsPassedOn",
     [](SyncFolderActivationRig& t) {
         t.running();
         t.notice(Reason::QuotaViolation, {});
     },
     {"on", "quota"},
     true},
    {"NoticesWhileOffAreDropped",
     [](SyncFolderActivationRig& t) {
         t.store.setFolder(t.folder());
         t.activation.update();
         t.notice(Reason::ServerChange, {QStringLiteral("QM.mine.a")});
         t.notice(Reason::ServerChange, {});
         t.notice(Reason::QuotaViolation, {});
     },
     {},
     false},
    {"AnotherFolderRestartsFromNothing",
     [](SyncFolderActivationRig& t) {
         // The other folder holds one of the service's keys: its notice adds nothing.
         system::CloudKeyValueStore elsewhere;
         elsewhere.setFolder(t.otherFolder());
         ASSERT_TRUE(elsewhere.setString(QStringLiteral("QM.mine.a"), QStringLiteral("x")));
         t.running();
         t.store.setFolder(t.otherFolder());
     },
     {"on", "off", "on"},
     true},
    // A folder gone for a while is not a folder turned off: the run goes on with what it read.
    {"AFolderGoneKeepsTheRun",
     [](SyncFolderActivationRig& t) {
         t.running();
         t.folderGoes();
     },
     {"on", "away"},
     true},
    {"AFolderBackResumesTheRun",
     [](SyncFolderActivationRig& t) {
         t.running();
         t.folderGoes();
         t.folderReturns();
     },
     {"on", "away", "state", "resumed"},
     true},
    {"AFolderMissingAtTheStartRunsAndResumesWhenItAppears",
     [](SyncFolderActivationRig& t) {
         t.switchOn();
         t.store.setFolder(t.awayFolder());
         t.activation.update();
         t.told.append(t.activation.isFolderAway() ? QStringLiteral("held") : QString());
         ASSERT_TRUE(QDir().mkpath(t.awayFolder()));
         t.store.synchronize();
     },
     {"on", "held", "state", "resumed"},
     true},
    {"AFolderReplacedBeforeALookResumesTheRun",
     [](SyncFolderActivationRig& t) {
         t.running();
         ASSERT_TRUE(QDir().rename(t.folder(), t.awayFolder()));
         ASSERT_TRUE(QDir().mkpath(t.folder()));
         t.store.synchronize();
     },
     {"on", "resumed"},
     true},
    {"AFailedWriteHoldsTheRunUntilTheNextLook",
     [](SyncFolderActivationRig& t) {
         t.running();
         // A folder in the entry's place: the write fails whoever runs it.
         const QString key = kOwnKeyPrefix + QStringLiteral("a");
         ASSERT_TRUE(QDir(t.folder()).mkdir(system::cloudfolder::fileNameForKey(key)));
         EXPECT_FALSE(t.store.setBool(key, true));
         t.store.synchronize();
     },
     {"on", "state", "state", "resumed"},
     true},
    {"NoticesWhileAwayArePassedOn",
     [](SyncFolderActivationRig& t) {
         t.running();
         t.folderGoes();
         t.notice(Reason::ServerChange, {QStringLiteral("QM.mine.a")});
     },
     {"on", "away", "keys QM.mine.a"},
     true},
    {"AFolderGoneWhileOffTellsNothing",
     [](SyncFolderActivationRig& t) {
         t.store.setFolder(t.folder());
         t.activation.update();
         t.folderGoes();
         t.folderReturns();
     },
     {},
     false},
    {"NoFolderTurnsOff",
     [](SyncFolderActivationRig& t) {
         t.running();
         t.store.setFolder(QString());
     },
     {"on", "off"},
     false},
};

class SyncFolderActivationTableTest : public ::quillmere::testing::TableTest<ActivationCase> {};

TABLE_TEST_P(SyncFolderActivationTableTest, TellsTheServiceWhatItMustDo)
{
    const ActivationCase& c = GetParam();
    SyncFolderActivationRig rig;
    c.act(rig);
    EXPECT_EQ(rig.told, c.expected);
    EXPECT_EQ(rig.activation.isActive(), c.activeAfter);
}

INSTANTIATE_TABLE(Cases, SyncFolderActivationTableTest, kActivationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::sync
