/*
 * Sends real requests to a loopback server that misbehaves in a chosen way, and checks how the
 * finished reply is classified. The fixture's one route handler and its fetch() both look at the
 * current table row: the handler to decide how to answer, fetch() to pick the address and the
 * time-out. Handlers run on the server's threads, so a stalled one waits on a condition variable
 * until the fixture's destructor lets it go. A separate test fixes the wording of the failure
 * reasons.
 */
#include "platform/FetchFailure.h"

#include "platform/LoopbackServer.h"
#include "support/Patience.h"
#include "support/TableTest.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <qcoronetworkreply.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quillmere::platform {
namespace {

// What the loopback host does with the one request it gets.
enum class Host {
    answers,
    answersWithAnError,
    stallsBeforeTheReply,
    // The headers and half the body arrive before the silence, so the time-out strikes in the
    // middle of a transfer.
    stallsInTheBody,
    cutsTheBodyOff,
    isNotThere
};

struct FailureCase {
    const char* name;
    Host host;
    std::optional<FetchFailure> failure;
};

// The failure concerns the transfer, not the HTTP status: a 500 whose body arrives whole counts as
// no failure.
const FailureCase kFailureCases[] = {
    {"WholeReplyIsNoFailure", Host::answers, std::nullopt},
    {"WholeErrorReplyIsNoFailure", Host::answersWithAnError, std::nullopt},
    {"StallBeforeTheReplyTimesOut", Host::stallsBeforeTheReply, FetchFailure::timedOut},
    {"StallInsideTheBodyTimesOut", Host::stallsInTheBody, FetchFailure::timedOut},
    {"BodyThatBreaksOffIsCutOff", Host::cutsTheBodyOff, FetchFailure::cutOff},
    {"NoHostIsALostNetwork", Host::isNotThere, FetchFailure::networkLost},
};

class FetchFailureTest : public quillmere::testing::TableTest<FailureCase> {
protected:
    // The route is registered before the server starts. The proxy is turned off so that a proxy
    // set on the machine cannot come between the request and the loopback address.
    FetchFailureTest()
    {
        m_server.server().Get(
            "/", [this](const httplib::Request&, httplib::Response& response) { serve(response); });
        m_server.start();
        m_session.setProxy(QNetworkProxy::NoProxy);
    }
    // A stalled handler holds the server's destructor up: it is let go first.
    ~FetchFailureTest() override
    {
        // The lock is released when this body ends, before the members are destroyed. The woken
        // handler needs the mutex to leave its wait, and the server's destructor waits for that
        // handler.
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_release.notify_all();
    }

    void serve(httplib::Response& response)
    {
        const std::string body(400, 'x');
        switch (GetParam().host) {
        case Host::answers:
            response.set_content(body, "text/plain");
            return;
        case Host::answersWithAnError:
            response.status = 500;
            response.set_content(body, "text/plain");
            return;
        case Host::stallsBeforeTheReply:
            waitForRelease();
            return;
        case Host::stallsInTheBody:
        case Host::cutsTheBodyOff:
            // The length is announced as 400 bytes but only 200 are written, so the client can
            // tell that the body is incomplete once the connection ends.
            response.set_content_provider(
                body.size(), "text/plain",
                [this, body](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write(body.data(), body.size() / 2);
                    if (GetParam().host == Host::stallsInTheBody) {
                        // Blocks between the two halves; by the time it returns, the client has
                        // given up.
                        waitForRelease();
                    }
                    return false; // ends the connection with half the body sent
                });
            return;
        case Host::isNotThere:
            return;
        }
    }
    void waitForRelease()
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers spurious wake-ups and also a release that came before the wait
        // began: the flag is already set then and the handler does not block.
        m_release.wait(lock, [this] { return m_released; });
    }

    std::optional<FetchFailure> fetch()
    {
        // Port 1 (tcpmux) is closed on every machine the tests run on.
        const QUrl url = GetParam().host == Host::isNotThere
                             ? QUrl(QStringLiteral("http://127.0.0.1:1/"))
                             : m_server.url(QStringLiteral("/"));
        QNetworkRequest request(url);
        // Only a stalling host is meant to run out the time-out; the others answer long before
        // a guard that a busy machine cannot reach.
        const bool stalls = GetParam().host == Host::stallsBeforeTheReply ||
                            GetParam().host == Host::stallsInTheBody;
        // The time-out counts time without progress, so 200 milliseconds are enough for a host
        // that has gone silent and keep the stalling cases short.
        request.setTransferTimeout(stalls ? 200 : quillmere::testing::kPatienceMs);
        QNetworkReply* const reply = m_session.get(request);
        // Runs the event loop until the reply has finished, which the network classes need in
        // order to make progress.
        QCoro::waitFor(qCoro(reply).waitForFinished());
        const std::optional<FetchFailure> failure = fetchFailureOf(*reply);
        // Copied out because the reply is given up on the next line, while the test still prints
        // the code when a case fails.
        m_error = reply->error();
        reply->deleteLater();
        return failure;
    }

    std::mutex m_mutex;
    std::condition_variable m_release;
    bool m_released = false;
    // Declared after the mutex, the condition variable and the flag, so it is destroyed before
    // them; its handlers may use all three until it has stopped.
    LoopbackServer m_server;
    QNetworkAccessManager m_session;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
};

TABLE_TEST_P(FetchFailureTest, NamesWhatWentWrong)
{
    // fetch() runs inside the comparison, so the error code streamed after it is already the one
    // from this request.
    EXPECT_EQ(fetch(), GetParam().failure) << m_error;
}

INSTANTIATE_TABLE(Cases, FetchFailureTest, kFailureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(FetchFailureReasonTest, GivesTheKindAndTheCodeOnly)
{
    EXPECT_EQ(fetchFailureReason(FetchFailure::timedOut, QNetworkReply::OperationCanceledError),
              QStringLiteral("timed out (OperationCanceledError)"));
    EXPECT_EQ(fetchFailureReason(FetchFailure::cutOff, QNetworkReply::RemoteHostClosedError),
              QStringLiteral("body cut off (RemoteHostClosedError)"));
    EXPECT_EQ(fetchFailureReason(FetchFailure::networkLost, QNetworkReply::HostNotFoundError),
              QStringLiteral("network lost (HostNotFoundError)"));
    // With NoError there is no code worth naming, so the parentheses are left out.
    EXPECT_EQ(fetchFailureReason(FetchFailure::tooLarge, QNetworkReply::NoError),
              QStringLiteral("body too large"));
    EXPECT_EQ(fetchFailureReason(FetchFailure::other, QNetworkReply::SslHandshakeFailedError),
              QStringLiteral("transport failure (SslHandshakeFailedError)"));
}

} // namespace
} // namespace quillmere::platform
