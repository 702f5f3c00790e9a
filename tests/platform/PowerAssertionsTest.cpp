/*
 * Checks how a list of inhibitor locks is narrowed to the ones that keep the machine awake and
 * belong to our own process or to a given set of child processes.
 */
#include "platform/PowerAssertions.h"

#include <gtest/gtest.h>

namespace quillmere::platform {
namespace {

using PowerAssertions::Held;
using PowerAssertions::Inhibitor;

TEST(PowerAssertionsTest, KeepsSleepAndIdleLocksOfOursOnly)
{
    const QList<Inhibitor> inhibitors = {
        {QStringLiteral("sleep"), QStringLiteral("quillmere"), QStringLiteral("Sync"),
         QStringLiteral("block"), 1000, 100},
        {QStringLiteral("shutdown:sleep:idle"), QString(), QStringLiteral("Build"),
         QStringLiteral("block"), 1000, 300},
        {QStringLiteral("shutdown"), QStringLiteral("quillmere"), QStringLiteral("Saving"),
         QStringLiteral("delay"), 1000, 100},
        {QStringLiteral("handle-lid-switch"), QStringLiteral("node"), QString(),
         QStringLiteral("block"), 1000, 300},
        {QStringLiteral("sleep"), QStringLiteral("NetworkManager"), QStringLiteral("Suspend"),
         QStringLiteral("delay"), 0, 700},
        {QStringLiteral("idle"), QStringLiteral("broken"), QString(), QStringLiteral("block"), 0,
         0},
    };

    // Ours are pid 100 and child 300. The colon list passes because it contains sleep and idle,
    // and its empty owner becomes "pid 300". The shutdown and lid-switch locks belong to the same
    // two pids but block neither sleep nor idle; the locks of pids 700 and 0 are not ours.
    EXPECT_EQ(PowerAssertions::held(inhibitors, 100, {300}),
              (QList<Held>{{100, QStringLiteral("quillmere"), QStringLiteral("sleep"),
                            QStringLiteral("Sync")},
                           {300, QStringLiteral("pid 300"), QStringLiteral("shutdown:sleep:idle"),
                            QStringLiteral("Build")}}));
}

} // namespace
} // namespace quillmere::platform
