/*
 * Tests how a later start finds the running instance over a local socket and hands it its
 * arguments. One SingleInstance listens, the static forward() plays the later start, and
 * argumentsReceived brings the arguments out on the listening side. Instance and client share one
 * thread, so the event loop has to turn before the instance can accept or read. A manual clock
 * drives the deadlines of idle connections, while real waiting is used only for socket events.
 * XDG_RUNTIME_DIR decides where the socket lies, and the table cases vary who owns that place and
 * who may write to it.
 */
#include "app/SingleInstance.h"

#include "base/Clock.h"
#include "platform/RequestDeadlines.h"
#include "support/Patience.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/EventWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

namespace quillmere::app {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // The variable is cleared so that these tests stay out of the runtime folder of the session
    // that runs them.
    SingleInstanceTest() { qunsetenv("XDG_RUNTIME_DIR"); }

    // A peer that connects and sends nothing.
    std::unique_ptr<QLocalSocket> idlePeer()
    {
        auto peer = std::make_unique<QLocalSocket>();
        peer->connectToServer(SingleInstance::socketPath());
        // Connected on this side does not yet mean that the instance has accepted the peer, so the
        // tests also wait for its deadline to appear in m_clock.
        EXPECT_TRUE(peer->waitForConnected(quillmere::testing::kPatienceMs));
        return peer;
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsArgumentsToTheFirst)
{
    SingleInstance first(m_clock);
    ASSERT_TRUE(first.listen());
    SingleInstance second(m_clock);
    EXPECT_FALSE(second.listen());

    QStringList received;
    QEventLoop loop;
    QObject::connect(&first, &SingleInstance::argumentsReceived, &loop,
                     [&](const QStringList& arguments) {
                         received = arguments;
                         loop.quit();
                     });
    QTimer::singleShot(quillmere::testing::kPatienceMs, &loop,
                       &QEventLoop::quit); // guard, not a timing assertion
    // The message itself is framed with quotes and brackets, so quotes and spaces inside an
    // argument must come through unchanged.
    const QStringList sent{QStringLiteral("quillmere://tool/codex:work"),
                           QStringLiteral("with \"quotes\" and spaces")};
    // forward() blocks, so it runs from the loop while the first instance serves it.
    QTimer::singleShot(0, &loop, [&] {
        EXPECT_EQ(SingleInstance::forward(sent), SingleInstance::Forwarded::Delivered);
    });
    loop.exec();
    EXPECT_EQ(received, sent);
}

TEST_F(SingleInstanceTest, StaleSocketFileIsReplaced)
{
    {
        SingleInstance crashed(m_clock);
        ASSERT_TRUE(crashed.listen());
    }
    // The server closed, but a crashed process would leave its socket file behind.
    SingleInstance next(m_clock);
    EXPECT_TRUE(next.listen());
}

// NoInstance is a different answer from Refused, which an oversized message gets while an instance
// is running.
TEST_F(SingleInstanceTest, ForwardWithNoInstanceRunningFails)
{
    EXPECT_EQ(SingleInstance::forward({QStringLiteral("x")}, 200),
              SingleInstance::Forwarded::NoInstance);
}

TEST_F(SingleInstanceTest, AnArgumentOver64KiBIsRefusedAndNotHandedOn)
{
    SingleInstance first(m_clock);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    // With the brackets, quotes and newline, 65,532 characters make a message of 65,537 bytes.
    const QString url = QStringLiteral("quillmere://") + QString(65520, u'a');
    // 65,537 bytes is one more than 64 KiB (65,536), the smallest size over the limit.
    EXPECT_EQ(SingleInstance::forward({url}), SingleInstance::Forwarded::Refused);
    // Gives a message handed on by mistake the chance to arrive before the spy is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(SingleInstance::refusedText(),
              QStringLiteral("Quillmere is already running and refused what this start handed "
                             "it: its arguments are longer than 64 KiB."));
}

TEST_F(SingleInstanceTest, AConnectionThatSendsNothingIsClosedAtItsDeadline)
{
    SingleInstance first(m_clock);
    ASSERT_TRUE(first.listen());
    const std::unique_ptr<QLocalSocket> idle = idlePeer();
    // The sleeper is the deadline of the accepted connection. If the clock advanced before it
    // existed, its wait would begin later and the steps below would no longer meet it.
    ASSERT_TRUE(system::testing::waitUntil([this] { return m_clock.sleeperCount() == 1; }));

    // Just short of the deadline the wait must still stand; the last 0.1 s ends it.
    m_clock.advance(platform::RequestDeadlines::kRequestSeconds - 0.1);
    EXPECT_EQ(m_clock.sleeperCount(), 1);
    m_clock.advance(0.1);
    EXPECT_TRUE(system::testing::waitUntil(
        [&idle] { return idle->state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(m_clock.sleeperCount(), 0);
}

TEST_F(SingleInstanceTest, IdlePeersInEverySlotMakeRoomForALaterStart)
{
    SingleInstance first(m_clock);
    ASSERT_TRUE(first.listen());
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (qsizetype i = 0; i < SingleInstance::kMaxWaiting; ++i) {
        idle.push_back(idlePeer());
    }
    // The slots must all be taken before the later start connects, or it would find a free one and
    // no peer would have to go.
    ASSERT_TRUE(system::testing::waitUntil(
        [this] { return m_clock.sleeperCount() == SingleInstance::kMaxWaiting; }));

    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    EXPECT_EQ(SingleInstance::forward({QStringLiteral("quillmere://tool/codex")}),
              SingleInstance::Forwarded::Delivered);
    // forward() can return before the first instance has read the message, so the signal may still
    // need the event loop.
    ASSERT_TRUE(system::testing::waitUntil([&received] { return received.size() == 1; }));
    EXPECT_EQ(received.first().first().toStringList(),
              QStringList{QStringLiteral("quillmere://tool/codex")});
    // The one that waited longest made room; the newest still waits.
    EXPECT_TRUE(system::testing::waitUntil(
        [&idle] { return idle.front()->state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(idle.back()->state(), QLocalSocket::ConnectedState);
    // The wait of the closed peer is gone, and so is that of the later start, which has been
    // served.
    EXPECT_EQ(m_clock.sleeperCount(), SingleInstance::kMaxWaiting - 1);
}

// Stands in for another local user: root may hand a file to any uid.
constexpr uid_t kOtherUser = 4242;

// One arrangement of folder and socket with the verdict expected of it; `why` is set exactly when
// `untrusted` is.
struct PlaceCase {
    const char* name;
    mode_t folderMode;
    bool folderOfOther;
    std::optional<mode_t> socketMode; // none: as the listener made it
    bool socketOfOther;
    const char* untrusted; // "the runtime folder" or "the instance socket"; none: trusted
    const char* why;
};

// Being readable by others does not count against a folder, being writable does: 0755 passes, 0770
// and 0777 fail. The sticky bit changes nothing, so 01777 fails as well.
const PlaceCase kPlaceCases[] = {
    {"PrivateFolder", 0700, false, std::nullopt, false, nullptr, nullptr},
    {"FolderReadableByAll", 0755, false, std::nullopt, false, nullptr, nullptr},
    {"SharedStickyFolder", 01777, false, std::nullopt, false, "the runtime folder",
     "others can write to it"},
    {"FolderWritableByAll", 0777, false, std::nullopt, false, "the runtime folder",
     "others can write to it"},
    {"FolderWritableByItsGroup", 0770, false, std::nullopt, false, "the runtime folder",
     "others can write to it"},
    {"AnotherUsersFolder", 0700, true, std::nullopt, false, "the runtime folder",
     "it belongs to another user"},
    {"SocketWritableByAll", 0700, false, 0777, false, "the instance socket",
     "others can write to it"},
    {"AnotherUsersSocket", 0700, false, std::nullopt, true, "the instance socket",
     "it belongs to another user"},
};

// A runtime folder in the temporary home, with whoever got there first listening on the socket.
class SingleInstancePlaceTest : public ::quillmere::testing::TableTest<PlaceCase> {
protected:
    SingleInstancePlaceTest()
    {
        m_folder = m_home.file(QStringLiteral("run"));
        QDir().mkdir(m_folder);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder));
    }
    // The environment belongs to the whole process, so a value left behind would point later tests
    // at this test's folder.
    ~SingleInstancePlaceTest() override { qunsetenv("XDG_RUNTIME_DIR"); }

    // Sets the mode and owner of `path`; false when it could not be handed to another user.
    static bool shape(const QString& path, std::optional<mode_t> mode, bool ofOther)
    {
        const QByteArray native = QFile::encodeName(path);
        if (mode) {
            EXPECT_EQ(::chmod(native.constData(), *mode), 0);
        }
        // A group of -1 leaves the group as it is. When no other owner is asked for, chown is not
        // tried and the answer is true.
        return !ofOther || ::chown(native.constData(), kOtherUser, gid_t(-1)) == 0;
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
    QString m_folder;
};

TABLE_TEST_P(SingleInstancePlaceTest, ALaterStartHandsItsArgumentsOnlyToAPlaceOfTheUsersAlone)
{
    const PlaceCase& c = GetParam();
    QLocalServer listener;
    // Makes the socket accessible to this user alone, so the rows without a socketMode start from
    // a private one.
    listener.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(listener.listen(SingleInstance::socketPath()));
    if (!shape(SingleInstance::socketPath(), c.socketMode, c.socketOfOther) ||
        !shape(m_folder, c.folderMode, c.folderOfOther)) {
        GTEST_SKIP() << "only root can hand a file to another user";
    }

    const std::optional<QString> untrusted = SingleInstance::untrustedPlace();
    // Delivered takes no answer from the other side: this listener neither reads nor replies.
    const SingleInstance::Forwarded forwarded =
        SingleInstance::forward({QStringLiteral("quillmere://tool/codex:work")}, 2000);
    // A wait of 0 only picks up a connection already made, and it is checked before `later` can
    // touch the socket.
    const bool connected = listener.waitForNewConnection(0);
    SingleInstance later(m_clock);
    const bool listened = later.listen();

    EXPECT_EQ(forwarded, c.untrusted ? SingleInstance::Forwarded::NoInstance
                                     : SingleInstance::Forwarded::Delivered);
    EXPECT_EQ(connected, !c.untrusted);
    // False in all rows: a trusted place is already taken by the listener, and an untrusted one is
    // not used.
    EXPECT_FALSE(listened);
    EXPECT_TRUE(QFileInfo::exists(SingleInstance::socketPath())); // not ours to remove
    if (!c.untrusted) {
        EXPECT_EQ(untrusted, std::nullopt);
        return;
    }
    const QString path = QLatin1StringView(c.untrusted) == QLatin1StringView("the runtime folder")
                             ? m_folder
                             : SingleInstance::socketPath();
    EXPECT_EQ(untrusted,
              QStringLiteral("Quillmere does not trust %1 “%2”: %3. It runs on its own, without "
                             "handing links to a running Quillmere or taking them from a later "
                             "start.")
                  .arg(QLatin1StringView(c.untrusted), path, QLatin1StringView(c.why)));
}

INSTANTIATE_TABLE(Cases, SingleInstancePlaceTest, kPlaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The first start makes the runtime folder, so a folder not there yet is no reason to refuse.
TEST_F(SingleInstanceTest, ARuntimeFolderNotThereYetIsMadePrivateAndUsed)
{
    const QString folder = m_home.file(QStringLiteral("run/user"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    EXPECT_EQ(SingleInstance::untrustedPlace(), std::nullopt);
    SingleInstance first(m_clock);
    EXPECT_TRUE(first.listen());
    // Asked again now that the folder exists: the one listen() made must pass the same check.
    EXPECT_EQ(SingleInstance::untrustedPlace(), std::nullopt);
    qunsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace quillmere::app
