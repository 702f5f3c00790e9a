/*
 * Runs real child processes from /bin to check the wait for a process's end and the signal sent by
 * program name. A timeout of 0 asks for the state at this moment, so an ended process gives true
 * and a sleeping one false. The last test starts two sleepers and expects the signal to end just
 * the one whose program name was given.
 */
#include "services/ProcessSignals.h"

#include "support/Patience.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::services {
namespace {

TEST(ProcessSignalsTest, WaitingForAProcessThatIsGoneReturnsAtOnce)
{
    QProcess done;
    done.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(done.waitForFinished(quillmere::testing::kPatienceMs));
    // QProcess reports id 0 once its process has ended, so the large fallback id is what normally
    // reaches the call. Id 0 itself is checked next and also counts as gone.
    EXPECT_TRUE(waitForProcessToEnd(done.processId() > 0 ? done.processId() : 999999999, 0));
    EXPECT_TRUE(waitForProcessToEnd(0, 0));
}

TEST(ProcessSignalsTest, WaitingForARunningProcessTimesOut)
{
    QProcess running;
    running.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(running.waitForStarted(quillmere::testing::kPatienceMs));
    EXPECT_FALSE(waitForProcessToEnd(running.processId(), 0));
    running.kill();
    running.waitForFinished();
}

TEST(ProcessSignalsTest, SignalsOnlyProcessesRunningTheNamedProgram)
{
    QTemporaryDir temp;
    // A name no other program on this machine runs under.
    const QString name = QStringLiteral("retire-probe-%1").arg(QCoreApplication::applicationPid());
    const QString probe = temp.filePath(name);
    // A copy of sleep gives two processes with the same code, told apart by the program file they
    // were started from.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), probe));
    QProcess named;
    named.start(probe, {QStringLiteral("30")});
    QProcess other;
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(named.waitForStarted(quillmere::testing::kPatienceMs));
    ASSERT_TRUE(other.waitForStarted(quillmere::testing::kPatienceMs));

    // The result counts the processes signalled: the probe alone makes 1.
    EXPECT_EQ(terminateOwnProcesses(name), 1);
    ASSERT_TRUE(named.waitForFinished(quillmere::testing::kPatienceMs));
    EXPECT_EQ(named.exitStatus(), QProcess::CrashExit); // ended by the signal
    EXPECT_EQ(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
}

} // namespace
} // namespace quillmere::services
