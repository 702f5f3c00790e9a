#include "app/SingleInstance.h"

#include "support/TempHome.h"

#include <QCoreApplication>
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
    QTimer::singleShot(0, &loop, [&] {
        EXPECT_EQ(SingleInstance::forward(sent), SingleInstance::Forwarded::Delivered);
    });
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
    EXPECT_EQ(SingleInstance::forward({QStringLiteral("x")}, 200),
              SingleInstance::Forwarded::NoInstance);
}

TEST_F(SingleInstanceTest, AnArgumentOver64KiBIsRefusedAndNotHandedOn)
{
    SingleInstance first;
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    // With the brackets, quotes and newline, 65,532 characters make a message of 65,537 bytes.
    const QString url = QStringLiteral("quillmere://") + QString(65520, u'a');
    EXPECT_EQ(SingleInstance::forward({url}), SingleInstance::Forwarded::Refused);
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(SingleInstance::refusedText(),
              QStringLiteral("Quillmere is already running and refused what this start handed "
                             "it: its arguments are longer than 64 KiB."));
}

} // namespace
} // namespace quillmere::app
