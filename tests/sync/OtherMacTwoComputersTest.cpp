// Two computers share one sync folder, each through its own store and preferences: A publishes
// its envelope as its widget publisher does, B runs the other-computers service.
#include "base/Clock.h"
#include "base/Preferences.h"
#include "history/DailyUsageEntry.h"
#include "history/DailyUsageHistorySyncService.h"
#include "platform/LogCapture.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "sync/MirrorEnvelope.h"
#include "sync/OtherMacAccountsService.h"
#include "system/CloudKeyValueStore.h"
#include "system/CloudValue.h"
#include "system/MachineIdentity.h"
#include "widgets/contract/WidgetPayload.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace quillmere::sync {
namespace {

// This instant falls on 2027-01-15 in UTC, a date the daily-history tests below write out as text,
// so the two have to change together.
const base::Instant kTwoComputersNow = base::Instant::fromSecondsSince1970(1'800'000'000);

widgets::WidgetToolSnapshot twoComputersRecord(const char* tool)
{
    widgets::WidgetToolSnapshot snapshot;
    snapshot.toolID = QString::fromLatin1(tool);
    snapshot.displayName = QStringLiteral("Claude");
    snapshot.isConnected = true;
    snapshot.isUnderRate = true;
    widgets::WidgetUsageWindow window;
    window.id = QStringLiteral("session");
    window.label = QStringLiteral("5h");
    window.usedPercent = 42;
    window.resetAt = kTwoComputersNow + 3600;
    snapshot.windows = QList<widgets::WidgetUsageWindow>{window};
    return snapshot;
}

// Each test starts with B's service built but not started, so it can prepare the folder first.
// Time moves only through m_clock, and what one store writes reaches the other by way of the
// shared folder.
class OtherMacTwoComputersTest : public ::testing::Test {
protected:
    OtherMacTwoComputersTest()
        : m_preferencesA(m_home.file(QStringLiteral("a.json")))
        , m_preferencesB(m_home.file(QStringLiteral("b.json")))
        , m_serviceB(OtherMacAccountsService::Environment{&m_storeB, &m_preferencesB, &m_clock})
    {
        const QString folder = m_home.file(QStringLiteral("sync"));
        // The folder must exist before the stores are pointed at it, since a store whose folder is
        // missing counts as away.
        QDir().mkpath(folder);
        m_storeA.setFolder(folder);
        m_storeB.setFolder(folder);
        // Each id comes from that computer's own preferences, so A and B are two computers
        // although both run in one process.
        m_idA = mirrorMachineID(m_preferencesA);
        m_idB = mirrorMachineID(m_preferencesB);
        // Reads m_dailySyncB at the time of the call, so a test can switch the daily sync off
        // after the service has started.
        m_serviceB.isDailySyncActive = [this] { return m_dailySyncB; };
        // A static function, so what it clears belongs to the whole process and would otherwise
        // pass from one test to the next.
        MirrorEnvelope::forgetLastPrune();
    }

    // A's payload: one connected Claude record with a session window and three days of history.
    static widgets::WidgetPayload payloadA(base::Instant now)
    {
        widgets::WidgetPayload payload;
        payload.updatedAt = now;
        payload.tools = {twoComputersRecord("claude")};
        payload.enabledToolIDs = {QStringLiteral("claude")};
        widgets::WidgetDashboard dashboard;
        dashboard.subscriptionType = QStringLiteral("max");
        dashboard.lastUpdated = now;
        // The days are out of order and 2026-03-01 is empty. The history read from them starts at
        // 2026-03-02, with 2 as its session count and 5 as its peak, and keeps 2026-03-03 with a
        // peak of 0 because it follows a day with usage.
        dashboard.daily = {{QStringLiteral("2026-03-02"), 9, 2, 5},
                           {QStringLiteral("2026-03-01"), 0, 0, 0},
                           {QStringLiteral("2026-03-03"), 4, 1, 0}};
        payload.dashboards.insert(QStringLiteral("claude"), dashboard);
        return payload;
    }

    void publishA(base::Instant now)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, and it compiles
        // only because the helper returns void.
        MirrorEnvelope envelope;
        envelope.machineID = m_idA;
        envelope.machineLabel = QStringLiteral("Studio");
        envelope.pushedAt = now;
        envelope.providerOrder = {QStringLiteral("claude")};
        // B builds the account's id from this key, which gives the remote:acct-a that the tests
        // look for.
        envelope.accountKeys.insert(QStringLiteral("claude"), QStringLiteral("acct-a"));
        envelope.payload = payloadA(now);
        ASSERT_TRUE(MirrorEnvelope::publish(m_storeA, envelope, now));
    }

    // B's own pass: it tracks only Codex.
    void refreshB()
    {
        // With codex as the only local tool, A's claude is not hidden for being tracked here.
        widgets::WidgetPayload own;
        own.tools = {twoComputersRecord("codex")};
        own.enabledToolIDs = {QStringLiteral("codex")};
        // Passed as a function and not as a set, so that the service can leave it uncalled; the
        // counter shows which passes called it.
        const auto absent = [this] {
            ++m_absentAsked;
            return QSet<QString>{QStringLiteral("gemini")};
        };
        const OtherMacAccountsService::LocalPass pass{own, absent, {}, QStringLiteral("Laptop")};
        m_serviceB.refresh(pass, m_clock.now());
    }

    QStringList accountIDs() const
    {
        QStringList ids;
        for (const OtherMacAccounts::Account& account : m_serviceB.accounts()) {
            ids.append(account.id);
        }
        return ids;
    }

    // The order of declaration matters: the preference files lie in m_home, and m_serviceB holds
    // pointers to B's store, B's preferences and the clock, so it is built after them and
    // destroyed before them.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferencesA;
    base::Preferences m_preferencesB;
    base::ManualClock m_clock{kTwoComputersNow};
    system::CloudKeyValueStore m_storeA;
    system::CloudKeyValueStore m_storeB;
    OtherMacAccountsService m_serviceB;
    QString m_idA;
    QString m_idB;
    bool m_dailySyncB = true;
    int m_absentAsked = 0; // how often a pass of B asked for the tools B lacks
};

TEST_F(OtherMacTwoComputersTest, BShowsTheAccountsCardsAndHistoryThatAPublished)
{
    publishA(kTwoComputersNow);
    m_serviceB.start();
    ASSERT_TRUE(m_serviceB.isActive());
    EXPECT_TRUE(accountIDs().isEmpty()); // the first pass brings them

    m_clock.advance(150);
    refreshB();

    ASSERT_EQ(accountIDs(), QStringList{QStringLiteral("remote:acct-a")});
    const OtherMacAccounts::Account& account = m_serviceB.accounts().first();
    EXPECT_EQ(account.macName, QStringLiteral("Studio"));
    EXPECT_EQ(account.machineID, m_idA);
    EXPECT_EQ(account.accountKey, QStringLiteral("acct-a"));
    EXPECT_EQ(account.plan, QStringLiteral("max"));
    // The time is that of A's publish, not of B's pass 150 seconds later.
    EXPECT_EQ(account.measuredAt, kTwoComputersNow);
    EXPECT_TRUE(account.cards.isEmpty()); // A's dashboard published no usage cards
    const QList<OtherMacAccounts::Limit> rows =
        OtherMacAccounts::Account::limits(account, std::nullopt, m_clock.now());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().id, QStringLiteral("session"));
    EXPECT_EQ(rows.first().usedPercent, 42.0);
    EXPECT_EQ(m_serviceB.lastNotes(), QStringList{QStringLiteral("Studio: claude shown")});

    // The history starts at the first day with usage, oldest first, the usage as its figure.
    const auto entries = m_serviceB.dailyEntries(account);
    // The daily sync counts as active, but the folder holds no daily-history record, so these
    // entries come from the dashboard in A's payload.
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2);
    EXPECT_EQ(entries->at(0).date, QStringLiteral("2026-03-02"));
    EXPECT_EQ(entries->at(0).peakPercent, 5.0);
    EXPECT_EQ(entries->at(0).sessionCount, 2);
    EXPECT_EQ(entries->at(0).measurement, history::DailyUsageMeasurement::QuotaContribution);
    EXPECT_TRUE(entries->at(0).lastSampleAt);
    EXPECT_EQ(entries->at(1).date, QStringLiteral("2026-03-03"));
    EXPECT_EQ(entries->at(1).peakPercent, 0.0);
}

TEST_F(OtherMacTwoComputersTest, APublishAfterTheStartArrivesWithTheChangeNotice)
{
    // This pass takes B beyond its warm-up while nothing of A's is in the folder. The callback is
    // set only afterwards, so it counts just what the notice causes. No further pass follows:
    // synchronize alone makes the service read the envelopes and call back once.
    m_serviceB.start();
    m_clock.advance(150);
    refreshB();
    EXPECT_TRUE(accountIDs().isEmpty());
    int changes = 0;
    m_serviceB.onAccountsChanged = [&changes] { ++changes; };

    publishA(m_clock.now());
    ASSERT_TRUE(m_storeB.synchronize()); // reports A's key as changed elsewhere

    EXPECT_EQ(accountIDs(), QStringList{QStringLiteral("remote:acct-a")});
    EXPECT_EQ(changes, 1);
}

// The wait runs from start and includes its end: a pass at 149 seconds is ignored, one at 150 is
// carried out.
TEST_F(OtherMacTwoComputersTest, APassBeforeTheWarmUpDoesNothing)
{
    publishA(kTwoComputersNow);
    m_serviceB.start();
    m_clock.advance(149);
    refreshB();
    EXPECT_TRUE(accountIDs().isEmpty());
    m_clock.advance(1);
    refreshB();
    EXPECT_EQ(accountIDs().size(), 1);
}

TEST_F(OtherMacTwoComputersTest, TheToolsBLacksAreAskedForOnlyOncePastTheWarmUp)
{
    // Asking records the tools connected here, so no pass before the warm-up may ask.
    refreshB();
    EXPECT_EQ(m_absentAsked, 0); // not started: off
    m_serviceB.start();
    m_clock.advance(149);
    refreshB();
    EXPECT_EQ(m_absentAsked, 0);
    EXPECT_TRUE(m_serviceB.absentLocal().isEmpty());
    m_clock.advance(1);
    refreshB();
    EXPECT_EQ(m_absentAsked, 1);
    EXPECT_EQ(m_serviceB.absentLocal(), QSet<QString>{QStringLiteral("gemini")});
}

// The payload is one B would show if it came from A; only the id makes it B's own. Such an
// envelope is passed over without a note, so lastNotes stays empty too.
TEST_F(OtherMacTwoComputersTest, BsOwnEnvelopeIsNeverShown)
{
    MirrorEnvelope own;
    own.machineID = m_idB;
    own.machineLabel = QStringLiteral("Laptop");
    own.pushedAt = kTwoComputersNow;
    own.payload = payloadA(kTwoComputersNow);
    ASSERT_TRUE(MirrorEnvelope::publish(m_storeB, own, kTwoComputersNow));
    m_serviceB.start();
    m_clock.advance(150);
    refreshB();
    EXPECT_TRUE(accountIDs().isEmpty());
    EXPECT_TRUE(m_serviceB.lastNotes().isEmpty());
}

TEST_F(OtherMacTwoComputersTest, TheReaderStampTellsAThatSomebodyReads)
{
    // The stamp is written through B's store, so A has to synchronize before it can see a change.
    const auto readerSeenByA = [this] {
        m_storeA.synchronize();
        return MirrorEnvelope::hasRecentReader(m_storeA.dictionaryRepresentation(), m_idA,
                                               m_clock.now());
    };
    EXPECT_FALSE(readerSeenByA());
    // start writes the stamp at once, without a pass or a warm-up, and keeps its time in B's
    // preferences as well as in the store.
    m_serviceB.start();
    EXPECT_TRUE(readerSeenByA());
    EXPECT_EQ(m_preferencesB.doubleValue(OtherMacAccountsService::kReaderStampKey),
              kTwoComputersNow.secondsSince1970);

    // The changed preference takes effect through updateActivation, which withdraws the stamp from
    // the folder and clears its time in the preferences.
    m_preferencesB.setBool(OtherMacAccountsService::kEnabledKey, false);
    m_serviceB.updateActivation();
    EXPECT_FALSE(readerSeenByA());
    EXPECT_FALSE(m_preferencesB.doubleValue(OtherMacAccountsService::kReaderStampKey));
}

// The first stamp comes from start. A pass 86399 seconds later leaves it alone, and one at 86400
// writes the current time.
TEST_F(OtherMacTwoComputersTest, TheStampIsRewrittenOnlyOnceADay)
{
    m_serviceB.start();
    const QString key = MirrorEnvelope::kReaderPrefix + m_idB;
    m_clock.advance(86399);
    refreshB();
    EXPECT_EQ(m_storeB.doubleValue(key), kTwoComputersNow.secondsSince1970);
    m_clock.advance(1);
    refreshB();
    EXPECT_EQ(m_storeB.doubleValue(key), kTwoComputersNow.secondsSince1970 + 86400);
}

// B's sync folder renamed away for a while: B keeps showing what A published and writes
// nothing there; once the folder is back the reader stamp that fell due meanwhile goes up.
TEST_F(OtherMacTwoComputersTest, BKeepsAsAccountsWhileTheFolderIsAwayAndStampsWhenItIsBack)
{
    publishA(kTwoComputersNow);
    m_serviceB.start();
    m_clock.advance(150);
    refreshB();
    const QStringList shown{QStringLiteral("remote:acct-a")};
    ASSERT_EQ(accountIDs(), shown);
    const QString folder = m_home.file(QStringLiteral("sync"));
    const QString away = m_home.file(QStringLiteral("sync-away"));
    // Taken after B's first stamp, so the list already holds that file. Comparing it with the
    // renamed folder shows that the pass made meanwhile added none.
    const QStringList filesBefore = QDir(folder).entryList(QDir::Files);

    // The last stamp is a day old by the next pass.
    const double lastStamp =
        m_clock.now().secondsSince1970 + 60 - OtherMacAccountsService::kReaderStampSpacing;
    // Makes the stamp fall due exactly at the pass 60 seconds on: now + 60 less the stamp's time
    // is kReaderStampSpacing. Without this the pass would write nothing anyway, and the checks on
    // the missing folder would prove nothing.
    m_preferencesB.setDouble(OtherMacAccountsService::kReaderStampKey, lastStamp);

    ASSERT_TRUE(QDir().rename(folder, away));
    m_storeB.synchronize();
    // A folder that is away leaves the service active, unlike a folder setting that is empty,
    // which switches it off.
    EXPECT_TRUE(m_serviceB.isActive());
    EXPECT_TRUE(m_serviceB.isFolderAway());
    m_clock.advance(60);
    refreshB();
    EXPECT_EQ(accountIDs(), shown);
    EXPECT_EQ(QDir(away).entryList(QDir::Files), filesBefore);
    // The time in the preferences must not move on when no stamp could be written, or the stamp
    // would no longer count as due once the folder is back.
    EXPECT_EQ(m_preferencesB.doubleValue(OtherMacAccountsService::kReaderStampKey), lastStamp);

    ASSERT_TRUE(QDir().rename(away, folder));
    m_storeB.synchronize();
    EXPECT_FALSE(m_serviceB.isFolderAway());
    // Brought about by synchronize alone, since no pass runs after the folder's return.
    EXPECT_EQ(m_storeB.doubleValue(MirrorEnvelope::kReaderPrefix + m_idB),
              m_clock.now().secondsSince1970);
    EXPECT_EQ(accountIDs(), shown);
}

// B's sync folder removed and made again: B keeps A's account while there is no folder, and
// takes the new, empty folder up by itself, reading there what A publishes next.
TEST_F(OtherMacTwoComputersTest, BTakesUpAFolderRemovedAndMadeAgain)
{
    publishA(kTwoComputersNow);
    m_serviceB.start();
    m_clock.advance(150);
    refreshB();
    const QStringList shown{QStringLiteral("remote:acct-a")};
    ASSERT_EQ(accountIDs(), shown);
    const QString folder = m_home.file(QStringLiteral("sync"));

    ASSERT_TRUE(QDir(folder).removeRecursively());
    m_storeA.synchronize();
    m_storeB.synchronize();
    refreshB();
    // A missing folder is not taken to mean that A withdrew its envelope, so the account stays. An
    // empty folder that exists is taken at its word, as the next step shows.
    EXPECT_EQ(accountIDs(), shown);

    ASSERT_TRUE(QDir().mkpath(folder));
    m_storeB.synchronize();
    EXPECT_TRUE(accountIDs().isEmpty()); // the new folder holds nothing of A's yet
    m_storeA.synchronize();
    publishA(m_clock.now());
    m_storeB.synchronize();
    EXPECT_EQ(accountIDs(), shown);
}

// The folder removed and made again takes B's reader stamp with it: B writes it again as soon as
// it takes the new folder up, not a day later, so that A goes on publishing for it. The same
// when the new folder stood there before B looked, and when the stamp alone went.
struct LostStampCase {
    const char* name;
    // Has to end with a synchronize of B's store, because the test looks for the new stamp
    // straight afterwards without running a pass.
    std::function<void(const QString& folder, system::CloudKeyValueStore& store)> lose;
};

// The fixture already derives from ::testing::Test, so the table's row is added as a second base
// beside it.
class OtherMacLostStampTest : public OtherMacTwoComputersTest,
                              public ::quillmere::testing::TableRow<LostStampCase> {};

const LostStampCase kLostStampCases[] = {
    {"RemovedThenMadeAgain",
     [](const QString& folder, system::CloudKeyValueStore& store) {
         ASSERT_TRUE(QDir(folder).removeRecursively());
         store.synchronize();
         ASSERT_TRUE(store.isAway());
         ASSERT_TRUE(QDir().mkpath(folder));
         store.synchronize();
     }},
    {"MadeAgainBeforeALook",
     [](const QString& folder, system::CloudKeyValueStore& store) {
         // No synchronize stands between removing and making the folder, so B's store never finds
         // it missing and the loss has to be noticed without an away state in between.
         ASSERT_TRUE(QDir(folder).removeRecursively());
         ASSERT_TRUE(QDir().mkpath(folder));
         store.synchronize();
     }},
};

TABLE_TEST_P(OtherMacLostStampTest, BStampsAgainAtOnce)
{
    const auto readerSeenByA = [this] {
        m_storeA.synchronize();
        return MirrorEnvelope::hasRecentReader(m_storeA.dictionaryRepresentation(), m_idA,
                                               m_clock.now());
    };
    m_serviceB.start();
    ASSERT_TRUE(readerSeenByA());
    // Ten minutes set the new stamp's time apart from the first one. They are also far short of a
    // day, so the daily rewrite cannot be what brings the stamp back.
    m_clock.advance(600);

    GetParam().lose(m_home.file(QStringLiteral("sync")), m_storeB);

    EXPECT_EQ(m_storeB.doubleValue(MirrorEnvelope::kReaderPrefix + m_idB),
              m_clock.now().secondsSince1970);
    EXPECT_TRUE(readerSeenByA());
}

INSTANTIATE_TABLE(Cases, OtherMacLostStampTest, kLostStampCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A stamp gone from a folder that stayed is written again by the next pass.
TEST_F(OtherMacTwoComputersTest, AStampGoneFromTheFolderIsWrittenAgainByTheNextPass)
{
    m_serviceB.start();
    m_clock.advance(150);
    const QString key = MirrorEnvelope::kReaderPrefix + m_idB;
    // Only the store's entry goes; the preferences still hold a stamp time just 150 seconds old.
    // The pass must therefore look into the store as well, or it would find nothing due for
    // another day.
    ASSERT_TRUE(m_storeB.remove(key));

    refreshB();

    EXPECT_EQ(m_storeB.doubleValue(key), m_clock.now().secondsSince1970);
}

// The log names why nothing is shown, beside the fingerprint of the notes that name computers.
TEST_F(OtherMacTwoComputersTest, TheLogLineNamesTheReasonsButNoComputer)
{
    MirrorEnvelope envelope;
    envelope.machineID = m_idA;
    envelope.machineLabel = QStringLiteral("Studio");
    envelope.pushedAt = kTwoComputersNow;
    envelope.payload = payloadA(kTwoComputersNow);
    envelope.payload.tools.first().isConnected = false;
    ASSERT_TRUE(MirrorEnvelope::publish(m_storeA, envelope, kTwoComputersNow));
    m_storeB.synchronize();
    m_serviceB.start();
    m_clock.advance(150);

    // Opened after start, so that it catches only what the pass logs; the next check expects
    // exactly one line.
    const platform::LogCapture log("quillmere.sync.OtherMacs");
    refreshB();

    ASSERT_EQ(log.messages().size(), 1);
    const QString line = log.messages().first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("other computers: 0 shown. ")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" (not shown: 1 signed out there)")))
        << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("Studio")));
}

TEST_F(OtherMacTwoComputersTest, AccountsTurnStaleAt900SecondsAndLeaveAfterADay)
{
    publishA(kTwoComputersNow);
    m_serviceB.start();
    m_clock.advance(150);
    refreshB();
    const QString id = QStringLiteral("remote:acct-a");
    // Age counts from A's publish and not from B's last pass: 899 seconds is fresh, 900 is stale.
    // At 86400 the envelope is too old to be shown, and the id must leave staleIDs together with
    // the account.
    m_clock.setNow(kTwoComputersNow + 899);
    refreshB();
    EXPECT_FALSE(m_serviceB.staleIDs().contains(id));
    m_clock.setNow(kTwoComputersNow + 900);
    refreshB();
    EXPECT_TRUE(m_serviceB.staleIDs().contains(id));
    m_clock.setNow(kTwoComputersNow + 86400);
    refreshB();
    EXPECT_TRUE(accountIDs().isEmpty());
    EXPECT_TRUE(m_serviceB.staleIDs().isEmpty());
}

TEST_F(OtherMacTwoComputersTest, SightingsAreStoredAndReadBackByTheNextRun)
{
    publishA(kTwoComputersNow);
    m_serviceB.start();
    m_clock.advance(150);
    refreshB();
    ASSERT_EQ(m_serviceB.sightings().size(), 1);

    // A second service on the same store, preferences and clock plays the next run. start alone
    // reads the sightings back, and seenAt is the time of the first service's pass, 150 seconds
    // after the publish.
    OtherMacAccountsService next(
        OtherMacAccountsService::Environment{&m_storeB, &m_preferencesB, &m_clock});
    next.start();
    ASSERT_EQ(next.sightings().size(), 1);
    EXPECT_EQ(next.sightings().first().id, QStringLiteral("remote:acct-a"));
    EXPECT_EQ(next.sightings().first().seenAt, kTwoComputersNow + 150);
}

TEST_F(OtherMacTwoComputersTest, SwitchedOffOrWithoutAFolderItForgetsTheAccounts)
{
    publishA(kTwoComputersNow);
    m_serviceB.start();
    m_clock.advance(150);
    refreshB();
    ASSERT_FALSE(accountIDs().isEmpty());
    // A copy and not a reference, because switching the service off empties the list it comes
    // from. The copy is then used to ask for the history of an account no longer shown.
    const OtherMacAccounts::Account shown = m_serviceB.accounts().first();

    m_preferencesB.setBool(OtherMacAccountsService::kEnabledKey, false);
    m_serviceB.updateActivation();
    EXPECT_FALSE(m_serviceB.isActive());
    EXPECT_TRUE(accountIDs().isEmpty());
    EXPECT_FALSE(m_serviceB.dailyEntries(shown));

    m_preferencesB.setBool(OtherMacAccountsService::kEnabledKey, true);
    m_serviceB.updateActivation();
    // The clock has not moved since the service was switched off, so coming back on does not begin
    // another 150-second wait.
    refreshB();
    EXPECT_EQ(accountIDs().size(), 1);

    // Clearing the folder takes effect at once, without a call to updateActivation.
    m_storeB.setFolder(QString());
    EXPECT_FALSE(m_serviceB.isActive());
    EXPECT_TRUE(accountIDs().isEmpty());
}

TEST_F(OtherMacTwoComputersTest, KeysOfOtherKindsLeaveTheAccountsAlone)
{
    m_serviceB.start();
    m_clock.advance(150);
    refreshB();
    // A's envelope now lies in the folder unread, so accountIDs would give it away if a notice
    // about other keys led to a reading. The notices are emitted by hand because a synchronize
    // would report the envelope's own key.
    publishA(m_clock.now());
    int changes = 0;
    m_serviceB.onAccountsChanged = [&changes] { ++changes; };
    const system::CloudKeyValueStore::Change change{
        system::CloudKeyValueStore::ChangeReason::ServerChange,
        {QStringLiteral("QM.snapshot.claude.X"), MirrorEnvelope::kReaderPrefix + m_idA}};
    Q_EMIT m_storeB.changedExternally(change);
    EXPECT_TRUE(accountIDs().isEmpty());
    EXPECT_EQ(changes, 0);

    const system::CloudKeyValueStore::Change unnamed{
        system::CloudKeyValueStore::ChangeReason::ServerChange, {}};
    Q_EMIT m_storeB.changedExternally(unnamed);
    EXPECT_EQ(accountIDs().size(), 1); // a notice naming no keys reads the envelopes again
}

// A third computer in the folder that plays foul: a record of a newer version under an id that
// names a path, a daily-history record of 1,500 histories of no tool with values out of range,
// and an entry of 2 MB, larger than the whole quota of a store.
class OtherMacHostileThirdTest : public OtherMacTwoComputersTest {
protected:
    void playFoul()
    {
        // A third store on the same folder. It goes out of scope with this helper, while the files
        // it wrote stay for B to find.
        system::CloudKeyValueStore storeC;
        storeC.setFolder(m_storeA.folder());
        MirrorEnvelope newer;
        newer.schemaVersion = 99;
        newer.machineID = QStringLiteral("../../../x");
        newer.machineLabel = QStringLiteral("Hostile");
        newer.pushedAt = kTwoComputersNow;
        newer.accountKeys.insert(QStringLiteral("claude"), QStringLiteral("../../../x"));
        newer.payload = payloadA(kTwoComputersNow);
        ASSERT_TRUE(MirrorEnvelope::publish(storeC, newer, kTwoComputersNow));

        history::DailyUsageHistorySyncService::Envelope daily;
        daily.machineID = QStringLiteral("HOSTILE");
        daily.writtenAt = kTwoComputersNow;
        history::DailyUsageEntry day;
        day.date = QStringLiteral("2999-01-01");
        day.measurement = history::DailyUsageMeasurement::QuotaContribution;
        day.peakPercent = 1e308;
        // Each list takes its own copy of day, so the changes made after the loop leave these
        // 1,500 entries at the year 2999 and 1e308.
        for (int at = 0; at < 1500; ++at) {
            daily.histories.insert(QStringLiteral("x%1").arg(at), {day});
        }
        day.date = QStringLiteral("2027-01-15"); // the day of kTwoComputersNow, in range
        day.peakPercent = 30;
        // Date and peak are in range this time, which leaves only the path-like tool name to keep
        // the entry out.
        daily.histories.insert(QStringLiteral("../../../x"), {day});
        ASSERT_TRUE(
            storeC.setData(QStringLiteral("QM.daily-history.v1.HOSTILE"), *daily.toJsonBytes())
                .isOk());

        // Written by hand: C's own store holds it to the quota it would break.
        const QString key = QStringLiteral("QM.large");
        // The file name has to be the one a store would give this key, or B would pass the file
        // over merely for its name. It is the key in URL-style Base64 without padding: QM.large
        // becomes UU0ubGFyZ2U.json.
        QFile large(m_storeA.folder() + u'/' +
                    QString::fromLatin1(key.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                              QByteArray::OmitTrailingEquals)) +
                    QStringLiteral(".json"));
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        large.write(QJsonDocument(system::cloudValueToJson(QString(2'000'000, u'a')))
                        .toJson(QJsonDocument::Compact));
        large.close();
        ASSERT_TRUE(m_storeB.synchronize());
        // Larger than any store holds: B passes it over, and still writes its own.
        ASSERT_FALSE(m_storeB.string(key));
    }
};

TEST_F(OtherMacHostileThirdTest, BShowsOnlyAAndKeepsWritingItsOwnRecords)
{
    publishA(kTwoComputersNow);
    playFoul();
    m_serviceB.start();
    m_clock.advance(150);
    refreshB();
    EXPECT_EQ(accountIDs(), QStringList{QStringLiteral("remote:acct-a")});
    // The newer version's record under a path-like id is passed over before any note.
    EXPECT_EQ(m_serviceB.lastNotes(), QStringList{QStringLiteral("Studio: claude shown")});
    // The reader stamp that tells A somebody reads went in despite the 2 MB entry.
    m_storeA.synchronize();
    EXPECT_TRUE(
        MirrorEnvelope::hasRecentReader(m_storeA.dictionaryRepresentation(), m_idA, m_clock.now()));
}

TEST_F(OtherMacHostileThirdTest, BsDailyHistoryTakesNothingOfItAndStillGoesOut)
{
    playFoul();
    const QTemporaryDir historyFolder;
    history::DailyUsageHistory own = history::DailyUsageHistory::load(
        QStringLiteral("codex"), history::DailyUsageMeasurement::QuotaContribution,
        kTwoComputersNow, historyFolder.path(), base::Calendar::utc());
    history::DailyUsageEntry day;
    day.date = QStringLiteral("2027-01-15");
    day.measurement = history::DailyUsageMeasurement::QuotaContribution;
    day.peakPercent = 12;
    own.entries = {day};
    ASSERT_TRUE(own.save(false));
    m_preferencesB.setBool(QStringLiteral("QM.pro.iCloudDataSyncEnabled"), true);
    history::DailyUsageHistorySyncService dailyB({&m_storeB, &m_preferencesB, &m_clock,
                                                  historyFolder.path(), base::Calendar::utc(),
                                                  [] { return QStringLiteral("Laptop"); }});
    dailyB.localAccountSlots = [] {
        return std::optional<QSet<QString>>({QStringLiteral("claude"), QStringLiteral("codex")});
    };
    // A single evaluate both takes in the other computers' records and publishes B's own, as the
    // checks below show.
    dailyB.evaluate();
    ASSERT_TRUE(dailyB.isActive());

    // Lists every history on disk, so any of the 1,501 foreign names that got through would appear
    // beside codex.
    EXPECT_EQ(history::DailyUsageHistory::loadAllStored(historyFolder.path()).keys(),
              QStringList{QStringLiteral("codex")});
    m_storeA.synchronize();
    // Daily-history records are filed under fallbackMachineID, whereas B's envelopes and reader
    // stamps use mirrorMachineID.
    const std::optional<QByteArray> published =
        m_storeA.data(QStringLiteral("QM.daily-history.v1.") + fallbackMachineID(m_preferencesB));
    ASSERT_TRUE(published);
    const auto envelope =
        history::DailyUsageHistorySyncService::Envelope::fromJsonBytes(*published);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->histories.keys(), QStringList{QStringLiteral("codex")});
}

// A daily-history record as the daily-history sync of a computer writes it.
void writeDailyHistory(system::CloudKeyValueStore& store, const QString& writer,
                       base::Instant writtenAt, const QString& accountKey, double peak)
{
    history::DailyUsageHistorySyncService::Envelope record;
    record.machineID = writer;
    record.writtenAt = writtenAt;
    history::DailyUsageEntry day;
    day.date = QStringLiteral("2026-03-05");
    day.measurement = history::DailyUsageMeasurement::QuotaContribution;
    day.peakPercent = peak;
    record.histories.insert(QStringLiteral("hist"), {day});
    // Ties the slot name to an account key. The service finds a record by that key, so "hist" need
    // not be the name of a tool.
    record.accounts = QMap<QString, QString>{{QStringLiteral("hist"), accountKey}};
    ASSERT_TRUE(
        store.setData(QStringLiteral("QM.daily-history.v1.") + writer, *record.toJsonBytes())
            .isOk());
}

class OtherMacSyncedDailyTest : public OtherMacTwoComputersTest {
protected:
    OtherMacAccounts::Account shownAccount()
    {
        publishA(kTwoComputersNow);
        m_serviceB.start();
        m_clock.advance(150);
        refreshB();
        // EXPECT and not ASSERT, which does not compile in a function that returns a value. If no
        // account is shown, value(0) returns a default-constructed one instead of reading past the
        // end.
        EXPECT_EQ(accountIDs().size(), 1);
        return m_serviceB.accounts().value(0);
    }
    std::optional<double> firstPeak(const OtherMacAccounts::Account& account)
    {
        // Brings in what the test has just written through A's store. An empty result stands for
        // both no history and a history without days.
        m_storeB.synchronize();
        const auto entries = m_serviceB.dailyEntries(account);
        if (!entries || entries->isEmpty()) {
            return std::nullopt;
        }
        return entries->first().peakPercent;
    }
};

TEST_F(OtherMacSyncedDailyTest, TheNewestOtherRecordOfTheAccountKeyWins)
{
    const OtherMacAccounts::Account account = shownAccount();
    writeDailyHistory(m_storeA, QStringLiteral("A-old"), kTwoComputersNow - 60,
                      QStringLiteral("acct-a"), 11);
    writeDailyHistory(m_storeA, QStringLiteral("A-new"), kTwoComputersNow, QStringLiteral("acct-a"),
                      22);
    // The newest of the three, but for another account key. Of the two for acct-a the later one
    // wins, 22 over 11. Their writers are not m_idA, so the key makes the match and not the
    // computer. The dashboard's days are not mixed in either, as they begin earlier, with a peak
    // of 5.
    writeDailyHistory(m_storeA, QStringLiteral("C"), kTwoComputersNow + 5,
                      QStringLiteral("acct-other"), 33);
    EXPECT_EQ(firstPeak(account), 22.0);
}

TEST_F(OtherMacSyncedDailyTest, ThisComputersOwnRecordIsNeverUsed)
{
    const OtherMacAccounts::Account account = shownAccount();
    // Right in account key and time, so only the writer's id, B's own, can rule this record out.
    writeDailyHistory(m_storeB, fallbackMachineID(m_preferencesB), kTwoComputersNow,
                      QStringLiteral("acct-a"), 44);
    // The dashboard's days serve instead: 5 on its first day with usage.
    EXPECT_EQ(firstPeak(account), 5.0);
}

TEST_F(OtherMacSyncedDailyTest, WithTheDailySyncOffTheDashboardServes)
{
    const OtherMacAccounts::Account account = shownAccount();
    writeDailyHistory(m_storeA, QStringLiteral("A"), kTwoComputersNow, QStringLiteral("acct-a"),
                      22);
    // Changed after the account is already shown: the service asks again at each reading, so no
    // new pass is needed.
    m_dailySyncB = false;
    EXPECT_EQ(firstPeak(account), 5.0);
}

TEST_F(OtherMacSyncedDailyTest, ACutRecordIsPassedOverAndNothingIsLost)
{
    const OtherMacAccounts::Account account = shownAccount();
    writeDailyHistory(m_storeA, QStringLiteral("A"), kTwoComputersNow, QStringLiteral("acct-a"),
                      22);
    // JSON that breaks off after the first key. It must neither stop the search before A's whole
    // record is found nor be deleted from the folder, which the last check confirms.
    ASSERT_TRUE(
        m_storeA.setData(QStringLiteral("QM.daily-history.v1.Cut"), QByteArray("{\"machineID\":"))
            .isOk());
    EXPECT_EQ(firstPeak(account), 22.0);
    EXPECT_TRUE(m_storeB.data(QStringLiteral("QM.daily-history.v1.Cut")));
}

} // namespace
} // namespace quillmere::sync
