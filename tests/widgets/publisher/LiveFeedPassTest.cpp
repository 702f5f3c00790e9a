/*
 * Runs a publisher pass and looks at what it posts to the live feed. A local HTTP server stands in
 * for the relay and records each request, while the pusher sends over a real network session. One
 * test stores the relay's address in the preferences before the pass and waits for the post; the
 * other stores none and expects no request at all.
 */
#include "PublisherFixture.h"
#include "platform/LoopbackServer.h"
#include "providers/common/ProviderRequest.h"
#include "support/Patience.h"
#include "sync/phone/LiveActivityPusher.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere::widgets::publisher::testing {
namespace {

using core::ToolID;

// The publisher's pass on a loopback live-feed relay that keeps the bodies it was sent.
class LiveFeedPassTest : public PublisherFixture {
protected:
    LiveFeedPassTest()
    {
        // The handler is in place before start(), so that no request can meet a server without a
        // route. It runs on a server thread, hence the mutex around the list that the test thread
        // reads.
        m_relay.server().Post(".*",
                              [this](const httplib::Request& request, httplib::Response& response) {
                                  const std::lock_guard lock(m_relayMutex);
                                  m_relayBodies.push_back(request.path + " " + request.body);
                                  response.status = 200;
                              });
        m_relay.start();
        providers::setProviderSessionSource([](bool) {
            auto session = std::make_shared<QNetworkAccessManager>();
            // A proxy configured on the machine could otherwise take the loopback requests.
            session->setProxy(QNetworkProxy::NoProxy);
            return session;
        });
    }
    // The source is set through a free function and would outlast this fixture, so an empty one
    // replaces it.
    ~LiveFeedPassTest() override { providers::setProviderSessionSource({}); }

    // The phone's live token in the sync folder, Devin alone enabled at 42 %, the pass at 2 s.
    void runFirstPassWithDevinAndALiveToken()
    {
        ASSERT_TRUE(
            m_cloud.setString(sync::LiveActivityPusher::kLivePushTokenKey, QStringLiteral("live-1"))
                .isOk());
        connect(ToolID::Devin, 42);
        model().setEnabledToolIDs({ToolID::Devin});
        publisher().start(model());
        m_clock.advance(2);
        ASSERT_EQ(m_passes, 1);
    }
    void waitForLiveUpdate()
    {
        // With nothing in flight no finishing signal is to come, and the loop would sit until the
        // timer ends it.
        if (!m_livePusher.isUpdateInFlight()) {
            return;
        }
        QEventLoop loop;
        QObject::connect(&m_livePusher, &sync::LiveActivityPusher::updateFinished, &loop,
                         &QEventLoop::quit);
        QTimer::singleShot(quillmere::testing::kPatienceMs, &loop,
                           &QEventLoop::quit); // only a guard against a hang
        loop.exec();
        // The signal and the timer both quit the loop; this check tells a finished update from a
        // timeout.
        ASSERT_FALSE(m_livePusher.isUpdateInFlight());
    }
    // Returns a copy made under the lock, so that callers can read it while the server thread may
    // still append.
    std::vector<std::string> relayBodies()
    {
        const std::lock_guard lock(m_relayMutex);
        return m_relayBodies;
    }

    platform::LoopbackServer m_relay;
    std::mutex m_relayMutex;
    std::vector<std::string> m_relayBodies;
};

TEST_F(LiveFeedPassTest, EveryPassHandsItsPayloadToTheLiveFeed)
{
    m_preferences.setString(sync::LiveActivityPusher::kRelayURLKey,
                            m_relay.url(QStringLiteral("/feed/update")).toString());
    runFirstPassWithDevinAndALiveToken();
    waitForLiveUpdate();
    const std::vector<std::string> bodies = relayBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The handler stores path, space and body, so the space in this prefix shows that the path
    // ends there.
    EXPECT_TRUE(bodies[0].starts_with("/feed/update ")) << bodies[0];
    EXPECT_NE(bodies[0].find(R"("pushToken":"live-1")"), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[0].find(R"("primary":{"brandHex":"4C6EF5")"), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[0].find(R"("id":"devin","percent":42)"), std::string::npos) << bodies[0];
}

TEST_F(LiveFeedPassTest, WithoutARelayThePassSendsNothing)
{
    runFirstPassWithDevinAndALiveToken();
    EXPECT_FALSE(m_livePusher.isUpdateInFlight());
    EXPECT_EQ(m_livePusher.lastSentAt(), std::nullopt);
    EXPECT_TRUE(relayBodies().empty());
}

} // namespace
} // namespace quillmere::widgets::publisher::testing
