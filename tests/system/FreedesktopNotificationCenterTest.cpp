/*
 * Drives a FreedesktopNotificationCenter over a real D-Bus daemon and checks what a fake
 * notification server is told. The center uses one connection and the server another, but both
 * live in the test's thread, so calls and replies move only while the event loop runs. add() runs
 * it until the request is handled; for effects that come later, tests use waitUntil. Due dates
 * follow a manual clock, so a notice for an hour ahead needs no real waiting.
 */
#include "system/FreedesktopNotificationCenter.h"

#include "base/Clock.h"
#include "support/PrivateSessionBus.h"
#include "system/EventWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::system {
namespace {

using testing::waitUntil;

// Plays the desktop's notification server: records what it is asked and hands out ids.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The parts of a Notify call that the tests look at; the other arguments are dropped.
    struct Notice {
        uint replacesId;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    QList<Notice> notices;
    QList<uint> closed;

public Q_SLOTS:
    // The slot's name, argument types and order form the D-Bus signature that callers have to
    // match, so even the unused parameters must stay.
    uint Notify(const QString& /*appName*/, uint replacesId, const QString& /*appIcon*/,
                const QString& summary, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& hints, int /*expireTimeout*/)
    {
        notices.append(Notice{replacesId, summary, body, hints});
        // A replacement keeps its id. New notices get 1, 2 and so on; counting up before use keeps
        // 0 free, which in replacesId means that nothing is replaced.
        return replacesId != 0 ? replacesId : ++m_lastId;
    }

    // Only notes the id: no signal about the closing goes back to the center.
    void CloseNotification(uint id) { closed.append(id); }

private:
    uint m_lastId = 0;
};

// A private session bus: a dbus-daemon child of the test, with the fake server on it.
class FreedesktopNotificationCenterTest : public ::testing::Test {
protected:
    // Without the daemon the test is skipped before its body runs, and center stays null.
    // Otherwise the order matters: the object is registered before the service name is claimed, so
    // nobody can find the name without the object behind it, and the center is built last, with
    // the server already there.
    void SetUp() override
    {
        if (!quillmere::testing::PrivateSessionBus::isInstalled()) {
            GTEST_SKIP() << "dbus-daemon is not installed; the notification bus test needs it.";
        }
        ASSERT_TRUE(m_bus.start());
        m_serverBus = std::make_unique<QDBusConnection>(m_bus.connect(QStringLiteral("server")));
        m_clientBus = std::make_unique<QDBusConnection>(m_bus.connect(QStringLiteral("client")));
        ASSERT_TRUE(m_serverBus->isConnected());
        ASSERT_TRUE(m_serverBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                                &server, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_serverBus->registerService(QStringLiteral("org.freedesktop.Notifications")));
        center = std::make_unique<FreedesktopNotificationCenter>(
            clock, folder.path() + QStringLiteral("/pending-notifications.json"), *m_clientBus);
    }

    // Members declared later are destroyed earlier, so the bus and its connections would go before
    // the center if it were not reset here. After a skipped set-up this does nothing.
    void TearDown() override { center.reset(); }

    // Every request has the same identifier and no delivery date. A test that wants a second,
    // separate notice has to change the identifier, or it replaces the first.
    NotificationRequest request(const QString& body) const
    {
        return NotificationRequest{QStringLiteral("qm.agent.codex.s1"),
                                   QStringLiteral("Codex"),
                                   QString(),
                                   body,
                                   QStringLiteral("qm.agent.codex"),
                                   std::nullopt};
    }

    // Waits with a running event loop, which the fake server in this same thread needs in order to
    // answer; a plain blocking wait would keep it from ever doing so.
    base::Status add(const NotificationRequest& notice)
    {
        return QCoro::waitFor(center->add(notice)).status;
    }

    QTemporaryDir folder;
    base::ManualClock clock;
    FakeNotificationServer server;
    std::unique_ptr<FreedesktopNotificationCenter> center;

private:
    quillmere::testing::PrivateSessionBus m_bus;
    std::unique_ptr<QDBusConnection> m_serverBus;
    std::unique_ptr<QDBusConnection> m_clientBus;
};

// Notification servers may read markup in the body, so &, < and > have to arrive as entities for
// the user to see the text as it was written.
TEST_F(FreedesktopNotificationCenterTest, SendsTheBodyAsEscapedPlainText)
{
    ASSERT_TRUE(add(request(QStringLiteral("<b>a</b> & <i>b</i>"))));

    ASSERT_EQ(server.notices.size(), 1);
    EXPECT_EQ(server.notices.first().summary, QStringLiteral("Codex"));
    EXPECT_EQ(server.notices.first().body,
              QStringLiteral("&lt;b&gt;a&lt;/b&gt; &amp; &lt;i&gt;b&lt;/i&gt;"));
    EXPECT_EQ(server.notices.first().replacesId, 0u);
}

// The server hears the sound choice as the freedesktop sound hints, and only those.
TEST_F(FreedesktopNotificationCenterTest, TellsTheServerWhetherTheNoticePlaysASound)
{
    // request() leaves playsSound alone, so this also fixes that a notice rings by default.
    ASSERT_TRUE(add(request(QStringLiteral("rings"))));
    NotificationRequest quiet = request(QStringLiteral("quiet"));
    quiet.identifier = QStringLiteral("qm.claude.underuse");
    quiet.playsSound = false;
    ASSERT_TRUE(add(quiet));

    ASSERT_EQ(server.notices.size(), 2);
    const QVariantMap rings = server.notices.at(0).hints;
    EXPECT_EQ(rings.keys(), QStringList{QStringLiteral("sound-name")});
    EXPECT_EQ(rings.value(QStringLiteral("sound-name")).toString(),
              QStringLiteral("message-new-instant"));
    const QVariantMap silent = server.notices.at(1).hints;
    EXPECT_EQ(silent.keys(), QStringList{QStringLiteral("suppress-sound")});
    // toBool would accept a number or a string as well; the type check makes sure that a real
    // boolean went over the bus.
    EXPECT_EQ(silent.value(QStringLiteral("suppress-sound")).metaType(),
              QMetaType::fromType<bool>());
    EXPECT_TRUE(silent.value(QStringLiteral("suppress-sound")).toBool());
}

// The first notice gets id 1, the second names 1 as the one it replaces and keeps it, and the
// third has another identifier and so sends 0. That makes three calls but two delivered notices,
// the first of them with the newer text.
TEST_F(FreedesktopNotificationCenterTest, ASecondRequestWithTheSameIdentifierReplacesTheFirst)
{
    ASSERT_TRUE(add(request(QStringLiteral("question"))));
    ASSERT_TRUE(add(request(QStringLiteral("finished"))));
    NotificationRequest other = request(QStringLiteral("other"));
    other.identifier = QStringLiteral("qm.agent.codex.s2");
    ASSERT_TRUE(add(other));

    ASSERT_EQ(server.notices.size(), 3);
    EXPECT_EQ(server.notices.at(1).replacesId, 1u);
    EXPECT_EQ(server.notices.at(2).replacesId, 0u);
    const QList<NotificationRequest> delivered = center->deliveredNotifications();
    ASSERT_EQ(delivered.size(), 2);
    EXPECT_EQ(delivered.first().body, QStringLiteral("finished"));
}

TEST_F(FreedesktopNotificationCenterTest, RemovingADeliveredNoticeClosesIt)
{
    ASSERT_TRUE(add(request(QStringLiteral("question"))));

    center->removeDeliveredNotifications({QStringLiteral("qm.agent.codex.s1")});

    EXPECT_TRUE(center->deliveredNotifications().isEmpty());
    // The center forgets the notice at once, but the close call reaches the server only when the
    // event loop runs.
    ASSERT_TRUE(waitUntil([&] { return !server.closed.isEmpty(); }));
    EXPECT_EQ(server.closed, QList<uint>{1u});
}

TEST_F(FreedesktopNotificationCenterTest, ARequestForLaterWaitsForItsDate)
{
    NotificationRequest later = request(QStringLiteral("expires soon"));
    later.deliveryDate = clock.now() + 3600;
    ASSERT_TRUE(add(later));
    EXPECT_EQ(center->pendingRequests(), QList<NotificationRequest>{later});
    EXPECT_TRUE(server.notices.isEmpty());

    // Moves the clock exactly to the delivery date, so a date that has just been reached already
    // counts as due.
    clock.advance(3600);

    ASSERT_TRUE(waitUntil([&] { return !server.notices.isEmpty(); }));
    EXPECT_EQ(server.notices.first().body, QStringLiteral("expires soon"));
    EXPECT_TRUE(center->pendingRequests().isEmpty());
    // The server hears of the notice before its reply is back at the center, so the delivered list
    // may fill a moment later and needs its own wait.
    EXPECT_TRUE(waitUntil([&] { return center->deliveredNotifications().size() == 1; }));
}

// A notice the presentation filter holds back reaches no server, now or when it falls due, and
// counts as handled.
TEST_F(FreedesktopNotificationCenterTest, ANoticeTheFilterHoldsBackIsNotShown)
{
    const QString heldBack = QStringLiteral("qm.codex.usage.90");
    // The filter returns true for a notice that may be shown.
    center->setPresentationFilter(
        [heldBack](const NotificationRequest& notice) { return notice.identifier != heldBack; });
    NotificationRequest usage = request(QStringLiteral("90% used"));
    usage.identifier = heldBack;
    // Being held back is no failure: add still reports success.
    ASSERT_TRUE(add(usage));
    NotificationRequest later = usage;
    later.deliveryDate = clock.now() + 60;
    ASSERT_TRUE(add(later));
    clock.advance(60);
    // The notice leaves the pending list when it falls due although it was not shown, so it is not
    // tried again.
    ASSERT_TRUE(waitUntil([&] { return center->pendingRequests().isEmpty(); }));
    // The filter lets this one through, and it is sent last. If the server holds just this notice,
    // neither of the two before it was sent.
    ASSERT_TRUE(add(request(QStringLiteral("question"))));

    ASSERT_EQ(server.notices.size(), 1);
    EXPECT_EQ(server.notices.first().body, QStringLiteral("question"));
    const QList<NotificationRequest> delivered = center->deliveredNotifications();
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered.first().identifier, QStringLiteral("qm.agent.codex.s1"));
}

// Has its own clock and file, so it shares no pending requests with the fixture's center. The bus
// address leads nowhere, and add has to return a failed status with a readable sentence.
TEST_F(FreedesktopNotificationCenterTest, FailsWithASentenceWhenNoServerRuns)
{
    base::ManualClock otherClock;
    FreedesktopNotificationCenter lonely(
        otherClock, folder.path() + QStringLiteral("/other.json"),
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                      QStringLiteral("quillmere-no-notification-bus")));

    const base::Status status = QCoro::waitFor(lonely.add(request(QStringLiteral("x")))).status;

    EXPECT_FALSE(status);
    EXPECT_TRUE(status.message().startsWith(QStringLiteral("The notification could not be shown")));
}

} // namespace
} // namespace quillmere::system

#include "FreedesktopNotificationCenterTest.moc"
