/*
 * Drives a ClaudeAgentActivityMonitor against real status and transcript files in a temporary
 * folder, with a hand-moved clock and a notification center that records what is posted. The usual
 * path is to watch a folder, write a session's files, run one evaluation with pass(), then read
 * the posted alerts or the working sessions back. Table rows cover which status changes alert,
 * while the single tests cover limits, settings, folder handling and debouncing. Debounced
 * evaluations run when a test advances the clock, whereas immediate ones need nothing but the
 * event loop, so the order of writing, settling and advancing decides what each test proves.
 */
#include "agents/ClaudeAgentActivityMonitor.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "support/TableTest.h"
#include "system/NotificationDiagnosticsService.h"
#include "system/RecordingNotificationCenter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quillmere::agents {
namespace {

constexpr qint32 kDeadPid = 2147483647; // above any pid_max
const QString kAlerts = QStringLiteral("QM.claude.agentAlerts");
const QString kShowActivity = QStringLiteral("QM.claude.showAgentActivity");
// Two expectations depend on this path: its last component is the alert body for an unnamed
// session, and with each slash turned into a dash it names the transcript folder,
// "-home-dev-api-server". Change all three together.
const QString kMonitorCwd = QStringLiteral("/home/dev/api-server");

// Last lines for a transcript. An ended turn lets a busy session that goes idle count as finished;
// a tool call or a user message in last place means the turn was still open, so going idle then
// counts as an interruption.
const char* const kEndTurn = R"({"type":"assistant","message":{"stop_reason":"end_turn"}})";
const char* const kToolUse = R"({"type":"assistant","message":{"stop_reason":"tool_use"}})";
const char* const kUserLast = R"({"type":"user","message":{"content":"go on"}})";
// Ends a turn too, but on a sidechain, which must not pass for the end of the session's own turn.
const char* const kSidechainEnd =
    R"({"type":"assistant","isSidechain":true,"message":{"stop_reason":"end_turn"}})";

class ClaudeAgentActivityMonitorTest : public ::testing::Test {
protected:
    ClaudeAgentActivityMonitorTest()
    {
        // The diagnostics service is shared by the whole process, so each test points it at its
        // own recorder before the monitor can post anything.
        system::NotificationDiagnosticsService::shared().setNotificationCenter(&center);
        // An unset alert preference counts as off, so tests that expect alerts need it set here.
        preferences.setBool(kAlerts, true);
        config = QDir(home.path()).filePath(QStringLiteral("claude"));
        // The folder exists before any watch() call, so the monitor can watch it from the start.
        // Tests about a folder that is missing or made later use another path.
        QDir().mkpath(config + QLatin1String("/sessions"));
        QObject::connect(&monitor, &ClaudeAgentActivityMonitor::evaluated, &monitor,
                         [this] { ++passes; });
    }
    ~ClaudeAgentActivityMonitorTest() override
    {
        // Runs before the members are destroyed, so the shared service does not keep a pointer to
        // a recorder that is gone.
        system::NotificationDiagnosticsService::shared().setNotificationCenter(nullptr);
    }

    // Lets queued events, the monitor's 0 s trigger and the alerts' delivery run.
    static void settle()
    {
        // Handling one event can queue the next, such as a file event leading to a pass and the
        // pass to an alert, so a single turn may not reach the end of the chain. The manual clock
        // stays where it is, so timers with a delay do not fire here.
        for (int turn = 0; turn < 4; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    static QString writeFile(const QString& path, const QByteArray& contents)
    {
        // Creates missing parent folders, so a test can name a path in a project folder or a
        // second configuration folder straight away. An existing file is emptied and rewritten in
        // place, and it is closed on return, so the contents are on disk for the next pass.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        return path;
    }

    // A status file for session `id` of a running process (this test's own).
    QString writeStatus(const QString& id, const char* status, const char* waitingFor = nullptr,
                        std::optional<double> ageSeconds = {}, qint32 pid = ::getpid(),
                        const QString& folder = {}) const
    {
        // Keys whose argument is null or empty are left out rather than written as null, which
        // lets a test tell an absent status from an unknown one.
        QJsonObject json{{QStringLiteral("pid"), pid},
                         {QStringLiteral("sessionId"), id},
                         {QStringLiteral("cwd"), kMonitorCwd}};
        if (status) {
            json.insert(QStringLiteral("status"), QString::fromUtf8(status));
        }
        if (waitingFor) {
            json.insert(QStringLiteral("waitingFor"), QString::fromUtf8(waitingFor));
        }
        if (ageSeconds) {
            // Written in milliseconds and measured back from the manual clock: an age of 120 gives
            // now minus 120 s, times 1000. The age stays exact however long the test really takes,
            // which the 120 s and 121 s cases rely on.
            json.insert(QStringLiteral("statusUpdatedAt"),
                        (clock.now().secondsSince1970 - *ageSeconds) * 1000.0);
        }
        const QString base = folder.isEmpty() ? config : folder;
        return writeFile(base + QLatin1String("/sessions/") + id + QLatin1String(".json"),
                         QJsonDocument(json).toJson(QJsonDocument::Compact));
    }

    // The session's transcript ending in `lastLine`, modified at `modifiedAt` seconds after
    // the epoch of the test.
    QString writeTranscript(const QString& id, const char* lastLine, qint64 modifiedAt = 0) const
    {
        const QString path = config + QLatin1String("/projects/-home-dev-api-server/") + id +
                             QLatin1String(".jsonl");
        writeFile(path, QByteArray(R"({"type":"user"})") + '\n' + lastLine + '\n');
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        // The monitor takes an unchanged modification time to mean an unchanged transcript, so the
        // time is set by hand: raising `modifiedAt` gets a rewrite read again, and repeating it
        // hides the rewrite. It is set after writeFile() has closed the file, since a later write
        // would replace it.
        file.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000 + modifiedAt),
                         QFileDevice::FileModificationTime);
        return path;
    }

    QStringList postedTitles() const
    {
        // Titles in posting order, so comparing the list also catches a repeated or misplaced
        // alert.
        QStringList titles;
        for (const system::NotificationRequest& request : center.added()) {
            titles.append(request.title);
        }
        return titles;
    }

    // A pass now, with its alerts delivered. The file events of the writes before it are taken
    // in first, so the debounced pass they ask for is replaced by this one.
    void pass()
    {
        settle();
        monitor.scheduleEvaluation(true);
        settle();
    }

    // Watches `folder` with one session, "s1", busy on a tool call: working after the pass.
    void startWithWorkingSession(const QString& folder)
    {
        // The folder may be spelled differently from `config` but must standardize to it, because
        // the files are written under `config` and the count is looked up there.
        monitor.watch({folder});
        writeStatus(QStringLiteral("s1"), "busy");
        writeTranscript(QStringLiteral("s1"), kToolUse, 1);
        pass();
        EXPECT_EQ(monitor.workingSessions(config), 1);
    }

    // Declaration order matters: `home` must exist before the preferences path is built from it,
    // and the preferences, clock and recorder must be built before the monitor, or the recorder,
    // that refers to them. Destruction runs in reverse, so the monitor goes first.
    QTemporaryDir home;
    QString config;
    base::Preferences preferences{QDir(home.path()).filePath(QStringLiteral("prefs.json"))};
    base::ManualClock clock;
    system::RecordingNotificationCenter center{clock};
    ClaudeAgentActivityMonitor monitor{preferences, clock};
    int passes = 0; // evaluation passes run
};

// One pass's status and transcript for the session "s1".
struct MonitorStep {
    const char* status; // nullptr: no status key
    const char* waitingFor = nullptr;
    // Without an age the file has no update time, and the session is treated as fresh.
    std::optional<double> ageSeconds = {};
    const char* transcriptLast = nullptr; // nullptr: no transcript
};

struct TransitionCase {
    const char* name;
    std::vector<MonitorStep> steps;
    std::vector<const char*> titles; // every alert posted, in order
};

// Each row replays one session, one pass per step. In BusyWaitingBusyIdle, busy is silent, the
// permission prompt alerts, busy is silent again and idle with an ended turn posts "finished",
// giving two titles. A session first seen waiting alerts up to and including 120 s of age. An
// interrupted turn stays silent even if the transcript later shows an ended one, since the session
// is already idle by then.
const TransitionCase kTransitionCases[] = {
    {"FirstSeenPermissionFresh",
     {{"waiting", "permission prompt", 30.0}, {"waiting", "permission prompt", 30.0}},
     {"Claude Code needs your permission"}},
    {"FirstSeenWaitingWithoutReasonIsQuestion", {{"waiting"}}, {"Claude Code has a question"}},
    {"OtherWaitingReasonIsQuestion", {{"waiting", "tool"}}, {"Claude Code has a question"}},
    {"FirstSeenWaiting121sAgoIsSilent", {{"waiting", nullptr, 121.0}}, {}},
    {"FirstSeenWaiting120sAgoAlerts",
     {{"waiting", nullptr, 120.0}},
     {"Claude Code has a question"}},
    {"FirstSeenBusyIsSilent", {{"busy"}}, {}},
    {"FirstSeenIdleIsSilent", {{"idle", nullptr, {}, kEndTurn}}, {}},
    {"BusyThenIdleTurnEnded",
     {{"busy"}, {"idle", nullptr, {}, kEndTurn}},
     {"Claude Code finished"}},
    {"BusyThenIdleStaleIsSilent", {{"busy"}, {"idle", nullptr, 300.0, kEndTurn}}, {}},
    {"BusyThenIdleToolUseIsInterrupted", {{"busy"}, {"idle", nullptr, {}, kToolUse}}, {}},
    {"BusyThenIdleUserLastIsInterrupted", {{"busy"}, {"idle", nullptr, {}, kUserLast}}, {}},
    {"BusyThenIdleOnlySidechainIsInterrupted",
     {{"busy", nullptr, {}, kSidechainEnd}, {"idle", nullptr, {}, kSidechainEnd}},
     {}},
    {"BusyThenIdleWithoutTranscriptFinishes", {{"busy"}, {"idle"}}, {"Claude Code finished"}},
    {"InterruptedThenIdleIsSilent",
     {{"busy"}, {"idle", nullptr, {}, kToolUse}, {"idle", nullptr, {}, kEndTurn}},
     {}},
    {"WaitingThenIdleIsSilent",
     {{"waiting"}, {"idle", nullptr, {}, kEndTurn}},
     {"Claude Code has a question"}},
    {"BusyWaitingBusyIdle",
     {{"busy"}, {"waiting", "permission prompt"}, {"busy"}, {"idle", nullptr, {}, kEndTurn}},
     {"Claude Code needs your permission", "Claude Code finished"}},
    {"PermissionThenQuestion",
     {{"waiting", "permission prompt"}, {"waiting", "other"}},
     {"Claude Code needs your permission", "Claude Code has a question"}},
    {"UnknownStatusKeepsThePhase",
     {{"busy"}, {"Busy"}, {"running"}, {"idle", nullptr, {}, kEndTurn}},
     {"Claude Code finished"}},
    {"AbsentStatusKeepsThePhase",
     {{"waiting"}, {nullptr}, {"waiting"}},
     {"Claude Code has a question"}},
};

class ClaudeAgentActivityTransitionTest : public ClaudeAgentActivityMonitorTest,
                                          public ::quillmere::testing::TableRow<TransitionCase> {};

// A step without a transcript line leaves the file of an earlier step in place. The first settle()
// runs the pass that watch() asks for while the folder is still empty, so the first step is the
// first sight of the session.
TABLE_TEST_P(ClaudeAgentActivityTransitionTest, AlertsOncePerNewlyReachedPhase)
{
    const TransitionCase& c = GetParam();
    monitor.watch({config});
    settle();
    for (const MonitorStep& step : c.steps) {
        writeStatus(QStringLiteral("s1"), step.status, step.waitingFor, step.ageSeconds);
        if (step.transcriptLast) {
            writeTranscript(QStringLiteral("s1"), step.transcriptLast);
        }
        pass();
    }
    QStringList expected;
    for (const char* title : c.titles) {
        expected.append(QString::fromUtf8(title));
    }
    EXPECT_EQ(postedTitles(), expected);
}

INSTANTIATE_TABLE(Cases, ClaudeAgentActivityTransitionTest, kTransitionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The body is the last component of the working directory unless the session has a name, which is
// passed on with its markup characters unchanged. The session "s1" is still waiting in the second
// pass and must not alert again, hence two alerts in total.
TEST_F(ClaudeAgentActivityMonitorTest, AlertCarriesSessionIdAndName)
{
    monitor.watch({config});
    writeStatus(QStringLiteral("s1"), "waiting", "permission prompt");
    pass();
    ASSERT_EQ(center.added().size(), 1);
    EXPECT_EQ(center.added().at(0).identifier, QStringLiteral("qm.agent.claude.s1"));
    EXPECT_EQ(center.added().at(0).threadIdentifier, QStringLiteral("qm.agent.claude"));
    EXPECT_EQ(center.added().at(0).body, QStringLiteral("api-server"));

    QJsonObject named{{QStringLiteral("pid"), ::getpid()},
                      {QStringLiteral("sessionId"), QStringLiteral("s2")},
                      {QStringLiteral("name"), QStringLiteral("Fix the <b>login</b>")},
                      {QStringLiteral("status"), QStringLiteral("waiting")}};
    writeFile(config + QLatin1String("/sessions/s2.json"), QJsonDocument(named).toJson());
    pass();
    ASSERT_EQ(center.added().size(), 2);
    EXPECT_EQ(center.added().at(1).identifier, QStringLiteral("qm.agent.claude.s2"));
    EXPECT_EQ(center.added().at(1).body, QStringLiteral("Fix the <b>login</b>"));
}

// Switching alerts off and on makes both sessions count as first seen again, so age decides: the
// one 10 s old alerts a second time, and the one 500 s old stays silent both times.
TEST_F(ClaudeAgentActivityMonitorTest, AlertsSwitchedOffAndOnAlertFreshSessionsAgain)
{
    monitor.watch({config});
    writeStatus(QStringLiteral("fresh"), "waiting", nullptr, 10.0);
    writeStatus(QStringLiteral("old"), "waiting", nullptr, 500.0);
    pass();
    EXPECT_EQ(center.added().size(), 1);
    preferences.setBool(kAlerts, false);
    pass();
    preferences.setBool(kAlerts, true);
    pass();
    ASSERT_EQ(center.added().size(), 2);
    EXPECT_EQ(center.added().at(1).identifier, QStringLiteral("qm.agent.claude.fresh"));
}

// The pass with the dead process makes the monitor drop the session's phase. Without it the second
// "waiting" would be the same phase as before and stay silent.
TEST_F(ClaudeAgentActivityMonitorTest, EndedSessionIsForgottenAndAlertsAgainWhenBack)
{
    monitor.watch({config});
    writeStatus(QStringLiteral("s1"), "waiting");
    pass();
    writeStatus(QStringLiteral("s1"), "waiting", nullptr, {}, kDeadPid);
    pass();
    writeStatus(QStringLiteral("s1"), "waiting");
    pass();
    EXPECT_EQ(center.added().size(), 2);
}

TEST_F(ClaudeAgentActivityMonitorTest, UnparsableStatusFileUsesItsLastGoodDescriptor)
{
    startWithWorkingSession(config);
    // JSON cut off in the middle, as a reader may find it while the file is being written. The
    // session must not vanish for that moment.
    writeFile(config + QLatin1String("/sessions/s1.json"), "{\"pid\":");
    pass();
    EXPECT_EQ(monitor.workingSessions(config), 1);
    // Without a last good descriptor the file is passed over.
    writeFile(config + QLatin1String("/sessions/s2.json"), "{\"pid\":");
    writeFile(config + QLatin1String("/sessions/notes.txt"), "{}");
    pass();
    EXPECT_EQ(monitor.workingSessions(config), 1);
}

TEST_F(ClaudeAgentActivityMonitorTest, OversizedStatusFileIsNotRead)
{
    monitor.watch({config});
    QByteArray large = QByteArray(R"({"pid":)") + QByteArray::number(::getpid()) +
                       R"(,"sessionId":"big","status":"waiting","pad":")";
    // The padding alone is as long as the limit, so the whole file exceeds it whatever the limit
    // is. Its content is valid and waiting, and would alert if it were read.
    large.append(QByteArray(ClaudeAgentActivityMonitor::kStatusFileLimit, 'x'));
    large.append("\"}");
    writeFile(config + QLatin1String("/sessions/big.json"), large);
    pass();
    EXPECT_TRUE(center.added().isEmpty());
}

TEST_F(ClaudeAgentActivityMonitorTest, PipeNamedLikeAStatusFileIsNotOpened)
{
    monitor.watch({config});
    // The name sorts before "s1.json", so the pass meets the pipe first, and the alert for "s1"
    // shows that it went on past it.
    const QString pipe = config + QLatin1String("/sessions/a-pipe.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    writeStatus(QStringLiteral("s1"), "waiting");
    pass(); // would block here, waiting for a writer, if the pipe were opened
    EXPECT_EQ(center.added().size(), 1);
}

TEST_F(ClaudeAgentActivityMonitorTest, ReadsOnlyFilesWhoseExtensionIsExactlyJson)
{
    monitor.watch({config});
    // A template that would alert if read. Each decoy carries its own file name as session id, so
    // a wrongly read file shows up as an extra alert with a telling identifier.
    const QByteArray waiting =
        R"({"pid":)" + QByteArray::number(::getpid()) + R"(,"sessionId":"%1","status":"waiting"})";
    for (const char* name : {"upper.JSON", "mixed.Json", "kept.json.bak", "plain.jsonl"}) {
        writeFile(config + QLatin1String("/sessions/") + QLatin1String(name),
                  QByteArray(waiting).replace("%1", name));
    }
    writeStatus(QStringLiteral("s1"), "waiting");
    pass();
    ASSERT_EQ(center.added().size(), 1);
    EXPECT_EQ(center.added().first().identifier, QStringLiteral("qm.agent.claude.s1"));
}

TEST_F(ClaudeAgentActivityMonitorTest, TakesInFortyEightLiveSessionsInNameOrder)
{
    monitor.watch({config});
    // Ended processes read on the way do not count towards the limit.
    writeStatus(QStringLiteral("a-ended"), "waiting", nullptr, {}, kDeadPid);
    for (int index = 0; index < 50; ++index) {
        // Padding to two digits makes name order equal number order: "s02" comes before "s10". Of
        // s00 to s49 the first 48 are taken, ending at s47, and the ended session that sorts ahead
        // of them uses up no place.
        writeStatus(QStringLiteral("s%1").arg(index, 2, 10, QLatin1Char('0')), "waiting");
    }
    pass();
    ASSERT_EQ(center.added().size(), 48);
    EXPECT_EQ(center.added().first().identifier, QStringLiteral("qm.agent.claude.s00"));
    EXPECT_EQ(center.added().last().identifier, QStringLiteral("qm.agent.claude.s47"));
}

// Thirteen sessions qualify and the first twelve in name order are kept, so the last is s11 and
// s12 is left out. With alerts off, the activity display alone keeps the monitor running.
TEST_F(ClaudeAgentActivityMonitorTest, TwelveSessionsAtMostCountAsWorking)
{
    preferences.setBool(kAlerts, false);
    monitor.watch({config});
    for (int index = 0; index < 13; ++index) {
        const QString id = QStringLiteral("s%1").arg(index, 2, 10, QLatin1Char('0'));
        writeStatus(id, "busy");
        writeTranscript(id, kToolUse);
    }
    pass();
    EXPECT_EQ(monitor.workingSessions(config), 12);
    ASSERT_EQ(monitor.workingByConfigDir().value(config).size(), 12);
    EXPECT_EQ(monitor.workingByConfigDir().value(config).last().sessionId, QStringLiteral("s11"));
}

// A busy status is not enough: the transcript must also show an open turn. Once it no longer does,
// the session still counts as working until 6 s after the last evidence. Each rewrite raises the
// modification time so that it is read.
TEST_F(ClaudeAgentActivityMonitorTest, WorkingNeedsAnOpenTurnAndKeepsAGrace)
{
    monitor.watch({config});
    writeStatus(QStringLiteral("s1"), "busy");
    pass();
    EXPECT_EQ(monitor.workingSessions(config), 0); // no transcript yet
    writeTranscript(QStringLiteral("s1"), kToolUse, 1);
    pass();
    EXPECT_EQ(monitor.workingSessions(config), 1);
    // Unchanged transcript: not read again, still working.
    pass();
    EXPECT_EQ(monitor.workingSessions(config), 1);
    clock.advance(5.0);
    writeTranscript(QStringLiteral("s1"), kEndTurn, 2);
    pass();
    EXPECT_EQ(monitor.workingSessions(config), 1); // 5 s after the last evidence
    clock.advance(1.0);
    writeTranscript(QStringLiteral("s1"), kEndTurn, 3);
    pass();
    EXPECT_EQ(monitor.workingSessions(config), 0); // 6 s after
    writeTranscript(QStringLiteral("s1"), kToolUse, 4);
    pass();
    EXPECT_EQ(monitor.workingSessions(config), 1);
    // Idle ends the working state at once. The clock has not moved since the last evidence, so the
    // grace would still hold if it applied here.
    writeStatus(QStringLiteral("s1"), "idle");
    pass();
    EXPECT_EQ(monitor.workingSessions(config), 0);
}

TEST_F(ClaudeAgentActivityMonitorTest, DisplayOffPublishesNothing)
{
    startWithWorkingSession(config);
    preferences.setBool(kShowActivity, false);
    int changes = 0;
    // Connected after the session is already working, so the count covers just the change from one
    // working session to none. Alerts are still on, so the monitor keeps running and the pass
    // takes place.
    QObject::connect(&monitor, &ClaudeAgentActivityMonitor::workingByConfigDirChanged, &monitor,
                     [&changes] { ++changes; });
    pass();
    EXPECT_EQ(monitor.workingSessions(config), 0);
    EXPECT_EQ(changes, 1);
}

// Being started depends on the settings, not on having folders to watch.
TEST_F(ClaudeAgentActivityMonitorTest, NoFoldersPostsAndPublishesNothing)
{
    monitor.watch({});
    pass();
    EXPECT_TRUE(monitor.isStarted());
    EXPECT_TRUE(monitor.workingByConfigDir().isEmpty());
    EXPECT_TRUE(center.added().isEmpty());
}

// Unset values differ: the activity display counts as on and alerts count as off. Removing the
// alert setting therefore leaves the monitor started until the display is switched off. The second
// watch() repeats the same folder list, so the settings must be checked even when the folders are
// unchanged.
TEST_F(ClaudeAgentActivityMonitorTest, EnabledUnlessBothSettingsAreOff)
{
    preferences.remove(kAlerts);
    monitor.watch({config});
    EXPECT_TRUE(monitor.isStarted());
    preferences.setBool(kShowActivity, false);
    monitor.watch({config});
    EXPECT_FALSE(monitor.isStarted());
    EXPECT_EQ(monitor.workingSessions(config), 0);
    preferences.setBool(kAlerts, true);
    monitor.refreshEnabled({config});
    EXPECT_TRUE(monitor.isStarted());
    preferences.setString(kAlerts, QStringLiteral("yes")); // not a Boolean: off
    monitor.refreshEnabled({config});
    EXPECT_FALSE(monitor.isStarted());
}

// The generation rises when an evaluation is asked for, not when it runs, so no event loop turn is
// needed. Folder order is part of the comparison, and refreshEnabled() asks for a new evaluation
// even when the list is the same.
TEST_F(ClaudeAgentActivityMonitorTest, SameFoldersChangeNothingOtherOrderReevaluates)
{
    const QString other = QDir(home.path()).filePath(QStringLiteral("claude-work"));
    monitor.watch({config, other});
    const qint64 generation = monitor.evaluationGeneration();
    monitor.watch({config, other});
    EXPECT_EQ(monitor.evaluationGeneration(), generation);
    monitor.watch({other, config});
    EXPECT_EQ(monitor.evaluationGeneration(), generation + 1);
    monitor.refreshEnabled({other, config});
    EXPECT_EQ(monitor.evaluationGeneration(), generation + 2);
    EXPECT_EQ(monitor.configDirs(), (QStringList{other, config}));
}

TEST_F(ClaudeAgentActivityMonitorTest, FolderLookupIsStandardized)
{
    // No folder "x" exists, so the path has to be cleaned up as text; the file system could not
    // resolve it. Lookups are cleaned in the same way, and a parent folder is no match.
    startWithWorkingSession(config + QLatin1String("/./x/.."));
    EXPECT_EQ(monitor.workingSessions(config + QLatin1String("/sessions/..")), 1);
    EXPECT_EQ(monitor.workingSessions(home.path()), 0);
}

TEST_F(ClaudeAgentActivityMonitorTest, DroppingAFolderRemovesItsWorkingSessions)
{
    const QString other = QDir(home.path()).filePath(QStringLiteral("claude-work"));
    writeStatus(QStringLiteral("w1"), "busy", nullptr, {}, ::getpid(), other);
    // Written directly because writeTranscript() always writes under `config`. The last line has
    // no newline at its end and must still be read as a complete entry.
    writeFile(other + QLatin1String("/projects/-home-dev-api-server/w1.jsonl"), kToolUse);
    monitor.watch({config, other});
    settle();
    EXPECT_EQ(monitor.workingSessions(other), 1);
    // No event loop turn follows, so the sessions must be gone when watch() returns rather than
    // after the next pass.
    monitor.watch({config});
    EXPECT_EQ(monitor.workingSessions(other), 0);
}

TEST_F(ClaudeAgentActivityMonitorTest, FiftyWritesGiveOnePassOneSecondAfterTheFirst)
{
    const QString status = writeStatus(QStringLiteral("s1"), "busy");
    monitor.watch({config});
    settle();
    ASSERT_EQ(passes, 1);
    // The first pass armed the status file's watch and asked for one more pass.
    clock.advance(1.0);
    settle();
    ASSERT_EQ(passes, 2);
    for (int write = 0; write < 50; ++write) {
        // settle() after each write delivers its file event separately, so the burst reaches the
        // monitor as many requests. All but the first must leave the pending timer alone.
        writeStatus(QStringLiteral("s1"), write % 2 ? "busy" : "idle");
        settle();
        if (write == 24) {
            clock.advance(0.5); // half way through the burst
        }
    }
    EXPECT_EQ(passes, 2);
    // The clock now stands 0.999 s after the first write. A timer restarted by each write would be
    // due 1 s after the last one, at 1.5 s, and the check at 1.000 s would fail.
    clock.advance(0.499);
    settle();
    EXPECT_EQ(passes, 2);
    clock.advance(0.001); // one second after the first write, not after the last
    settle();
    EXPECT_EQ(passes, 3);
    clock.advance(5.0);
    settle();
    EXPECT_EQ(passes, 3);
}

TEST_F(ClaudeAgentActivityMonitorTest, StopWithATriggerPendingNeverEvaluates)
{
    monitor.watch({config});
    monitor.stop();
    monitor.scheduleEvaluation(false); // not started: ignored
    settle();
    // Longer than the one second debounce, so a delayed request that survived stop() would show up
    // as a pass.
    clock.advance(2.0);
    settle();
    EXPECT_EQ(passes, 0);
    EXPECT_FALSE(monitor.isStarted());
}

// The delayed request must be cancelled, not just overtaken: if its timer were left running,
// advancing one second would bring a third pass.
TEST_F(ClaudeAgentActivityMonitorTest, ImmediateRequestReplacesAPendingOne)
{
    monitor.watch({config});
    settle();
    ASSERT_EQ(passes, 1);
    monitor.scheduleEvaluation(false);
    monitor.scheduleEvaluation(true);
    settle();
    EXPECT_EQ(passes, 2);
    clock.advance(1.0);
    settle();
    EXPECT_EQ(passes, 2);
}

TEST_F(ClaudeAgentActivityMonitorTest, SessionsFolderMadeLaterIsPickedUp)
{
    const QString later = QDir(home.path()).filePath(QStringLiteral("claude-later"));
    QDir().mkpath(later);
    monitor.watch({later});
    settle();
    ASSERT_EQ(passes, 1);
    // Other files written in the folder do not re-arm.
    writeFile(later + QLatin1String("/history.jsonl"), "{}\n");
    settle();
    EXPECT_EQ(passes, 1);
    // Making the folder brings a pass without moving the clock, so this case is not debounced,
    // unlike the status file written next.
    QDir().mkpath(later + QLatin1String("/sessions"));
    settle();
    EXPECT_EQ(passes, 2);
    // The new "sessions" folder is watched: a status file written there asks for a pass.
    writeStatus(QStringLiteral("s1"), "waiting", nullptr, {}, ::getpid(), later);
    settle();
    clock.advance(1.0);
    settle();
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(center.added().size(), 1);
}

TEST_F(ClaudeAgentActivityMonitorTest, MissingConfigurationFolderGetsNoWatch)
{
    const QString missing = QDir(home.path()).filePath(QStringLiteral("absent"));
    monitor.watch({missing});
    settle();
    ASSERT_EQ(passes, 1);
    // The folder was absent when watch() looked, and nothing above it is watched, so creating it
    // later causes no pass, even after the debounce time.
    QDir().mkpath(missing + QLatin1String("/sessions"));
    writeStatus(QStringLiteral("s1"), "waiting", nullptr, {}, ::getpid(), missing);
    settle();
    clock.advance(1.0);
    settle();
    EXPECT_EQ(passes, 1);
}

// The result says whether a watch was added. Dropping "s2" gives false, bringing it back gives
// true, and a file that does not exist cannot be watched and gives false. No events are run here,
// so no pass changes the watches in between.
TEST_F(ClaudeAgentActivityMonitorTest, SessionFileSourcesReportOnlyNewWatches)
{
    monitor.watch({config});
    const QString first = writeStatus(QStringLiteral("s1"), "busy");
    const QString second = writeStatus(QStringLiteral("s2"), "busy");
    EXPECT_TRUE(monitor.syncSessionFileSources({first, second}));
    EXPECT_FALSE(monitor.syncSessionFileSources({first, second}));
    EXPECT_FALSE(monitor.syncSessionFileSources({first}));
    EXPECT_TRUE(monitor.syncSessionFileSources({first, second}));
    EXPECT_FALSE(monitor.syncSessionFileSources({config + QLatin1String("/sessions/none.json")}));
}

TEST_F(ClaudeAgentActivityMonitorTest, DroppedTranscriptWatchForgetsTheSessionsTimes)
{
    startWithWorkingSession(config);
    monitor.syncTranscriptSources({});
    // The modification time was forgotten: the unchanged transcript is judged again, and with
    // no working evidence left an ended turn is not working.
    writeTranscript(QStringLiteral("s1"), kEndTurn, 1);
    pass();
    EXPECT_EQ(monitor.workingSessions(config), 0);
}

} // namespace
} // namespace quillmere::agents
