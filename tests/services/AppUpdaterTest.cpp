/*
 * Drives the app updater through whole update cycles against a loopback server that serves a feed
 * and a signed archive, inside an install folder made in a temporary directory. runUpdateCycle()
 * reads the feed and may download, verify and unpack the archive; the install then happens when
 * the manual clock reaches the next firing or when installPendingUpdate() is called. Program
 * starts, window states and widget shutdown go through callbacks that the fixture records or
 * answers, so no real program is launched. Smaller tables check the relaunch rules, the age
 * wording and the allowed feed addresses directly.
 */
#include "services/AppUpdater.h"

#include "UpdateTestKit.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/LogCapture.h"
#include "platform/LoopbackServer.h"
#include "services/UpdateFeedClient.h"
#include "support/HeldPort.h"
#include "support/TableTest.h"
#include "system/MemorySecretStore.h"
#include "system/NetworkProxyManager.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace quillmere::services {
namespace {

using testkit::TarEntry;

// How serveFeed() signs the archive: with the key the updater knows, with one it does not know, or
// with an empty signature.
enum class FeedSignature { Good, OtherKey, None };

// The installed build is 120 and the feed offers 130. Tests change the feed, the archive or the
// flags first and then run a cycle; the updater itself is made on the first call to updater().
class AppUpdaterTest : public ::testing::Test {
protected:
    AppUpdaterTest()
    {
        // Resolved because the temporary folder may itself lie behind a symbolic link, while the
        // tests compare full paths as text.
        m_root = QFileInfo(m_temp.path()).canonicalFilePath();
        const QString running = m_root + QStringLiteral("/versions/120");
        QDir().mkpath(running + QStringLiteral("/bin"));
        m_program = running + QStringLiteral("/bin/quillmere");
        QFile program(m_program);
        program.open(QIODevice::WriteOnly);
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The link's target is relative to the folder the link is in, so it names the version
        // folder beside it. Moving this link to another version is what an install amounts to
        // here.
        QFile::link(QStringLiteral("versions/120"), currentLink());

        // Built before serveFeed() is called below, since the feed carries a signature over
        // exactly these bytes.
        m_archive = buildArchive("130\n");
        m_server.server().Get("/appcast.xml",
                              [this](const httplib::Request&, httplib::Response& response) {
                                  // Handlers run on the server's thread while a test may change
                                  // the feed, hence the lock.
                                  const std::lock_guard lock(m_mutex);
                                  response.status = m_feedStatus;
                                  response.set_content(m_feed, "application/xml");
                              });
        m_server.server().Get("/quillmere-130.tar.gz",
                              [this](const httplib::Request&, httplib::Response& response) {
                                  // Counted so that tests can tell a refusal before the download
                                  // (0) from one after it (1).
                                  ++m_archiveRequests;
                                  response.set_content(m_archive.toStdString(), "application/gzip");
                              });
        m_server.start();
        // Keeps the requests to the loopback server off any proxy.
        m_preferences.setString(QStringLiteral("QM.proxy.mode"), QStringLiteral("direct"));
        serveFeed(FeedSignature::Good);
    }

    // A build whose archive names `build` as its own; none: it names no build.
    static QByteArray buildArchive(const std::optional<QByteArray>& build)
    {
        QList<TarEntry> entries{
            {TarEntry::Kind::Folder, QStringLiteral("bin"), {}, 0755},
            {TarEntry::Kind::File, QStringLiteral("bin/quillmere"), "#!/bin/sh\n", 0755}};
        // The parent folders are listed before the file in them. The build is passed with its line
        // break, as in "130\n", so the reader has to cope with trailing white space.
        if (build) {
            entries += {{TarEntry::Kind::Folder, QStringLiteral("share"), {}, 0755},
                        {TarEntry::Kind::Folder, QStringLiteral("share/quillmere"), {}, 0755},
                        {TarEntry::Kind::File, QStringLiteral("share/quillmere/build"), *build}};
        }
        return testkit::tarArchive(entries);
    }

    // Signs m_archive as it is at this moment. A test that replaces the archive has to call this
    // again afterwards, or the signature would no longer match and the update would be refused for
    // the wrong reason.
    void serveFeed(FeedSignature signature)
    {
        QString signed_;
        if (signature == FeedSignature::Good) {
            signed_ = m_key.sign(m_archive);
        } else if (signature == FeedSignature::OtherKey) {
            signed_ = m_otherKey.sign(m_archive);
        }
        // The feed also lists build 110, older than the running 120, which must not be picked.
        // Both placeholders are filled in one call, so a percent sign in the first value is not
        // taken for the second placeholder.
        const QString feed =
            QStringLiteral(
                "<rss xmlns:quillmere=\"u\"><channel><item><quillmere:version>130"
                "</quillmere:version><quillmere:shortVersionString>6.3"
                "</quillmere:shortVersionString><enclosure url=\"%1\" "
                "quillmere:edSignature=\"%2\"/>"
                "</item><item><quillmere:version>110</quillmere:version></item></channel></rss>")
                .arg(m_server.url(QStringLiteral("/quillmere-130.tar.gz")).toString(), signed_);
        // Taken after the signing and formatting, so the server's thread waits just for the swap.
        const std::lock_guard lock(m_mutex);
        m_feed = feed.toStdString();
        m_feedStatus = 200;
    }
    void answerFeedWith(int status)
    {
        const std::lock_guard lock(m_mutex);
        m_feedStatus = status;
    }

    // Creates the updater on the first call and returns the same one afterwards, so a program path
    // counts only in that first call. Preferences and clock changes that the updater should find
    // at its creation have to come before it.
    AppUpdater& updater(const QString& program = {})
    {
        if (!m_updater) {
            // The legacy address has no handler on the server, which therefore answers it with
            // 404. The last value, 120, is the build that is running.
            AppUpdater::Settings settings{m_server.url(QStringLiteral("/appcast.xml")).toString(),
                                          m_server.url(QStringLiteral("/legacy.xml")).toString(),
                                          m_key.publicKey(),
                                          program.isEmpty() ? m_program : program, 120};
            m_updater = std::make_unique<AppUpdater>(m_preferences, m_clock, m_proxies,
                                                     std::move(settings));
            // The callbacks read the members when they are called, so a test can change m_active,
            // m_windows or m_startSucceeds after the updater exists.
            m_updater->applicationActive = [this] { return m_active; };
            m_updater->windows = [this] { return m_windows; };
            m_updater->startProgram = [this](const QString& path, const QStringList& arguments) {
                // Recorded before the result is returned, so failed starts are counted too.
                m_started.append(path + u' ' + arguments.join(u' '));
                return m_startSucceeds;
            };
            m_updater->retireWidgets = [this] { ++m_retired; };
        }
        return *m_updater;
    }

    QString currentLink() const { return m_root + QStringLiteral("/current"); }
    // Qt returns the link's target as an absolute path, which is why the tests compare it with the
    // full version folder and not with the relative text the link was made with.
    QString currentTarget() const { return QFileInfo(currentLink()).symLinkTarget(); }
    QString stagedFolder() const { return m_root + QStringLiteral("/versions/130"); }
    // The new build is started from its own version folder, with this process's id as the one to
    // wait for, so that it can hold back until the old program has ended.
    QString expectedStart() const
    {
        return stagedFolder() + QStringLiteral("/bin/quillmere --wait-for-pid ") +
               QString::number(QCoreApplication::applicationPid());
    }

    QTemporaryDir m_temp;
    QString m_root;
    QString m_program;
    QByteArray m_archive;
    testkit::TestSigningKey m_key;
    // Its public half is never given to the updater, so what it signs is a well-formed signature
    // by a stranger.
    testkit::TestSigningKey m_otherKey;
    std::mutex m_mutex;
    std::string m_feed;
    int m_feedStatus = 200;
    std::atomic<int> m_archiveRequests = 0;
    // After what its handlers read: its thread may still answer while later members go.
    platform::LoopbackServer m_server;
    // Starts at a fixed time and moves only through advance(), which also fires timers that fall
    // due before it returns. Tests can therefore check the result on the very next line.
    base::ManualClock m_clock;
    base::Preferences m_preferences{m_temp.filePath(QStringLiteral("preferences.json"))};
    system::MemorySecretStore m_secrets{m_clock};
    // Declared after the preferences and secrets it refers to.
    system::NetworkProxyManager m_proxies{m_preferences, m_secrets};
    bool m_active = false;
    QList<AppUpdater::WindowState> m_windows;
    QStringList m_started;
    bool m_startSucceeds = true;
    int m_retired = 0;
    // Last, so that it is destroyed first: it refers to the clock, preferences and proxies above,
    // and its callbacks use the other members.
    std::unique_ptr<AppUpdater> m_updater;
};

TEST_F(AppUpdaterTest, AVerifiedUpdateWaitsUnpackedThenInstallsWhenTheUserIsAway)
{
    QCoro::waitFor(updater().runUpdateCycle());
    EXPECT_EQ(updater().pendingUpdateShortVersion(), QStringLiteral("6.3"));
    EXPECT_EQ(updater().pendingUpdateBuild(), QStringLiteral("130"));
    EXPECT_TRUE(QFileInfo(stagedFolder() + QStringLiteral("/bin/quillmere")).isExecutable());
    // Unpacking alone changes nothing for the user: the link still names the running build.
    EXPECT_EQ(currentTarget(), m_root + QStringLiteral("/versions/120"));

    // The spy has to listen before the clock moves, because the install and its signal happen
    // inside advance().
    const QSignalSpy termination(&updater(), &AppUpdater::terminationRequested);
    // No popover, no active app and no windows count as being away, so the first firing after 60
    // seconds installs.
    m_clock.advance(60);
    EXPECT_EQ(currentTarget(), stagedFolder());
    EXPECT_EQ(m_started, QStringList{expectedStart()});
    EXPECT_EQ(termination.count(), 1);
    EXPECT_EQ(m_retired, 1);
    EXPECT_EQ(updater().pendingUpdateShortVersion(), std::nullopt);
}

struct RefusedSignatureCase {
    const char* name;
    FeedSignature signature;
};

const RefusedSignatureCase kRefusedSignatureCases[] = {
    {"SignedWithAnotherKey", FeedSignature::OtherKey},
    {"Unsigned", FeedSignature::None},
};

class AppUpdaterSignatureTest : public AppUpdaterTest,
                                public ::quillmere::testing::TableRow<RefusedSignatureCase> {};

TABLE_TEST_P(AppUpdaterSignatureTest, AnUpdateWithoutOurSignatureIsNeitherKeptNorOffered)
{
    serveFeed(GetParam().signature);
    QCoro::waitFor(updater().runUpdateCycle());
    // The archive is downloaded even when the feed gives no signature, so the refusal comes after
    // the download and nothing may be left of it on disk.
    EXPECT_EQ(m_archiveRequests, 1);
    EXPECT_EQ(updater().pendingUpdateShortVersion(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(stagedFolder()));
    // With nothing pending, a direct request to install must do nothing either.
    updater().installPendingUpdate();
    EXPECT_TRUE(m_started.isEmpty());
    EXPECT_EQ(currentTarget(), m_root + QStringLiteral("/versions/120"));
}

INSTANTIATE_TABLE(Cases, AppUpdaterSignatureTest, kRefusedSignatureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The feed's build number is not signed: whoever serves the feed could offer last year's
// correctly signed archive as build 130. The archive's own build decides.
struct ForeignBuildCase {
    const char* name;
    std::optional<QByteArray> build; // what the signed archive names; the feed says 130
};

// The archive has to name exactly the 130 of the feed, so 140 is refused although it is newer than
// both. The last row has the letter O in place of the zero, which must not be read as 13.
const ForeignBuildCase kForeignBuildCases[] = {
    {"AnOlderBuildUnderANewerNumber", "110\n"}, {"TheRunningBuildAgain", "120\n"},
    {"ANewerBuildThanTheFeedNamed", "140\n"},   {"NoBuildNamed", std::nullopt},
    {"ABuildThatIsNoNumber", "13O\n"},
};

class AppUpdaterForeignBuildTest : public AppUpdaterTest,
                                   public ::quillmere::testing::TableRow<ForeignBuildCase> {};

TABLE_TEST_P(AppUpdaterForeignBuildTest, IsRefusedAndNothingIsInstalled)
{
    m_archive = buildArchive(GetParam().build);
    // Signs the replaced archive afresh: the signature holds in all these rows, so the refusal can
    // come only from the build named inside.
    serveFeed(FeedSignature::Good);
    QCoro::waitFor(updater().runUpdateCycle());
    EXPECT_EQ(m_archiveRequests, 1);
    EXPECT_EQ(updater().pendingUpdateShortVersion(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(stagedFolder()));
    updater().installPendingUpdate();
    // Ten firings' worth of time, to show that no later timer picks up the refused archive.
    m_clock.advance(600);
    EXPECT_TRUE(m_started.isEmpty());
    EXPECT_EQ(currentTarget(), m_root + QStringLiteral("/versions/120"));
}

INSTANTIATE_TABLE(Cases, AppUpdaterForeignBuildTest, kForeignBuildCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AppUpdaterTest, AnOpenPopoverHoldsTheInstallUntilTheNextFiringAfterItCloses)
{
    QCoro::waitFor(updater().runUpdateCycle());
    updater().setPopoverOpen(true);
    // The firing at 60 seconds finds the popover open and leaves the update pending.
    m_clock.advance(60);
    EXPECT_TRUE(m_started.isEmpty());
    updater().setPopoverOpen(false);
    // Closing the popover does not install by itself. The clock stands at 119 seconds here, and
    // the install comes with the firing at 120.
    m_clock.advance(59);
    EXPECT_TRUE(m_started.isEmpty());
    m_clock.advance(1);
    EXPECT_EQ(m_started, QStringList{expectedStart()});
}

TEST_F(AppUpdaterTest, AVisibleWindowHoldsTheInstallButThePillInstallsAtOnce)
{
    QCoro::waitFor(updater().runUpdateCycle());
    // The app being active is what holds the install here; no window is listed. Five firings pass
    // in the 300 seconds without a start.
    m_active = true;
    m_clock.advance(300);
    EXPECT_TRUE(m_started.isEmpty());
    // A direct request passes over the rule that holds back the timer, because the user asked for
    // it.
    updater().installPendingUpdate();
    EXPECT_EQ(m_started, QStringList{expectedStart()});
}

TEST_F(AppUpdaterTest, AFailedStartPutsTheLauncherBackAndTriesAgain)
{
    QCoro::waitFor(updater().runUpdateCycle());
    m_startSucceeds = false;
    m_clock.advance(60);
    // The attempt was made and failed, so the link must name the old build again; otherwise the
    // next launch would go to a build that never took over. The update stays pending.
    EXPECT_EQ(m_started.size(), 1);
    EXPECT_EQ(currentTarget(), m_root + QStringLiteral("/versions/120"));
    EXPECT_EQ(updater().pendingUpdateShortVersion(), QStringLiteral("6.3"));
    m_startSucceeds = true;
    // The next firing tries again without a new cycle or download.
    m_clock.advance(60);
    EXPECT_EQ(m_started.size(), 2);
    EXPECT_EQ(currentTarget(), stagedFolder());
}

TEST_F(AppUpdaterTest, APackageManagersCopyIsPointedThereAndNeverReplaced)
{
    // The file need not exist: its place under /usr is enough to decide. The update is still
    // announced so the user learns of it, but nothing is downloaded that could not be installed.
    QCoro::waitFor(updater(QStringLiteral("/usr/bin/quillmere")).runUpdateCycle());
    EXPECT_EQ(updater().pendingUpdateShortVersion(), QStringLiteral("6.3"));
    EXPECT_EQ(updater().updateSource(), AppUpdater::UpdateSource::packageManager);
    ASSERT_TRUE(updater().installBlocker());
    EXPECT_TRUE(updater().installBlocker()->contains(QStringLiteral("package manager")));
    EXPECT_EQ(m_archiveRequests, 0);
    updater().installPendingUpdate();
    m_clock.advance(600);
    EXPECT_TRUE(m_started.isEmpty());
}

// A copy outside an install layout and outside /usr (a build folder, an unpacked archive,
// /usr/local) is pointed at where it came from, and never replaced either.
TEST_F(AppUpdaterTest, ACopyRunFromItsBuildFolderIsPointedThereAndNeverReplaced)
{
    QTemporaryDir elsewhere;
    const QString program = elsewhere.filePath(QStringLiteral("quillmere"));
    // Creates an empty file; the temporary object closes it at the end of the statement.
    QFile(program).open(QIODevice::WriteOnly);
    QCoro::waitFor(updater(program).runUpdateCycle());
    EXPECT_EQ(updater().pendingUpdateShortVersion(), QStringLiteral("6.3"));
    EXPECT_EQ(updater().updateSource(), AppUpdater::UpdateSource::itsBuild);
    // The full text is compared, as it is what tells the user where to update this copy.
    EXPECT_EQ(updater().installBlocker(),
              QStringLiteral("This copy of Quillmere runs from the folder it was built or "
                             "unpacked in: update it there."));
    EXPECT_EQ(m_archiveRequests, 0);
    updater().installPendingUpdate();
    m_clock.advance(600);
    EXPECT_TRUE(m_started.isEmpty());
}

// Stands in for another local user: root may hand a folder to any uid.
constexpr uid_t kOtherUser = 4242;

struct InstallFolderCase {
    const char* name;
    const char* folder; // below the install root; empty: the root itself
    mode_t mode;
    bool otherUsers;
    const char* why; // none: updates install here
};

// The version folder is judged as well as the root, since write access to either lets someone
// change what is launched. Write access for the group is enough to refuse. The sticky bit does not
// help: it stops others from removing entries they do not own, but not from adding new ones. Mode
// 0755 passes for a folder of ours and fails for one of another user, so the owner is checked
// apart from the mode.
const InstallFolderCase kInstallFolderCases[] = {
    {"OursAlone", "", 0700, false, nullptr},
    {"ReadableByAll", "", 0755, false, nullptr},
    {"WritableByAll", "", 0777, false, "others can write to it"},
    {"StickyAndWritableByAll", "", 01777, false, "others can write to it"},
    {"WritableByItsGroup", "", 0770, false, "others can write to it"},
    {"AnotherUsers", "", 0755, true, "it belongs to another user"},
    {"VersionsWritableByAll", "versions", 0777, false, "others can write to it"},
    {"VersionsWritableByItsGroup", "versions", 0775, false, "others can write to it"},
    {"VersionsOfAnotherUser", "versions", 0755, true, "it belongs to another user"},
};

class AppUpdaterInstallFolderTest : public AppUpdaterTest,
                                    public ::quillmere::testing::TableRow<InstallFolderCase> {};

TABLE_TEST_P(AppUpdaterInstallFolderTest, OnlyAFolderOfOursAloneTakesAnUpdate)
{
    const InstallFolderCase& c = GetParam();
    // An empty folder name means the root itself, without a slash at the end, because the expected
    // message quotes this path.
    const QString folder = c.folder[0] == 0 ? m_root : m_root + u'/' + QLatin1StringView(c.folder);
    const QByteArray native = QFile::encodeName(folder);
    // Set explicitly, since the mode of a newly made folder would depend on the umask.
    ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
    // A group of -1 leaves the group as it is. Giving a folder away takes root's rights, so
    // without them these rows are skipped and not failed.
    if (c.otherUsers && ::chown(native.constData(), kOtherUser, gid_t(-1)) != 0) {
        GTEST_SKIP() << "only root can hand a folder to another user";
    }
    // What another user could have left where the next build goes, had they been able to.
    const QString victim = m_temp.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(QDir().mkpath(victim));
    QFile(victim + QStringLiteral("/a")).open(QIODevice::WriteOnly);
    QFile(victim + QStringLiteral("/b")).open(QIODevice::WriteOnly);
    if (c.why) {
        // Puts a link where build 130 would be unpacked, leading to a folder with two files. An
        // updater that cleared or filled that place without checking the folder first would change
        // the files behind the link. Accepted rows keep the place free, since a real unpacking
        // goes there.
        ASSERT_TRUE(QFile::link(victim, stagedFolder()));
    }

    QCoro::waitFor(updater().runUpdateCycle());
    // Even a refused folder leaves the new version on offer, so the user can see the blocker's
    // reason.
    EXPECT_EQ(updater().pendingUpdateShortVersion(), QStringLiteral("6.3"));
    updater().installPendingUpdate();
    m_clock.advance(600);

    // The listing is sorted by name, so the order is fixed. Both files present and no third one
    // means nothing was deleted or unpacked through the link.
    EXPECT_EQ(QDir(victim).entryList(QDir::Files),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    if (!c.why) {
        EXPECT_EQ(updater().installBlocker(), std::nullopt);
        // One start, although the direct request was followed by ten more firings: a finished
        // install is not repeated.
        EXPECT_EQ(m_started, QStringList{expectedStart()});
        return;
    }
    EXPECT_EQ(updater().installBlocker(),
              QStringLiteral("Quillmere installs no update into “%1”: %2. Only a folder that you "
                             "alone can change is safe to update it in.")
                  .arg(folder, QLatin1StringView(c.why)));
    // The folder is refused before the archive is asked for.
    EXPECT_EQ(m_archiveRequests, 0);
    EXPECT_TRUE(m_started.isEmpty());
    EXPECT_EQ(currentTarget(), m_root + QStringLiteral("/versions/120"));
}

INSTANTIATE_TABLE(Cases, AppUpdaterInstallFolderTest, kInstallFolderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AppUpdaterTest, UsrLocalIsNoPackageManagersPlace)
{
    // No cycle has run, so the source comes from the program's path alone. The rule for /usr has
    // to leave out /usr/local.
    EXPECT_EQ(updater(QStringLiteral("/usr/local/bin/quillmere")).updateSource(),
              AppUpdater::UpdateSource::itsBuild);
}

TEST_F(AppUpdaterTest, NothingNewerLeavesNothingPending)
{
    {
        // The braces end the lock before the cycle starts. Held any longer, it would block the
        // feed's handler while this thread waits for that handler's answer.
        const std::lock_guard lock(m_mutex);
        m_feed = "<rss xmlns:quillmere=\"u\"><channel><item><quillmere:version>120"
                 "</quillmere:version></item></channel></rss>";
    }
    QCoro::waitFor(updater().runUpdateCycle());
    EXPECT_EQ(updater().pendingUpdateShortVersion(), std::nullopt);
    // An equal build is not newer. Both times match exactly because the manual clock stands still
    // during the cycle.
    EXPECT_EQ(updater().lastNoUpdateFoundAt(), m_clock.now());
    EXPECT_EQ(updater().lastUpdateCheckDate(), m_clock.now());
}

TEST_F(AppUpdaterTest, FourFailedChecksExplainThemselves)
{
    answerFeedWith(404);
    // Three failures in a row stay quiet; the fourth is the first to give a summary, which then
    // names the count and the last HTTP status.
    for (int i = 0; i < 3; ++i) {
        QCoro::waitFor(updater().runUpdateCycle());
    }
    EXPECT_EQ(updater().feedHealthSummary(), std::nullopt);
    QCoro::waitFor(updater().runUpdateCycle());
    EXPECT_EQ(updater().feedHealthSummary(),
              QStringLiteral("The last 4 update checks failed. The update feed answered with HTTP "
                             "404. A proxy or firewall is the usual cause: try again, or check "
                             "Network."));
    EXPECT_EQ(updater().pendingUpdateShortVersion(), std::nullopt);
}

TEST_F(AppUpdaterTest, AFeedNoNetworkReachesIsAnOfflineCheck)
{
    // Keeps a port reserved for the length of the test, so that no other program can start
    // answering on it.
    const quillmere::testing::HeldPort refusing;
    const QString closed = refusing.url() + QStringLiteral("/appcast.xml");
    // Built by hand because updater() is tied to the working server. Both addresses are the closed
    // one, so the second cannot answer in place of the first.
    AppUpdater offline(m_preferences, m_clock, m_proxies,
                       AppUpdater::Settings{closed, closed, m_key.publicKey(), m_program, 120});
    offline.applicationActive = [] { return false; };
    offline.windows = [] { return QList<AppUpdater::WindowState>(); };
    QCoro::waitFor(offline.runUpdateCycle());
    EXPECT_TRUE(offline.lastCheckFailed());
    EXPECT_TRUE(offline.lastCheckWasOffline());
}

TEST_F(AppUpdaterTest, AFeedThatAnswersWithAnErrorIsNoOfflineCheck)
{
    answerFeedWith(404);
    QCoro::waitFor(updater().runUpdateCycle());
    EXPECT_TRUE(updater().lastCheckFailed());
    // Any HTTP answer, even an error, proves that the network was reached. Offline is kept for
    // checks that got no answer at all.
    EXPECT_FALSE(updater().lastCheckWasOffline());
}

TEST_F(AppUpdaterTest, TheFirstStartTurnsAutomaticUpdatesOnOnce)
{
    updater().start();
    // Lets queued events run before the preferences are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("automaticUpdateChecks")), true);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("automaticUpdateInstalls")), true);
    // The marker records that the defaults were applied, which keeps them from being applied on a
    // later start.
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.v6_2_0_autoUpdateDefaults")), true);
}

TEST_F(AppUpdaterTest, AStoredChoiceSurvivesTheFirstStart)
{
    m_preferences.setBool(QStringLiteral("automaticUpdateChecks"), false);
    updater().start();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("automaticUpdateChecks")), false);
    // One stored choice is enough to hold back both defaults: the installs setting stays unset,
    // which is not the same as false. The marker is written all the same, so the question is
    // settled.
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("automaticUpdateInstalls")), std::nullopt);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.v6_2_0_autoUpdateDefaults")), true);
}

TEST_F(AppUpdaterTest, LastCheckedReadsNeverBeforeAnyCheck)
{
    EXPECT_EQ(updater().lastCheckedDescription(), QStringLiteral("Never"));
}

// The age is in seconds, counted from the stored date of the last check.
struct LastCheckedCase {
    const char* name;
    double age;
    const char* description;
};

// The clock starts on 15 January 2027, mid-month in every time zone.
const LastCheckedCase kLastCheckedCases[] = {
    {"AtOnce", 0, "0 sec. ago"},
    {"LastSecondOfTheMinute", 59, "59 sec. ago"},
    {"OneMinute", 60, "1 min. ago"},
    {"OneHour", 3600, "1 hr. ago"},
    {"OneDay", 86400 + 3600, "1 day ago"},
    {"SixDays", 6 * 86400 + 3600, "6 days ago"},
    {"OneWeek", 7 * 86400 + 3600, "1 wk. ago"},
    {"FourWeeksStillShortOfAMonth", 30 * 86400, "4 wk. ago"},
    {"OneMonth", 31 * 86400 + 3600, "1 mo. ago"},
    {"OneYear", 366 * 86400, "1 yr. ago"},
};

class LastCheckedTest : public AppUpdaterTest,
                        public ::quillmere::testing::TableRow<LastCheckedCase> {};

TABLE_TEST_P(LastCheckedTest, NamesTheLargestWholeUnitAbbreviated)
{
    // Stored before the clock moves, so the advance that follows is exactly the age. The updater
    // is created after both and takes the date from the preferences, with no check having run.
    m_preferences.setDate(QStringLiteral("QM.updater.lastCheckDate"), m_clock.now());
    m_clock.advance(GetParam().age);
    EXPECT_EQ(updater().lastCheckedDescription(), QString::fromUtf8(GetParam().description));
}

INSTANTIATE_TABLE(Cases, LastCheckedTest, kLastCheckedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// No blocker means that a relaunch may go ahead.
struct RelaunchCase {
    const char* name;
    bool popoverOpen;
    bool active;
    QList<AppUpdater::WindowState> windows;
    std::optional<QString> blocker;
};

// The first row with a blocker has the popover open and the app active at once, which shows that
// the popover is tested first. A window blocks when it is visible and has an area: 1 by 0 does not
// count, 1 by 1 does. The notch panel is passed over by its class name although it is visible,
// since it is there all the time like a tray icon and would otherwise hold back every update.
const RelaunchCase kRelaunchCases[] = {
    {"Away", false, false, {}, std::nullopt},
    {"PopoverOpen", true, true, {}, QStringLiteral("Not safe to relaunch: popover is open")},
    {"Frontmost",
     false,
     true,
     {},
     QStringLiteral("Not safe to relaunch: app is active/foreground")},
    {"SettingsVisible",
     false,
     false,
     {{QStringLiteral("SettingsWindow"), true, QRect(10, 20, 700, 500)}},
     QStringLiteral("Not safe to relaunch: visible window SettingsWindow frame={{10, 20}, {700, "
                    "500}}")},
    {"HiddenWindow",
     false,
     false,
     {{QStringLiteral("SettingsWindow"), false, QRect(10, 20, 700, 500)}},
     std::nullopt},
    {"IslandStandsForTheTray",
     false,
     false,
     {{QStringLiteral("quillmere::ui::menubar::NotchPanel"), true, QRect(0, 0, 200, 30)}},
     std::nullopt},
    {"ZeroHighWindow",
     false,
     false,
     {{QStringLiteral("Probe"), true, QRect(0, 0, 1, 0)}},
     std::nullopt},
    {"OneByOneWindow",
     false,
     false,
     {{QStringLiteral("Probe"), true, QRect(0, 0, 1, 1)}},
     QStringLiteral("Not safe to relaunch: visible window Probe frame={{0, 0}, {1, 1}}")},
};

class RelaunchRulesTest : public ::quillmere::testing::TableTest<RelaunchCase> {};

TABLE_TEST_P(RelaunchRulesTest, TheFirstRuleThatAppliesDecides)
{
    const RelaunchCase& c = GetParam();
    // The rules are a static function of three values, so no updater, server or clock is needed.
    EXPECT_EQ(AppUpdater::relaunchBlocker(c.popoverOpen, c.active, c.windows), c.blocker);
}

INSTANTIATE_TABLE(Cases, RelaunchRulesTest, kRelaunchCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// No widget host running is a success too: the line is the same either way.
TEST(AppUpdaterRetireTest, TheWidgetHostStopLogsItsOneLineWithNothingRunning)
{
    // Takes the place of the system's process folder, so the search finds nothing to stop,
    // whatever is running on the machine.
    const QTemporaryDir emptyProc;
    const platform::LogCapture console("quillmere.console");
    AppUpdater::retireWidgetExtension(emptyProc.path());
    EXPECT_EQ(console.messages(), QStringList{QStringLiteral(
                                      "[AppUpdater] Retired the widget extension before update")});
}

struct AddressCase {
    const char* name;
    const char* url;
    bool allowed;
};

// Plain HTTP passes for the loopback address and for localhost alone, which the loopback server of
// these tests relies on. A secure scheme is not enough either: an address without a host is
// refused.
const AddressCase kAddressCases[] = {
    {"Https", "https://quillmere.app/appcast.xml", true},
    {"PlainHttpAway", "http://quillmere.app/appcast.xml", false},
    {"PlainHttpLoopback", "http://127.0.0.1:8080/appcast.xml", true},
    {"PlainHttpLocalhost", "http://localhost/appcast.xml", true},
    {"File", "file:///etc/passwd", false},
    {"NoHost", "https:///appcast.xml", false},
};

class UpdateAddressTest : public ::quillmere::testing::TableTest<AddressCase> {};

TABLE_TEST_P(UpdateAddressTest, OnlySecureOrLocalAddressesAreAsked)
{
    EXPECT_EQ(UpdateFeedClient::isAllowedURL(QUrl(QString::fromLatin1(GetParam().url))),
              GetParam().allowed);
}

INSTANTIATE_TABLE(Cases, UpdateAddressTest, kAddressCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::services
