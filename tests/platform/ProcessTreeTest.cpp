/*
 * Reads process records from a handwritten /proc folder and, in a few tests, from the live one,
 * and checks what ProcessTree makes of them. Stat lines become Child values, parent pids link
 * these into children and descendants, and CPU time, wakeups and disk reads end up in one-line
 * cost reports. The formatting functions are also tested alone with tables. The live tests signal
 * a real child, and rely on pid and start tick together naming a process.
 */
#include "platform/ProcessTree.h"

#include "platform/ProcFixture.h"
#include "support/Patience.h"
#include "support/TableTest.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

namespace quillmere::platform {
namespace {

using Child = ProcessTree::Child;

// Lies 1,000,000 seconds after the boot time that ProcFixture writes, so a start such as kNow -
// 3725 still gives a positive tick count.
const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

QList<pid_t> pidsOf(const QList<Child>& processes)
{
    QList<pid_t> pids;
    for (const Child& process : processes) {
        pids.append(process.pid);
    }
    return pids;
}

// For checks where the order among siblings does not matter.
QList<pid_t> sorted(QList<pid_t> pids)
{
    std::sort(pids.begin(), pids.end());
    return pids;
}

class ProcessTreeTest : public ::testing::Test {
protected:
    // The tree takes its root path from the fixture, so the fixture has to be constructed first.
    // The 100 makes that pid the tree's own process, which the kernel cost line reports on.
    ProcFixture proc;
    ProcessTree tree{proc.root(), 100};
};

TEST_F(ProcessTreeTest, ReadsANameWithBlanksAndParentheses)
{
    // A parser that stopped at the first closing parenthesis would take the rest of the name for
    // fields. The fixture writes the 250 ticks twice, as user time and as exited children's time;
    // cpuSeconds must hold them once.
    proc.addProcess(200, 100, "my (odd) name", kNow - 90, {}, 'S', 250);

    const std::optional<Child> child = tree.child(200);

    ASSERT_TRUE(child);
    EXPECT_EQ(child->name, QStringLiteral("my (odd) name"));
    EXPECT_EQ(child->parentPID, 100);
    EXPECT_NEAR(kNow - child->startedAt, 90, 0.01);
    EXPECT_NEAR(child->cpuSeconds, 250 / double(::sysconf(_SC_CLK_TCK)), 1e-9);
}

TEST_F(ProcessTreeTest, ZombiesAndUnreadableRecordsAreNotRunningProcesses)
{
    proc.addProcess(200, 100, "zombie", kNow - 90, {}, 'Z');
    // This record ends inside the name, with no closing parenthesis, and pid 400 has no folder at
    // all. Both must read as absent, like the zombie.
    proc.write(QStringLiteral("300/stat"), "300 (cut");

    EXPECT_FALSE(tree.child(200));
    EXPECT_FALSE(tree.child(300));
    EXPECT_FALSE(tree.child(400));
    EXPECT_TRUE(tree.children(100).isEmpty());
}

TEST_F(ProcessTreeTest, RecordsCutShortOfTheStartTickAreNotProcesses)
{
    proc.addProcess(200, 100, "whole", kNow - 90);
    // This line stops after field 20, the thread count, while the start tick is field 22. Without
    // a start tick the pid could not be told from a later process that reuses it, so the record is
    // dropped.
    proc.write(QStringLiteral("300/stat"), "300 (short) S 100 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1\n");
    proc.write(QStringLiteral("400/stat"), "400 (bare) S 100");

    EXPECT_EQ(pidsOf(tree.allProcesses()), QList<pid_t>{200});
}

// A sweep reads the table once and asks its questions of that reading.
TEST_F(ProcessTreeTest, AnswersFromOneReadingOfTheTable)
{
    proc.addProcess(200, 100, "child", kNow - 90);
    proc.addProcess(300, 200, "grandchild", kNow - 80);
    proc.addProcess(1000, 100, "later pid", kNow - 80);
    const QList<Child> table = tree.allProcesses();
    ASSERT_EQ(pidsOf(table), (QList<pid_t>{200, 300, 1000})); // by pid, not by name
    // Removing the grandchild after the reading tells the two ways of asking apart: the static
    // functions still find 300 in the table, while tree.descendants reads the folder again and
    // finds 200 and 1000.
    QDir(proc.root() + QStringLiteral("/300")).removeRecursively();

    EXPECT_EQ(pidsOf(ProcessTree::children(100, table)), (QList<pid_t>{200, 1000}));
    const QList<pid_t> fromTable = pidsOf(ProcessTree::descendants(100, table));
    EXPECT_EQ(fromTable.first(), 300); // deepest first
    EXPECT_EQ(sorted(fromTable), (QList<pid_t>{200, 300, 1000}));
    EXPECT_EQ(sorted(pidsOf(tree.descendants(100))), (QList<pid_t>{200, 1000}));
}

TEST_F(ProcessTreeTest, ListsDescendantsDeepestFirstWithoutTheAncestorOrStrangers)
{
    proc.addProcess(200, 100, "child", kNow - 90);
    proc.addProcess(300, 200, "grandchild", kNow - 80);
    proc.addProcess(400, 300, "great-grandchild", kNow - 70);
    proc.addProcess(500, 1, "stranger", kNow - 70);

    EXPECT_EQ(pidsOf(tree.children(100)), QList<pid_t>{200});
    // Deepest first lets a caller end the processes in list order without orphaning one that is
    // still to come.
    EXPECT_EQ(pidsOf(tree.descendants(100)), (QList<pid_t>{400, 300, 200}));
}

TEST_F(ProcessTreeTest, DescendantWalkStopsAfterEightLevels)
{
    // Builds a chain from 101 to 110, each the child of the one before. Eight levels below 100 end
    // at 108, so 109 and 110 are left out.
    for (int level = 1; level <= 10; ++level) {
        proc.addProcess(100 + level, 100 + level - 1, "link", kNow - 10);
    }

    const QList<pid_t> found = pidsOf(tree.descendants(100));

    EXPECT_EQ(found.size(), 8);
    EXPECT_EQ(found.first(), 108);
}

TEST_F(ProcessTreeTest, ReadsTheExecutableLinkEvenWhenItsTargetIsGone)
{
    // The link dangles, so the path has to come from the link itself and not from a lookup of its
    // target. Pid 300 has no link and gives no path.
    proc.addProcess(200, 100, "tool", kNow - 10, QStringLiteral("/opt/gone/tool"));

    EXPECT_EQ(tree.executablePath(200), QStringLiteral("/opt/gone/tool"));
    EXPECT_FALSE(tree.executablePath(300));
}

struct DurationCase {
    const char* name;
    double seconds;
    const char* text;
};

// Parts of a minute are cut off, not rounded: 3599 seconds stay at 59m, and 3725 seconds, which
// are 1 h 2 min 5 s, give 1h 2m.
const DurationCase kDurationCases[] = {
    {"UnderAMinute", 59, "0m"},         {"Minutes", 125, "2m"},
    {"JustUnderAnHour", 3599, "59m"},   {"AnHour", 3600, "1h 0m"},
    {"HoursAndMinutes", 3725, "1h 2m"},
};

class DurationTextTest : public ::quillmere::testing::TableTest<DurationCase> {};

TABLE_TEST_P(DurationTextTest, Formats)
{
    EXPECT_EQ(ProcessTree::durationText(GetParam().seconds), QLatin1String(GetParam().text));
}

INSTANTIATE_TABLE(Cases, DurationTextTest, kDurationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// An empty input stands for a figure that could not be read; an empty line means that no report is
// expected.
struct CostCase {
    const char* name;
    std::optional<double> uptime;
    std::optional<double> cpuSeconds;
    std::optional<qint64> residentBytes;
    std::optional<QString> line;
};

// The rate is CPU seconds divided by minutes of uptime: 30 over 5 minutes is 6.00 and still within
// the budget, 31 gives 6.20 and is marked. Under 60 seconds, or without uptime or CPU time, there
// is no line, whereas missing memory only drops its own part. Memory counts in units of 1,048,576
// bytes, so 50 << 20 reads 50 MB.
const CostCase kCostCases[] = {
    {"TooShortForARate", 59, 1, {}, std::nullopt},
    {"NoUptime", std::nullopt, 1, {}, std::nullopt},
    {"NoCPUTime", 300, std::nullopt, {}, std::nullopt},
    {"OneMinute",
     60,
     1,
     {},
     QStringLiteral("Process cost: 1.0 CPU-seconds over 1m, 1.00/min (budget 6)")},
    {"AtTheBudget",
     300,
     30,
     {},
     QStringLiteral("Process cost: 30.0 CPU-seconds over 5m, 6.00/min (budget 6)")},
    {"OverTheBudget",
     300,
     31,
     {},
     QStringLiteral("Process cost: 31.0 CPU-seconds over 5m, 6.20/min (budget 6) OVER BUDGET")},
    {"WithResidentMemory", 3725, 12.34, 50 << 20,
     QStringLiteral(
         "Process cost: 12.3 CPU-seconds over 1h 2m, 0.20/min (budget 6), 50 MB resident")},
};

class ProcessCostLineTest : public ::quillmere::testing::TableTest<CostCase> {};

TABLE_TEST_P(ProcessCostLineTest, FormatsOrStaysAbsent)
{
    const CostCase& c = GetParam();
    EXPECT_EQ(ProcessTree::processCostLine(c.uptime, c.cpuSeconds, c.residentBytes), c.line);
}

INSTANTIATE_TABLE(Cases, ProcessCostLineTest, kCostCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProcessTreeTest, KernelCostLineNeedsAMinuteOfLife)
{
    proc.addProcess(100, 1, "quillmere", kNow - 59);
    EXPECT_FALSE(tree.kernelCostLine(kNow));
    // The process started at kNow - 59, so this instant would give an uptime of minus one second;
    // the answer is absent, not negative.
    EXPECT_FALSE(tree.uptimeSeconds(kNow - 60)); // started after "now"
}

TEST_F(ProcessTreeTest, KernelCostLineReportsOwnAndChildrenCosts)
{
    // One second in the machine's own clock ticks, so the expected seconds hold at any tick rate.
    const quint64 tick = ProcFixture::ticks(1);
    proc.addProcess(100, 1, "quillmere", kNow - 600, {}, 'S', 3 * tick);
    // No task folder exists here, so the wakeups come from this file: 500 over 10 minutes is 50 a
    // minute.
    proc.write(QStringLiteral("100/status"), "Name:\tquillmere\nvoluntary_ctxt_switches:\t500\n");
    proc.write(QStringLiteral("100/io"), "rchar: 9\nread_bytes: 2600000\n");

    // Pid 100 is not this process, whose exited children alone the kernel counts for it.
    EXPECT_EQ(tree.kernelCostLine(kNow),
              QStringLiteral("Kernel cost over 10m: own 3.0 CPU-s (0.30/min), 500 wakeups "
                             "(50/min); exited child processes 3.0 CPU-s (0.30/min), 0 wakeups; "
                             "disk read 3 MB"));
    // An io file without a read_bytes entry must read as unavailable, not as zero bytes read.
    proc.write(QStringLiteral("100/io"), "");
    EXPECT_TRUE(tree.kernelCostLine(kNow)->endsWith(QStringLiteral("disk read unavailable")));
}

TEST_F(ProcessTreeTest, OwnWakeupsSumEveryThread)
{
    const quint64 tick = ProcFixture::ticks(1);
    proc.addProcess(100, 1, "quillmere", kNow - 600, {}, 'S', 3 * tick);
    // The process's own status counts its main thread alone.
    proc.write(QStringLiteral("100/status"), "Name:\tquillmere\nvoluntary_ctxt_switches:\t500\n");
    proc.write(QStringLiteral("100/task/100/status"), "voluntary_ctxt_switches:\t500\n");
    proc.write(QStringLiteral("100/task/101/status"), "voluntary_ctxt_switches:\t250\n");
    // A thread without the counter adds nothing and does not spoil the sum. 500 + 250 gives 750;
    // the 500 in the process's own status must not be added again.
    proc.write(QStringLiteral("100/task/102/status"), "Name:\tworker\n");
    EXPECT_EQ(tree.resourceUsage(100, kNow)->wakeups, 750u);
}

struct KernelCostCase {
    const char* name;
    ProcessTree::ResourceUsage usage;
    std::optional<QString> line;
};

// Fixes the process's own costs and its children's CPU time, so cases differ just in elapsed time,
// children's wakeups and disk reads.
ProcessTree::ResourceUsage usageOf(double elapsedSeconds, quint64 childWakeups,
                                   std::optional<quint64> diskBytesRead)
{
    ProcessTree::ResourceUsage usage;
    usage.cpuSeconds = 1.5;
    usage.wakeups = 120;
    usage.childCPUSeconds = 0.3;
    usage.childWakeups = childWakeups;
    usage.diskBytesRead = diskBytesRead;
    usage.elapsedSeconds = elapsedSeconds;
    return usage;
}

// 5,000,000,000 is above 4,294,967,295, the largest unsigned 32-bit value, so a narrower counter
// or format would show another number. Wakeup rates are rounded to whole numbers: 120 over 3725
// seconds is about 1.93 a minute and prints as 2.
const KernelCostCase kKernelCostCases[] = {
    {"TooShortForARate", usageOf(59, 7, 2'600'000), std::nullopt},
    {"OneMinute", usageOf(60, 7, 2'600'000),
     QStringLiteral("Kernel cost over 1m: own 1.5 CPU-s (1.50/min), 120 wakeups (120/min); exited "
                    "child processes 0.3 CPU-s (0.30/min), 7 wakeups; disk read 3 MB")},
    {"ChildWakeupsPast32Bits", usageOf(600, 5'000'000'000, 2'600'000),
     QStringLiteral("Kernel cost over 10m: own 1.5 CPU-s (0.15/min), 120 wakeups (12/min); "
                    "exited child processes 0.3 CPU-s (0.03/min), 5000000000 wakeups; disk read "
                    "3 MB")},
    {"DiskUnreadable", usageOf(3725, 0, std::nullopt),
     QStringLiteral("Kernel cost over 1h 2m: own 1.5 CPU-s (0.02/min), 120 wakeups (2/min); "
                    "exited child processes 0.3 CPU-s (0.00/min), 0 wakeups; disk read "
                    "unavailable")},
};

class KernelCostLineTest : public ::quillmere::testing::TableTest<KernelCostCase> {};

TABLE_TEST_P(KernelCostLineTest, CountsTheExitedChildrensWakeups)
{
    const KernelCostCase& c = GetParam();
    EXPECT_EQ(ProcessTree::kernelCostLine(c.usage), c.line);
}

INSTANTIATE_TABLE(Cases, KernelCostLineTest, kKernelCostCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(LiveResourceUsageTest, CountsTheWakeupsOfOurExitedChildren)
{
    // A child that sleeps blocks in the kernel at least once, and is waited for.
    QProcess child;
    child.start(QStandardPaths::findExecutable(QStringLiteral("sleep")), {QStringLiteral("0.001")});
    // The kernel adds a child's counters to its parent's total once the child has been waited for,
    // so the usage must be read after this.
    ASSERT_TRUE(child.waitForFinished(quillmere::testing::kPatienceMs));

    const ProcessTree tree;
    const std::optional<ProcessTree::ResourceUsage> usage = tree.resourceUsage(::getpid(), kNow);
    ASSERT_TRUE(usage);
    EXPECT_GE(usage->childWakeups, 1u);
}

TEST_F(ProcessTreeTest, WidgetHostLineWhenNoneRuns)
{
    proc.addProcess(200, 1, "quillmere", kNow - 600, QStringLiteral("/usr/bin/quillmere"));
    EXPECT_EQ(tree.widgetExtensionCostLine(kNow), QStringLiteral("Widget extension: not running"));
}

TEST_F(ProcessTreeTest, WidgetHostLineDescribesEveryHost)
{
    const quint64 tick = ProcFixture::ticks(1);
    // Linux cuts a process's short name to 15 characters, so quillmere-widgets appears as
    // quillmere-widge. The full name is visible only through the executable link.
    proc.addProcess(200, 1, "quillmere-widge", kNow - 120,
                    QStringLiteral("/opt/q/quillmere-widgets"), 'S', 2 * tick);
    // Another user's host: its executable link cannot be read, its short name still matches.
    proc.addProcess(300, 1, "quillmere-widge", kNow - 3725, {}, 'S', tick);

    EXPECT_EQ(tree.widgetExtensionCostLine(kNow),
              QStringLiteral("Widget extension: 2.0 CPU-s over 2m; 1.0 CPU-s over 1h 2m"));
}

// The live process table: one real child, its identity checked before each signal.
class LiveProcessTest : public ::testing::Test {
protected:
    // Starts a sleeper that outlasts the test and records it as the tree sees it, start tick
    // included. The tests pass this record, or an altered copy, to sendSignal.
    void SetUp() override
    {
        sleeper.start(QStandardPaths::findExecutable(QStringLiteral("sleep")),
                      {QStringLiteral("1000")});
        ASSERT_TRUE(sleeper.waitForStarted(quillmere::testing::kPatienceMs));
        const std::optional<Child> found = tree.child(static_cast<pid_t>(sleeper.processId()));
        ASSERT_TRUE(found);
        child = *found;
    }
    // Also runs after a test that has ended the child already. Waiting reaps the child before
    // QProcess is destroyed, which would otherwise warn about a running process.
    void TearDown() override
    {
        sleeper.kill();
        sleeper.waitForFinished();
    }

    ProcessTree tree;
    QProcess sleeper;
    Child child;
};

TEST_F(LiveProcessTest, SignalsTheProcessItWasGiven)
{
    EXPECT_EQ(child.parentPID, ::getpid());
    EXPECT_EQ(
        tree.executablePath(child.pid),
        QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sleep"))).canonicalFilePath());

    ASSERT_TRUE(tree.sendSignal(child, SIGTERM));

    ASSERT_TRUE(sleeper.waitForFinished(quillmere::testing::kPatienceMs));
    // On Unix, QProcess reports death by a signal as a crash, with the signal number as the exit
    // code; this proves that SIGTERM ended the sleeper.
    EXPECT_EQ(sleeper.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(sleeper.exitCode(), SIGTERM);
}

TEST_F(LiveProcessTest, LeavesAPidThatNowNamesAnotherProcess)
{
    Child recorded = child;
    recorded.startTicks += 1; // as if the pid had been handed to a newer process

    EXPECT_FALSE(tree.sendSignal(recorded, SIGTERM));
    EXPECT_EQ(sleeper.state(), QProcess::Running);
    // Asks the live table as well, apart from the state QProcess has noted: a killed child would
    // be a zombie there and not be found.
    EXPECT_TRUE(tree.child(child.pid));
}

TEST_F(LiveProcessTest, LeavesAPidWhoseRecordShowsAnotherStart)
{
    // A process table that shows the real pid with another start tick than the one recorded.
    ProcFixture proc;
    // The pid is real and only the table is made up, so a signal sent without comparing start
    // ticks would hit the sleeper.
    proc.addProcessAtTicks(child.pid, child.parentPID, "sleep", child.startTicks + 500);
    const ProcessTree recordedElsewhere(proc.root());

    EXPECT_FALSE(recordedElsewhere.sendSignal(child, SIGKILL));
    EXPECT_EQ(sleeper.state(), QProcess::Running);
    EXPECT_TRUE(tree.child(child.pid));
}

} // namespace
} // namespace quillmere::platform
