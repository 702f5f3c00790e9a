#include "services/GlobalHotkeyService.h"

#include "base/Preferences.h"
#include "support/PrivateSessionBus.h"
#include "system/EventWait.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::services {
namespace {

using system::testing::waitUntil;

// Plays the desktop portal's GlobalShortcuts: answers CreateSession and BindShortcuts with a
// Response on the request path the caller asked for, and records what was bound.
class FakeShortcutsPortal : public QDBusVirtualObject {
public:
    explicit FakeShortcutsPortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    QString introspect(const QString& /*path*/) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& /*connection*/) override
    {
        // Any property read gets the unsigned value 2, whichever property was asked for. It is
        // wrapped in a QDBusVariant because Properties.Get must return a variant.
        if (message.interface() == u"org.freedesktop.DBus.Properties" &&
            message.member() == u"Get") {
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(2)))));
            return true;
        }
        if (message.interface() != u"org.freedesktop.portal.GlobalShortcuts") {
            // Returning false tells Qt that the message was not handled, and Qt then answers the
            // caller with an error. Returning true means a reply has been taken care of here.
            return false;
        }
        // Object paths allow neither colons nor dots, so a caller named ":1.42" becomes "1_42".
        // The client can work out the same path from its own bus name and token, and so listen
        // before the Response is sent.
        const QString caller = message.service().mid(1).replace(u'.', u'_');
        const QList<QVariant> arguments = message.arguments();
        if (message.member() == u"CreateSession") {
            ++sessions;
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(0));
            const QString request = requestPath(caller, options);
            session =
                QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                    .arg(caller, options.value(QStringLiteral("session_handle_token")).toString());
            // The method reply goes out before the Response signal. Both use one connection, so
            // the client receives them in that order.
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(request, createAnswer, {{QStringLiteral("session_handle"), session}});
            return true;
        }
        if (message.member() == u"BindShortcuts") {
            ++binds;
            boundSession = qdbus_cast<QDBusObjectPath>(arguments.value(0)).path();
            // The shortcut list arrives still encoded and must be unpacked in its exact nesting:
            // an array of structures, each an id and a map of options. Were several shortcuts
            // sent, the fields would keep the values of the last one.
            const QDBusArgument list = arguments.value(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap shortcutOptions;
                list.beginStructure();
                list >> id >> shortcutOptions;
                list.endStructure();
                boundId = id;
                preferredTrigger =
                    shortcutOptions.value(QStringLiteral("preferred_trigger")).toString();
            }
            list.endArray();
            // The options that carry the request token are the fourth argument here, while
            // CreateSession has them as its first. Taking the wrong one would give a path the
            // client is not listening on.
            const QString request =
                requestPath(caller, qdbus_cast<QVariantMap>(arguments.value(3)));
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(request, bindAnswer, {});
            return true;
        }
        return false;
    }

    // Session and id are free parameters, so a test can also send activations that the service
    // must ignore.
    void activate(const QString& sessionPath, const QString& id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(sessionPath)) << id << qulonglong(1)
               << QVariantMap();
        m_bus.send(signal);
    }

    // Codes placed in the Response signals: 0 grants the request, anything else refuses it. They
    // are read when the call arrives, so a test must set them before it enables the service.
    uint createAnswer = 0;
    uint bindAnswer = 0;
    int sessions = 0;
    int binds = 0;
    // `session` is the path last handed out and `boundSession` the one the client named when
    // binding. They are kept apart so that tests can compare them.
    QString session;
    QString boundSession;
    QString boundId;
    QString preferredTrigger;

private:
    static QString requestPath(const QString& caller, const QVariantMap& options)
    {
        return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
            .arg(caller, options.value(QStringLiteral("handle_token")).toString());
    }

    void respond(const QString& path, uint answer, const QVariantMap& results)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << answer << results;
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
};

// A private session bus (a dbus-daemon child of the test); the portal joins it when asked.
class GlobalHotkeyServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here also skips the test body. TearDown still runs, and resetting the empty
        // service pointer then does nothing.
        if (!quillmere::testing::PrivateSessionBus::isInstalled()) {
            GTEST_SKIP() << "dbus-daemon is not installed; the hot key bus test needs it.";
        }
        ASSERT_TRUE(m_bus.start());
        // Two separate connections give portal and client their own bus names, so calls and
        // signals really travel through the daemon as they would between two programs.
        m_portalBus = std::make_unique<QDBusConnection>(m_bus.connect(QStringLiteral("portal")));
        m_clientBus = std::make_unique<QDBusConnection>(m_bus.connect(QStringLiteral("client")));
        ASSERT_TRUE(m_clientBus->isConnected());
        portal = std::make_unique<FakeShortcutsPortal>(*m_portalBus);
    }

    // The bus members are declared after the service and so are destroyed before it. Resetting it
    // here ends the service while its connection and the bus still exist.
    void TearDown() override { service.reset(); }

    void startPortal()
    {
        // The object is registered before the well-known name, so a client that finds the name
        // also finds something to answer it.
        ASSERT_TRUE(m_portalBus->registerVirtualObject(
            QStringLiteral("/org/freedesktop/portal/desktop"), portal.get()));
        ASSERT_TRUE(m_portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    GlobalHotkeyService& makeService()
    {
        service = std::make_unique<GlobalHotkeyService>(preferences, *m_clientBus);
        return *service;
    }

    bool settlesIn(GlobalHotkeyService::State state)
    {
        return waitUntil([&] { return service->state() == state; });
    }

    QDBusConnection& clientBus() { return *m_clientBus; }

    QTemporaryDir m_folder;
    base::Preferences preferences{m_folder.filePath(QStringLiteral("preferences.json"))};
    std::unique_ptr<FakeShortcutsPortal> portal;
    std::unique_ptr<GlobalHotkeyService> service;

private:
    quillmere::testing::PrivateSessionBus m_bus;
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<QDBusConnection> m_clientBus;
};

TEST_F(GlobalHotkeyServiceTest, OffByDefaultAndNothingWrittenUntilSwitched)
{
    startPortal();
    GlobalHotkeyService& hotkey = makeService();
    EXPECT_FALSE(hotkey.isEnabled());
    EXPECT_EQ(hotkey.state(), GlobalHotkeyService::State::inactive);
    // Checking for the key, and not for its value, tells an untouched preference from a stored
    // false.
    EXPECT_FALSE(preferences.contains(GlobalHotkeyService::kEnabledKey));
    EXPECT_EQ(portal->sessions, 0);
}

TEST_F(GlobalHotkeyServiceTest, SwitchingOnBindsSuperShiftUThroughThePortal)
{
    startPortal();
    GlobalHotkeyService& hotkey = makeService();
    hotkey.setEnabled(true);

    ASSERT_TRUE(settlesIn(GlobalHotkeyService::State::registered));
    EXPECT_EQ(preferences.boolValue(GlobalHotkeyService::kEnabledKey), true);
    // Equal paths show that the service took the session handle from the Response and passed it on
    // to the bind call.
    EXPECT_EQ(portal->boundSession, portal->session);
    EXPECT_EQ(portal->boundId, QStringLiteral("toggle-popover"));
    EXPECT_EQ(portal->preferredTrigger, QStringLiteral("LOGO+SHIFT+u"));
}

TEST_F(GlobalHotkeyServiceTest, OnlyOurShortcutInOurSessionCountsAsAPress)
{
    startPortal();
    GlobalHotkeyService& hotkey = makeService();
    int clicks = 0;
    QObject::connect(&hotkey, &GlobalHotkeyService::pressed, &hotkey, [&clicks] { ++clicks; });
    hotkey.setEnabled(true);
    ASSERT_TRUE(settlesIn(GlobalHotkeyService::State::registered));

    // The first activation has the right id in a foreign session, the second the right session
    // with another id; the third matches on both.
    portal->activate(QStringLiteral("/elsewhere"), QStringLiteral("toggle-popover"));
    portal->activate(portal->session, QStringLiteral("other"));
    portal->activate(portal->session, QStringLiteral("toggle-popover"));

    EXPECT_TRUE(waitUntil([&] { return clicks == 1; }));
}

TEST_F(GlobalHotkeyServiceTest, RegisteringAgainReplacesTheSession)
{
    startPortal();
    GlobalHotkeyService& hotkey = makeService();
    hotkey.setEnabled(true);
    ASSERT_TRUE(settlesIn(GlobalHotkeyService::State::registered));
    const QString first = portal->session;
    // Enabling is not ignored when already on: it registers afresh.
    hotkey.setEnabled(true);
    // The state may still read registered from the first session, so waiting for it alone could
    // succeed too early. The second bind is awaited first.
    ASSERT_TRUE(waitUntil([&] { return portal->binds == 2; }));
    ASSERT_TRUE(settlesIn(GlobalHotkeyService::State::registered));
    EXPECT_EQ(portal->sessions, 2);
    EXPECT_NE(portal->session, first);
    EXPECT_EQ(portal->boundSession, portal->session);
}

TEST_F(GlobalHotkeyServiceTest, ARefusalIsReportedAndNothingStaysBound)
{
    startPortal();
    portal->bindAnswer = 1; // the user cancelled the desktop's dialog
    GlobalHotkeyService& hotkey = makeService();
    hotkey.setEnabled(true);

    ASSERT_TRUE(settlesIn(GlobalHotkeyService::State::failed));
    EXPECT_FALSE(hotkey.lastError().isEmpty());
    // A refusal does not undo the user's choice: the service stays enabled while its state is
    // failed.
    EXPECT_TRUE(hotkey.isEnabled());
}

TEST_F(GlobalHotkeyServiceTest, WithoutAPortalTheDesktopOffersNoShortcuts)
{
    // startPortal() is deliberately not called, so nobody on the bus owns the portal's name.
    GlobalHotkeyService& hotkey = makeService();
    hotkey.setEnabled(true);

    ASSERT_TRUE(settlesIn(GlobalHotkeyService::State::unavailable));
    EXPECT_EQ(hotkey.lastError(), QStringLiteral("This desktop offers no global shortcuts."));
}

TEST_F(GlobalHotkeyServiceTest, TheAvailabilityCheckNamesADesktopWithoutThePortal)
{
    GlobalHotkeyService& hotkey = makeService();
    hotkey.checkAvailability();
    ASSERT_TRUE(settlesIn(GlobalHotkeyService::State::unavailable));
    // The check reports the missing portal through the state but leaves the hot key switched off.
    EXPECT_FALSE(hotkey.isEnabled());
}

TEST_F(GlobalHotkeyServiceTest, TheAvailabilityCheckLeavesAPortalDesktopIdle)
{
    startPortal();
    GlobalHotkeyService& hotkey = makeService();
    bool answered = false;
    hotkey.checkAvailability();
    // A second look at the bus, queued behind the first, tells when the first was answered.
    QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ping << QStringLiteral("org.freedesktop.portal.GlobalShortcuts") << QStringLiteral("version");
    QDBusPendingCallWatcher watcher(clientBus().asyncCall(ping));
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished,
                     [&answered] { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    // Handles events still queued after the ping's answer, so that a late state change from the
    // check would show before the state is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(hotkey.state(), GlobalHotkeyService::State::inactive);
}

TEST_F(GlobalHotkeyServiceTest, SwitchingOffUnbinds)
{
    startPortal();
    GlobalHotkeyService& hotkey = makeService();
    hotkey.setEnabled(true);
    ASSERT_TRUE(settlesIn(GlobalHotkeyService::State::registered));
    hotkey.setEnabled(false);
    // No wait is needed: switching off changes the state within the call. The preference is then
    // an explicit false and not removed.
    EXPECT_EQ(hotkey.state(), GlobalHotkeyService::State::inactive);
    EXPECT_EQ(preferences.boolValue(GlobalHotkeyService::kEnabledKey), false);
}

} // namespace
} // namespace quillmere::services
