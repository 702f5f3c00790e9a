#include "app/SingleInstance.h"

#include "support/TempHome.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillmere::app {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest() { qunsetenv("XDG_RUNTIME_DIR"); }

    quillmere::testing::TempHome m_home;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsArgumentsToTheFirst)
{
    SingleInstance first;
    ASSERT_TRUE(first.listen());
    SingleInstance second;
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
    QTimer::singleShot(0, &loop, [&] { EXPECT_TRUE(SingleInstance::forward(sent)); });
    loop.exec();
    EXPECT_EQ(received, sent);
}

TEST_F(SingleInstanceTest, StaleSocketFileIsReplaced)
{
    {
        SingleInstance crashed;
        ASSERT_TRUE(crashed.listen());
    }
    // The server closed, but a crashed process would leave its socket file behind.
    SingleInstance next;
    EXPECT_TRUE(next.listen());
}

TEST_F(SingleInstanceTest, ForwardWithNoInstanceRunningFails)
{
    EXPECT_FALSE(SingleInstance::forward({QStringLiteral("x")}, 200));
}

} // namespace
} // namespace quillmere::app
