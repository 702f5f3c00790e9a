#include "app/SingleInstance.h"

#include "base/Clock.h"
#include "platform/RequestDeadlines.h"
#include "support/TempHome.h"
#include "system/EventWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillmere::app {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest() { qunsetenv("XDG_RUNTIME_DIR"); }

    // A peer that connects and sends nothing.
    std::unique_ptr<QLocalSocket> idlePeer()
    {
        auto peer = std::make_unique<QLocalSocket>();
        peer->connectToServer(SingleInstance::socketPath());
        EXPECT_TRUE(peer->waitForConnected(5000));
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
    QTimer::singleShot(5000, &loop, &QEventLoop::quit); // guard, not a timing assertion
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
    EXPECT_EQ(SingleInstance::forward({url}), SingleInstance::Forwarded::Refused);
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
    ASSERT_TRUE(system::testing::waitUntil([this] { return m_clock.sleeperCount() == 1; }));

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
    ASSERT_TRUE(system::testing::waitUntil(
        [this] { return m_clock.sleeperCount() == SingleInstance::kMaxWaiting; }));

    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    EXPECT_EQ(SingleInstance::forward({QStringLiteral("quillmere://tool/codex")}),
              SingleInstance::Forwarded::Delivered);
    ASSERT_TRUE(system::testing::waitUntil([&received] { return received.size() == 1; }));
    EXPECT_EQ(received.first().first().toStringList(),
              QStringList{QStringLiteral("quillmere://tool/codex")});
    // The one that waited longest made room; the newest still waits.
    EXPECT_TRUE(system::testing::waitUntil(
        [&idle] { return idle.front()->state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(idle.back()->state(), QLocalSocket::ConnectedState);
    EXPECT_EQ(m_clock.sleeperCount(), SingleInstance::kMaxWaiting - 1);
}

} // namespace
} // namespace quillmere::app
