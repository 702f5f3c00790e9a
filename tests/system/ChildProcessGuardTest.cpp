/*
 * Checks the guard that sweeps for child processes which have run too long and signals them, TERM
 * in one sweep and KILL in the next. Most tests use a made-up process table, a clock moved by hand
 * and a signaller that only records, so every age and every signal order is exact. The same sweep
 * also looks at sleep locks and keep-awake time, and diagnosticsText() reports on all of it. The
 * live tests at the end run real processes with real signals and pass the guard a `now` far enough
 * ahead to make them old.
 */
#include "system/ChildProcessGuard.h"

#include "base/Clock.h"
#include "platform/LogCapture.h"
#include "platform/ProcFixture.h"
#include "support/Patience.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <mutex>

namespace quillmere::system {
namespace {

using Child = platform::ProcessTree::Child;

constexpr pid_t kOwnPID = 100;
const QString kOwnProgram = QStringLiteral("/opt/quillmere/quillmere");
// One complete environment entry, name and value. A process that no longer descends from us is
// recognised as ours by it.
const QByteArray kMark = "QUILLMERE_RESPONSIBLE=launch-a";

// The signals a sweep sent, in order. Written on the guard's worker, read after the sweep.
struct SignalLog {
    struct Sent {
        pid_t pid;
        int signal;
        // Lets a test compare a whole sweep, order included, with an expected list.
        bool operator==(const Sent&) const = default;
    };
    std::mutex mutex;
    QList<Sent> sent;

    // Empties the log as it reads it, so the next call shows only what later sweeps sent.
    QList<Sent> taken()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(sent, {});
    }
};

class ChildProcessGuardTest : public ::testing::Test {
protected:
    ChildProcessGuardTest()
    {
        // Our own process, a child with a grandchild, and an old stranger with no tie to us.
        proc.addProcess(kOwnPID, 1, "quillmere", clock.now() - 4000, kOwnProgram);
        // One second over the limit of 600, so any sweep in this fixture stops it unless the test
        // changes the entry.
        addChild(200, QStringLiteral("/usr/bin/claude"), 601);
        // At 500 seconds the grandchild is under the limit itself; the signals it gets come only
        // from being below 200.
        proc.addProcess(300, 200, "node", clock.now() - 500, QStringLiteral("/usr/bin/node"));
        proc.addProcess(500, 1, "stranger", clock.now() - 9000, QStringLiteral("/usr/bin/vim"));
    }

    // Using a pid that exists already replaces that process. The process name is "claude" whatever
    // the executable is.
    void addChild(int pid, const QString& executable, double age)
    {
        proc.addProcess(pid, kOwnPID, "claude", clock.now() - age, executable);
    }

    // The signaller shares ownership of the log and reports success without touching a process, so
    // a signalled child stays in the table until a test removes it. The sleep locks are read from
    // the member when asked for, so a test can set them after the guard was built.
    ChildProcessGuard::Environment environment()
    {
        return {platform::ProcessTree(proc.root(), kOwnPID),
                {kOwnProgram},
                [log = signals](const Child& process, int signal) {
                    const std::lock_guard lock(log->mutex);
                    log->sent.append({process.pid, signal});
                    return true;
                },
                [this](pid_t, const QList<pid_t>&) { return assertions; },
                kMark,
                {}};
    }

    // Waits for the worker to finish, so the log and the counters can be read right after it.
    // False means that no sweep was due.
    bool sweep() { return QCoro::waitFor(guard.startSweepIfDue(clock.now())); }

    QStringList faults() const { return log.messages().filter(QStringLiteral("LIFETIME")); }

    platform::ProcFixture proc;
    base::ManualClock clock;
    std::shared_ptr<SignalLog> signals = std::make_shared<SignalLog>();
    QList<platform::PowerAssertions::Held> assertions;
    platform::LogCapture log{"quillmere.power"};
    // Declared last because its initialiser calls environment(), which needs `proc` and `signals`
    // to exist already. It is also destroyed first, while the members its callbacks use are still
    // there.
    ChildProcessGuard guard{clock, environment()};
};

using Sent = SignalLog::Sent;

TEST_F(ChildProcessGuardTest, LeavesAChildOfExactlyTheLimit)
{
    // Replaces the 601-second child. The limit itself is still allowed: 600 is not over 600.
    addChild(200, QStringLiteral("/usr/bin/claude"), 600);

    EXPECT_TRUE(sweep());

    EXPECT_TRUE(signals->taken().isEmpty());
    EXPECT_EQ(guard.childrenStopped(), 0);
    EXPECT_TRUE(faults().isEmpty());
}

TEST_F(ChildProcessGuardTest, TerminatesAnOldChildAfterItsDescendantsThenKillsItNextSweep)
{
    ASSERT_TRUE(sweep());

    // Descendants go first, while their link to the child can still be followed; once 200 has
    // ended, 300 would be handed to another parent.
    EXPECT_EQ(signals->taken(), (QList<Sent>{{300, SIGTERM}, {200, SIGTERM}}));
    // Counts children, not signals: the descendant adds nothing here, and the KILL in the next
    // sweep does not count 200 a second time.
    EXPECT_EQ(guard.childrenStopped(), 1);
    EXPECT_TRUE(guard.terminated().contains(200));
    EXPECT_EQ(faults(),
              QStringList{QStringLiteral(
                  "CHILD OVER LIFETIME: claude (pid 200) ran 601s, limit 600s. Stopped.")});

    // The shortest wait after which another sweep is due.
    clock.advance(300);
    ASSERT_TRUE(sweep());

    EXPECT_EQ(signals->taken(), (QList<Sent>{{300, SIGKILL}, {200, SIGKILL}}));
    EXPECT_EQ(guard.childrenStopped(), 1);
    // After the KILL the guard drops its record of the pid.
    EXPECT_FALSE(guard.terminated().contains(200));
}

struct ProtectedCase {
    const char* name;
    const char* executable; // empty: the link cannot be read
};

const ProtectedCase kProtectedCases[] = {
    {"OurOwnProgram", "/opt/quillmere/quillmere"},
    {"SystemProgram", "/usr/libexec/helper"},
    {"UnreadableExecutable", ""},
};

class ChildProcessGuardProtectedTest : public ChildProcessGuardTest,
                                       public ::quillmere::testing::TableRow<ProtectedCase> {};

TABLE_TEST_P(ChildProcessGuardProtectedTest, NeverSignalsIt)
{
    // Far over the limit, so only the protection under test can spare it.
    proc.addProcess(600, kOwnPID, "helper", clock.now() - 90000,
                    QString::fromUtf8(GetParam().executable));

    ASSERT_TRUE(sweep());

    // The fixture's own 300 and 200 are signalled in this sweep too, so the log is not empty and
    // has to be searched by pid.
    for (const Sent& sent : signals->taken()) {
        EXPECT_NE(sent.pid, 600);
        EXPECT_NE(sent.pid, 500); // nor the stranger
    }
}

INSTANTIATE_TABLE(Cases, ChildProcessGuardProtectedTest, kProtectedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ChildProcessGuardTest, APidHandedToAnotherProcessStartsOverWithTerm)
{
    ASSERT_TRUE(sweep());
    signals->taken();
    // Pid 200 ended and a new, also old, child of ours was given the same pid.
    proc.addProcess(200, kOwnPID, "claude", clock.now() - 700, QStringLiteral("/usr/bin/claude"));

    clock.advance(300);
    ASSERT_TRUE(sweep());

    // A child is identified by its pid together with its start time. The new 200 started 99
    // seconds earlier than the old one, so the TERM already sent does not count for it; 300
    // follows its parent's round and gets TERM again as well. Two different children were stopped.
    EXPECT_EQ(signals->taken(), (QList<Sent>{{300, SIGTERM}, {200, SIGTERM}}));
    EXPECT_EQ(guard.childrenStopped(), 2);
}

TEST_F(ChildProcessGuardTest, AnEndedChildIsForgotten)
{
    ASSERT_TRUE(sweep());
    // Without its stat file the process is gone as far as the table is concerned.
    QFile::remove(proc.root() + QStringLiteral("/200/stat"));

    clock.advance(300);
    ASSERT_TRUE(sweep());

    // A record that stayed behind would outlive its process and keep adding up in a long run.
    EXPECT_TRUE(guard.terminated().isEmpty());
}

TEST_F(ChildProcessGuardTest, SweepsAtMostOnceEvery300Seconds)
{
    EXPECT_TRUE(sweep());
    clock.advance(299);
    EXPECT_FALSE(sweep());
    clock.advance(1);
    EXPECT_TRUE(sweep());
}

TEST_F(ChildProcessGuardTest, ReportsAStuckSweepOncePerSweep)
{
    // The first signal blocks the worker until the test lets it go.
    std::promise<void> release;
    // The signaller has to be copyable, which a plain future is not; the copies of a shared one
    // all wait for the same release.
    std::shared_future<void> released = release.get_future().share();
    ChildProcessGuard::Environment blocking = environment();
    blocking.signaller = [released](const Child&, int) {
        released.wait();
        return true;
    };
    ChildProcessGuard stuckGuard(clock, blocking);
    const auto stuckFaults = [this] { return log.messages().filter(QStringLiteral("STUCK")); };

    // The task runs until it waits for the worker, so the sweep is under way while the test goes
    // on. It is kept, not awaited, because awaiting it here would never return.
    QCoro::Task<bool> first = stuckGuard.startSweepIfDue(clock.now());
    // Thirty seconds is still in order; the report comes at 31.
    clock.advance(30);
    EXPECT_FALSE(QCoro::waitFor(stuckGuard.startSweepIfDue(clock.now())));
    EXPECT_TRUE(stuckFaults().isEmpty());
    clock.advance(1);
    EXPECT_FALSE(QCoro::waitFor(stuckGuard.startSweepIfDue(clock.now())));
    // A repeated call while the same sweep hangs must not log a second line.
    EXPECT_FALSE(QCoro::waitFor(stuckGuard.startSweepIfDue(clock.now())));
    EXPECT_EQ(stuckFaults(), QStringList{QStringLiteral(
                                 "PROCESS SWEEP STUCK: not returned for 31s (the process "
                                 "table not answering). Later sweeps skip until it does.")});
    // The text must come back although the process table hangs, so it leaves out the checks that
    // would read it.
    EXPECT_EQ(stuckGuard.diagnosticsText(clock.now()),
              QStringLiteral("Process guard: sweep not returned for 31s (the process table not "
                             "answering); live checks skipped"));

    release.set_value();
    // The late sweep still completes as a real one, and clearing its start time is what allows
    // later sweeps again.
    EXPECT_TRUE(QCoro::waitFor(std::move(first)));
    EXPECT_FALSE(stuckGuard.sweepStartedAt());
}

TEST_F(ChildProcessGuardTest, AChildHoldingASleepLockPastTheLimitIsKilled)
{
    // Ten seconds old now and 310 at the second sweep: the age limit never applies, so a KILL can
    // only be due to the lock.
    addChild(210, QStringLiteral("/usr/bin/codex"), 10);
    proc.addProcess(211, 210, "node", clock.now() - 5, QStringLiteral("/usr/bin/node"));
    assertions = {{210, QStringLiteral("codex"), QStringLiteral("sleep"), QStringLiteral("Work")}};
    ASSERT_TRUE(sweep()); // first seen now: logind does not say since when
    EXPECT_FALSE(signals->taken().contains(Sent{210, SIGKILL}));
    EXPECT_EQ(guard.assertionsCleared(), 0);

    clock.advance(300);
    ASSERT_TRUE(sweep());
    // The sweep also signals the fixture's 200 and 300, so the order is checked by position within
    // the list instead of against a complete one.
    const QList<Sent> sent = signals->taken();
    const qsizetype holder = sent.indexOf(Sent{210, SIGKILL});
    ASSERT_GE(holder, 0);
    EXPECT_LT(sent.indexOf(Sent{211, SIGKILL}), holder); // its descendants first
    EXPECT_EQ(guard.assertionsCleared(), 1);
    // The name in the message is the lock's "codex"; the process itself is called "claude" in the
    // table.
    EXPECT_EQ(log.messages()
                  .filter(QStringLiteral("SLEEP ASSERTION FROM CHILD: codex (pid 210) "
                                         "held sleep \"Work\" for 300s. Killed."))
                  .size(),
              1);
}

TEST_F(ChildProcessGuardTest, ASleepLockOfOurOwnProgramIsOnlyReported)
{
    addChild(220, kOwnProgram, 10);
    assertions = {{220, QStringLiteral("quillmere"), QStringLiteral("idle"), QString()}};
    ASSERT_TRUE(sweep());
    clock.advance(300);
    ASSERT_TRUE(sweep());
    EXPECT_FALSE(signals->taken().contains(Sent{220, SIGKILL}));
    EXPECT_EQ(guard.assertionsCleared(), 0);
    // Reported in each of the two sweeps, the first included, since nothing is going to end the
    // lock.
    EXPECT_EQ(log.messages().filter(QStringLiteral("on our behalf: quillmere idle")).size(), 2);
}

TEST_F(ChildProcessGuardTest, AFastGrowingKeepAwakeTotalRaisesAnAlarm)
{
    ChildProcessGuard::Environment charged = environment();
    // Only this test supplies a cumulative figure; without one the diagnostics call it
    // unavailable.
    charged.cumulativeSeconds = [](pid_t) { return std::optional<double>(130); };
    ChildProcessGuard awake(clock, charged);
    ASSERT_TRUE(QCoro::waitFor(awake.startSweepIfDue(clock.now())));
    // The very first reading is enough: 130 is already past the first 60-second step, with nothing
    // earlier to compare it to.
    EXPECT_EQ(awake.keepAwakeAlarms(), 1);
    EXPECT_EQ(log.messages()
                  .filter(QStringLiteral("KEEP-AWAKE BUDGET EXCEEDED: 130s since launch "
                                         "(another 60s)"))
                  .size(),
              1);
}

// Follows both kinds of alarm through one state; the flag in an Alarm is true for the running
// total and false for a burst. Going from 0 to 12 is a burst. The rise to 30 comes 300 seconds
// later and stays silent. At 65 the total has passed 60, which is reported despite the recent
// burst, and the next step becomes 120.
TEST(KeepAwakeStateTest, BurstsAtMostHourlyAndRunningTotalsEverySixtySeconds)
{
    using State = ChildProcessGuard::KeepAwakeState;
    using Alarm = State::Alarm;
    const base::Instant start = base::Instant::fromSecondsSince1970(1'800'000'000);
    State state;
    EXPECT_EQ(state.evaluate(0, start), std::nullopt);
    EXPECT_EQ(state.evaluate(12, start + 300), (Alarm{12, false}));
    EXPECT_EQ(state.evaluate(30, start + 600), std::nullopt); // within the hour of the burst
    EXPECT_EQ(state.evaluate(65, start + 900), (Alarm{65, true}));
    EXPECT_EQ(state.nextRunThreshold, 120);

    State first;
    EXPECT_EQ(first.evaluate(130, start), (Alarm{130, true}));
    // The steps at 60 and 120 that 130 has jumped over give one alarm, not two, and the next one
    // is due at 180.
    EXPECT_EQ(first.nextRunThreshold, 180);
}

TEST_F(ChildProcessGuardTest, DiagnosticsWithNothingRunning)
{
    // With 200 gone, 300 has no path back to us either, so nothing counts as running. No sweep is
    // needed: the text reads the process table itself.
    QFile::remove(proc.root() + QStringLiteral("/200/stat"));

    EXPECT_EQ(
        guard.diagnosticsText(clock.now()),
        QStringLiteral("Child processes: none running; finished children used 0.0 CPU-s "
                       "since launch\n"
                       "Sleep assertions: none now; cumulative figure unavailable\n"
                       "Process guard: stopped 0 child(ren), cleared 0 assertion(s), 0 keep-awake "
                       "alarm(s)"));
}

TEST_F(ChildProcessGuardTest, DiagnosticsListChildrenAndTheirSleepLocks)
{
    // The holder is the grandchild, so locks are looked up for all descendants, although the list
    // of running processes names the direct child only.
    assertions = {
        {300, QStringLiteral("node"), QStringLiteral("sleep"), QStringLiteral("Build running")}};
    ASSERT_TRUE(sweep());
    clock.advance(120); // the lock's age counts from the sweep that first saw it

    const QStringList lines = guard.diagnosticsText(clock.now()).split(QLatin1Char('\n'));

    // The child is 601 + 120 = 721 seconds old. It is still listed after its TERM because the
    // recording signaller ends nothing.
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("Child processes: 1 running (claude 721s old 0.0 CPU-s); "
                                          "finished children used 0.0 CPU-s since launch"),
                           QStringLiteral("Sleep assertions: node sleep \"Build running\" 120s; "
                                          "cumulative figure unavailable"),
                           QStringLiteral("Process guard: stopped 1 child(ren), cleared 0 "
                                          "assertion(s), 0 keep-awake alarm(s)")}));
}

// A process beside the fixture's own ones; `environment` is its environ file, entries split by
// "|" (empty: the file cannot be read).
struct ExtraProcess {
    int pid;
    int parent;
    const char* environment;
    double age;
    const char* executable;
};

struct DetachedCase {
    const char* name;
    QList<ExtraProcess> processes;
    // Order matters: our own children come first, then the detached programs, each after its
    // descendants.
    QList<Sent> expected; // the whole first sweep, the fixture's own child 200 included
};

// "|" stands in for the zero byte between real entries, which a C string could not carry.
const char* const kMarked = "PATH=/usr/bin|QUILLMERE_RESPONSIBLE=launch-a";
const QList<Sent> kOwnChildOnly = {{300, SIGTERM}, {200, SIGTERM}};

// A detached program is stopped only if it carries this launch's mark, is over 600 seconds old and
// is not protected. The user manager 650 is old but unmarked, so it is left alone while its child
// 700 is stopped. A marked process that also descends from one being stopped, such as 710 or 310,
// is signalled once, not twice. "launch-ab" shows that the mark is compared as a whole entry, not
// as a prefix.
const DetachedCase kDetachedCases[] = {
    {"HandedToInit",
     {{700, 1, kMarked, 601, "/usr/bin/daemon"}},
     {{300, SIGTERM}, {200, SIGTERM}, {700, SIGTERM}}},
    {"HandedToAUserManager",
     {{650, 1, "", 9000, "/usr/lib/systemd/systemd"}, {700, 650, kMarked, 601, "/usr/bin/daemon"}},
     {{300, SIGTERM}, {200, SIGTERM}, {700, SIGTERM}}},
    {"ItsOwnChildGoesWithIt",
     {{700, 1, kMarked, 601, "/usr/bin/daemon"}, {710, 700, kMarked, 9000, "/usr/bin/worker"}},
     {{300, SIGTERM}, {200, SIGTERM}, {710, SIGTERM}, {700, SIGTERM}}},
    {"MarkedDescendantOfOursOnlyOnce",
     {{310, 300, kMarked, 9000, "/usr/bin/node"}},
     {{310, SIGTERM}, {300, SIGTERM}, {200, SIGTERM}}},
    {"ExactlyTheLimit", {{700, 1, kMarked, 600, "/usr/bin/daemon"}}, kOwnChildOnly},
    {"MarkOfAnotherLaunch",
     {{700, 1, "QUILLMERE_RESPONSIBLE=launch-b", 9000, "/usr/bin/daemon"}},
     kOwnChildOnly},
    {"MarkOnlyAsPrefix",
     {{700, 1, "QUILLMERE_RESPONSIBLE=launch-ab", 9000, "/usr/bin/daemon"}},
     kOwnChildOnly},
    {"UnmarkedOrphan", {{700, 1, "PATH=/usr/bin", 9000, "/usr/bin/daemon"}}, kOwnChildOnly},
    {"EnvironmentUnreadable", {{700, 1, "", 9000, "/usr/bin/daemon"}}, kOwnChildOnly},
    {"SystemProgram", {{700, 1, kMarked, 9000, "/usr/libexec/daemon"}}, kOwnChildOnly},
    {"OurOwnProgram", {{700, 1, kMarked, 9000, "/opt/quillmere/quillmere"}}, kOwnChildOnly},
};

class ChildProcessGuardDetachedTest : public ChildProcessGuardTest,
                                      public ::quillmere::testing::TableRow<DetachedCase> {};

TABLE_TEST_P(ChildProcessGuardDetachedTest, StopsTheDetachedProgramsWeStarted)
{
    for (const ExtraProcess& extra : GetParam().processes) {
        proc.addProcess(extra.pid, extra.parent, "daemon", clock.now() - extra.age,
                        QString::fromLatin1(extra.executable));
        // An empty string writes no environ file at all, which is how a row makes it unreadable.
        if (*extra.environment) {
            proc.write(QString::number(extra.pid) + QStringLiteral("/environ"),
                       QByteArray(extra.environment).replace('|', '\0') + '\0');
        }
    }

    ASSERT_TRUE(sweep());

    EXPECT_EQ(signals->taken(), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ChildProcessGuardDetachedTest, kDetachedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class ChildProcessGuardDaemonTest : public ChildProcessGuardTest {
protected:
    // A detached program of ours, pid 700, started `age` seconds ago.
    void addDaemon(double age)
    {
        proc.addProcess(700, 1, "daemon", clock.now() - age, QStringLiteral("/usr/bin/daemon"));
        // Each entry in an environ file ends with a zero byte, so this is a complete file with the
        // mark alone.
        proc.write(QStringLiteral("700/environ"), kMark + '\0');
    }
};

TEST_F(ChildProcessGuardDaemonTest, ADetachedProgramThatSurvivesTermIsKilledNextSweep)
{
    addDaemon(601);
    ASSERT_TRUE(sweep());
    EXPECT_EQ(signals->taken(), (QList<Sent>{{300, SIGTERM}, {200, SIGTERM}, {700, SIGTERM}}));
    // The child 200 and the detached 700 share one counter.
    EXPECT_EQ(guard.childrenStopped(), 2);

    clock.advance(300);
    ASSERT_TRUE(sweep());
    EXPECT_EQ(signals->taken(), (QList<Sent>{{300, SIGKILL}, {200, SIGKILL}, {700, SIGKILL}}));
    EXPECT_EQ(guard.childrenStopped(), 2);
}

TEST_F(ChildProcessGuardDaemonTest, ADetachedPidHandedToAnotherProgramStartsOverWithTerm)
{
    addDaemon(601);
    ASSERT_TRUE(sweep());
    signals->taken();
    clock.advance(300);
    // Starts 400 seconds before the first sweep's time instead of 601, and is 700 seconds old at
    // the coming one. It is over the limit but not the process that got the TERM.
    addDaemon(700); // started after the first, so at another tick

    ASSERT_TRUE(sweep());

    EXPECT_EQ(signals->taken(), (QList<Sent>{{300, SIGKILL}, {200, SIGKILL}, {700, SIGTERM}}));
    // 200 and the first 700 make two, the new 700 makes three; the KILL for 200 adds nothing.
    EXPECT_EQ(guard.childrenStopped(), 3);
}

TEST_F(ChildProcessGuardDaemonTest, DiagnosticsListTheDetachedProgramsWeStartedToo)
{
    // Far below the limit: the diagnostics list what runs, not what is about to be stopped.
    addDaemon(30);
    const QStringList lines = guard.diagnosticsText(clock.now()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.first(),
              QStringLiteral("Child processes: 2 running (claude 601s old 0.0 CPU-s, daemon 30s "
                             "old 0.0 CPU-s); finished children used 0.0 CPU-s since launch"));
}

// The live process table: real children, real signals.
class LiveChildProcessGuardTest : public ::testing::Test {
protected:
    // Sends through the real pidfd path and remembers every pid it was handed.
    ChildProcessGuard::Environment environment()
    {
        ChildProcessGuard::Environment live{
            platform::ProcessTree(),
            {},
            {},
            [](pid_t, const QList<pid_t>&) { return QList<platform::PowerAssertions::Held>{}; },
            mark(),
            {}};
        // Set after the rest because it copies the finished process tree. The pid is logged before
        // the signal goes out, so a failed send is remembered too.
        live.signaller = [tree = live.tree, log = signals](const Child& process, int signal) {
            {
                const std::lock_guard lock(log->mutex);
                log->sent.append({process.pid, signal});
            }
            return tree.sendSignal(process, signal);
        };
        return live;
    }

    void start(QProcess& process, const QString& program, const QStringList& arguments)
    {
        // A failed assertion in here ends only this helper; the calling test carries on.
        process.start(QStandardPaths::findExecutable(program), arguments);
        ASSERT_TRUE(process.waitForStarted(quillmere::testing::kPatienceMs));
    }

    // The signal that ended `process`, waiting for its end; 0 when it exited on its own.
    static int endedBySignal(QProcess& process)
    {
        // The event loop of an earlier wait may have seen the end already.
        if (process.state() != QProcess::NotRunning) {
            EXPECT_TRUE(process.waitForFinished(quillmere::testing::kPatienceMs));
        }
        // On Unix, QProcess gives the signal's number as the exit code of a process that a signal
        // ended.
        return process.exitStatus() == QProcess::CrashExit ? process.exitCode() : 0;
    }

    // A `now` at which a live process is just over the limit. The boot time its start is
    // counted from is whole seconds and moves by one as the clock is slewed, so a sweep may
    // see it started a second later than we do: a few seconds keep it clear of that.
    static base::Instant overTheLimit(base::Instant startedAt) { return startedAt + 605; }
    // The process must still be in the table: the lookup's result is used without a check for
    // absence.
    base::Instant overTheLimit(const QProcess& process) const
    {
        return overTheLimit(
            platform::ProcessTree().child(static_cast<pid_t>(process.processId()))->startedAt);
    }

    // This test run's own mark, so no other run's leftovers are taken for ours.
    static QByteArray mark()
    {
        return "QUILLMERE_RESPONSIBLE=live-test-" + QByteArray::number(::getpid());
    }

    std::shared_ptr<SignalLog> signals = std::make_shared<SignalLog>();
    base::ManualClock clock;
    ChildProcessGuard guard{clock, environment()};
};

TEST_F(LiveChildProcessGuardTest, EndsAChildThatOutlivesTheLimitAndNothingElse)
{
    QProcess child;
    start(child, QStringLiteral("sleep"), {QStringLiteral("1000")});

    const qint64 pid = child.processId();

    ASSERT_TRUE(QCoro::waitFor(guard.startSweepIfDue(overTheLimit(child))));

    EXPECT_EQ(endedBySignal(child), SIGTERM);
    // Our parent is older still, but not ours to stop.
    const pid_t parent = ::getppid();
    for (const SignalLog::Sent& sent : signals->taken()) {
        EXPECT_NE(sent.pid, parent);
        // Also covers the processes nobody thought of: any signal to a pid other than the child's
        // fails the test.
        EXPECT_EQ(sent.pid, pid);
    }
    // Signal 0 sends nothing and only tells whether the process exists.
    EXPECT_EQ(::kill(parent, 0), 0);
}

TEST_F(LiveChildProcessGuardTest, KillsAChildThatIgnoresTermOneSweepLater)
{
    QProcess child;
    start(child, QStringLiteral("sh"),
          {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo ready; read x")});
    // A TERM that arrived before the trap was set would end the shell in the first sweep. `read`
    // is built into the shell, so it waits there without a child process of its own.
    ASSERT_TRUE(child.waitForReadyRead(quillmere::testing::kPatienceMs)); // the trap is set
    const base::Instant now = overTheLimit(child);

    ASSERT_TRUE(QCoro::waitFor(guard.startSweepIfDue(now)));
    // The time is passed in, so the second sweep is due at once and the test waits no 300 seconds.
    ASSERT_TRUE(QCoro::waitFor(guard.startSweepIfDue(now + 300)));

    EXPECT_EQ(endedBySignal(child), SIGKILL); // not SIGTERM, which it ignores
}

TEST_F(LiveChildProcessGuardTest, EndsAProgramThatDetachedFromUs)
{
    QProcess starter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QProcessEnvironment takes name and value separately, while the guard's mark is the joined
    // entry.
    const QList<QByteArray> entry = mark().split('=');
    environment.insert(QString::fromLatin1(entry[0]), QString::fromLatin1(entry[1]));
    starter.setProcessEnvironment(environment);
    // The shell leaves its sleep behind and ends, so the sleep is handed to init.
    start(starter, QStringLiteral("sh"),
          {QStringLiteral("-c"), QStringLiteral("sleep 1000 >/dev/null 2>&1 & echo $!")});
    // Once the shell has ended, the sleep has its new parent. Its output goes to /dev/null so that
    // it does not hold the shell's pipe open; the pid comes from the echo.
    ASSERT_TRUE(starter.waitForFinished(quillmere::testing::kPatienceMs));
    const pid_t detached = starter.readAllStandardOutput().trimmed().toInt();
    // The sleep is not our child, so it cannot be waited for. A pidfd keeps referring to this one
    // process even if its pid is given to another.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, detached, 0));
    ASSERT_GE(handle, 0);
    const std::optional<Child> found = platform::ProcessTree().child(detached);
    ASSERT_TRUE(found);
    // Any parent but us will do, since a user manager may adopt the process instead of init. Were
    // it still our child, the age rule for children would stop it and the mark would go untested.
    ASSERT_NE(found->parentPID, ::getpid());

    ASSERT_TRUE(QCoro::waitFor(guard.startSweepIfDue(overTheLimit(found->startedAt))));

    // The handle turns readable when the process ends; the bound only keeps a failure short.
    pollfd ended{handle, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 10'000), 1);
    EXPECT_EQ(signals->taken(), (QList<Sent>{{detached, SIGTERM}}));
    ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
    ::close(handle);
}

} // namespace
} // namespace quillmere::system
