/*
 * Checks that startDetached keeps a callable alive exactly as long as its coroutine runs. A
 * captured shared_ptr serves as the probe: its use count is 2 while the work holds it and 1 once
 * the work is released.
 */
#include "base/Detached.h"

#include "base/Clock.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::base {
namespace {

TEST(DetachedTest, KeepsTheCapturesAliveWhileTheWorkIsSuspended)
{
    ManualClock clock;
    QString seen;
    const auto owned = std::make_shared<int>(7);
    // A heap string: a closure freed at the suspension would be read after its free (ASan).
    const QString name = QStringLiteral("a capture long enough to live on the heap");
    // A coroutine lambda's captures live in the closure object, not in the coroutine's frame. This
    // closure is a temporary, so startDetached has to keep it past the suspension.
    startDetached([&clock, &seen, name, owned]() -> QCoro::Task<> {
        co_await clock.sleep(10);
        seen = name + QString::number(*owned);
    });
    EXPECT_EQ(owned.use_count(), 2); // held by the waiting work
    clock.advance(10);
    EXPECT_EQ(seen, QStringLiteral("a capture long enough to live on the heap7"));
}

TEST(DetachedTest, ReleasesTheWorkOnceItsTaskHasCompleted)
{
    ManualClock clock;
    const auto owned = std::make_shared<int>(0);
    startDetached([&clock, owned]() -> QCoro::Task<> { co_await clock.sleep(5); });
    clock.advance(4);
    EXPECT_EQ(owned.use_count(), 2);
    clock.advance(1);
    EXPECT_EQ(owned.use_count(), 1);
}

TEST(DetachedTest, RunsWorkThatNeverSuspendsBeforeReturning)
{
    const auto owned = std::make_shared<int>(0);
    int calls = 0;
    startDetached([&calls, owned]() -> QCoro::Task<> {
        ++calls;
        co_return;
    });
    // Nothing advances a clock here: the work has run and let go of its captures by the time
    // startDetached returns.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(owned.use_count(), 1);
}

} // namespace
} // namespace quillmere::base
