/*
 * Checks that a Lifetime held as a member tells its watches whether the object around it still
 * exists. The tests take watches on a heap object, then destroy, copy or assign over it; the last
 * one does so while a coroutine sleeps on a ManualClock.
 */
#include "base/Lifetime.h"

#include "base/Clock.h"
#include "base/Detached.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::base {
namespace {

struct Counted {
    QString name = QStringLiteral("a name long enough to live on the heap");
    Lifetime lifetime;
};

TEST(LifetimeTest, AWatchReadsAliveUntilItsObjectGoes)
{
    auto counted = std::make_unique<Counted>();
    const Lifetime::Watch watch = counted->lifetime.watch();
    EXPECT_TRUE(watch);
    counted.reset();
    EXPECT_FALSE(watch);
    EXPECT_FALSE(watch.isAlive());
}

TEST(LifetimeTest, ACopyLivesOnItsOwn)
{
    auto original = std::make_unique<Counted>();
    auto copy = std::make_unique<Counted>(*original);
    const Lifetime::Watch ofOriginal = original->lifetime.watch();
    const Lifetime::Watch ofCopy = copy->lifetime.watch();
    original.reset();
    EXPECT_FALSE(ofOriginal);
    EXPECT_TRUE(ofCopy);
    *copy = Counted(); // assigned over, still the same object
    // The watch was taken before the assignment, so assigning must leave the target's own Lifetime
    // in place rather than replace it with the temporary's.
    EXPECT_TRUE(ofCopy);
}

TEST(LifetimeTest, DetachedWorkTouchesNothingOfAnObjectThatWentWhileItWaited)
{
    ManualClock clock;
    auto counted = std::make_unique<Counted>();
    QString seen = QStringLiteral("untouched");
    startDetached([&clock, &seen, target = counted.get()]() -> QCoro::Task<> {
        // Taken before the first suspension, while target is still valid. Taken after the sleep,
        // it would itself read the freed object.
        const Lifetime::Watch alive = target->lifetime.watch();
        co_await clock.sleep(10);
        if (!alive) {
            co_return;
        }
        seen = target->name; // read after its free without the check (ASan)
    });
    counted.reset();
    clock.advance(10);
    EXPECT_EQ(seen, QStringLiteral("untouched"));
}

} // namespace
} // namespace quillmere::base
