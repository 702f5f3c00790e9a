/*
 * Checks a clock that tests move by hand, and how coroutines sleeping on it wake. A test starts
 * sleepers, or holds a sleep's task itself, then calls advance or setNow; sleepers that come due
 * resume inside that call, with no event loop running. Cancelling the token or destroying the
 * clock ends a sleep early, which the sleeper sees as false instead of true.
 */
#include "base/CancellationToken.h"
#include "base/Clock.h"

#include <QCoroTask>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillmere::base {
namespace {

// 94,608,000 seconds. In milliseconds that is 94,608,000,000, more than a 32-bit int holds, so a
// delay kept in one would overflow.
constexpr double kManualClockThreeYears = 3 * 365 * 86400.0;

struct Wake {
    QString name;
    Instant seen;
    bool fullTime = false;

    bool operator==(const Wake&) const = default;
};

// Sleeps once and notes what it saw on waking.
QCoro::Task<> sleepOnce(ManualClock* clock, double seconds, QString name, std::vector<Wake>* wakes,
                        CancellationToken cancel = {})
{
    const bool fullTime = co_await clock->sleep(seconds, cancel);
    // Also runs for sleepers resumed by the clock's destructor, so now() must still work at that
    // point.
    wakes->push_back(Wake{name, clock->now(), fullTime});
}

// Sleeps `times` times in a row, noting each wake.
QCoro::Task<> sleepRepeatedly(ManualClock* clock, double seconds, int times,
                              std::vector<Wake>* wakes)
{
    for (int i = 0; i < times; ++i) {
        const bool fullTime = co_await clock->sleep(seconds);
        wakes->push_back(Wake{QString::number(i), clock->now(), fullTime});
    }
}

class ManualClockTest : public ::testing::Test {
protected:
    Instant later(double seconds) const { return m_start + seconds; }

    // Declared before m_clock, which is initialised from it.
    const Instant m_start = Instant::fromSecondsSince1970(1'800'000'000);
    std::vector<Wake> m_wakes;
    // After m_wakes: sleepers left at the end resume, and note their wake, as the clock dies.
    ManualClock m_clock{m_start};
};

TEST_F(ManualClockTest, ResumesSleepersInDeadlineOrderWithinAdvance)
{
    sleepOnce(&m_clock, 30, QStringLiteral("thirty"), &m_wakes);
    sleepOnce(&m_clock, 10, QStringLiteral("ten"), &m_wakes);
    sleepOnce(&m_clock, 20, QStringLiteral("twenty"), &m_wakes);
    sleepOnce(&m_clock, 10, QStringLiteral("second ten"), &m_wakes);
    EXPECT_EQ(m_clock.sleeperCount(), 4);

    // Moves past the deadlines at 10, 10 and 20 but not 30. Each sleeper must see its own deadline
    // as the current time, not 25, and equal deadlines resume in the order the sleeps began.
    m_clock.advance(25);

    const std::vector<Wake> expected = {{QStringLiteral("ten"), later(10), true},
                                        {QStringLiteral("second ten"), later(10), true},
                                        {QStringLiteral("twenty"), later(20), true}};
    EXPECT_EQ(m_wakes, expected);
    EXPECT_EQ(m_clock.now(), later(25));
    EXPECT_EQ(m_clock.sleeperCount(), 1);
}

TEST_F(ManualClockTest, WaitsForTheWholeDelay)
{
    sleepOnce(&m_clock, 1800, QStringLiteral("back-off"), &m_wakes);
    m_clock.advance(1799);
    EXPECT_TRUE(m_wakes.empty());
    m_clock.advance(1);
    ASSERT_EQ(m_wakes.size(), 1u);
    EXPECT_EQ(m_wakes[0].seen, later(1800));
}

TEST_F(ManualClockTest, ResumesSleepsStartedDuringTheSameAdvance)
{
    sleepRepeatedly(&m_clock, 60, 3, &m_wakes);
    // The clock has to stop at each deadline on its way: the sleep begun at 60 ends at 120, and
    // the one begun at 120 is due at 180 and stays pending. Had time jumped straight to 150, the
    // second sleep would end at 210 and only one wake would be noted.
    m_clock.advance(150);
    const std::vector<Wake> expected = {{QStringLiteral("0"), later(60), true},
                                        {QStringLiteral("1"), later(120), true}};
    EXPECT_EQ(m_wakes, expected);
    EXPECT_EQ(m_clock.sleeperCount(), 1);
}

TEST_F(ManualClockTest, SleepsForYears)
{
    QCoro::Task<bool> sleep = m_clock.sleep(kManualClockThreeYears);
    m_clock.setNow(later(kManualClockThreeYears));
    ASSERT_TRUE(sleep.isReady());
    EXPECT_TRUE(QCoro::waitFor(sleep));
}

TEST_F(ManualClockTest, CancelledSleepReturnsFalseAndLeavesNoSleeper)
{
    const CancellationToken cancel;
    QCoro::Task<bool> sleep = m_clock.sleep(3600, cancel);
    cancel.cancel();
    EXPECT_EQ(m_clock.sleeperCount(), 0);
    EXPECT_FALSE(QCoro::waitFor(sleep));
    EXPECT_EQ(m_clock.now(), m_start);
}

TEST_F(ManualClockTest, CancellationBeforeTheDeadlineWins)
{
    const CancellationToken cancel;
    sleepOnce(&m_clock, 60, QStringLiteral("cancelled"), &m_wakes, cancel);
    cancel.cancel();
    // Reaching the deadline afterwards must neither wake the sleeper a second time nor turn its
    // result into true.
    m_clock.advance(60);
    ASSERT_EQ(m_wakes.size(), 1u);
    EXPECT_FALSE(m_wakes[0].fullTime);
}

TEST_F(ManualClockTest, AlreadyCancelledTokenReturnsAtOnce)
{
    CancellationToken cancel;
    cancel.cancel();
    QCoro::Task<bool> sleep = m_clock.sleep(60, cancel);
    ASSERT_TRUE(sleep.isReady());
    EXPECT_FALSE(QCoro::waitFor(sleep));
}

TEST_F(ManualClockTest, ZeroSleepResumesOnTheNextTurnOfTheEventLoop)
{
    QCoro::Task<bool> sleep = m_clock.sleep(0);
    // Even a sleep of zero suspends first. The event loop that waitFor runs then ends it, without
    // the clock being moved.
    EXPECT_FALSE(sleep.isReady());
    EXPECT_TRUE(QCoro::waitFor(sleep));
    EXPECT_EQ(m_clock.now(), m_start);
}

TEST_F(ManualClockTest, MovingBackResumesNobody)
{
    sleepOnce(&m_clock, 60, QStringLiteral("minute"), &m_wakes);
    // The deadline is a fixed instant, start + 60, not a remaining amount. Going back an hour
    // leaves it where it was, so the sleeper wakes once the clock reaches that instant again.
    m_clock.setNow(later(-3600));
    EXPECT_TRUE(m_wakes.empty());
    EXPECT_EQ(m_clock.now(), later(-3600));
    m_clock.setNow(later(60));
    EXPECT_EQ(m_wakes.size(), 1u);
}

TEST(ManualClockLifetimeTest, DestroyingTheClockResumesSleepersWithFalse)
{
    std::vector<Wake> wakes;
    auto clock = std::make_unique<ManualClock>();
    sleepOnce(clock.get(), 60, QStringLiteral("orphan"), &wakes);
    clock.reset();
    ASSERT_EQ(wakes.size(), 1u);
    EXPECT_FALSE(wakes[0].fullTime);
}

} // namespace
} // namespace quillmere::base
