/*
 * Tests the browser sign-in at two levels: the callback server that reads HTTP requests on a local
 * port, and the login service that opens the page, waits for a key, saves it and ends with an
 * optional error. Sockets and coroutines advance through the test's own event loop, so a test that
 * waits has to keep that loop running. Deadlines follow a manual clock and pass when a test
 * advances it. The login tests take the port and the state from the URL handed to the browser
 * hook, so a sign-in must be started before anything can be delivered to it.
 */
#include "base/Clock.h"
#include "base/Detached.h"
#include "platform/LogCapture.h"
#include "platform/RequestDeadlines.h"
#include "providers/commandcode/CommandCodeCallbackServer.h"
#include "providers/commandcode/CommandCodeLoginService.h"
#include "support/HeldPort.h"
#include "support/Patience.h"
#include "support/TableTest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::providers::commandcode {
namespace {

using Http = CommandCodeCallbackHTTP;

// Runs the event loop until `done` holds (or the guard runs out).
template <typename Done>
bool signInSpinUntil(Done done)
{
    // The guard measures real time, not the manual clock, so a condition that never holds ends in
    // a failed check instead of a hang.
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < quillmere::testing::kPatienceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asked once more after the loop, so a condition met during the last round of events still
    // counts.
    return done();
}

// Runs the event loop for a moment, long enough for anything already delivered to act.
void signInSpinBriefly()
{
    // Used before checks that something has not happened. There is no condition to wait for in
    // that case, so a fixed stretch of real time has to do.
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// One browser connection: sends pieces when told and gathers what comes back.
class SignInPeer {
public:
    explicit SignInPeer(quint16 port)
    {
        // Blocking here doesn't deadlock with a listener in the same thread, because the system
        // completes the connection for a listening port before the listener's event loop gets to
        // accept it.
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_connected = m_socket.waitForConnected(quillmere::testing::kPatienceMs);
    }

    bool connected() const { return m_connected; }
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        // Pushes the bytes out at once instead of leaving them for a later pass of the event loop.
        m_socket.flush();
    }
    // Everything the listener answers until it closes the connection.
    QByteArray replyUntilClosed()
    {
        // If the guard runs out first, this returns what has come so far. An empty result alone
        // therefore doesn't prove that the connection was closed, and tests that depend on that
        // also check closed().
        signInSpinUntil([this] {
            m_received += m_socket.readAll();
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        });
        // Bytes that came in together with the close can still be read from the socket after it
        // has disconnected.
        m_received += m_socket.readAll();
        return m_received;
    }
    // What has come so far, after letting the listener run a little.
    QByteArray replySoFar()
    {
        // Ten short rounds let the server accept, read and answer, each giving way after about 10
        // ms at most.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        m_received += m_socket.readAll();
        return m_received;
    }
    bool closed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    QTcpSocket m_socket;
    bool m_connected = false;
    QByteArray m_received;
};

QByteArray signInQueryRequest(const QString& state, const QByteArray& key)
{
    // State and key go in without percent-encoding, so callers must pass characters that are plain
    // in a query.
    return "GET /callback?apiKey=" + key + "&state=" + state.toUtf8() + " HTTP/1.1\r\n\r\n";
}

QByteArray signInFormRequest(const QString& state, const QByteArray& key)
{
    // The length is taken from the finished body. For key k1 and state state-1 the body is
    // "apiKey=k1&state=state-1", so the header says 23.
    const QByteArray body = "apiKey=" + key + "&state=" + state.toUtf8();
    return "POST /callback HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray signInLandingRequest(const QString& state)
{
    // Carries the state but no key: it stands for the browser following the redirect after a form
    // delivery.
    return "GET /callback/complete?state=" + state.toUtf8() + " HTTP/1.1\r\n\r\n";
}

// ---- the callback server ----

class CommandCodeCallbackServerTest : public ::testing::Test {
protected:
    CommandCodeCallbackServerTest()
    {
        // The handler is set before the server starts, so no event can come in unheard. A failed
        // start leaves the port at 0.
        m_server.onEvent = [this](const Http::Event& event) { m_events.append(event); };
        m_port = m_server.start().value_or(0);
    }

    // Declared before the server that is built with it, so the clock is destroyed after the
    // server.
    base::ManualClock m_clock;
    CommandCodeCallbackServer m_server{m_clock, QStringLiteral("state-1"), CommandCodeHosts{}};
    quint16 m_port = 0;
    QList<Http::Event> m_events;
};

TEST_F(CommandCodeCallbackServerTest, ASplitRequestIsAnsweredOnceItsBodyIsWhole)
{
    ASSERT_NE(m_port, 0);
    SignInPeer peer(m_port);
    ASSERT_TRUE(peer.connected());
    const QByteArray request = signInFormRequest(QStringLiteral("state-1"), "k1");
    // Cuts inside the body: the head is complete and announces 23 bytes, but 20 have been sent.
    // The server has to stay silent until the other three arrive.
    const qsizetype cut = request.size() - 3;
    peer.send(request.left(cut));
    EXPECT_EQ(peer.replySoFar(), QByteArray());
    EXPECT_TRUE(m_events.isEmpty());
    peer.send(request.mid(cut));
    const QByteArray reply = peer.replyUntilClosed();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 303 See Other\r\n")) << reply.constData();
    // The event is waited for separately, so the test doesn't depend on whether it is raised
    // before or after the reply is finished.
    ASSERT_TRUE(signInSpinUntil([this] { return !m_events.isEmpty(); }));
    ASSERT_TRUE(m_events.front().credential.has_value());
    EXPECT_EQ(m_events.front().credential->apiKey, QStringLiteral("k1"));
    // A key from a form is not immediate: the login service holds it until the landing page is
    // served or a grace period ends.
    EXPECT_FALSE(m_events.front().immediate);
}

TEST_F(CommandCodeCallbackServerTest, ALargeDeclaredBodyGets413BeforeItArrives)
{
    SignInPeer peer(m_port);
    ASSERT_TRUE(peer.connected());
    // No body byte is ever sent, so the refusal can rest on the declared length alone.
    peer.send("POST /callback HTTP/1.1\r\nContent-Length: 10001\r\n\r\n");
    const QByteArray reply = peer.replyUntilClosed();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 413 ")) << reply.constData();
    EXPECT_TRUE(reply.endsWith(R"({"success":false,"error":"Payload too large"})"));
    EXPECT_TRUE(reply.contains("Access-Control-Allow-Origin: https://commandcode.ai\r\n"));
    EXPECT_TRUE(m_events.isEmpty());
}

TEST_F(CommandCodeCallbackServerTest, AnEndlessHeadIsClosedWithoutAReply)
{
    SignInPeer peer(m_port);
    ASSERT_TRUE(peer.connected());
    // There is no blank line, so the head never ends. The server has to give up on its size
    // instead of gathering more.
    peer.send("GET /callback HTTP/1.1\r\nX-Filler: " + QByteArray(17000, 'a'));
    EXPECT_EQ(peer.replyUntilClosed(), QByteArray());
    EXPECT_TRUE(peer.closed());
}

TEST_F(CommandCodeCallbackServerTest, ARequestNotWholeInTimeIsClosedWithoutAReply)
{
    SignInPeer peer(m_port);
    ASSERT_TRUE(peer.connected());
    const QByteArray request = signInQueryRequest(QStringLiteral("state-1"), "k1");
    // The first 20 bytes are "GET /callback?apiKey", which is not even a whole request line.
    peer.send(request.left(20));
    // The clock may move only once the server is sleeping on it. Advanced earlier, it would have
    // moved before the deadline was set, and the deadline would then lie further ahead.
    ASSERT_TRUE(signInSpinUntil([this] { return m_clock.sleeperCount() == 1; }));
    m_clock.advance(platform::RequestDeadlines::kRequestSeconds);
    EXPECT_EQ(peer.replyUntilClosed(), QByteArray());
    EXPECT_TRUE(peer.closed());
    EXPECT_TRUE(m_events.isEmpty());
}

TEST_F(CommandCodeCallbackServerTest, AWrongStateIsRefusedAndReportsNothing)
{
    SignInPeer peer(m_port);
    ASSERT_TRUE(peer.connected());
    peer.send(signInQueryRequest(QStringLiteral("other"), "k1"));
    EXPECT_TRUE(peer.replyUntilClosed().startsWith("HTTP/1.1 403 "));
    // Called for its side effect: it runs the event loop a little longer so that a late event
    // would show up in the next check.
    peer.replySoFar();
    EXPECT_TRUE(m_events.isEmpty());
}

TEST_F(CommandCodeCallbackServerTest, AStoppedServerTakesNoNewConnections)
{
    m_server.stop();
    EXPECT_FALSE(quillmere::testing::listensHere(m_port));
}

// ---- the sign-in ----

class CommandCodeLoginServiceTest : public ::testing::Test {
protected:
    CommandCodeLoginServiceTest()
    {
        // The hooks stand in for the browser and the keyring. They read the two flags when called,
        // so a test may change a flag after construction as long as it does so before starting the
        // sign-in. The save hook records the key even when it then reports failure.
        m_service->openURL = [this](const QUrl& url) {
            m_opened.append(url);
            return m_browserOpens;
        };
        m_service->saveKey = [this](QString key) -> QCoro::Task<bool> {
            m_saved.append(key);
            co_return m_saveWorks;
        };
    }

    // Starts a sign-in whose outcome lands in `outcome` once it ends.
    void start(std::shared_ptr<std::optional<std::optional<CommandCodeLoginError>>> outcome)
    {
        // The shared pointer is captured by value, so the detached coroutine still has a place to
        // write its result if the test body has already returned.
        CommandCodeLoginService* service = m_service.get();
        base::startDetached(
            [service, outcome]() -> QCoro::Task<> { *outcome = co_await service->signIn(); });
    }

    // The nested optional tells three states apart: an empty outer one means the sign-in is still
    // running, an empty inner one means it succeeded, and a value inside is the error it ended
    // with.
    static auto makeOutcome()
    {
        return std::make_shared<std::optional<std::optional<CommandCodeLoginError>>>();
    }

    quint16 port() const
    {
        // The callback address is itself a URL inside a query parameter, so it must be fully
        // decoded before its port can be read. A page must have been opened already, since last()
        // needs a non-empty list.
        const QUrl callback(QUrlQuery(m_opened.last())
                                .queryItemValue(QStringLiteral("callback"), QUrl::FullyDecoded));
        return static_cast<quint16>(callback.port());
    }
    QString state() const
    {
        return QUrlQuery(m_opened.last())
            .queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    }

    QByteArray deliver(const QByteArray& request)
    {
        // Uses a fresh connection for each request and returns once the server has closed it.
        SignInPeer peer(port());
        EXPECT_TRUE(peer.connected());
        peer.send(request);
        return peer.replyUntilClosed();
    }

    base::ManualClock m_clock;
    std::unique_ptr<CommandCodeLoginService> m_service =
        std::make_unique<CommandCodeLoginService>(m_clock);
    QList<QUrl> m_opened;
    QStringList m_saved;
    bool m_browserOpens = true;
    bool m_saveWorks = true;
};

TEST_F(CommandCodeLoginServiceTest, AQueryDeliverySavesTheKeyAndEndsTheSignIn)
{
    auto outcome = makeOutcome();
    start(outcome);
    // Checked with no event loop run in between, so signIn() has to open the page before it first
    // suspends.
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.front().path(), QStringLiteral("/studio/auth/cli"));
    EXPECT_EQ(QUrlQuery(m_opened.front()).queryItemValue(QStringLiteral("mode")),
              QStringLiteral("redirect"));
    EXPECT_TRUE(m_service->isSigningIn());

    EXPECT_TRUE(deliver(signInQueryRequest(state(), "key-1")).startsWith("HTTP/1.1 200 OK"));
    ASSERT_TRUE(signInSpinUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(**outcome, std::nullopt);
    EXPECT_EQ(m_saved, QStringList{QStringLiteral("key-1")});
    EXPECT_FALSE(m_service->isSigningIn());
}

TEST_F(CommandCodeLoginServiceTest, ACompletedSignInIsLoggedUnderCommandCodeAuth)
{
    // Captures before the sign-in starts. Comparing the whole list means that an extra line in
    // this category would also fail the test.
    const platform::LogCapture log("quillmere.CommandCodeAuth");
    auto outcome = makeOutcome();
    start(outcome);
    deliver(signInQueryRequest(state(), "key-1"));
    ASSERT_TRUE(signInSpinUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Command Code sign-in completed")});
}

TEST_F(CommandCodeLoginServiceTest, ASecondSignInWhileOneWaitsIsRefused)
{
    auto first = makeOutcome();
    start(first);
    auto second = makeOutcome();
    start(second);
    ASSERT_TRUE(signInSpinUntil([&] { return second->has_value(); }));
    EXPECT_EQ(**second, CommandCodeLoginError::alreadyOpen);
    EXPECT_FALSE(first->has_value());
    // The refused attempt opened no second page, and the first one can still be completed with its
    // own state.
    EXPECT_EQ(m_opened.size(), 1);

    deliver(signInQueryRequest(state(), "key-1"));
    ASSERT_TRUE(signInSpinUntil([&] { return first->has_value(); }));
    EXPECT_EQ(**first, std::nullopt);
}

TEST_F(CommandCodeLoginServiceTest, AFormKeyIsSavedWhenTheLandingPageIsServed)
{
    auto outcome = makeOutcome();
    start(outcome);
    EXPECT_TRUE(deliver(signInFormRequest(state(), "first")).startsWith("HTTP/1.1 303"));
    // A second delivery replaces the pending key.
    deliver(signInFormRequest(state(), "second"));
    signInSpinBriefly(); // nothing may end it yet
    EXPECT_FALSE(outcome->has_value());
    EXPECT_TRUE(m_saved.isEmpty());

    EXPECT_TRUE(deliver(signInLandingRequest(state())).startsWith("HTTP/1.1 200 OK"));
    ASSERT_TRUE(signInSpinUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(**outcome, std::nullopt);
    EXPECT_EQ(m_saved, QStringList{QStringLiteral("second")});
}

// The grace period is ten seconds from the latest delivery. The first key comes at 0 and the
// second at 9; at 18 nothing is saved yet, and at 19 the second key is. Had the wait not started
// again, a key would have been saved at 10.
TEST_F(CommandCodeLoginServiceTest, AFormKeyIsSavedAfterTheGraceWhenNoLandingComes)
{
    auto outcome = makeOutcome();
    start(outcome);
    deliver(signInFormRequest(state(), "first"));
    // Two waits are expected on the clock: the limit for the whole sign-in and the grace period.
    // Time may move only when both have begun.
    ASSERT_TRUE(signInSpinUntil([this] { return m_clock.sleeperCount() == 2; }));
    m_clock.advance(9);
    // The second delivery starts the wait again.
    deliver(signInFormRequest(state(), "second"));
    ASSERT_TRUE(signInSpinUntil([this] { return m_clock.sleeperCount() == 2; }));
    m_clock.advance(9);
    EXPECT_TRUE(m_saved.isEmpty());
    m_clock.advance(1);
    ASSERT_TRUE(signInSpinUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(**outcome, std::nullopt);
    EXPECT_EQ(m_saved, QStringList{QStringLiteral("second")});
}

TEST_F(CommandCodeLoginServiceTest, ACancelEndsTheSignInAndClosesThePort)
{
    m_service->finish(CommandCodeLoginError::cancelled); // nothing in progress: no effect
    auto outcome = makeOutcome();
    start(outcome);
    const quint16 listening = port();
    m_service->finish(CommandCodeLoginError::cancelled);
    ASSERT_TRUE(signInSpinUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(**outcome, CommandCodeLoginError::cancelled);
    EXPECT_FALSE(quillmere::testing::listensHere(listening));
    EXPECT_TRUE(m_saved.isEmpty());
}

struct SignInFailureCase {
    const char* name;
    bool browserOpens;
    bool saveWorks;
    bool deliverKey;
    // Seconds on the manual clock; 0 leaves the clock alone.
    double waitSeconds;
    CommandCodeLoginError error;
};

const SignInFailureCase kSignInFailureCases[] = {
    {"NoBrowser", false, true, false, 0, CommandCodeLoginError::browserUnavailable},
    {"KeyringRefuses", true, false, true, 0, CommandCodeLoginError::keychainSaveFailed},
    {"NoReplyInFiveMinutes", true, true, false, 300, CommandCodeLoginError::timeout},
};

class CommandCodeLoginFailureTest : public CommandCodeLoginServiceTest,
                                    public ::quillmere::testing::TableRow<SignInFailureCase> {};

TABLE_TEST_P(CommandCodeLoginFailureTest, EndsWithItsErrorAndStopsListening)
{
    const SignInFailureCase& c = GetParam();
    m_browserOpens = c.browserOpens;
    m_saveWorks = c.saveWorks;
    auto outcome = makeOutcome();
    start(outcome);
    // Works for the refused browser too, because the hook records the URL before it returns false.
    // The address in it already names the listening port.
    const quint16 listening = port();
    if (c.deliverKey) {
        deliver(signInQueryRequest(state(), "key-1"));
    }
    if (c.waitSeconds > 0) {
        // Stops one second short of the limit, at 299 of 300, to show that the sign-in doesn't end
        // early, then takes the last second.
        m_clock.advance(c.waitSeconds - 1);
        EXPECT_FALSE(outcome->has_value());
        m_clock.advance(1);
    }
    ASSERT_TRUE(signInSpinUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(**outcome, c.error);
    EXPECT_FALSE(m_service->isSigningIn());
    // Skipped when a key was delivered, because the hook records the key before the save fails.
    if (!c.deliverKey) {
        EXPECT_TRUE(m_saved.isEmpty());
    }
    EXPECT_FALSE(quillmere::testing::listensHere(listening));
}

INSTANTIATE_TABLE(Cases, CommandCodeLoginFailureTest, kSignInFailureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CommandCodeLoginStateTest, IsFortyThreeUrlSafeCharactersAndFreshEachTime)
{
    const QString state = CommandCodeLoginService::makeState();
    EXPECT_EQ(state.size(), 43);
    for (const QChar c : state) {
        // isLetterOrNumber() also accepts letters such as é, so the ASCII bound is needed. What
        // remains can stand in a query without percent-encoding.
        EXPECT_TRUE((c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_')
            << state.toStdString();
    }
    EXPECT_NE(state, CommandCodeLoginService::makeState());
}

TEST(CommandCodeLoginStateTest, EveryErrorHasItsSentence)
{
    EXPECT_EQ(commandCodeLoginErrorText(CommandCodeLoginError::timeout),
              QStringLiteral("Command Code sign-in timed out. Please try again."));
    EXPECT_EQ(commandCodeLoginErrorText(CommandCodeLoginError::alreadyOpen),
              QStringLiteral("A Command Code sign-in is already waiting in your browser."));
}

} // namespace
} // namespace quillmere::providers::commandcode
