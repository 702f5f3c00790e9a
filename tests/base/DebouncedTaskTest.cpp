/*
 * Drives DebouncedTask with a ManualClock, so a wait ends only when a test advances the time. The
 * action counts or records its calls, and the tests check that count just before and after a wait
 * is due, after a restart, a cancel and a destruction.
 */
#include "base/DebouncedTask.h"

#include "base/Clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillmere::base {
namespace {

class DebouncedTaskTest : public ::testing::Test {
protected:
    // Lets cancelled sleeps wind down, as the event loop would.
    void settle() { QCoreApplication::processEvents(); }

    // The clock and the counter come before the task that uses them, so they are built first and
    // destroyed last.
    ManualClock m_clock;
    int m_calls = 0;
    DebouncedTask m_task{m_clock, [this] { ++m_calls; }};
};

TEST_F(DebouncedTaskTest, CallsTheActionOnceTheWaitIsOver)
{
    m_task.start(30);
    m_clock.advance(29);
    EXPECT_EQ(m_calls, 0);
    EXPECT_TRUE(m_task.isWaiting());
    m_clock.advance(1);
    EXPECT_EQ(m_calls, 1);
    EXPECT_FALSE(m_task.isWaiting());
    m_clock.advance(3600);
    EXPECT_EQ(m_calls, 1);
}

TEST_F(DebouncedTaskTest, StartingAgainReplacesTheWaitingCall)
{
    m_task.start(30);
    m_clock.advance(20);
    // The first wait was due at 30, the new one is due at 50. The clock passes 30 on its way to 40
    // without a call, then reaches 50.
    m_task.start(30);
    settle();
    m_clock.advance(20);
    EXPECT_EQ(m_calls, 0);
    m_clock.advance(10);
    EXPECT_EQ(m_calls, 1);
    m_clock.advance(3600);
    EXPECT_EQ(m_calls, 1);
}

TEST_F(DebouncedTaskTest, CancelDropsTheWaitingCall)
{
    m_task.start(30);
    m_task.cancel();
    EXPECT_FALSE(m_task.isWaiting());
    settle();
    m_clock.advance(60);
    EXPECT_EQ(m_calls, 0);
}

TEST_F(DebouncedTaskTest, TheActionMayStartTheTaskAgain)
{
    DebouncedTask* task = nullptr;
    std::vector<bool> waitingWhenCalled;
    DebouncedTask retrying(m_clock, [&] {
        // The wait already counts as over inside the action, which lets it start the next one:
        // calls come at 30 and 90.
        waitingWhenCalled.push_back(task->isWaiting());
        if (waitingWhenCalled.size() < 2) {
            task->start(60);
        }
    });
    task = &retrying;
    retrying.start(30);
    m_clock.advance(30);
    m_clock.advance(60);
    EXPECT_EQ(waitingWhenCalled, (std::vector<bool>{false, false}));
    EXPECT_FALSE(retrying.isWaiting());
}

TEST_F(DebouncedTaskTest, ADestroyedTaskNeverCalls)
{
    bool called = false;
    auto task = std::make_unique<DebouncedTask>(m_clock, [&called] { called = true; });
    task->start(30);
    task.reset();
    settle();
    m_clock.advance(60);
    EXPECT_FALSE(called);
    EXPECT_EQ(m_clock.sleeperCount(), 0);
}

} // namespace
} // namespace quillmere::base
