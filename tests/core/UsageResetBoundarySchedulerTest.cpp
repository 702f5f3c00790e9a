/*
 * Drives the boundary scheduler with a manual clock that the tests move themselves. Scheduling
 * arms one sleep towards the nearest future instant; on waking there the action runs and the next
 * instant is armed, until none is ahead. The clock's sleeper count shows whether something is
 * still armed, and the fixture's counter shows what the action did.
 */
#include "core/UsageResetBoundaryScheduler.h"

#include "base/Clock.h"

#include <QList>

#include <gtest/gtest.h>

namespace quillmere::widgets {
namespace {

using base::Instant;

class UsageResetBoundarySchedulerTest : public ::testing::Test {
protected:
    Instant at(double secondsFromStart) const { return m_start + secondsFromStart; }

    void schedule(const QList<Instant>& instants)
    {
        scheduler.schedule(instants, [this] { ++actions; });
    }

    // The clock comes first: the start instant and the scheduler are built from it, and members
    // are destroyed in reverse, so the scheduler goes before its clock.
    base::ManualClock clock;
    const Instant m_start = clock.now();
    UsageResetBoundaryScheduler scheduler{clock};
    int actions = 0;
};

TEST_F(UsageResetBoundarySchedulerTest, FindsTheEarliestInstantStrictlyAhead)
{
    EXPECT_EQ(UsageResetBoundaryScheduler::nextBoundary({at(10), at(5), at(5)}, at(0)), at(5));
    // An instant equal to now does not count; otherwise a boundary that has just fired would be
    // armed again at once.
    EXPECT_EQ(UsageResetBoundaryScheduler::nextBoundary({at(5), at(10)}, at(5)), at(10));
    EXPECT_FALSE(UsageResetBoundaryScheduler::nextBoundary({at(0), at(-3)}, at(0)));
    EXPECT_FALSE(UsageResetBoundaryScheduler::nextBoundary({}, at(0)));
}

TEST_F(UsageResetBoundarySchedulerTest, SchedulesNothingWithoutAFutureInstant)
{
    schedule({});
    schedule({at(0), at(-60)});
    EXPECT_FALSE(scheduler.task);
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST_F(UsageResetBoundarySchedulerTest, WakesOnceAtEachBoundaryAndReArms)
{
    schedule({at(10), at(5), at(5)});
    clock.advance(4.9);
    EXPECT_EQ(actions, 0);
    clock.advance(0.1);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(clock.sleeperCount(), 1); // armed again for the 10 s boundary
    clock.advance(5);
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST_F(UsageResetBoundarySchedulerTest, CancelledSleepRunsNoActionAndArmsNothing)
{
    schedule({at(5), at(10)});
    ASSERT_TRUE(scheduler.task);
    scheduler.task->cancel();
    clock.advance(20);
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST_F(UsageResetBoundarySchedulerTest, RescheduleReplacesThePendingSleepOrOnlyCancelsIt)
{
    schedule({at(5)});
    scheduler.reschedule(true, {at(8)}, [this] { actions += 10; });
    clock.advance(5);
    EXPECT_EQ(actions, 0); // the 5 s sleep was cancelled
    clock.advance(3);
    EXPECT_EQ(actions, 10);

    scheduler.reschedule(true, {at(20)}, [this] { ++actions; });
    // False cancels the pending sleep and arms nothing, though an instant ahead is given.
    scheduler.reschedule(false, {at(20)}, [this] { ++actions; });
    EXPECT_FALSE(scheduler.task);
    clock.advance(20);
    EXPECT_EQ(actions, 10);
}

TEST_F(UsageResetBoundarySchedulerTest, ResetYearsAheadStillFires)
{
    const double years = 3 * 365 * 86400.0;
    schedule({at(years)});
    clock.advance(years - 1);
    EXPECT_EQ(actions, 0);
    clock.advance(1);
    EXPECT_EQ(actions, 1);
}

TEST_F(UsageResetBoundarySchedulerTest, ResetCenturiesAheadIsCutToTheLongestSleep)
{
    // 1e12 s is longer than kLongestSleep, so the sleep is cut short and ends before the boundary.
    schedule({at(1e12)});
    EXPECT_TRUE(scheduler.task);
    clock.advance(UsageResetBoundaryScheduler::kLongestSleep);
    // Woken before the boundary: no action, armed again.
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(clock.sleeperCount(), 1);
}

TEST_F(UsageResetBoundarySchedulerTest, ClockJumpAfterWakeActsOnceAndArmsForTheNextBoundary)
{
    schedule({at(100), at(200), at(5000)});
    // The machine slept through two boundaries; the clock jumps past both at once.
    clock.setNow(at(300));
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(clock.sleeperCount(), 1); // armed for the boundary still ahead
    // 300 + 4699 = 4999, one second short of the boundary at 5000.
    clock.advance(4699);
    EXPECT_EQ(actions, 2);
    clock.advance(1);
    EXPECT_EQ(actions, 3);
}

TEST_F(UsageResetBoundarySchedulerTest, ActionThatEndsTheSchedulerStopsIt)
{
    auto owned = std::make_unique<UsageResetBoundaryScheduler>(clock);
    // The action destroys the scheduler that is running it, which then must not touch itself or
    // arm the 10 s instant. Counting comes before the reset, so the lambda uses no capture
    // afterwards.
    owned->schedule({at(5), at(10)}, [&owned, this] {
        ++actions;
        owned.reset();
    });
    clock.advance(20);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(clock.sleeperCount(), 0);
}

} // namespace
} // namespace quillmere::widgets
