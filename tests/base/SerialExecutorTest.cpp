/*
 * Checks an executor that runs callables one after another on a worker thread, handing results
 * back through futures that a coroutine can await. The tests observe it from outside, by thread
 * counts, atomics and recorded order. Work that captures locals by reference has to finish before
 * they go away, so the tests wait on a future, the destructor or waitForAllIdle().
 */
#include "base/SerialExecutor.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFuture>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quillmere::base {
namespace {

QCoro::Task<int> awaitSum(SerialExecutor* executor, int a, int b)
{
    co_return co_await executor->run([a, b] { return a + b; });
}

// Linux lists one folder here for each thread of the process, including threads unrelated to the
// executor, so only differences between two counts mean anything.
qsizetype threadCount()
{
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

TEST(SerialExecutorTest, StartsItsThreadOnlyWithTheFirstWork)
{
    const qsizetype before = threadCount();
    SerialExecutor executor(QStringLiteral("test"));
    EXPECT_FALSE(executor.isStarted());
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(QCoro::waitFor(awaitSum(&executor, 1, 1)), 2);
    EXPECT_TRUE(executor.isStarted());
    // The worker is still there after its work is done; it does not end with the first result.
    EXPECT_EQ(threadCount(), before + 1);
}

TEST(SerialExecutorTest, DeliversResultsToAwaitingCoroutine)
{
    SerialExecutor executor(QStringLiteral("test"));
    EXPECT_EQ(QCoro::waitFor(awaitSum(&executor, 2, 3)), 5);
}

TEST(SerialExecutorTest, RunsWorkInOrderOneAtATimeOffTheCallingThread)
{
    SerialExecutor executor(QStringLiteral("test"));
    std::vector<int> order; // touched only on the worker
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::atomic<bool> onCallingThread = false;
    QThread* const caller = QThread::currentThread();
    QFuture<void> last;
    for (int i = 0; i < 50; ++i) {
        last = executor.run([&, i] {
            // fetch_add returns the count before adding, so anything but 0 means another item had
            // started and not finished.
            overlapped = overlapped || running.fetch_add(1) != 0;
            onCallingThread = onCallingThread || QThread::currentThread() == caller;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    // Waiting for the last future is enough because the work runs in order; it also makes the
    // worker's writes to `order` visible here.
    last.waitForFinished();
    // ASSERT, since the loop below would index past the end of a shorter vector.
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onCallingThread);
}

TEST(SerialExecutorTest, DestructorFinishesQueuedWork)
{
    std::atomic<int> done = 0;
    {
        SerialExecutor executor(QStringLiteral("test"));
        for (int i = 0; i < 20; ++i) {
            executor.run([&done] {
                // Slows the worker a little, so that work is likely to be still queued when the
                // scope ends.
                QThread::yieldCurrentThread();
                ++done;
            });
        }
    }
    EXPECT_EQ(done, 20);
}

TEST(SerialExecutorTest, WaitForAllIdleReturnsOnceEveryExecutorsWorkHasRun)
{
    {
        // A gone executor is not waited for.
        SerialExecutor gone(QStringLiteral("gone"));
        gone.run([] {}).waitForFinished();
    }
    SerialExecutor held(QStringLiteral("held"));
    SerialExecutor busy(QStringLiteral("busy"));
    std::atomic<bool> release = false;
    std::atomic<bool> heldDone = false;
    std::atomic<int> busyDone = 0;
    // Keeps this worker occupied until `release` is set, so an early return from waitForAllIdle()
    // would find `heldDone` false.
    held.run([&] {
        while (!release) {
            QThread::msleep(1);
        }
        heldDone = true;
    });
    for (int i = 0; i < 20; ++i) {
        busy.run([&busyDone] {
            QThread::msleep(1);
            ++busyDone;
        });
    }
    // Needs a thread of its own, as the test's thread is blocked in waitForAllIdle() until the
    // flag is set.
    std::thread releaser([&release] {
        QThread::msleep(50);
        release = true;
    });
    SerialExecutor::waitForAllIdle();
    EXPECT_TRUE(heldDone);
    EXPECT_EQ(busyDone, 20);
    // Destroying a std::thread that was not joined ends the program, so nothing above may return
    // early.
    releaser.join();
    // Idle already: returns at once.
    SerialExecutor::waitForAllIdle();
}

} // namespace
} // namespace quillmere::base
