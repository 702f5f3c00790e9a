/*
 * Runs both ends of the widget host's D-Bus interface in one thread over a private bus. The
 * fixture registers the service on one connection and lets the application's client talk to it on
 * another, so calls really cross the bus. Since host and client share the thread, a test has to
 * wait in a way that keeps events running, or no answer could be produced. Time moves only when a
 * test advances the manual clock, which makes the delay of a timeline reload exact. The last test
 * needs no bus at all and checks the refusal when none can be reached.
 */
#include "widgets/extension/WidgetHostService.h"

#include "base/Clock.h"
#include "support/PrivateSessionBus.h"
#include "support/TempHome.h"
#include "system/EventWait.h"
#include "system/WidgetCenter.h"
#include "system/WidgetHostBus.h"
#include "widgets/extension/ExtensionFixtures.h"
#include "widgets/extension/WidgetHost.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <gtest/gtest.h>

namespace quillmere::widgets::extension {
namespace {

// A private session bus with the host's service on one connection and the application's
// DBusWidgetCenter on another.
class WidgetHostServiceTest : public ::testing::Test {
protected:
    // The order matters: the bus has to run before anything connects to it, and the service needs
    // both the host and a live connection before it can register. When the daemon is absent the
    // skip leaves the three pointers null, which TearDown() can still reset.
    void SetUp() override
    {
        if (!quillmere::testing::PrivateSessionBus::isInstalled()) {
            GTEST_SKIP() << "dbus-daemon is not installed; the widget host bus test needs it.";
        }
        ASSERT_TRUE(m_bus.start());
        // Kept for the test that opens a third connection to the same bus.
        address = m_bus.address();
        m_hostBus = std::make_unique<QDBusConnection>(m_bus.connect(QStringLiteral("host")));
        m_appBus = std::make_unique<QDBusConnection>(m_bus.connect(QStringLiteral("app")));
        ASSERT_TRUE(m_hostBus->isConnected());
        host = std::make_unique<WidgetHost>(
            clock, WidgetHost::Environment{
                       WidgetPlacementStore(home.file(QStringLiteral("widgets.json"))),
                       system::AutostartEntry(home.file(QStringLiteral(".config"))),
                       QStringLiteral("/opt/quillmere-widgets"),
                       [] {
                           return std::pair(payloadOf({record(QStringLiteral("claude"))}),
                                            WidgetStore::ReadStatus::Ok);
                       },
                       [](const WidgetSelfReport&) {}});
        service = std::make_unique<WidgetHostService>(*host);
        ASSERT_TRUE(service->registerOn(*m_hostBus));
        center = std::make_unique<system::DBusWidgetCenter>(*m_appBus);
    }

    void TearDown() override
    {
        // Taken down in the reverse of the order they were built in. Left to the destructor, the
        // private bus members would go first, as they are declared last, and the client and
        // service would outlive their bus.
        center.reset();
        service.reset();
        host.reset();
    }

    QString address;
    quillmere::testing::TempHome home;
    base::ManualClock clock{kNow};
    std::unique_ptr<WidgetHost> host;
    std::unique_ptr<WidgetHostService> service;
    std::unique_ptr<system::DBusWidgetCenter> center;

private:
    quillmere::testing::PrivateSessionBus m_bus;
    std::unique_ptr<QDBusConnection> m_hostBus;
    std::unique_ptr<QDBusConnection> m_appBus;
};

TEST_F(WidgetHostServiceTest, TheApplicationSeesWhatIsPlaced)
{
    host->place(WidgetKind::Focus, WidgetFamily::Small, QPoint());
    host->place(WidgetKind::Accounts, WidgetFamily::Medium, QPoint());
    // waitFor() keeps the event loop turning while the reply is pending, so the host can answer
    // from this thread.
    const QList<system::PlacedWidget> placed = QCoro::waitFor(center->placedWidgets());
    ASSERT_EQ(placed.size(), 2);
    EXPECT_EQ(placed.at(0).kind, QStringLiteral("QuillmereFocus"));
    EXPECT_EQ(placed.at(1).family, QStringLiteral("medium"));
}

TEST_F(WidgetHostServiceTest, TheApplicationsReloadReachesEveryTimeline)
{
    const QString id = host->place(WidgetKind::Focus, WidgetFamily::Small, QPoint());
    const int before = host->runner(id)->timelineRequests();
    center->reloadAllTimelines();
    center->reloadAllTimelines();
    // The bus keeps one connection's messages in order: once this answer is back, the host
    // has taken both asks.
    QCoro::waitFor(center->placedWidgets());
    // The manual clock has not moved, so the two asks are held back and no timeline has been rerun
    // yet.
    EXPECT_EQ(host->runner(id)->timelineRequests(), before);
    clock.advance(0.5);
    // Two asks give one rerun, after half a second on the clock.
    EXPECT_EQ(host->runner(id)->timelineRequests(), before + 1);
}

TEST_F(WidgetHostServiceTest, ASecondStartHandsOverInsteadOfTakingTheName)
{
    const QDBusConnection later = QDBusConnection::connectToBus(address, QStringLiteral("later"));
    WidgetHostService second(*host);
    // The fixture's service already holds the name on this bus, so a second one on another
    // connection is refused.
    EXPECT_FALSE(second.registerOn(later));
    // What handOver() sends, sent without blocking: the host answers from this same thread.
    QDBusMessage call =
        QDBusMessage::createMethodCall(system::kWidgetHostService, system::kWidgetHostPath,
                                       system::kWidgetHostInterface, QStringLiteral("Activate"));
    call.setArguments({QStringList{QStringLiteral("--unknown")}});
    const QDBusPendingCall pending = later.asyncCall(call);
    ASSERT_TRUE(system::testing::waitUntil([&] { return pending.isFinished(); }));
    // An error reply also finishes the call, so finishing alone does not show that Activate was
    // answered.
    EXPECT_FALSE(pending.isError());
    QDBusConnection::disconnectFromBus(QStringLiteral("later"));
}

TEST(WidgetHostServiceHandOverTest, NoBusMeansNoHandOver)
{
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
    // The address leads to no bus, so the connection never opens, and handing over answers false.
    EXPECT_FALSE(WidgetHostService::handOver(none, {}));
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

} // namespace
} // namespace quillmere::widgets::extension
