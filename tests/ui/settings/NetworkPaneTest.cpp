/*
 * Drives the network settings pane through its own widgets and checks what lands in the
 * preferences, the secret store and the state of the connection test. The first call of pane()
 * builds the pane, so a test can store preferences beforehand and see how they are read. The
 * helpers then find controls below a named anchor or by object name. ProxyTestState::of(view())
 * links the test button to its result: one test waits on it while a real request runs, others set
 * it by hand and look at the pane.
 */
#include "ui/settings/NetworkPane.h"

#include "SettingsViewFixture.h"
#include "base/Clock.h"
#include "platform/LoopbackListener.h"
#include "support/HeldPort.h"
#include "support/Patience.h"
#include "support/TestPaths.h"
#include "system/MemorySecretStore.h"
#include "system/NetworkProxyManager.h"
#include "system/Symbols.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPickers.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmere::ui::settings {
namespace {

class NetworkPaneTest : public testing::SettingsViewFixture {
protected:
    QWidget& pane()
    {
        // Built on first use and shown, because shows() and proxyCardShown() rest on isVisible(),
        // which is false for children of a pane that is not on screen.
        if (!m_pane) {
            m_pane = NetworkPane::make(view(), m_manager);
            m_pane->resize(560, 900);
            m_pane->show();
        }
        return *m_pane;
    }
    // Runs before the members and the base fixture go, so the pane is deleted while m_manager and
    // the view still exist.
    ~NetworkPaneTest() override { delete m_pane; }

    QWidget* networkAnchor(const QString& anchor) { return anchoredIn(pane(), anchor); }

    TileSegmentedPicker* connectionPicker()
    {
        return networkAnchor(QStringLiteral("Connection"))->findChild<TileSegmentedPicker*>();
    }

    QLineEdit* field(const char* row)
    {
        return networkAnchor(QString::fromUtf8(row))->findChild<QLineEdit*>();
    }

    void type(const char* row, const QString& text)
    {
        QLineEdit* edit = field(row);
        // The selection makes the first key replace the old text. Keys arrive one by one, so the
        // pane also sees the steps between: 8080 passes through 8, 80 and 808.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    bool shows(const QString& text)
    {
        for (QLabel* label : pane().findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisible()) {
                return true;
            }
        }
        return false;
    }

    bool proxyCardShown() { return networkAnchor(QStringLiteral("Host"))->isVisible(); }
    bool incompleteShown()
    {
        return shows(QStringLiteral("Enter a host and port to enable the proxy. Until then, "
                                    "requests fall back to your system proxy settings."));
    }

    // Presses "Test connection" and waits for its result.
    QString testResult()
    {
        auto* button = pane().findChild<QPushButton*>(QStringLiteral("proxyTestButton"));
        button->click();
        // The click has to enter the testing state before it returns, or the loop below would end
        // at once and read an old result.
        EXPECT_FALSE(button->isEnabled());
        QElapsedTimer guard;
        guard.start();
        ProxyTestState& state = ProxyTestState::of(view());
        // Pumping events lets the reply arrive in this thread; the guard ends the wait if it does
        // not.
        while (state.kind() == ProxyTestState::Kind::testing &&
               guard.elapsed() < quillmere::testing::kPatienceMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_TRUE(button->isEnabled());
        return pane().findChild<QLabel*>(QStringLiteral("proxyTestResult"))->text();
    }

    // In this order, as each is built from the one before; m_preferences comes from the base
    // fixture.
    base::ManualClock m_secretsClock;
    system::MemorySecretStore m_secrets{m_secretsClock};
    system::NetworkProxyManager m_manager{m_preferences, m_secrets};
    QWidget* m_pane = nullptr;
};

TEST_F(NetworkPaneTest, AnUnknownModeReadsAsSystemUntilAChoiceIsMade)
{
    m_preferences.setString(QStringLiteral("QM.proxy.mode"), QString());
    EXPECT_EQ(connectionPicker()->selection(), QStringLiteral("system"));
    EXPECT_TRUE(shows(NetworkPane::modeDescription(QStringLiteral("system"))));
    EXPECT_FALSE(proxyCardShown());
    // Tile 2 stores direct; in the next test tile 1 brings up the proxy server's fields and tile 0
    // puts them away.
    connectionPicker()->tiles().at(2)->click();
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.proxy.mode")), QStringLiteral("direct"));
    EXPECT_TRUE(shows(NetworkPane::modeDescription(QStringLiteral("direct"))));
}

TEST_F(NetworkPaneTest, AManualProxyWarnsUntilItHasAHostAndAUsablePort)
{
    connectionPicker()->tiles().at(1)->click();
    EXPECT_TRUE(proxyCardShown());
    EXPECT_TRUE(incompleteShown());
    type("Host", QStringLiteral(" \t"));
    EXPECT_TRUE(incompleteShown()); // blanks are no host
    type("Host", QStringLiteral("proxy.local"));
    EXPECT_TRUE(incompleteShown()); // port 0
    type("Port", QStringLiteral("70000"));
    // Stored as typed, but no port can be that high.
    EXPECT_EQ(m_preferences.integer(QStringLiteral("QM.proxy.port")), 70000);
    EXPECT_TRUE(incompleteShown());
    type("Port", QStringLiteral("8080"));
    EXPECT_FALSE(incompleteShown());
    // Each keystroke stores what reads as a number; a letter stores nothing.
    type("Port", QStringLiteral("80a"));
    // Typing 80a stores 8, then 80; 80a is no number and leaves 80 in place, and the former 8080
    // does not come back.
    EXPECT_EQ(m_preferences.integer(QStringLiteral("QM.proxy.port")), 80);

    // Another mode hides the server but keeps what was entered.
    connectionPicker()->tiles().at(0)->click();
    EXPECT_FALSE(proxyCardShown());
    connectionPicker()->tiles().at(1)->click();
    EXPECT_EQ(field("Host")->text(), QStringLiteral("proxy.local"));
}

TEST_F(NetworkPaneTest, ThePasswordGoesToTheKeyringOnly)
{
    connectionPicker()->tiles().at(1)->click();
    type("Password", QStringLiteral("s3cret"));
    // The password is written asynchronously, so the store is polled with events running until it
    // holds it.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return QCoro::waitFor(m_manager.proxyPassword()) == QStringLiteral("s3cret"); },
        quillmere::testing::kPatienceMs));
    for (const QString& key : m_preferences.keys()) {
        EXPECT_NE(m_preferences.string(key), QStringLiteral("s3cret")) << key.toStdString();
    }
    // A pane shown again reads it back.
    delete m_pane;
    // Without this, pane() would hand out the deleted pane. m_manager and m_secrets live on, so
    // the new pane can read the password back through them.
    m_pane = nullptr;
    pane();
    EXPECT_TRUE(QTest::qWaitFor([this] { return field("Password")->text() == "s3cret"; },
                                quillmere::testing::kPatienceMs));
}

TEST_F(NetworkPaneTest, TheTestCountsAnyHttpReplyAndNamesAFailure)
{
    // A stand-in for the API host that refuses every request, as it does without credentials.
    base::ManualClock clock;
    // The callback can name server inside its own initializer because it captures by reference and
    // runs when a connection comes in, after construction.
    platform::LoopbackListener server(
        clock, 4096, [&server](QTcpSocket* connection, const QByteArray& received) {
            // The blank line ends the request's head; before that there is nothing to answer yet.
            if (received.contains("\r\n\r\n")) {
                server.answer(connection, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n"
                                          "Connection: close\r\n\r\n");
            }
        });
    // Port 0 lets the system pick a free one, read back by port(); a value returned here means
    // failure.
    ASSERT_FALSE(server.listen(0, false).has_value());
    // Direct mode keeps a proxy of the machine out of the way of the loopback requests.
    m_preferences.setString(QStringLiteral("QM.proxy.mode"), QStringLiteral("direct"));
    m_manager.setConnectionTestUrl(
        QUrl(QStringLiteral("http://127.0.0.1:%1/v1/models").arg(server.port())));
    EXPECT_EQ(testResult(), QStringLiteral("Reachable (HTTP 401)"));

    const quillmere::testing::HeldPort refusing;
    m_manager.setConnectionTestUrl(QUrl(refusing.url() + QStringLiteral("/")));
    EXPECT_TRUE(testResult().startsWith(QStringLiteral("Could not connect: ")));

    // An edit clears the result.
    connectionPicker()->tiles().at(0)->click();
    EXPECT_EQ(ProxyTestState::of(view()).kind(), ProxyTestState::Kind::idle);
}

// The result's icon is drawn at the size of its 12-point text.
TEST_F(NetworkPaneTest, TheResultIconMatchesItsText)
{
    QWidget& shown = pane();
    for (const ProxyTestState::Kind kind :
         {ProxyTestState::Kind::success, ProxyTestState::Kind::failure}) {
        ProxyTestState::of(view()).set(kind, QStringLiteral("Reachable (HTTP 200)"));
        const QWidget* result =
            shown.findChild<QLabel*>(QStringLiteral("proxyTestResult"))->parentWidget();
        const auto* icon = result->findChild<system::SymbolView*>();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->size(), QSize(12, 12)) << icon->name().toStdString();
    }
}

// Only while the test runs does a turning spinner go before the button's text.
TEST_F(NetworkPaneTest, TheTestButtonShowsASpinnerOnlyWhileTesting)
{
    auto* button = pane().findChild<QPushButton*>(QStringLiteral("proxyTestButton"));
    ASSERT_NE(button, nullptr);
    // Searches again on each call, as the spinner comes and goes with the state.
    const auto spinner = [button] { return button->findChild<kit::SpinnerIcon*>(); };
    EXPECT_EQ(spinner(), nullptr);
    ProxyTestState& state = ProxyTestState::of(view());
    state.set(ProxyTestState::Kind::testing);
    ASSERT_NE(spinner(), nullptr);
    EXPECT_TRUE(spinner()->isTurning());
    EXPECT_FALSE(button->icon().isNull());
    // The style's own spacing and 2 clear points in the icon: 6 points before the text.
    EXPECT_EQ(button->iconSize(), QSize(12 + 6 - kit::kButtonIconTextSpacing, 12));
    EXPECT_EQ(button->text(), QStringLiteral("Test connection"));
    state.set(ProxyTestState::Kind::failure, QStringLiteral("Could not connect: refused"));
    EXPECT_EQ(spinner(), nullptr);
    EXPECT_TRUE(button->icon().isNull());
}

// Writes a picture for someone to look at; the test itself checks only that it was saved.
TEST_F(NetworkPaneTest, RendersForALook)
{
    // Manual mode brings the server card into the picture.
    m_preferences.setString(QStringLiteral("QM.proxy.mode"), QStringLiteral("manual"));
    view().setSelectedPane(SettingsPane::of(SettingsPane::Kind::Network));
    view().show();
    QApplication::processEvents();
    EXPECT_TRUE(
        view().grab().save(quillmere::testing::renderFile(QStringLiteral("settings-network.png"))));
}

} // namespace
} // namespace quillmere::ui::settings
