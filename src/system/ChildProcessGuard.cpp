/*
 * Finds children of the program that have run too long or kept the computer awake too long,
 * signals them, and reports on them in the log and a diagnostics text. The main thread decides
 * when a sweep is due and hands the worker copies of the environment and the carried state. The
 * sweep works on those copies and returns a new state with its counts, which the main thread
 * stores once the sweep is back, so the two threads share no bookkeeping. Diagnostics read the
 * process table afresh but take lock ages from the last state stored.
 */
#include "system/ChildProcessGuard.h"

#include "base/Clock.h"
#include "platform/Logging.h"
#include "system/ChildProcess.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QPointer>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmere::system {
namespace {

// Seconds between the starts of two sweeps. Because limits are checked only during a sweep, a
// child can pass its limit by a whole spacing: one aged 590 s at a sweep is spared and is about
// 890 s old at the next.
constexpr double kSweepSpacing = 300;
constexpr double kStuckAfter = 30;
constexpr double kLifetimeLimit = 600;
constexpr double kInhibitorLimit = 180;
constexpr double kBurstBudget = 10;
constexpr double kBurstSpacing = 3600;
constexpr double kRunStep = 60;
// System programs are never ours to stop, whoever started them.
const QStringList kSystemPrefixes = {QStringLiteral("/usr/libexec/"),
                                     QStringLiteral("/usr/lib/systemd/")};

// Drops the fraction, so 299.9 becomes 299, and gives the `long long` that the %lld log formats
// need.
long long wholeSeconds(double seconds)
{
    return static_cast<long long>(seconds);
}

// Own programs must match the whole path, system programs only its start. The prefixes end in a
// slash, so a directory such as /usr/libexec-local/ is not covered by /usr/libexec/.
bool isProtected(const ChildProcessGuard::Environment& environment, const QString& path)
{
    if (environment.ownPrograms.contains(path)) {
        return true;
    }
    return std::any_of(kSystemPrefixes.cbegin(), kSystemPrefixes.cend(),
                       [&path](const QString& prefix) { return path.startsWith(prefix); });
}

bool sendSignal(const ChildProcessGuard::Environment& environment,
                const platform::ProcessTree::Child& process, int signal)
{
    return environment.signaller ? environment.signaller(process, signal)
                                 : environment.tree.sendSignal(process, signal);
}

// The start tick keeps a reused pid from inheriting its predecessor's lock age. Two locks of one
// process with equal type and name share a key, and so one age. Type and name go in with a single
// arg() call, so a "%1" inside either stays as it is.
QString inhibitorKey(const platform::PowerAssertions::Held& held, quint64 startTicks)
{
    return QStringLiteral("%1:%2:%3:%4")
        .arg(held.ownerPID)
        .arg(startTicks)
        .arg(held.type, held.name);
}

// The process holding `held`; none for the program itself or a holder that is gone.
std::optional<platform::ProcessTree::Child> holderOf(const platform::ProcessTree& tree,
                                                     const platform::PowerAssertions::Held& held)
{
    // Without a holder the callers have no executable path either, which puts the lock among those
    // reported but never ended.
    return held.ownerPID == tree.ownPID() ? std::nullopt : tree.child(held.ownerPID);
}

// Programs we started that detached from us, less those never ours to stop, as `table` shows
// them.
QList<platform::ProcessTree::Child>
detachedCandidates(const ChildProcessGuard::Environment& environment,
                   const QList<platform::ProcessTree::Child>& table)
{
    QList<platform::ProcessTree::Child> detached =
        environment.tree.responsibleDetached(environment.responsibleMark, table);
    // A program whose executable path cannot be read is dropped as well: without the path nobody
    // can tell whether it is protected.
    detached.removeIf([&environment](const platform::ProcessTree::Child& process) {
        const std::optional<QString> path = environment.tree.executablePath(process.pid);
        return !path || isProtected(environment, *path);
    });
    return detached;
}

// The inhibitor locks held by us, by what we started, or by what that handed away.
QList<platform::PowerAssertions::Held>
heldNow(const ChildProcessGuard::Environment& environment,
        const QList<platform::ProcessTree::Child>& table,
        const QList<platform::ProcessTree::Child>& detachedCandidates)
{
    // Descendants are found by following parent links from our pid. A detached program no longer
    // hangs below us, so its pid has to be added separately.
    const pid_t own = environment.tree.ownPID();
    QList<pid_t> related;
    for (const platform::ProcessTree::Child& descendant :
         platform::ProcessTree::descendants(own, table)) {
        related.append(descendant.pid);
    }
    for (const platform::ProcessTree::Child& detached : detachedCandidates) {
        related.append(detached.pid);
    }
    return environment.assertions ? environment.assertions(own, related)
                                  : platform::PowerAssertions::heldAssertions(own, related);
}

} // namespace

// Returns at most one alarm per call, the burst taking precedence over the running total. On the
// first call there is no earlier total to compare with, so only the running total can raise one: a
// first total of 500 gives an alarm for 500 s and moves the threshold to 540.
std::optional<ChildProcessGuard::KeepAwakeState::Alarm>
ChildProcessGuard::KeepAwakeState::evaluate(double total, base::Instant now)
{
    // The first multiple of the step strictly above `total`: 59 gives 60, 60 gives 120, 130 gives
    // 180.
    const double next = (std::floor(total / kRunStep) + 1) * kRunStep;
    // Stored whatever the outcome, so the next burst is measured from this call even if no alarm
    // is raised now.
    const std::optional<double> previous = std::exchange(lastTotal, total);
    // A burst within an hour of the last burst alarm is not lost altogether: it falls through to
    // the running total check below.
    if (previous && total - *previous > kBurstBudget &&
        (!lastBurstAlarmAt || now - *lastBurstAlarmAt >= kBurstSpacing)) {
        lastBurstAlarmAt = now;
        // A burst also uses up the steps it crossed. From 20 to 75 it reports 55 s and moves the
        // threshold from 60 to 120, so the next sweep does not report the 60 again. The max keeps
        // a total that has dropped from lowering the threshold.
        nextRunThreshold = std::max(nextRunThreshold, next);
        return Alarm{total - *previous, false};
    }
    if (total >= nextRunThreshold) {
        nextRunThreshold = next;
        return Alarm{total, true};
    }
    return std::nullopt;
}

ChildProcessGuard::ChildProcessGuard(base::Clock& clock, Environment environment, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_environment(std::move(environment))
    , m_worker(QStringLiteral("com.quillmere.process-guard"))
{
}

ChildProcessGuard& ChildProcessGuard::shared()
{
    // Built on the first call, which must come after the QCoreApplication exists because the
    // environment asks it for the program's path.
    static ChildProcessGuard guard(base::Clock::system(), systemEnvironment());
    return guard;
}

ChildProcessGuard::Environment ChildProcessGuard::systemEnvironment()
{
    const QString program = QCoreApplication::applicationFilePath();
    // The empty entries select the defaults for signalling and for listing locks. The last one
    // leaves no source for a keep-awake total, so sweeps in this environment raise no keep-awake
    // alarm. The mark is the same entry children receive at their start, which is how detached
    // ones are recognised.
    return Environment{platform::ProcessTree(),
                       {program, QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral("quillmere-widgets"))},
                       {},
                       {},
                       system::ChildProcess::responsibilityEntry(),
                       {}};
}

QCoro::Task<bool> ChildProcessGuard::startSweepIfDue(base::Instant now)
{
    // Checked before the spacing, so a sweep that runs longer than 300 s is never joined by a
    // second one. Two in flight would start from the same state, and the later outcome would
    // overwrite the earlier.
    if (m_sweepStartedAt) {
        reportStuckSweep();
        co_return false;
    }
    if (m_lastSweepAt && now - *m_lastSweepAt < kSweepSpacing) {
        co_return false;
    }
    m_lastSweepAt = now;
    // The spacing goes by the caller's `now`, while the running time goes by the guard's clock,
    // which reportStuckSweep() reads again.
    m_sweepStartedAt = m_clock.now();
    // The guard may be destroyed while the coroutine is suspended; after the co_await no member
    // may be touched until this pointer has been checked.
    QPointer<ChildProcessGuard> self(this);
    // Started in a statement of its own: g++ 12 destroys a co_await's temporaries too early.
    const QFuture<SweepOutcome> pending =
        m_worker.run([environment = m_environment, now, state = m_state] {
            return sweep(environment, now, state);
        });
    SweepOutcome outcome = co_await pending;
    if (!self) {
        co_return false;
    }
    // The state replaces the old one whole, while the counts cover a single sweep and are added to
    // the totals since launch.
    m_state = std::move(outcome.state);
    m_childrenStopped += outcome.childrenStopped;
    m_assertionsCleared += outcome.assertionsCleared;
    m_keepAwakeAlarms += outcome.keepAwakeAlarms;
    // Opens the way for the next sweep. Clearing the flag after it lets a later stuck sweep be
    // reported again.
    m_sweepStartedAt.reset();
    m_reportedStuckSweep = false;
    co_return true;
}

// Needs m_sweepStartedAt to be set. It runs only when a caller asks for a sweep, so the report
// comes with the first such call after the 30 s, not at that moment.
void ChildProcessGuard::reportStuckSweep()
{
    const double running = m_clock.now() - *m_sweepStartedAt;
    if (running <= kStuckAfter || m_reportedStuckSweep) {
        return;
    }
    m_reportedStuckSweep = true;
    qCCritical(platform::lcPower,
               "PROCESS SWEEP STUCK: not returned for %llds (the process table not answering). "
               "Later sweeps skip until it does.",
               wholeSeconds(running));
}

ChildProcessGuard::SweepOutcome ChildProcessGuard::sweep(const Environment& environment,
                                                         base::Instant now, SweepState state)
{
    SweepOutcome outcome{std::move(state)};
    TerminatedTable& terminated = outcome.state.terminated;
    const platform::ProcessTree& tree = environment.tree;
    // One reading of the process table answers every question of the sweep.
    Table table;
    table.all = tree.allProcesses();
    table.detached = detachedCandidates(environment, table.all);
    // Only direct children and detached programs are judged by age. Deeper descendants are not
    // timed themselves; they are signalled along with the candidate above them.
    const QList<platform::ProcessTree::Child> candidates =
        platform::ProcessTree::children(tree.ownPID(), table.all) + table.detached;

    // An entry lives only while its process is still a candidate; a pid now naming another
    // process starts over.
    terminated.removeIf([&candidates](const TerminatedTable::iterator& entry) {
        return std::none_of(candidates.cbegin(), candidates.cend(), [&entry](const auto& child) {
            return child.pid == entry.key() && child.startTicks == entry.value().startTicks;
        });
    });

    for (const platform::ProcessTree::Child& child : candidates) {
        const std::optional<QString> path = tree.executablePath(child.pid);
        if (!path || isProtected(environment, *path)) {
            continue;
        }
        const double age = now - child.startedAt;
        if (age <= kLifetimeLimit) {
            continue;
        }
        // A child that survived the SIGTERM of an earlier sweep gets SIGKILL and is forgotten,
        // so one that survives even that starts over with SIGTERM.
        const bool wasTerminated = terminated.contains(child.pid);
        // A child 700 s old gets SIGTERM and an entry. If it is still there at the next sweep it
        // gets SIGKILL and loses the entry, and if it is there at a third it gets SIGTERM again.
        const int signal = wasTerminated ? SIGKILL : SIGTERM;
        // The descendants come from the table read at the start, so they are still found when
        // processes die meanwhile and their children get a new parent.
        for (const platform::ProcessTree::Child& descendant :
             platform::ProcessTree::descendants(child.pid, table.all)) {
            sendSignal(environment, descendant, signal);
        }
        sendSignal(environment, child, signal);
        if (wasTerminated) {
            terminated.remove(child.pid);
        } else {
            terminated.insert(child.pid, Terminated{now, child.startTicks});
            // Counted at SIGTERM only, so a child that later needs SIGKILL is not counted twice.
            ++outcome.childrenStopped;
        }
        qCCritical(
            platform::lcPower, "CHILD OVER LIFETIME: %s (pid %d) ran %llds, limit %llds. Stopped.",
            qUtf8Printable(child.name), child.pid, wholeSeconds(age), wholeSeconds(kLifetimeLimit));
    }
    checkKeepAwake(environment, now, outcome);
    clearSleepInhibitors(environment, table, now, outcome);
    return outcome;
}

void ChildProcessGuard::checkKeepAwake(const Environment& environment, base::Instant now,
                                       SweepOutcome& outcome)
{
    const std::optional<double> total =
        environment.cumulativeSeconds ? environment.cumulativeSeconds(environment.tree.ownPID())
                                      : std::nullopt;
    // Without a total the state stays untouched, and a later burst is measured from the last total
    // that was known.
    if (!total) {
        return;
    }
    const std::optional<KeepAwakeState::Alarm> alarm =
        outcome.state.keepAwake.evaluate(*total, now);
    if (!alarm) {
        return;
    }
    outcome.keepAwakeAlarms = 1;
    const QString text = alarm->runningTotal
                             ? QStringLiteral("%1s since launch (another %2s)")
                                   .arg(wholeSeconds(alarm->seconds))
                                   .arg(wholeSeconds(kRunStep))
                             : QStringLiteral("%1s since the last sweep (budget %2s)")
                                   .arg(wholeSeconds(alarm->seconds))
                                   .arg(wholeSeconds(kBurstBudget));
    qCCritical(platform::lcPower,
               "KEEP-AWAKE BUDGET EXCEEDED: %s of sleep inhibitor time charged to us.",
               qUtf8Printable(text));
}

// Rebuilds the first-seen table from the locks held now. A lock released between two sweeps drops
// out, and if it is taken again its age starts at zero.
void ChildProcessGuard::clearSleepInhibitors(const Environment& environment, const Table& table,
                                             base::Instant now, SweepOutcome& outcome)
{
    const platform::ProcessTree& tree = environment.tree;
    FirstSeenTable seen; // only locks still held are remembered
    for (const platform::PowerAssertions::Held& held :
         heldNow(environment, table.all, table.detached)) {
        const std::optional<platform::ProcessTree::Child> holder = holderOf(tree, held);
        const std::optional<QString> path =
            holder ? tree.executablePath(holder->pid) : std::nullopt;
        const QString key = inhibitorKey(held, holder ? holder->startTicks : 0);
        // A lock not seen before gets `now` and thus age 0, so it is never ended by the sweep that
        // first finds it. With sweeps 300 s apart, the second one that sees it finds an age of
        // 300, over the limit of 180.
        const base::Instant firstSeen = outcome.state.inhibitorsSeen.value(key, now);
        const double age = now - firstSeen;
        if (!path || isProtected(environment, *path)) {
            // Ours, or held for us by a program we may not stop: reported, never ended.
            seen.insert(key, firstSeen);
            qCWarning(platform::lcPower, "Sleep assertion on our behalf: %s %s \"%s\" for %llds.",
                      qUtf8Printable(held.ownerName), qUtf8Printable(held.type),
                      qUtf8Printable(held.name), wholeSeconds(age));
            continue;
        }
        if (age <= kInhibitorLimit) {
            seen.insert(key, firstSeen);
            continue;
        }
        // No SIGTERM comes first here. The lock is also left out of `seen`, so if it is still held
        // at the next sweep its age starts again from zero.
        for (const platform::ProcessTree::Child& descendant :
             platform::ProcessTree::descendants(holder->pid, table.all)) {
            sendSignal(environment, descendant, SIGKILL);
        }
        sendSignal(environment, *holder, SIGKILL);
        // Counts locks, not processes: a holder with two overdue locks can add two.
        ++outcome.assertionsCleared;
        qCCritical(platform::lcPower,
                   "SLEEP ASSERTION FROM CHILD: %s (pid %d) held %s \"%s\" for %llds. Killed.",
                   qUtf8Printable(held.ownerName), held.ownerPID, qUtf8Printable(held.type),
                   qUtf8Printable(held.name), wholeSeconds(age));
    }
    outcome.state.inhibitorsSeen = std::move(seen);
}

QString ChildProcessGuard::diagnosticsText(base::Instant now) const
{
    // The live lines below read the process table on the calling thread, so they are skipped while
    // a sweep is waiting on that same table.
    if (m_sweepStartedAt && now - *m_sweepStartedAt > kStuckAfter) {
        return QStringLiteral("Process guard: sweep not returned for %1s (the process table not "
                              "answering); live checks skipped")
            .arg(wholeSeconds(now - *m_sweepStartedAt));
    }
    return QStringList{childrenLine(now), assertionsLine(now),
                       QStringLiteral("Process guard: stopped %1 child(ren), cleared %2 "
                                      "assertion(s), %3 keep-awake alarm(s)")
                           .arg(m_childrenStopped)
                           .arg(m_assertionsCleared)
                           .arg(m_keepAwakeAlarms)}
        .join(QLatin1Char('\n'));
}

QString ChildProcessGuard::childrenLine(base::Instant now) const
{
    const platform::ProcessTree& tree = m_environment.tree;
    const std::optional<double> finished = tree.finishedChildrenCPUSeconds();
    const QString figure = finished ? QString::asprintf("%.1f", *finished) : QStringLiteral("?");
    // Programs that detached from us count as running children here too, wherever they live.
    const QList<platform::ProcessTree::Child> table = tree.allProcesses();
    // Unlike the sweep, this list keeps protected programs and those with an unreadable path, so
    // it can name children that the guard will never stop.
    const QList<platform::ProcessTree::Child> children =
        platform::ProcessTree::children(tree.ownPID(), table) +
        tree.responsibleDetached(m_environment.responsibleMark, table);
    if (children.isEmpty()) {
        return QStringLiteral("Child processes: none running; finished children used %1 CPU-s "
                              "since launch")
            .arg(figure);
    }
    QStringList described;
    for (const platform::ProcessTree::Child& child : children) {
        described.append(QString::asprintf("%s %.0fs old %.1f CPU-s", qUtf8Printable(child.name),
                                           now - child.startedAt, child.cpuSeconds));
    }
    // The names and the figure are filled in by one arg() call, so a percent sign in a program's
    // name is not taken for a placeholder.
    return QStringLiteral("Child processes: %1 running (%2); finished children used %3 CPU-s "
                          "since launch")
        .arg(children.size())
        .arg(described.join(QStringLiteral(", ")), figure);
}

QString ChildProcessGuard::assertionsLine(base::Instant now) const
{
    const QList<platform::ProcessTree::Child> table = m_environment.tree.allProcesses();
    // Built from the same filtered candidates as in a sweep, so the locks listed here are the ones
    // whose ages the sweeps keep.
    const QList<platform::PowerAssertions::Held> held =
        heldNow(m_environment, table, detachedCandidates(m_environment, table));
    const std::optional<double> total =
        m_environment.cumulativeSeconds
            ? m_environment.cumulativeSeconds(m_environment.tree.ownPID())
            : std::nullopt;
    // logind keeps no running total of how long we kept the computer awake.
    const QString cumulative =
        total ? QStringLiteral("%1s held on our behalf since the system started counting")
                    .arg(wholeSeconds(*total))
              : QStringLiteral("cumulative figure unavailable");
    if (held.isEmpty()) {
        return QStringLiteral("Sleep assertions: none now; ") + cumulative;
    }
    const platform::ProcessTree& tree = m_environment.tree;
    QStringList described;
    for (const platform::PowerAssertions::Held& assertion : held) {
        const std::optional<platform::ProcessTree::Child> holder = holderOf(tree, assertion);
        // Counted from the sweep that first saw it: logind does not say when it was taken.
        const base::Instant firstSeen = m_state.inhibitorsSeen.value(
            inhibitorKey(assertion, holder ? holder->startTicks : 0), now);
        described.append(QStringLiteral("%1 %2 \"%3\" %4s")
                             .arg(assertion.ownerName, assertion.type, assertion.name)
                             .arg(wholeSeconds(now - firstSeen)));
    }
    return QStringLiteral("Sleep assertions: ") + described.join(QStringLiteral("; ")) +
           QStringLiteral("; ") + cumulative;
}

} // namespace quillmere::system
