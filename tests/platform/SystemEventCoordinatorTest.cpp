/*
 * Checks how wakes and network path reports become broadcasts. The fixture drives the coordinator
 * directly through its handle calls, moves time by hand on a manual clock and collects the name of
 * each broadcast in one list. A test advances the clock first and then calls takePosted(), which
 * runs the event loop and empties the list, so each expectation sees just what came since the
 * previous one.
 */
#include "platform/SystemEventCoordinator.h"

#include "base/Broadcasts.h"
#include "base/Clock.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <utility>

namespace quillmere::platform {
namespace {

class SystemEventCoordinatorTest : public ::testing::Test {
protected:
    SystemEventCoordinatorTest()
    {
        // The connection lasts as long as m_context, which is declared last and so destroyed
        // first: no broadcast can reach the lambda once `posted` is gone.
        QObject::connect(&base::Broadcasts::instance(), &base::Broadcasts::posted, &m_context,
                         [this](const QString& name) { posted.append(name); });
    }

    // Broadcasts arrive on a later turn of the event loop.
    QStringList takePosted()
    {
        QCoreApplication::processEvents();
        return std::exchange(posted, {});
    }

    base::ManualClock clock;
    // Has to follow `clock`, which it is constructed from.
    SystemEventCoordinator coordinator{clock};
    QStringList posted;

private:
    QObject m_context;
};

TEST_F(SystemEventCoordinatorTest, WakeIsBroadcastThreeSecondsLater)
{
    coordinator.handleWake();
    clock.advance(2.9);
    EXPECT_TRUE(takePosted().isEmpty());
    clock.advance(0.1);
    EXPECT_EQ(takePosted(), QStringList{base::kSystemDidWake});
}

TEST_F(SystemEventCoordinatorTest, CloseWakesAreEachBroadcast)
{
    coordinator.handleWake();
    clock.advance(1);
    coordinator.handleWake();
    // The clock now stands at 3 s: the wake from 0 s is due, the one from 1 s not until 4 s.
    clock.advance(2);
    EXPECT_EQ(takePosted(), QStringList{base::kSystemDidWake});
    clock.advance(1);
    EXPECT_EQ(takePosted(), QStringList{base::kSystemDidWake});
}

TEST_F(SystemEventCoordinatorTest, IsOnlineBeforeAnyReport)
{
    EXPECT_FALSE(coordinator.isOffline());
    // A report of being online with no offline period before it ends nothing, so it posts nothing.
    coordinator.handlePathUpdate(true);
    EXPECT_FALSE(coordinator.isOffline());
    EXPECT_TRUE(takePosted().isEmpty());
}

TEST_F(SystemEventCoordinatorTest, OfflinePeriodKeepsItsFirstInstantAndEndsWithOneBroadcast)
{
    const base::Instant wentDown = clock.now();
    coordinator.handlePathUpdate(false);
    clock.advance(60);
    // A repeated offline report, 60 s into the period, must not move its start.
    coordinator.handlePathUpdate(false);
    EXPECT_TRUE(coordinator.isOffline());
    EXPECT_EQ(coordinator.offlineSince(), wentDown);
    EXPECT_TRUE(takePosted().isEmpty());

    coordinator.handlePathUpdate(true);
    EXPECT_FALSE(coordinator.isOffline());
    EXPECT_EQ(coordinator.offlineSince(), std::nullopt);
    EXPECT_EQ(takePosted(), QStringList{base::kNetworkDidBecomeAvailable});
    coordinator.handlePathUpdate(true);
    EXPECT_TRUE(takePosted().isEmpty());
}

TEST_F(SystemEventCoordinatorTest, WakeWhileOfflineKeepsTheOfflinePeriod)
{
    coordinator.handlePathUpdate(false);
    const std::optional<base::Instant> since = coordinator.offlineSince();
    coordinator.handleWake(); // no network information backend in tests: nothing re-read
    EXPECT_EQ(coordinator.offlineSince(), since);
    coordinator.handlePathUpdate(true);
    // Posted without advancing the clock, while the wake still has its 3 s to wait.
    EXPECT_EQ(takePosted(), QStringList{base::kNetworkDidBecomeAvailable});
    clock.advance(3);
    EXPECT_EQ(takePosted(), QStringList{base::kSystemDidWake});
}

} // namespace
} // namespace quillmere::platform
