/*
 * Checks the system clock against Qt's wall clock, and that its sleeps resume with true when they
 * end and false when cancelled.
 */
#include "base/CancellationToken.h"
#include "base/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillmere::base {
namespace {

// 94,608,000 seconds: in milliseconds this is far beyond a 32-bit integer, and no test could wait
// it out, so only cancelling can end such a sleep.
constexpr double kThreeYears = 3 * 365 * 86400.0;

TEST(SystemClockTest, NowIsTheWallClock)
{
    const double wall = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    EXPECT_NEAR(Clock::system().now().secondsSince1970, wall, 5.0);
}

TEST(SystemClockTest, ZeroAndNegativeSleepsResume)
{
    EXPECT_TRUE(QCoro::waitFor(Clock::system().sleep(0)));
    EXPECT_TRUE(QCoro::waitFor(Clock::system().sleep(-5)));
}

TEST(SystemClockTest, CancelledLongSleepReturnsFalse)
{
    const CancellationToken cancel;
    QCoro::Task<bool> sleep = Clock::system().sleep(kThreeYears, cancel);
    // Fires once waitFor runs the event loop, when the sleep is already under way. The captured
    // copy of the token cancels the sleep too.
    QTimer::singleShot(0, [cancel] { cancel.cancel(); });
    EXPECT_FALSE(QCoro::waitFor(sleep));
}

TEST(SystemClockTest, AlreadyCancelledSleepReturnsFalse)
{
    CancellationToken cancel;
    cancel.cancel();
    EXPECT_FALSE(QCoro::waitFor(Clock::system().sleep(kThreeYears, cancel)));
}

} // namespace
} // namespace quillmere::base
