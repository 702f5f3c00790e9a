/*
 * Checks how ClaudeTokenSyncService publishes this computer's token totals to a shared folder and
 * reads the records of other computers. Each test drives a service wired to a temporary folder, a
 * real key-value store and a manual clock: start applies the enabled setting, publish hands over
 * the accounts, and moving the clock lets a waiting push run. Pushes and account keys finish
 * asynchronously, so the tests wait for the result before they check it. Further cases cover the
 * computer's label, notices about failed writes, a sync folder that goes away and comes back, and
 * the choice between identity files.
 */
#include "providers/claude/credentials/ClaudeTokenSyncService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/CooldownCoordination.h"
#include "platform/LogCapture.h"
#include "support/SaveSteps.h"
#include "support/TableTest.h"
#include "system/CloudFolderEntries.h"
#include "system/CloudKeyValueStore.h"
#include "system/EventWait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

using system::testing::waitUntil;
using Service = ClaudeTokenSyncService;

// For literals in this file only: the result is dereferenced unchecked, so the text must be a
// valid ISO 8601 time.
base::Instant tokenSyncAt(const char* iso)
{
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

// Start time of the manual clock and time stamp of the remote records. Expected push times are
// written as offsets in seconds from it.
const base::Instant kTokenSyncNow = tokenSyncAt("2026-06-15T12:00:00Z");

// Gives each test its own folders, store, clock and service. The leading :: on ::testing::Test
// matters, because quillmere has a testing namespace of its own that would be found first.
class TokenSyncServiceTest : public ::testing::Test {
protected:
    TokenSyncServiceTest()
        : m_preferences(m_dir.filePath(QStringLiteral("preferences.json")))
    {
        // Both folders must exist beforehand: the store is pointed at the first, and writeIdentity
        // opens files in the second without creating it.
        QDir().mkpath(m_dir.filePath(QStringLiteral("sync")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("home/.claude")));
        m_store.setFolder(m_dir.filePath(QStringLiteral("sync")));
        // Sync is on by default here, but the service is not started, so a test can still change
        // the setting, the host name or the stored records before it calls start.
        m_preferences.setBool(Service::kEnabledKey, true);
        Service::Environment environment;
        environment.store = &m_store;
        environment.preferences = &m_preferences;
        environment.clock = &m_clock;
        environment.calendar = base::Calendar::utc();
        // Reads the member at call time, so a test can set m_hostName after the constructor has
        // already built the service.
        environment.hostName = [this] { return m_hostName; };
        environment.home = home();
        m_service = std::make_unique<Service>(environment);
    }

    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString primaryFolder() const { return home() + QStringLiteral("/.claude"); }
    // Prefix plus this computer's ID, the same form storeRemote uses. Storing a "remote" record
    // under that ID therefore writes to this very key.
    QString ownKey() { return Service::kRecordPrefix + sync::fallbackMachineID(m_preferences); }

    // Writes the smallest identity file, for acc-1 {"oauthAccount":{"accountUuid":"acc-1"}}. The
    // account is inserted without escaping, so it must not contain quotes. The file is flushed and
    // closed when the helper returns.
    void writeIdentity(const QString& path, const char* account)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(R"({"oauthAccount":{"accountUuid":")") + account + "\"}}");
    }

    // A primary account whose today total and per-model entry agree; the entry is filed under
    // midnight UTC of the clock's day. Another todayInput changes the signature, and the same one
    // repeats it, which is how tests choose between new and unchanged data.
    Service::LocalAccount account(qint64 todayInput, QStringList marks = {}) const
    {
        Service::LocalAccount local;
        local.folder = primaryFolder();
        local.isPrimary = true;
        local.result.todayTokens.inputTokens = todayInput;
        local.result.dailyByModel[tokenSyncAt("2026-06-15T00:00:00Z")][QStringLiteral("opus")]
            .inputTokens = todayInput;
        local.loginMarks = std::move(marks);
        return local;
    }

    // Another computer's record of `accountKey`.
    void storeRemote(const QString& machine, const QString& label, const QString& accountKey,
                     QStringList marks = {})
    {
        ClaudeTokenSync::AccountPayload payload;
        payload.accountKey = accountKey;
        // Marks are set only if given, so that a record without them leaves the field untouched
        // instead of storing an empty list.
        if (!marks.isEmpty()) {
            payload.loginMarks = marks;
        }
        const ClaudeTokenSync::Envelope envelope{1, machine, label, kTokenSyncNow, {payload}};
        ASSERT_TRUE(m_store.setData(Service::kRecordPrefix + machine, *envelope.encode()).isOk());
    }

    // Returns at the first resolved key. A test with several folders has to wait for the full
    // count instead.
    bool waitForKeys() const
    {
        return waitUntil([this] { return !m_service->accountKeyByFolder().isEmpty(); });
    }

    QString m_hostName = QStringLiteral("Studio");
    // Declaration order matters: m_preferences takes its path from m_dir in the constructor, so
    // m_dir must come first.
    QTemporaryDir m_dir;
    base::Preferences m_preferences;
    system::CloudKeyValueStore m_store;
    base::ManualClock m_clock{kTokenSyncNow};
    // Declared last and so destroyed first, while the store, preferences and clock it was given by
    // pointer are still alive.
    std::unique_ptr<Service> m_service;
};

// The signature decides whether publish has something new. Here it joins the folder, 10 + 5 = 15
// tokens of the last 30 days, 2 of today, 3 sessions, a 0 and the marks. The cost is changed
// together with the marks, and only the marks show up.
TEST(TokenSyncSignatureTest, CoversTotalsCountsAndMarksOnly)
{
    Service::LocalAccount local;
    local.folder = QStringLiteral("/h/.claude-work");
    local.result.last30Tokens.inputTokens = 10;
    local.result.last30Tokens.cacheReadTokens = 5;
    local.result.todayTokens.outputTokens = 2;
    local.result.sessions.resize(3);
    EXPECT_EQ(local.signature(), u"/h/.claude-work|15|2|3|0|");
    local.loginMarks = {QStringLiteral("a"), QStringLiteral("b")};
    local.result.todayCost = 99.0; // not part of it
    EXPECT_EQ(local.signature(), u"/h/.claude-work|15|2|3|0|a,b");
}

// The setting governs only the exchange of records. Account keys are still resolved, and without
// an identity file the key falls back to the folder name, giving "dir:.claude".
TEST_F(TokenSyncServiceTest, StaysOffWithoutTheSettingAndStillResolvesKeys)
{
    m_preferences.setBool(Service::kEnabledKey, false);
    m_service->start();
    EXPECT_FALSE(m_service->isActive());
    m_service->publish({account(1)});
    EXPECT_FALSE(m_service->hasPushWaiting());

    m_service->resolveAccountKeys({{primaryFolder(), true}});
    ASSERT_TRUE(waitForKeys());
    EXPECT_EQ(m_service->accountKeyByFolder().value(primaryFolder()), u"dir:.claude");
    EXPECT_TRUE(m_service->remotes(primaryFolder()).isEmpty());
}

// Traces the push times. The first publish goes out after 30 s: nothing is stored at 29, and the
// push is stamped at 30.
TEST_F(TokenSyncServiceTest, PushesOnceAfterTheWaitAndSkipsUnchangedRecords)
{
    m_service->start();
    ASSERT_TRUE(m_service->isActive());
    m_service->publish({account(100)});
    EXPECT_TRUE(m_service->hasPushWaiting());
    m_service->publish({account(100)}); // same signature: nothing new
    m_clock.advance(29);
    EXPECT_FALSE(m_store.data(ownKey()));
    m_clock.advance(1);
    ASSERT_TRUE(waitUntil([this] { return m_store.data(ownKey()).has_value(); }));
    const auto envelope = ClaudeTokenSync::Envelope::decode(*m_store.data(ownKey()));
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->machineLabel, u"Studio");
    ASSERT_EQ(envelope->accounts.size(), 1);
    EXPECT_EQ(envelope->accounts.first().accountKey, u"dir:.claude");
    EXPECT_EQ(m_service->lastPushAt(), kTokenSyncNow + 30);

    // A changed total pushes again no sooner than 900 s after the last envelope.
    m_clock.advance(100);
    m_service->publish({account(200)});
    // The clock now stands at 30 + 100 + 799 = 929 s, one second short of 30 + 900. The changed
    // total must still be waiting, and the next second releases it at 930.
    m_clock.advance(799);
    EXPECT_TRUE(m_service->hasPushWaiting());
    m_clock.advance(1);
    ASSERT_TRUE(waitUntil([this] { return m_service->lastPushAt() == kTokenSyncNow + 930; }));
}

struct HostLabelCase {
    const char* name;
    const char* host;
    const char* label;
};

// The host name is trimmed before use. If nothing is left, as with a name made of a space, the
// label becomes "Computer", so other computers never see an empty one.
const HostLabelCase kHostLabelCases[] = {
    {"HostName", "Studio", "Studio"},
    {"PaddedHostName", " Studio\n", "Studio"},
    {"NoHostName", "", "Computer"},
    {"BlankHostName", " ", "Computer"},
};

// The fixture supplies the service and TableRow the parameter, as the class already has its gtest
// base through TokenSyncServiceTest.
class TokenSyncHostLabelTest : public TokenSyncServiceTest,
                               public ::quillmere::testing::TableRow<HostLabelCase> {};

TABLE_TEST_P(TokenSyncHostLabelTest, NamesThisComputerForTheOthers)
{
    m_hostName = QString::fromLatin1(GetParam().host);
    m_service->start();
    m_service->publish({account(5)});
    m_clock.advance(Service::kFirstPushWait);
    ASSERT_TRUE(waitUntil([this] { return m_store.data(ownKey()).has_value(); }));
    const auto envelope = ClaudeTokenSync::Envelope::decode(*m_store.data(ownKey()));
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->machineLabel, QString::fromLatin1(GetParam().label));
}

INSTANTIATE_TABLE(Cases, TokenSyncHostLabelTest, kHostLabelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class TokenSyncSaveNoticeTest
    : public TokenSyncServiceTest,
      public ::quillmere::testing::TableRow<::quillmere::testing::SaveNoticeCase> {};

// Each push of changed totals tries again, and the store looks at its folder again in between:
// a record that cannot be written is said once for each cause, as the storage notice says the
// file, and again after a good write.
TABLE_TEST_P(TokenSyncSaveNoticeTest, SaysAFailedWriteOncePerCause)
{
    const ::quillmere::testing::SaveNoticeCase& c = GetParam();
    m_service->start();
    ASSERT_TRUE(m_service->isActive());
    // The file behind this computer's own record, which the steps obstruct and which the expected
    // notices name.
    const QString path =
        QDir(m_store.folder()).filePath(system::cloudfolder::fileNameForKey(ownKey()));
    // Has to exist before the first push, or the early notices would be missed.
    const platform::LogCapture log("quillmere.ClaudeTokenSync");
    qint64 input = 0;
    // Run for the save steps, each time with a higher total, since an unchanged signature would
    // not be pushed. The wait also holds for steps whose write fails, because lastPushAt records
    // the attempt and not its success.
    ASSERT_TRUE(::quillmere::testing::takeSaveSteps(path, c.steps, [this, &input] {
        m_store.synchronize();
        m_service->publish({account(++input)});
        m_clock.advance(Service::kPushSpacing);
        EXPECT_TRUE(waitUntil([this] { return m_service->lastPushAt() == m_clock.now(); }));
    }));
    const QStringList expected = ::quillmere::testing::blockedSaveLines(
        path, c.said, QStringLiteral("claude tokens: not written: \"%1\""));
    EXPECT_EQ(::quillmere::testing::messagesStartingWith(log.messages(), u"claude tokens: not"),
              expected);
}

INSTANTIATE_TABLE(Cases, TokenSyncSaveNoticeTest, ::quillmere::testing::kFolderKeptSaveNoticeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Accounts published while sync is off are kept although no push is waiting. Once the setting is
// on, start sends them without the usual first wait: the clock is never moved here.
TEST_F(TokenSyncServiceTest, ActivationPushesPendingAccountsAtOnce)
{
    m_preferences.setBool(Service::kEnabledKey, false);
    m_service->start();
    m_service->publish({account(5)});
    m_preferences.setBool(Service::kEnabledKey, true);
    m_service->start();
    ASSERT_TRUE(waitUntil([this] { return m_store.data(ownKey()).has_value(); }));
}

TEST_F(TokenSyncServiceTest, FilesOtherComputersByAccountAndFindsSharedLogins)
{
    writeIdentity(home() + QStringLiteral("/.claude.json"), "acc-1");
    // Computed from the same identity that the file holds, so the records stored below fall under
    // the key the service resolves for the primary folder.
    const QString key = ClaudeTokenSync::accountKey(QStringLiteral("acc-1"), std::nullopt,
                                                    QStringLiteral(".claude"));
    const QString mark = ClaudeTokenSync::loginMark(QStringLiteral("refresh"));
    // Four records with one purpose each: m-2 shares account and login, m-3 only the account, m-4
    // belongs to another account, and the last is this computer's own.
    storeRemote(QStringLiteral("m-2"), QStringLiteral("Zed's Box"), key, {mark});
    storeRemote(QStringLiteral("m-3"), QStringLiteral("Amy's Box"), key);
    storeRemote(QStringLiteral("m-4"), QStringLiteral("Other"), QStringLiteral("acct:else"));
    storeRemote(sync::fallbackMachineID(m_preferences), QStringLiteral("Me"), key);

    m_service->start();
    QList<Service::LocalAccount> accounts{account(1, {mark})};
    m_service->publish(accounts);
    ASSERT_TRUE(waitForKeys());

    const QList<ClaudeTokenSync::RemoteDevice> remotes = m_service->remotes(primaryFolder());
    ASSERT_EQ(remotes.size(), 2);
    EXPECT_EQ(remotes.at(0).label, u"Amy's Box"); // sorted by label, own record left out
    EXPECT_EQ(remotes.at(1).label, u"Zed's Box");
    // Records of accounts not present on this computer are kept too and can be reached by their
    // key.
    EXPECT_EQ(m_service->remotesForAccountKey(QStringLiteral("acct:else")).size(), 1);
    // Sharing a login takes a common mark, not just the same account, so Amy's Box is not listed.
    EXPECT_EQ(m_service->sharedLoginPeers(primaryFolder()),
              QStringList{QStringLiteral("Zed's Box")});

    // Switching the sync off forgets other computers.
    m_preferences.setBool(Service::kEnabledKey, false);
    // The changed setting takes effect through another call to start.
    m_service->start();
    EXPECT_TRUE(m_service->remotes(primaryFolder()).isEmpty());
    EXPECT_TRUE(m_service->sharedLoginPeersByFolder().isEmpty());
}

// The sync folder renamed away while a push waits: the other computers' records stay and are
// said to be from before the folder went, the push writes nothing, and once the folder is back
// the record goes up without a restart.
TEST_F(TokenSyncServiceTest, KeepsOtherComputersWhileTheFolderIsAwayAndPushesWhenItIsBack)
{
    storeRemote(QStringLiteral("m-2"), QStringLiteral("Zed's Box"), QStringLiteral("dir:.claude"));
    m_service->start();
    m_service->publish({account(100)});
    ASSERT_TRUE(waitForKeys());
    ASSERT_EQ(m_service->remotes(primaryFolder()).size(), 1);
    const QString folder = m_dir.filePath(QStringLiteral("sync"));
    const QString away = m_dir.filePath(QStringLiteral("sync-away"));

    // Renamed and not deleted, so the other computer's record survives and can be counted in the
    // moved folder.
    ASSERT_TRUE(QDir().rename(folder, away));
    m_store.synchronize();
    EXPECT_TRUE(m_service->isActive());
    EXPECT_TRUE(m_service->isFolderAway());
    m_clock.advance(Service::kFirstPushWait);
    // The attempt is stamped although nothing can be written, which gives the test something to
    // wait for before it proves that no record appeared.
    ASSERT_TRUE(waitUntil([this] { return m_service->lastPushAt().has_value(); }));
    EXPECT_EQ(m_service->remotes(primaryFolder()).size(), 1);
    // Just the record of m-2. A second file would mean that the push had followed the folder to
    // its new place.
    EXPECT_EQ(QDir(away).entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(m_store.data(ownKey()));

    ASSERT_TRUE(QDir().rename(away, folder));
    m_store.synchronize();
    EXPECT_FALSE(m_service->isFolderAway());
    // The clock is not moved after the folder returns, so the held record must go up at once
    // without waiting for the next push interval.
    ASSERT_TRUE(waitUntil([this] { return m_store.data(ownKey()).has_value(); }));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(m_service->remotes(primaryFolder()).size(), 1);
}

TEST_F(TokenSyncServiceTest, PrimaryFolderTakesTheNewerHomeIdentity)
{
    const QString top = home() + QStringLiteral("/.claude.json");
    const QString inner = primaryFolder() + QStringLiteral("/.claude.json");
    writeIdentity(top, "older");
    writeIdentity(inner, "newer");
    {
        // The files are written moments apart, so their times are set by hand, 60 s apart, to make
        // the order certain. setFileTime needs an open file, and ReadWrite keeps the content that
        // WriteOnly would truncate. The block closes both before the service reads them.
        QFile file(top);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(kTokenSyncNow.toDateTime(), QFileDevice::FileModificationTime);
        QFile later(inner);
        ASSERT_TRUE(later.open(QIODevice::ReadWrite));
        later.setFileTime((kTokenSyncNow + 60).toDateTime(), QFileDevice::FileModificationTime);
    }
    const QString secondary = m_dir.filePath(QStringLiteral("home/.claude-work"));
    QDir().mkpath(secondary);
    m_service->resolveAccountKeys({{primaryFolder(), true}, {secondary, false}});
    // waitForKeys would return as soon as one folder is resolved, but both are checked below.
    ASSERT_TRUE(waitUntil([this] { return m_service->accountKeyByFolder().size() == 2; }));
    EXPECT_EQ(m_service->accountKeyByFolder().value(primaryFolder()),
              ClaudeTokenSync::accountKey(QStringLiteral("newer"), std::nullopt,
                                          QStringLiteral(".claude")));
    // A secondary folder never borrows the home folder's identity.
    EXPECT_EQ(m_service->accountKeyByFolder().value(Service::folderKey(secondary)),
              u"dir:.claude-work");
}

} // namespace
} // namespace quillmere::providers::claude
