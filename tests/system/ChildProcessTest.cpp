/*
 * Drives ChildProcess::run with small shell scripts and system tools and checks the
 * ChildProcessResult that comes back. Most tests fill a ChildProcessRequest and block in runToEnd
 * until the coroutine is done. The time-out tests that need a living child keep the task instead,
 * wait on a named pipe until the child is ready, and then move a ManualClock by hand, so the
 * time-out costs no real time. Environment variables and spawn totals belong to the whole test
 * process, so the tests that touch them undo the change or compare with a count taken before.
 */
#include "system/ChildProcess.h"

#include "base/Clock.h"
#include "platform/LogCapture.h"
#include "platform/PowerBudget.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace quillmere::system {
namespace {

// GoogleTest builds a new fixture for each test, so scripts and pipes of the same name never meet.
class ChildProcessTest : public ::testing::Test {
protected:
    // Writes an executable /bin/sh script into the temp folder and returns its path.
    QString script(const QString& name, const QByteArray& body) const
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning QString cannot do.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        // Closed before anyone runs it: this flushes the text, and Linux refuses to execute a file
        // that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A named pipe the child writes to once it is ready, so the test knows without waiting.
    QString fifo() const
    {
        // The name is fixed, so a test can call this once; a second mkfifo on the same path would
        // fail.
        const QString path = m_dir.filePath(QStringLiteral("ready"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    // Blocks until the child has written to `path` and closed it; returns what it wrote.
    static QByteArray readFifo(const QString& path)
    {
        // Opening a pipe for reading waits until a writer opens it, which is what makes the test
        // wait for the child.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        QByteArray bytes;
        char buffer[64];
        ssize_t count = 0;
        // A read of 0 bytes means that every writer has closed the pipe; until then the loop
        // gathers whatever pieces arrive.
        while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, count);
        }
        ::close(fd);
        return bytes;
    }

    // Takes the request by value, so a test can still use or copy its own afterwards. waitFor runs
    // an event loop until the task finishes, which lets the child's output and exit be handled
    // meanwhile.
    static ChildProcessResult runToEnd(ChildProcessRequest request)
    {
        return QCoro::waitFor(ChildProcess::run(std::move(request)));
    }

    QTemporaryDir m_dir;
};

TEST_F(ChildProcessTest, ArgumentsAndEnvironmentArriveUnchanged)
{
    // Each entry would arrive altered if a shell or a joined command line stood in between: split
    // at the space, stripped of quotes, run as a command, dropped as empty, or expanded to file
    // names.
    const QStringList arguments{QStringLiteral("two words"),
                                QStringLiteral("it's \"quoted\""),
                                QStringLiteral("$(touch pwned)"),
                                QStringLiteral("`touch pwned`"),
                                QStringLiteral("; touch pwned"),
                                QString(),
                                QStringLiteral("*"),
                                QStringLiteral("naïve ✓")};
    ChildProcessRequest request;
    // printf repeats its format for each argument and ends each with a NUL, which no argument can
    // contain, so the boundaries stay visible: "two words" comes back as one piece, the empty
    // argument as a lone NUL.
    request.program = script(QStringLiteral("echo-args"),
                             "printf '%s\\0' \"$@\"; printf '%s' \"$QM_TEST_VALUE\" >&2");
    request.arguments = arguments;
    request.environment.insert(QStringLiteral("QM_TEST_VALUE"), QStringLiteral("a $(b) 'c' \"d\""));
    // The child runs in the folder checked at the end, so a "touch pwned" that did get executed
    // would leave its file there.
    request.workingDirectory = m_dir.path();

    const ChildProcessResult result = runToEnd(request);

    QByteArray expected;
    for (const QString& argument : arguments) {
        expected += argument.toUtf8() + '\0';
    }
    EXPECT_TRUE(result.succeeded()) << result.error.toStdString();
    EXPECT_EQ(result.standardOutput, expected);
    EXPECT_EQ(result.standardError, QByteArray("a $(b) 'c' \"d\""));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("pwned"))));
}

// Every child carries this launch's responsibility mark, even when the caller names the same
// variable, so the process guard still knows it once it detaches.
TEST_F(ChildProcessTest, EveryChildCarriesThisLaunchsResponsibilityMark)
{
    const QByteArray entry = ChildProcess::responsibilityEntry();
    ASSERT_TRUE(entry.startsWith("QUILLMERE_RESPONSIBLE="));
    // sizeof counts the literal's closing NUL, giving 23 for 22 characters. The entry must
    // therefore be longer than 31, which leaves at least 10 characters for the token.
    EXPECT_GT(entry.size(), qsizetype(sizeof "QUILLMERE_RESPONSIBLE=") + 8);
    EXPECT_EQ(ChildProcess::responsibilityEntry(), entry); // one token per launch
    ChildProcessRequest request;
    request.program = script(QStringLiteral("print-mark"),
                             "printf 'QUILLMERE_RESPONSIBLE=%s' \"$QUILLMERE_RESPONSIBLE\"");
    // The launch's own value has to win over this one; the script prints the variable in the
    // NAME=value form of the entry, so the two compare directly.
    request.environment.insert(QStringLiteral("QUILLMERE_RESPONSIBLE"), QStringLiteral("forged"));

    const ChildProcessResult result = runToEnd(request);

    EXPECT_TRUE(result.succeeded()) << result.error.toStdString();
    EXPECT_EQ(result.standardOutput, entry);
}

TEST_F(ChildProcessTest, ReplacedEnvironmentHoldsOnlyTheGivenVariables)
{
    // Without an inherited variable to lose, the test would pass even if the environment were not
    // replaced.
    ASSERT_TRUE(qEnvironmentVariableIsSet("PATH"));
    ChildProcessRequest request;
    request.program = QStringLiteral("/usr/bin/env"); // no shell, which would add PWD
    request.environment.insert(QStringLiteral("QM_ONLY"), QStringLiteral("1"));
    request.replaceEnvironment = true;

    const ChildProcessResult result = runToEnd(request);

    ASSERT_TRUE(result.succeeded()) << result.error.toStdString();
    QList<QByteArray> lines = result.standardOutput.split('\n');
    // The output ends in a newline, so split leaves an empty last piece.
    lines.removeAll(QByteArray());
    // The order in which env prints is not part of the check. Sorted, QM_ONLY comes before
    // QUILLMERE_RESPONSIBLE.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (QList<QByteArray>{"QM_ONLY=1", ChildProcess::responsibilityEntry()}));
}

// A secret the user set for Quillmere alone (the live-feed relay's, say) stays with us; the
// tools' own variables pass, and a variable the caller names on purpose is still given.
TEST_F(ChildProcessTest, ChildrenInheritNoneOfQuillmeresOwnVariables)
{
    const QList<QByteArray> names{"QM_LIVE_RELAY_SECRET", "QM_LIVE_RELAY_URL",
                                  "OPENROUTER_API_KEY"};
    // The guard below unsets these names instead of restoring them, so a value already present
    // would be lost; the test stops here first.
    for (const QByteArray& name : names) {
        ASSERT_FALSE(qEnvironmentVariableIsSet(name.constData())) << name.constData();
    }
    qputenv("QM_LIVE_RELAY_SECRET", "relay-s3cret");
    qputenv("QM_LIVE_RELAY_URL", "https://relay.example/update");
    qputenv("OPENROUTER_API_KEY", "sk-or-kept");
    // A guard rather than calls at the end, because a failing ASSERT returns early and the
    // variables would leak into later tests.
    const auto unset = qScopeGuard([&names] {
        for (const QByteArray& name : names) {
            qunsetenv(name.constData());
        }
    });
    ChildProcessRequest request;
    request.program = QStringLiteral("/usr/bin/env");
    // Has the same QM_ prefix as the two variables held back, but comes from the request and so
    // must arrive.
    request.environment.insert(QStringLiteral("QM_GIVEN"), QStringLiteral("1"));

    const ChildProcessResult result = runToEnd(request);

    ASSERT_TRUE(result.succeeded()) << result.error.toStdString();
    const QList<QByteArray> lines = result.standardOutput.split('\n');
    // Looks for the value, not the name, so the secret is found under whatever variable it might
    // be passed.
    EXPECT_FALSE(result.standardOutput.contains("relay-s3cret"));
    EXPECT_FALSE(result.standardOutput.contains("QM_LIVE_RELAY_URL="));
    EXPECT_TRUE(lines.contains("OPENROUTER_API_KEY=sk-or-kept"));
    EXPECT_TRUE(lines.contains("QM_GIVEN=1"));
    EXPECT_FALSE(
        ChildProcess::inheritedEnvironment().contains(QStringLiteral("QM_LIVE_RELAY_SECRET")));
}

TEST_F(ChildProcessTest, MergedOutputKeepsTheOrderOfArrival)
{
    ChildProcessRequest request;
    // The shell finishes each echo before the next, so the writes happen in a known order. Read
    // through two separate pipes, their order across the streams could not be told.
    request.program =
        script(QStringLiteral("interleave"), "echo one; echo two >&2; echo three; echo four >&2");
    request.mergeOutput = true;

    const ChildProcessResult result = runToEnd(request);

    ASSERT_TRUE(result.succeeded()) << result.error.toStdString();
    EXPECT_EQ(result.standardOutput, QByteArray("one\ntwo\nthree\nfour\n"));
    EXPECT_TRUE(result.standardError.isEmpty());
}

// A merged run has no standard error to read: Qt warns of each read of it.
TEST_F(ChildProcessTest, AMergedRunLeavesNoWarning)
{
    ChildProcessRequest request;
    request.program = script(QStringLiteral("both"), "echo out; echo err >&2");
    request.mergeOutput = true;
    // Made before the run, so that it is in place for warnings given while the child starts,
    // writes and ends.
    const platform::LogCapture log(nullptr);

    const ChildProcessResult result = runToEnd(request);

    ASSERT_TRUE(result.succeeded()) << result.error.toStdString();
    EXPECT_EQ(result.standardOutput, QByteArray("out\nerr\n"));
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(u'\n').toStdString();
}

TEST_F(ChildProcessTest, EachStartIsChargedToTheSpawnBudget)
{
    const auto spawned = [](const QString& name) {
        return platform::PowerBudget::shared().spawnTotals().counts.value(name);
    };
    const QString program = script(QStringLiteral("qm-budget-probe"), "exit 0");
    // The totals are shared and keep what earlier tests charged, so only the difference can be
    // checked.
    const qint64 byFileName = spawned(QStringLiteral("qm-budget-probe"));
    const qint64 byName = spawned(QStringLiteral("claude-auth-probe"));

    ChildProcessRequest unnamed;
    unnamed.program = program;
    runToEnd(unnamed);
    // Same program, different budget name. The count under the file name must rise by one over
    // both runs, not two: a given name replaces the file name.
    ChildProcessRequest named = unnamed;
    named.budgetName = QStringLiteral("claude-auth-probe");
    runToEnd(named);

    EXPECT_EQ(spawned(QStringLiteral("qm-budget-probe")), byFileName + 1);
    EXPECT_EQ(spawned(QStringLiteral("claude-auth-probe")), byName + 1);
}

TEST_F(ChildProcessTest, StandardInputBytesArrive)
{
    // One mebibyte is more than a pipe usually holds. cat stops reading once its output pipe is
    // full, so input must be written while output is read, or both sides wait forever.
    QByteArray input(1 << 20, '\0');
    for (int i = 0; i < input.size(); ++i) {
        // 251 does not divide the usual block sizes, so a lost or swapped block shows: 4096 bytes
        // further on, the pattern is shifted by 80.
        input[i] = static_cast<char>(i % 251);
    }
    ChildProcessRequest request;
    request.program = QStringLiteral("/bin/cat");
    request.standardInput = input;

    const ChildProcessResult result = runToEnd(request);

    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, input);
}

// cat ends only at the end of its input, so a standard input left open would hang this run.
TEST_F(ChildProcessTest, WithoutInputTheChildReadsAnEmptyStream)
{
    ChildProcessRequest request;
    request.program = QStringLiteral("/bin/cat");

    const ChildProcessResult result = runToEnd(request);

    EXPECT_TRUE(result.succeeded());
    EXPECT_TRUE(result.standardOutput.isEmpty());
}

TEST_F(ChildProcessTest, LargeOutputOnBothStreamsDoesNotBlock)
{
    // Has to match the byte counts given to head in the script.
    constexpr qint64 kSize = 20'000'000;
    ChildProcessRequest request;
    request.program = script(QStringLiteral("flood"), "head -c 20000000 /dev/zero\n"
                                                      "head -c 20000000 /dev/zero >&2");
    // 33,554,432 bytes: above the 20,000,000 of either stream but below their sum, so the test
    // also shows that the limit holds for each stream by itself.
    request.outputLimit = 32 << 20;

    const ChildProcessResult result = runToEnd(request);

    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput.size(), kSize);
    EXPECT_EQ(result.standardError.size(), kSize);
    EXPECT_FALSE(result.standardOutputCut);
    EXPECT_FALSE(result.standardErrorCut);
}

TEST_F(ChildProcessTest, OutputBeyondTheLimitIsCutAndFlagged)
{
    ChildProcessRequest request;
    request.program = script(QStringLiteral("chatty"), "head -c 5000 /dev/zero; printf ok >&2");
    // The first 1000 of 5000 bytes are kept. Going over is no failure: the child still ends
    // normally, and the other stream is neither cut nor flagged.
    request.outputLimit = 1000;

    const ChildProcessResult result = runToEnd(request);

    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, QByteArray(1000, '\0'));
    EXPECT_TRUE(result.standardOutputCut);
    EXPECT_EQ(result.standardError, QByteArray("ok"));
    EXPECT_FALSE(result.standardErrorCut);
}

TEST_F(ChildProcessTest, ExitStatusIsReported)
{
    ChildProcessRequest request;
    request.program = script(QStringLiteral("fails"), "exit 3");

    const ChildProcessResult result = runToEnd(request);

    EXPECT_TRUE(result.started());
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.exitCode, 3);
    // An exit code and a signal exclude each other; an empty signal tells a plain exit from a
    // killed child.
    EXPECT_EQ(result.signal, std::nullopt);
    EXPECT_FALSE(result.timedOut);
}

struct StartFailureCase {
    const char* name;
    const char* program;
};

// A path that does not exist, a bare name that a search of PATH would find but that must be
// refused here, and a folder, which cannot be executed.
const StartFailureCase kStartFailureCases[] = {
    {"Missing", "/nonexistent/quillmere-no-such-program"},
    {"Relative", "sh"},
    {"Folder", "/tmp"},
};

class ChildProcessStartFailureTest : public ::quillmere::testing::TableTest<StartFailureCase> {};

TABLE_TEST_P(ChildProcessStartFailureTest, GivesAnErrorSentence)
{
    ChildProcessRequest request;
    request.program = QString::fromUtf8(GetParam().program);

    const ChildProcessResult result = QCoro::waitFor(ChildProcess::run(request));

    EXPECT_FALSE(result.started());
    // The sentence has to name the program, so that a reader can tell which start failed.
    EXPECT_TRUE(result.error.contains(request.program)) << result.error.toStdString();
    EXPECT_TRUE(result.error.endsWith(QLatin1Char('.'))) << result.error.toStdString();
}

INSTANTIATE_TABLE(Cases, ChildProcessStartFailureTest, kStartFailureCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The run has two stages: SIGTERM at the time-out, then SIGKILL once the grace period has passed
// as well.
TEST_F(ChildProcessTest, TimeOutKillsAChildThatIgnoresTerm)
{
    base::ManualClock clock;
    const QString ready = fifo();
    ChildProcessRequest request;
    request.program =
        script(QStringLiteral("stubborn"), "trap '' TERM\nprintf x > \"$1\"\nsleep 30");
    request.arguments = {ready};
    request.timeoutSeconds = 10;
    request.graceSeconds = 0.1;
    // The task starts running at the call, without waitFor. The child must be started by then,
    // because readFifo blocks this thread and no event loop turns meanwhile.
    QCoro::Task<ChildProcessResult> run = ChildProcess::run(request, clock);
    ASSERT_EQ(readFifo(ready), QByteArray("x"));

    clock.advance(10); // SIGTERM, ignored
    clock.advance(0.1);
    const ChildProcessResult result = QCoro::waitFor(run);

    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, SIGKILL);
}

TEST_F(ChildProcessTest, TimeOutEndsTheWholeProcessGroup)
{
    // Orphans of our children become ours, so the grandchild's end can be awaited directly.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    base::ManualClock clock;
    const QString ready = fifo();
    ChildProcessRequest request;
    // Only echo has the pipe open, so the reader sees its end while sleep lives on. wait keeps the
    // shell alive until the time-out.
    request.program = script(QStringLiteral("parent"), "sleep 30 &\necho $! > \"$1\"\nwait");
    request.arguments = {ready};
    request.timeoutSeconds = 5;
    QCoro::Task<ChildProcessResult> run = ChildProcess::run(request, clock);
    const pid_t grandchild = readFifo(ready).trimmed().toInt();
    // toInt gives 0 for text that is no number, and waitpid(0) would wait for any child of the
    // process group instead of this one.
    ASSERT_GT(grandchild, 0);

    clock.advance(5);
    const ChildProcessResult result = QCoro::waitFor(run);
    int status = 0;
    // Had the signal reached only the shell, this would block until sleep ended by itself, and the
    // status would show a normal exit.
    const pid_t waited = ::waitpid(grandchild, &status, 0);

    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, SIGTERM);
    ASSERT_EQ(waited, grandchild);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(ChildProcessTest, ClockMovingOnAfterTheEndTouchesNothing)
{
    base::ManualClock clock;
    ChildProcessRequest request;
    request.program = QStringLiteral("/bin/true");
    request.timeoutSeconds = 1;

    const ChildProcessResult result = QCoro::waitFor(ChildProcess::run(request, clock));
    // Well past the one second allowed: a time-out still armed for the finished run would fire
    // now.
    clock.advance(10);

    EXPECT_TRUE(result.succeeded());
    EXPECT_FALSE(result.timedOut);
}

} // namespace
} // namespace quillmere::system
