/*
 * Runs a real HTTPListenerServer on a loopback port and checks what peers read back and which
 * query items arrive through callbackReceived. The fixture starts the listener in its constructor,
 * records deliveries and either answers them at once or keeps their ids for the test to answer.
 * Sockets and signals depend on the event loop, so tests turn it with QCoro::waitFor or
 * processEvents before they look at results. Deadlines run on a ManualClock that a test advances
 * by hand, and its sleeper count shows how many requests are being timed. The port tests at the
 * end do without the fixture because they need their own arguments to start.
 */
#include "platform/HTTPListenerServer.h"

#include "base/Clock.h"
#include "base/NextSignal.h"
#include "platform/LoopbackBrowser.h"
#include "platform/LoopbackListener.h"
#include "platform/RequestDeadlines.h"
#include "support/HeldPort.h"
#include "support/Patience.h"
#include "support/TableTest.h"
#include "system/EventWait.h"

#include <QCoroAbstractSocket>
#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace quillmere::platform {
namespace {

class HTTPListenerServerTest : public ::testing::Test {
protected:
    HTTPListenerServerTest()
    {
        // Port 0 lets the system pick a free port, so test runs side by side do not collide.
        const OAuthResult<quint16> started =
            m_listener.start(QStringLiteral("/callback"), 0, false);
        // EXPECT rather than ASSERT: a fatal assertion returns from the function, which a
        // constructor does not allow. After a failed start m_port stays 0.
        EXPECT_TRUE(started.isOk());
        m_port = started.value.value_or(0);
        // With the listener as context object, the connection ends with it, so the captured `this`
        // is not used after the fixture is gone.
        QObject::connect(&m_listener, &HTTPListenerServer::callbackReceived, &m_listener,
                         [this](quint64 request, const HTTPListenerServer::QueryItems& items) {
                             // Recorded before the answer goes out, so a peer that has read the
                             // reply to its callback can count on the delivery being here.
                             m_delivered.append(items);
                             if (m_answerAtOnce) {
                                 m_listener.answer(request, true);
                             } else {
                                 m_held.append(request);
                             }
                         });
    }

    // Connects `peer`, sends `bytes` and returns once the listener waits for the rest.
    void beginRequest(QTcpSocket& peer, const QByteArray& bytes)
    {
        // Read before connecting: the wait below looks for exactly one sleeper more, the deadline
        // of this request. A count taken later might already include it.
        const int waiting = m_clock.sleeperCount();
        peer.connectToHost(QHostAddress::LocalHost, m_port);
        ASSERT_TRUE(QCoro::waitFor(qCoro(peer).waitForConnected(quillmere::testing::kPatienceMs)));
        peer.write(bytes);
        peer.flush();
        ASSERT_TRUE(system::testing::waitUntil(
            [this, waiting] { return m_clock.sleeperCount() == waiting + 1; }));
    }

    // Blocks until the whole exchange is over, turning the event loop meanwhile so that the
    // listener can serve the request. With m_answerAtOnce off, something else must answer a
    // matching request.
    QByteArray converse(const QByteArray& bytes)
    {
        return QCoro::waitFor(loopbackConverse(m_port, bytes));
    }

    // Declared before the listener, which is built on it, and therefore destroyed after it.
    base::ManualClock m_clock;
    HTTPListenerServer m_listener{m_clock};
    quint16 m_port = 0;
    // When false, the slot only puts the request id in m_held and the connection stays unanswered
    // until the test calls answer() itself.
    bool m_answerAtOnce = true;
    QList<HTTPListenerServer::QueryItems> m_delivered;
    QList<quint64> m_held;
};

TEST_F(HTTPListenerServerTest, BrowserRequestGetsThePageAndDeliversTheQuery)
{
    ASSERT_NE(m_port, 0);
    QNetworkAccessManager browser;
    // The query holds `x%20y`, which must be delivered decoded, as `x y`.
    QNetworkReply* const reply = browser.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/callback?code=abc&state=x%20y").arg(m_port))));
    QCoro::waitFor(qCoro(reply).waitForFinished());
    reply->deleteLater();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    const QByteArray page = reply->readAll();
    EXPECT_TRUE(page.contains("<h1>Connected!</h1>"));
    EXPECT_EQ(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), page.size());
    ASSERT_EQ(m_delivered.size(), 1);
    const HTTPListenerServer::QueryItems expected{{QStringLiteral("code"), QStringLiteral("abc")},
                                                  {QStringLiteral("state"), QStringLiteral("x y")}};
    EXPECT_EQ(m_delivered.first(), expected);
}

TEST_F(HTTPListenerServerTest, AnswersOnTheIPv6LoopbackToo)
{
    // Binds ::1 on any free port only to learn whether this machine has an IPv6 loopback; the
    // listener under test is already running.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6)) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    QNetworkAccessManager browser;
    QNetworkReply* const reply = browser.get(
        QNetworkRequest(QUrl(QStringLiteral("http://[::1]:%1/callback?code=1").arg(m_port))));
    QCoro::waitFor(qCoro(reply).waitForFinished());
    reply->deleteLater();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(m_delivered.size(), 1);
}

// One request sent as raw bytes and its outcome. `delivered` tells two cases apart: nullopt means
// no callback at all, an empty list means a callback without query items.
struct RawCase {
    const char* name;
    QByteArray request;
    QByteArray replyStart; // empty: closed without a reply
    std::optional<HTTPListenerServer::QueryItems> delivered;
};

// ItemWithoutValue passes for a null or an empty value, since QString compares the two as equal.
// In NotUtf8 the space after `\xff` ends the hex escape, so the byte 0xFF, which never occurs in
// UTF-8, is sent alone.
const RawCase kRawCases[] = {
    {"OtherPathNotFound", "GET /favicon.ico HTTP/1.1\r\n\r\n",
     "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
     "Connection: close\r\n\r\nNot Found",
     std::nullopt},
    {"NoQueryDeliversNothing", "GET /callback HTTP/1.1\r\nHost: localhost\r\n\r\n",
     "HTTP/1.1 200 OK\r\n", HTTPListenerServer::QueryItems{}},
    {"PostTreatedLikeGet", "POST /callback?code=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n",
     HTTPListenerServer::QueryItems{{QStringLiteral("code"), QStringLiteral("1")}}},
    {"ItemWithoutValue", "GET /callback?code HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n",
     HTTPListenerServer::QueryItems{{QStringLiteral("code"), QString()}}},
    {"OnlyAMethod", "GET\r\n\r\n", "", std::nullopt},
    {"NotUtf8", "GET /callback?code=\xff HTTP/1.1\r\n\r\n", "", std::nullopt},
    {"OversizedHead",
     "GET /callback?code=1 HTTP/1.1\r\nX-Filler: " + QByteArray(20'000, 'a') + "\r\n\r\n",
     "HTTP/1.1 431 Request Header Fields Too Large\r\n", std::nullopt},
};

class HTTPListenerServerRawTest : public HTTPListenerServerTest,
                                  public ::quillmere::testing::TableRow<RawCase> {};

TABLE_TEST_P(HTTPListenerServerRawTest, AnswersOrClosesAsTheRequestDeserves)
{
    const RawCase& c = GetParam();
    const QByteArray reply = converse(c.request);
    EXPECT_TRUE(reply.startsWith(c.replyStart)) << reply.toStdString();
    // Every reply starts with an empty prefix, so the check above proves nothing for these rows;
    // the reply itself must be empty.
    if (c.replyStart.isEmpty()) {
        EXPECT_TRUE(reply.isEmpty()) << reply.toStdString();
    }
    QCoreApplication::processEvents(); // deliveries are queued
    if (c.delivered) {
        // Fatal, because first() must not be called on an empty list.
        ASSERT_EQ(m_delivered.size(), 1);
        EXPECT_EQ(m_delivered.first(), *c.delivered);
    } else {
        EXPECT_TRUE(m_delivered.isEmpty());
    }
}

INSTANTIATE_TABLE(Cases, HTTPListenerServerRawTest, kRawCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(HTTPListenerServerTest, FailureAnswerShowsTheEscapedReason)
{
    // Both slots run, in the order they were connected. Left on, the fixture's slot would answer
    // with success before the one below could report the failure.
    m_answerAtOnce = false;
    QObject::connect(&m_listener, &HTTPListenerServer::callbackReceived, &m_listener,
                     [this](quint64 request) {
                         m_listener.answer(request, false, QStringLiteral("<b>denied</b>"));
                     });
    const QByteArray reply = converse("GET /callback?code=1 HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 400 Bad Request\r\n")) << reply.toStdString();
    EXPECT_TRUE(reply.contains("&lt;b&gt;denied&lt;/b&gt;"));
}

TEST_F(HTTPListenerServerTest, KeepsServingAfterAPeerThatClosesMidRequest)
{
    QTcpSocket early;
    early.connectToHost(QHostAddress::LocalHost, m_port);
    ASSERT_TRUE(QCoro::waitFor(qCoro(early).waitForConnected(quillmere::testing::kPatienceMs)));
    early.write("GET /callback?co");
    // abort() drops unsent data, so the bytes must leave the socket first for the listener to see
    // a request cut short.
    QCoro::waitFor(qCoro(early).waitForBytesWritten(quillmere::testing::kPatienceMs));
    early.abort();

    EXPECT_TRUE(converse("GET /callback?code=2 HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
    EXPECT_EQ(m_delivered.size(), 1);
}

TEST_F(HTTPListenerServerTest, AnsweringABrowserThatLeftIsHarmless)
{
    m_answerAtOnce = false;
    QTcpSocket leaving;
    leaving.connectToHost(QHostAddress::LocalHost, m_port);
    ASSERT_TRUE(QCoro::waitFor(qCoro(leaving).waitForConnected(quillmere::testing::kPatienceMs)));
    leaving.write("GET /callback?code=3 HTTP/1.1\r\n\r\n");
    // The event loop does not turn between the write and this wait, so the signal cannot slip by
    // unseen. The lambda is a temporary, but it lives until waitFor returns, which keeps its
    // captured `this` valid while the coroutine is suspended.
    ASSERT_TRUE(QCoro::waitFor([this]() -> QCoro::Task<bool> {
        co_return co_await base::nextSignal(
            &m_listener, &HTTPListenerServer::callbackReceived,
            std::chrono::milliseconds(quillmere::testing::kPatienceMs));
    }()));
    leaving.abort();
    // Gives the listener a chance to notice the disconnect before it is asked to answer that
    // request.
    QCoreApplication::processEvents();
    m_listener.answer(m_held.first(), true);

    // Without this the next request would only be held, and converse would get no success page.
    m_answerAtOnce = true;
    EXPECT_TRUE(converse("GET /callback?code=4 HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
}

TEST_F(HTTPListenerServerTest, EveryMatchingRequestIsDelivered)
{
    // Two separate connections: the first answered callback must not end the listening.
    converse("GET /callback?code=1 HTTP/1.1\r\n\r\n");
    converse("GET /callback?code=2 HTTP/1.1\r\n\r\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(m_delivered.size(), 2);
}

TEST_F(HTTPListenerServerTest, StopClosesWaitingConnectionsAndThePort)
{
    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress::LocalHost, m_port);
    ASSERT_TRUE(QCoro::waitFor(qCoro(waiting).waitForConnected(quillmere::testing::kPatienceMs)));
    waiting.write("GET /callback?code=1 HTTP/1.1\r\n"); // head not finished
    QCoro::waitFor(qCoro(waiting).waitForBytesWritten(quillmere::testing::kPatienceMs));
    QCoreApplication::processEvents();

    m_listener.stop();
    m_listener.stop(); // twice is harmless
    EXPECT_FALSE(m_listener.isRunning());
    QCoro::waitFor(qCoro(waiting).waitForDisconnected(quillmere::testing::kPatienceMs));
    EXPECT_EQ(waiting.state(), QAbstractSocket::UnconnectedState);
    // Nothing to read means the connection was closed without any reply, not even an error page.
    EXPECT_TRUE(waiting.readAll().isEmpty());
    EXPECT_FALSE(quillmere::testing::listensHere(m_port));
    EXPECT_TRUE(m_delivered.isEmpty());
}

// A local peer that opens a connection and trickles (or sends nothing) takes a slot; as many
// as there are slots must not shut the browser's redirect out.
TEST_F(HTTPListenerServerTest, SlowPeersInEverySlotMakeRoomForTheRedirect)
{
    // QTcpSocket can be neither copied nor moved, hence the pointers. The vector also keeps the
    // connections open for the whole test.
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < LoopbackListener::kMaxConnections; ++i) {
        // Each call returns only once its request is being timed, so the slots fill in order and
        // slow.front() is the one that has waited longest.
        beginRequest(*slow.emplace_back(std::make_unique<QTcpSocket>()), "G");
    }
    // A failed ASSERT inside beginRequest leaves only that helper, so the full house is confirmed
    // here.
    ASSERT_EQ(m_clock.sleeperCount(), LoopbackListener::kMaxConnections);

    EXPECT_TRUE(converse("GET /callback?code=1 HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
    EXPECT_EQ(m_delivered.size(), 1);
    // The one that waited longest made room; the others still wait for their time to run out.
    QCoro::waitFor(qCoro(slow.front().get()).waitForDisconnected(quillmere::testing::kPatienceMs));
    EXPECT_EQ(slow.front()->state(), QAbstractSocket::UnconnectedState);
    // With N slots: N sleepers at first, one less for the peer that was dropped, and the
    // redirect's own deadline is gone once it is answered, which leaves N - 1.
    EXPECT_EQ(m_clock.sleeperCount(), LoopbackListener::kMaxConnections - 1);
    EXPECT_EQ(slow.back()->state(), QAbstractSocket::ConnectedState);
}

TEST_F(HTTPListenerServerTest, AHeadNotWholeInTimeIsClosedUnanswered)
{
    QTcpSocket trickling;
    beginRequest(trickling, "GET /callback?code=1 HTTP/1.1\r\n");

    // Stops a tenth of a second short of the limit, where the request must still be waiting.
    m_clock.advance(RequestDeadlines::kRequestSeconds - 0.1);
    EXPECT_EQ(m_clock.sleeperCount(), 1);
    trickling.write("Host: localhost\r\n"); // still in time, but the head is not done
    trickling.flush();
    // The limit counts from the start of the request: the header line sent just before does not
    // buy more time.
    m_clock.advance(0.1);
    QCoro::waitFor(qCoro(trickling).waitForDisconnected(quillmere::testing::kPatienceMs));
    EXPECT_EQ(trickling.state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(trickling.readAll().isEmpty());
    EXPECT_TRUE(m_delivered.isEmpty());

    EXPECT_TRUE(converse("GET /callback?code=2 HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
    // An answered request leaves no deadline behind.
    EXPECT_EQ(m_clock.sleeperCount(), 0);
}

TEST_F(HTTPListenerServerTest, AHeadSentInPiecesIsAnswered)
{
    QTcpSocket browser;
    // The cut falls inside the name `code`, so the item comes out right only if both pieces are
    // joined before parsing.
    beginRequest(browser, "GET /callback?co");
    browser.write("de=3 HTTP/1.1\r\n\r\n");
    // The listener closes after replying, so the disconnect marks the end of the reply; what has
    // arrived can still be read afterwards.
    QCoro::waitFor(qCoro(browser).waitForDisconnected(quillmere::testing::kPatienceMs));
    EXPECT_TRUE(browser.readAll().startsWith("HTTP/1.1 200 OK"));
    ASSERT_EQ(m_delivered.size(), 1);
    EXPECT_EQ(m_delivered.first(),
              (HTTPListenerServer::QueryItems{{QStringLiteral("code"), QStringLiteral("3")}}));
}

TEST(HTTPListenerServerPortTest, BusyExactPortIsReportedAsUnavailable)
{
    QTcpServer holder;
    // Takes a port the system chose and keeps it, so it is certain to be busy for both listeners
    // below.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost));
    const quint16 busy = holder.serverPort();

    base::ManualClock clock;
    HTTPListenerServer exact(clock);
    // The last argument true insists on this very port, so a busy one is an error; with false, as
    // further down, the listener moves to another.
    const OAuthResult<quint16> refused = exact.start(QStringLiteral("/auth/callback"), busy, true);
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(*refused.error, OAuthError::of(OAuthError::Kind::portUnavailable, busy));
    EXPECT_FALSE(exact.isRunning());
    EXPECT_TRUE(
        refused.error->description().startsWith(QStringLiteral("Port %1 is in use").arg(busy)));

    HTTPListenerServer flexible(clock);
    const OAuthResult<quint16> moved = flexible.start(QStringLiteral("/callback"), busy, false);
    ASSERT_TRUE(moved.isOk());
    EXPECT_NE(*moved.value, busy);
}

TEST(HTTPListenerServerPortTest, FailedBindIsReportedAsSuch)
{
    // Ports below 1024 need privileges an ordinary test run lacks.
    base::ManualClock clock;
    HTTPListenerServer listener(clock);
    // Exact again, so that the failed bind is reported instead of being avoided by moving to
    // another port.
    const OAuthResult<quint16> result = listener.start(QStringLiteral("/callback"), 1, true);
    if (result.isOk()) {
        GTEST_SKIP() << "running with the privilege to bind port 1";
    }
    EXPECT_EQ(result.error->kind, OAuthError::Kind::listenerFailed);
}

} // namespace
} // namespace quillmere::platform
