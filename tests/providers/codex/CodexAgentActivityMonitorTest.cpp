/*
 * Drives the Codex activity monitor with real rollout files in a temporary config folder, while a
 * manual clock decides when its passes run. A test writes a rollout, calls update or
 * settingsChanged so that the monitor starts watching and schedules a pass, and then advances the
 * clock to let that pass run. The fixture records alerts and counts passes through the monitor's
 * hooks and signal, so tests can check how often something happened and not just the end state.
 * Every file is dated by the same clock, because the monitor judges files by their modification
 * time.
 */
#include "providers/codex/CodexAgentActivityMonitor.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/codex/CodexAgentActivity.h"
#include "support/DayFixedNow.h"
#include "support/TableTest.h"
#include "system/EventWait.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::providers::codex {
namespace {

// One rollout line each, without the line break, which the fixture's writer adds.
const QByteArray kMonitorStarted = R"({"type":"event_msg","payload":{"type":"task_started"}})";
const QByteArray kMonitorComplete = R"({"type":"event_msg","payload":{"type":"task_complete"}})";

// The working folder is always /work/app, which is why alerts in these tests carry the body "app".
// `source` tells an interactive session from an exec one.
QByteArray monitorHeader(const char* id, const char* source = "cli")
{
    // The first piece has to be a QByteArray: two plain literals or char pointers cannot be joined
    // with +.
    return QByteArray(R"({"type":"session_meta","payload":{"id":")") + id +
           R"(","cwd":"/work/app","source":")" + source + "\"}}";
}

// One "Name:" line of /proc/self/status in MiB; nullopt when /proc cannot tell.
std::optional<double> statusMiB(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        // Callers pass the name with its colon, so that one field's name cannot match a longer one
        // that begins the same way.
        if (line.startsWith(name)) {
            bool read = false;
            // From "VmRSS:   2048 kB" this keeps "2048 kB" and then its first word, giving 2 MiB.
            // A line without a number fails the conversion and reads as nullopt.
            const double kilobytes =
                line.mid(qsizetype(qstrlen(name))).trimmed().split(' ').value(0).toDouble(&read);
            return read ? std::optional(kilobytes / 1024.0) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Starts the peak resident memory anew from what is resident now; false when /proc cannot.
bool restartPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to this Linux file resets the peak (VmHWM) to the present resident size. The
    // buffered byte goes out when `refs` closes on return, before the caller starts measuring.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

struct PostedAlert {
    QString kind;
    QString sessionId;
    QString body;
};

// A Codex config folder in a temporary folder, with a monitor on a manual clock that also dates
// every rollout write.
class CodexAgentActivityMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_preferences.setBool(QStringLiteral("QM.claude.showAgentActivity"), true);
        // Turns the parsed state of a rollout's tail into the phase text the monitor expects.
        // Unknown leaves the switch and returns nullopt, so a tail that tells nothing is not
        // mistaken for an idle session.
        m_monitor.codexPhase = [](QByteArrayView tail) -> std::optional<QString> {
            switch (CodexAgentActivity::turnState(tail)) {
            case CodexAgentActivity::TurnState::Working:
                return QStringLiteral("working");
            case CodexAgentActivity::TurnState::Idle:
                return QStringLiteral("idle");
            case CodexAgentActivity::TurnState::Unknown:
                break;
            }
            return std::nullopt;
        };
        m_monitor.postAlert = [this](const QString& kind, const QString& id, const QString& body) {
            m_alerts.append({kind, id, body});
        };
        // `evaluated` marks the end of a pass. Waiting on this count is how tests know that the
        // results are ready to read.
        QObject::connect(&m_monitor, &CodexAgentActivityMonitor::evaluated, &m_monitor,
                         [this] { ++m_passes; });
    }

    QString configDir() const { return m_dir.path(); }
    // Depends on the manual clock, so the folder the tests write to is the one for the monitor's
    // today.
    QString dayFolder() const
    {
        return CodexAgentActivityMonitor::todaySessionsFolder(configDir(), m_clock.now());
    }
    // Appends `lines` and dates the file `modifiedSecondsAgo` by the monitor's clock. Tests that
    // write a file twice give each write its own time: the monitor reads again only a file whose
    // time moved.
    QString rollout(const QString& name, const QList<QByteArray>& lines,
                    double modifiedSecondsAgo = 0) const
    {
        QDir().mkpath(dayFolder());
        const QString path = QDir(dayFolder()).filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal check can only be used in a function that returns
        // void.
        EXPECT_TRUE(file.open(QIODevice::Append));
        for (const QByteArray& line : lines) {
            file.write(line + '\n');
        }
        EXPECT_TRUE(file.flush()); // before the time is set, so no later write moves it
        EXPECT_TRUE(file.setFileTime((m_clock.now() - modifiedSecondsAgo).toDateTime(),
                                     QFileDevice::FileModificationTime));
        return path;
    }
    // Runs the pass that a change or a call scheduled, one second on.
    void runScheduledPass()
    {
        const int before = m_passes;
        // The pass must already be sleeping on the clock: time advanced before that would not
        // count towards its delay, and the wait below would fail.
        ASSERT_TRUE(system::testing::waitUntil([this] { return m_clock.sleeperCount() > 0; }));
        m_clock.advance(1);
        // Advancing only wakes the pass. It reads files on a worker, so its end has to be waited
        // for.
        ASSERT_TRUE(system::testing::waitUntil([this, before] { return m_passes > before; }));
    }

    QTemporaryDir m_dir;
    // Kept apart from the config folder, so that saving preferences does not touch the folder
    // under watch.
    QTemporaryDir m_preferencesDir;
    base::Preferences m_preferences{m_preferencesDir.filePath(QStringLiteral("p.json"))};
    base::ManualClock m_clock{quillmere::testing::kDayFixedNow};
    // Members are built in the order of declaration, so the preferences and the clock have to stay
    // above the monitor that is given them.
    CodexAgentActivityMonitor m_monitor{m_preferences, m_clock};
    QList<PostedAlert> m_alerts;
    int m_passes = 0;
};

TEST_F(CodexAgentActivityMonitorTest, ARunningTurnIsCountedAndItsEndAlertsOnce)
{
    m_preferences.setBool(QStringLiteral("QM.codex.agentAlerts"), true);
    rollout(QStringLiteral("rollout-a.jsonl"), {monitorHeader("s1"), kMonitorStarted}, 10);
    m_monitor.update({configDir()});
    runScheduledPass();
    EXPECT_EQ(m_monitor.workingSessions(configDir()), 1);
    EXPECT_TRUE(m_alerts.isEmpty());

    // Appends to the same file. The clock has moved one second, so this write is dated 6 s after
    // the first and the monitor sees a new time.
    rollout(QStringLiteral("rollout-a.jsonl"), {kMonitorComplete}, 5);
    runScheduledPass(); // the file's own watch asked for it
    EXPECT_EQ(m_monitor.workingSessions(configDir()), 0);
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_EQ(m_alerts[0].kind, QStringLiteral("finished"));
    EXPECT_EQ(m_alerts[0].sessionId, QStringLiteral("s1"));
    EXPECT_EQ(m_alerts[0].body, QStringLiteral("app"));

    // Asks for another pass with the file unchanged; the finished turn must not be reported a
    // second time.
    m_monitor.settingsChanged({configDir()});
    runScheduledPass();
    EXPECT_EQ(m_alerts.size(), 1);
}

struct AlertBodyCase {
    const char* name;
    const char* cwd;
    const char* body;
};

// Slashes at the end and repeated ones are skipped. A path of slashes alone keeps one slash as its
// name, and only an empty path falls back to "Codex".
const AlertBodyCase kAlertBodyCases[] = {
    {"LastFolder", "/work/app", "app"},
    {"TrailingSlash", "/work/app/", "app"},
    {"SeveralSlashes", "//work//app//", "app"},
    {"Root", "/", "/"},
    {"RootOfSlashes", "///", "/"},
    {"Relative", "app", "app"},
    {"Empty", "", "Codex"},
};

class CodexAlertBodyTest : public ::quillmere::testing::TableTest<AlertBodyCase> {};

TABLE_TEST_P(CodexAlertBodyTest, NamesTheLastPathComponent)
{
    const AlertBodyCase& c = GetParam();
    EXPECT_EQ(CodexAgentActivityMonitor::alertBody(QString::fromUtf8(c.cwd)),
              QString::fromUtf8(c.body));
}

INSTANTIATE_TABLE(Cases, CodexAlertBodyTest, kAlertBodyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexAgentActivityMonitorTest, UnsetSwitchesWatchSessionsButPostNoAlert)
{
    // Activity shows unless turned off; alerts stay quiet unless turned on.
    m_preferences.remove(QStringLiteral("QM.claude.showAgentActivity"));
    rollout(QStringLiteral("rollout-a.jsonl"), {monitorHeader("s1"), kMonitorStarted}, 10);
    m_monitor.update({configDir()});
    runScheduledPass();
    EXPECT_EQ(m_monitor.workingSessions(configDir()), 1);
    rollout(QStringLiteral("rollout-a.jsonl"), {kMonitorComplete}, 5);
    runScheduledPass();
    // The end of the turn was noticed, so the missing alert is due to the switch and not to an
    // unread file.
    EXPECT_EQ(m_monitor.workingSessions(configDir()), 0);
    EXPECT_TRUE(m_alerts.isEmpty());
}

TEST_F(CodexAgentActivityMonitorTest, AWorkingSessionLapsesAfterSevenSeconds)
{
    rollout(QStringLiteral("rollout-a.jsonl"), {monitorHeader("s1"), kMonitorStarted});
    m_monitor.update({configDir()});
    runScheduledPass();
    EXPECT_EQ(m_monitor.workingSessions(configDir()), 1);
    // The read happened at second 1. This brings the clock to 6 and the next pass runs at 7, six
    // seconds after the read; the last one runs at 8. The file is not written again, so nothing
    // renews the session.
    m_clock.advance(5);
    m_monitor.settingsChanged({configDir()});
    runScheduledPass(); // 6 s after the read
    EXPECT_EQ(m_monitor.workingSessions(configDir()), 1);
    m_monitor.settingsChanged({configDir()});
    runScheduledPass(); // 7 s after the read
    EXPECT_EQ(m_monitor.workingSessions(configDir()), 0);
}

TEST_F(CodexAgentActivityMonitorTest, ExecSessionsWorkButNeverAlert)
{
    m_preferences.setBool(QStringLiteral("QM.codex.agentAlerts"), true);
    // Only the source differs from the sessions that do alert: the turn still counts as working,
    // but its end is silent.
    rollout(QStringLiteral("rollout-e.jsonl"), {monitorHeader("e", "exec"), kMonitorStarted}, 10);
    m_monitor.update({configDir()});
    runScheduledPass();
    EXPECT_EQ(m_monitor.workingSessions(configDir()), 1);
    rollout(QStringLiteral("rollout-e.jsonl"), {kMonitorComplete}, 5);
    runScheduledPass();
    EXPECT_TRUE(m_alerts.isEmpty());
}

TEST_F(CodexAgentActivityMonitorTest, OnlyTheTwelveNewestFilesAreScannedAndWatched)
{
    // File 0 is the oldest at 100 s and file 13 the newest at 87 s, so files 0 and 1 drop out.
    // Each has its own session id, or the count would not reach 12. They all count as working
    // despite their age, because the seven seconds run from the read and not from the file's time.
    for (int i = 0; i < 14; ++i) {
        rollout(QStringLiteral("rollout-%1.jsonl").arg(i),
                {monitorHeader(QByteArray::number(i).constData()), kMonitorStarted}, 100 - i);
    }
    rollout(QStringLiteral("rollout-old.jsonl"), {monitorHeader("old"), kMonitorStarted}, 1801);
    m_monitor.update({configDir()});
    runScheduledPass();
    EXPECT_EQ(m_monitor.workingSessions(configDir()), 12);
    const QStringList watched = m_monitor.watchedRollouts();
    EXPECT_EQ(watched.size(), 12);
    EXPECT_FALSE(watched.contains(QDir(dayFolder()).filePath(QStringLiteral("rollout-0.jsonl"))));
    EXPECT_FALSE(watched.contains(QDir(dayFolder()).filePath(QStringLiteral("rollout-old.jsonl"))));
}

TEST_F(CodexAgentActivityMonitorTest, ABurstOfChangesCostsOnePass)
{
    rollout(QStringLiteral("rollout-a.jsonl"), {monitorHeader("s1")}, 10);
    m_monitor.update({configDir()});
    runScheduledPass();
    // The clock stands still during the loop, so a pass asked for by the first change cannot run
    // before the others arrive. The writes are dated 5, 4 and 3 s back, which gives each a new
    // time, and processing events lets the file watch report them.
    for (int i = 0; i < 3; ++i) {
        rollout(QStringLiteral("rollout-a.jsonl"), {kMonitorStarted}, 5 - i);
        QCoreApplication::processEvents();
    }
    runScheduledPass();
    // One pass from the start and one for the whole burst.
    EXPECT_EQ(m_passes, 2); // the three changes were folded into one pass
    EXPECT_EQ(m_monitor.workingSessions(configDir()), 1);
}

TEST_F(CodexAgentActivityMonitorTest, AChangeArrivingDuringAPassDoesNotVoidIt)
{
    rollout(QStringLiteral("rollout-a.jsonl"), {monitorHeader("s1")}, 10);
    m_monitor.update({configDir()});
    runScheduledPass();
    rollout(QStringLiteral("rollout-a.jsonl"), {kMonitorStarted}, 5);
    const int before = m_passes;
    // Called directly and not through the clock. The task starts at once and runs until it first
    // has to wait, so the call on the next line arrives in the middle of the pass.
    QCoro::Task<> pass = m_monitor.evaluate(); // reading on the worker from here
    m_monitor.settingsChanged({configDir()});  // schedules the next pass meanwhile
    QCoro::waitFor(std::move(pass));
    // The pass scheduled meanwhile is still asleep on the unmoved clock, so the one extra count
    // belongs to the pass under test, which must finish and publish its result.
    EXPECT_EQ(m_passes, before + 1);
    EXPECT_EQ(m_monitor.workingSessions(configDir()), 1);
}

TEST_F(CodexAgentActivityMonitorTest, AFolderWithoutSessionsIsWatchedItself)
{
    m_monitor.update({configDir()});
    // The watch is in place as soon as update returns, before any pass. Paths are cleaned on both
    // sides so that the same folder compares equal.
    EXPECT_EQ(m_monitor.watchedFolders(), QStringList{QDir::cleanPath(configDir())});
    rollout(QStringLiteral("rollout-a.jsonl"), {monitorHeader("s1"), kMonitorStarted});
    // The new "sessions" folder is noticed and the day folder watched in its turn.
    ASSERT_TRUE(system::testing::waitUntil(
        [this] { return m_monitor.watchedFolders().contains(QDir::cleanPath(dayFolder())); }));
}

TEST_F(CodexAgentActivityMonitorTest, WithBothSettingsOffNothingIsWatched)
{
    // Alerts are off without being set, so turning off the display leaves the monitor no reason to
    // run.
    m_preferences.setBool(QStringLiteral("QM.claude.showAgentActivity"), false);
    rollout(QStringLiteral("rollout-a.jsonl"), {monitorHeader("s1"), kMonitorStarted});
    m_monitor.update({configDir()});
    EXPECT_FALSE(m_monitor.isStarted());
    EXPECT_TRUE(m_monitor.watchedFolders().isEmpty());
    // No sleeper on the clock means that no pass was scheduled either.
    EXPECT_EQ(m_clock.sleeperCount(), 0);
}

enum class Stored { Nothing, False, True, Zero, One, Text };

struct DisplaySettingCase {
    const char* name;
    Stored stored;
    bool shows;
};

// "QM.claude.showAgentActivity": a switch, or a number 0 or 1 standing for one; anything else
// reads as on.
const DisplaySettingCase kDisplaySettingCases[] = {
    {"Absent", Stored::Nothing, true}, {"False", Stored::False, false},
    {"True", Stored::True, true},      {"NumberZero", Stored::Zero, false},
    {"NumberOne", Stored::One, true},  {"Text", Stored::Text, true},
};

// The fixture is already a test class, so only the table row is added to it here, not the full
// table test base.
class CodexAgentDisplaySettingTest : public CodexAgentActivityMonitorTest,
                                     public ::quillmere::testing::TableRow<DisplaySettingCase> {};

TABLE_TEST_P(CodexAgentDisplaySettingTest, ReadsTheDisplaySwitch)
{
    const QString key = QStringLiteral("QM.claude.showAgentActivity");
    // SetUp stored true under this key; unless it is removed, the Absent row would test that
    // value.
    m_preferences.remove(key);
    switch (GetParam().stored) {
    case Stored::Nothing:
        break;
    case Stored::False:
        m_preferences.setBool(key, false);
        break;
    case Stored::True:
        m_preferences.setBool(key, true);
        break;
    case Stored::Zero:
        m_preferences.setInteger(key, 0);
        break;
    case Stored::One:
        m_preferences.setInteger(key, 1);
        break;
    case Stored::Text:
        // Even a text that means off is not read as a switch, so the monitor still shows activity.
        m_preferences.setString(key, QStringLiteral("no"));
        break;
    }
    // With alerts off the display switch alone decides whether the monitor runs.
    m_monitor.update({configDir()});
    EXPECT_EQ(m_monitor.isStarted(), GetParam().shows);
}

INSTANTIATE_TABLE(Cases, CodexAgentDisplaySettingTest, kDisplaySettingCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(CodexAgentActivityMonitorTest, AlertsAloneRunPassesButPublishNothing)
{
    m_preferences.setBool(QStringLiteral("QM.claude.showAgentActivity"), false);
    m_preferences.setBool(QStringLiteral("QM.codex.agentAlerts"), true);
    rollout(QStringLiteral("rollout-a.jsonl"), {monitorHeader("s1"), kMonitorStarted}, 10);
    m_monitor.update({configDir()});
    runScheduledPass();
    // A pass has run and the turn is in progress, but with the display off its count is not
    // published.
    EXPECT_TRUE(m_monitor.workingByConfigDir().isEmpty());
    rollout(QStringLiteral("rollout-a.jsonl"), {kMonitorComplete}, 5);
    runScheduledPass();
    // The end of the turn is still recognised, so sessions must be followed internally even when
    // none are shown.
    EXPECT_EQ(m_alerts.size(), 1);
}

// A first read takes the last 8 MiB of a rollout. Read as one copy per line, a tail of lines
// two bytes long once cost some thirty times its size; walked where it lies, it costs its bytes.
TEST_F(CodexAgentActivityMonitorTest, AFirstReadOfShortLinesCostsAboutTheTail)
{
    m_preferences.setBool(QStringLiteral("QM.codex.agentAlerts"), true);
    const QString path =
        rollout(QStringLiteral("rollout-x.jsonl"), {monitorHeader("s1"), kMonitorStarted});
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // 64 KiB of two-byte lines. 127 of these chunks stop 65,536 bytes short of 8 MiB, which
        // leaves room for the header and the started turn at the front of the tail.
        const QByteArray chunk = QByteArray("x\n").repeated(32 * 1024);
        // Just under 8 MiB, so the started turn is the oldest line the tail holds.
        for (int written = 0; written < 127; ++written) {
            ASSERT_EQ(file.write(chunk), chunk.size());
        }
        ASSERT_TRUE(file.flush());
        // The appended chunks gave the file the real time, so it is dated by the manual clock once
        // more, after the flush.
        ASSERT_TRUE(
            file.setFileTime(m_clock.now().toDateTime(), QFileDevice::FileModificationTime));
    }
    // Done before the first measurement, so that the cost of starting the watches is not counted
    // as the cost of reading.
    m_monitor.update({configDir()});
    // The resident size now is the baseline, and the peak is then reset to it. Where /proc does
    // not allow this the test is skipped, since an old peak would make the difference meaningless.
    const std::optional<double> before = statusMiB("VmRSS:");
    if (!before || !restartPeakMemory()) {
        GTEST_SKIP() << "/proc cannot tell the peak resident memory";
    }
    QCoro::waitFor(m_monitor.evaluate());
    const std::optional<double> peak = statusMiB("VmHWM:");
    ASSERT_TRUE(peak);
    // Shows that the walk got back to the oldest line of the tail; a pass that read less would
    // pass the memory check for the wrong reason.
    EXPECT_EQ(m_monitor.workingSessions(configDir()), 1);
    // Thirty times the tail would be around 240 MiB, so 40 tells the two ways of reading apart and
    // leaves room for the buffer and other allocations.
    EXPECT_LT(*peak - *before, 40.0)
        << "the pass grew the process by " << *peak - *before << " MiB for an 8 MiB tail";
}

TEST_F(CodexAgentActivityMonitorTest, StoppingForgetsTheWorkingSessions)
{
    rollout(QStringLiteral("rollout-a.jsonl"), {monitorHeader("s1"), kMonitorStarted});
    m_monitor.update({configDir()});
    runScheduledPass();
    m_preferences.setBool(QStringLiteral("QM.claude.showAgentActivity"), false);
    // Takes effect within the call: the checks below run without advancing the clock, so neither
    // the count nor the watches may wait for a further pass to be cleared.
    m_monitor.settingsChanged({configDir()});
    EXPECT_FALSE(m_monitor.isStarted());
    EXPECT_TRUE(m_monitor.workingByConfigDir().isEmpty());
    EXPECT_TRUE(m_monitor.watchedRollouts().isEmpty());
}

} // namespace
} // namespace quillmere::providers::codex
