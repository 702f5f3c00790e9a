/*
 * Runs the RPC service against shell scripts that play the Codex program, then checks its static
 * helpers and the renewal gate by themselves. A script takes requests line by line with ask,
 * prints fixed replies and logs what it was given to files that the test reads afterwards. Time
 * limits run on a manual clock while the child processes live in real time, so their state is
 * polled with waitUntil. A service handles one read at a time, and ending its child can go on
 * after the result is returned.
 */
#include "providers/codex/CodexRPCService.h"

#include "base/Clock.h"
#include "providers/codex/CodexRenewalGate.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/EventWait.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::providers::codex {
namespace {

using Kind = CodexServiceError::Kind;

// Windows of 300 and 10080 minutes are 5 hours and 7 days. They are wrapped in rateLimits here;
// the service also reads limits that stand at the top of the result.
const QByteArray kLimitsResult = R"({"rateLimits":{"limitId":"codex",)"
                                 R"("primary":{"usedPercent":25,"windowDurationMins":300},)"
                                 R"("secondary":{"usedPercent":5,"windowDurationMins":10080}}})";

// Whether `pid` names a process that has not ended (a zombie has).
bool codexProcessRuns(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that has ended and been reaped has no stat file.
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // The line looks like "12 (sh) S 1", and the name may itself hold brackets or spaces, so the
    // last closing bracket is the one that counts. The state letter is two places after it:
    // bracket at index 6, S at index 8. The size check keeps at() within the line.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

// Plays the Codex program with /bin/sh scripts on a temporary PATH; the real one is never run.
class CodexRPCServiceTest : public ::testing::Test {
protected:
    // A script that logs its arguments, CODEX_HOME and every request line, then runs `body`.
    QString fakeCodex(const QByteArray& body, const QString& name = QStringLiteral("codex"))
    {
        const QString path = m_home.path() + QStringLiteral("/bin/") + name;
        QDir().mkpath(m_home.path() + QStringLiteral("/bin"));
        QFile file(path);
        // EXPECT and not ASSERT, because gtest's fatal checks return without a value, which does
        // not compile in a function returning QString.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray log = QFile::encodeName(logPath());
        // Arguments go one per line into .args and CODEX_HOME without a newline into .home. Each
        // ask takes one request line from standard input and appends it to the log. The first two
        // files are started anew on each run, while requests pile up over the runs of a test.
        file.write("#!/bin/sh\nlog='" + log + "'\nprintf '%s\\n' \"$@\" > \"$log.args\"\n" +
                   "printf '%s' \"$CODEX_HOME\" > \"$log.home\"\n" +
                   "ask() { read -r line; printf '%s\\n' \"$line\" >> \"$log\"; }\n" + body + "\n");
        // Closed before use: the text may still be buffered, and Linux can refuse to run a file
        // that is open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QString logPath() const { return m_home.path() + QStringLiteral("/requests"); }
    QByteArray logged(const char* suffix = "") const
    {
        QFile file(logPath() + QString::fromUtf8(suffix));
        // A file not written yet reads as empty, so waitUntil can poll for it.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    CodexRPCService::Result fetch(std::optional<QString> configDir = {})
    {
        return QCoro::waitFor(m_service.fetchSnapshot(configDir));
    }

    testing::TempHome m_home;
    base::ManualClock m_clock;
    // Declared last, so it is destroyed before the clock it uses and before the folder its child
    // runs from.
    CodexRPCService m_service{m_clock};
};

TEST_F(CodexRPCServiceTest, AReadAsksThreeQuestionsAndIgnoresTheRest)
{
    // Two messages that are no replies are mixed in: a notification before the first answer and a
    // server request with id 50 before the second. The final cat keeps the child alive until its
    // input ends.
    m_service.binaryOverride = fakeCodex(
        "ask\n"
        "printf '%s\\n' '{\"jsonrpc\":\"2.0\",\"method\":\"note\",\"params\":{}}' "
        "'{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}'\n"
        "ask\n"
        "printf '%s\\n' '{\"jsonrpc\":\"2.0\",\"id\":50,\"method\":\"ask\",\"params\":{}}'\n"
        "printf '%s\\n' '{\"id\":2,\"result\":" +
        kLimitsResult +
        "}'\n"
        "ask\n"
        "printf '%s\\n' '{\"id\":3,\"result\":{\"account\":{\"planType\":\"plus\"}}}'\n"
        "cat > /dev/null\n");
    const CodexRPCService::Result result = fetch(m_home.path() + QStringLiteral("/.codex-work"));

    ASSERT_TRUE(result.snapshot) << result.error->text().toStdString();
    EXPECT_EQ(result.snapshot->limits.primary, (CodexRateLimitWindow{25, 300, std::nullopt}));
    EXPECT_EQ(result.snapshot->limits.secondary, (CodexRateLimitWindow{5, 10080, std::nullopt}));
    EXPECT_EQ(result.snapshot->plan, QStringLiteral("plus"));
    // The options have to come before the app-server subcommand. The folder given to fetch arrives
    // as CODEX_HOME.
    EXPECT_EQ(logged(".args"), QByteArray("-s\nread-only\n-a\nnever\napp-server\n"));
    EXPECT_EQ(logged(".home"), QFile::encodeName(m_home.path() + QStringLiteral("/.codex-work")));
    const QList<QByteArray> lines = logged().split('\n');
    ASSERT_GE(lines.size(), 3);
    const QJsonObject hello = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(hello.value(QStringLiteral("id")), QJsonValue(1));
    EXPECT_EQ(hello.value(QStringLiteral("method")), QJsonValue(QStringLiteral("initialize")));
    const QJsonObject params = hello.value(QStringLiteral("params")).toObject();
    EXPECT_EQ(params.value(QStringLiteral("clientInfo")).toObject().value(QStringLiteral("name")),
              QJsonValue(QStringLiteral("Quillmere")));
    EXPECT_EQ(params.value(QStringLiteral("capabilities"))
                  .toObject()
                  .value(QStringLiteral("experimentalApi")),
              QJsonValue(true));
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value(QStringLiteral("method")),
              QJsonValue(QStringLiteral("account/rateLimits/read")));
    // An answer to the server's request 50 would have been logged as a line before this one; id 3
    // here shows that none was sent.
    EXPECT_EQ(QJsonDocument::fromJson(lines[2]).object().value(QStringLiteral("id")),
              QJsonValue(3));
}

struct ReadCase {
    const char* name;
    const char* second; // the reply to "account/rateLimits/read"
    const char* third;  // the reply to "account/read"
    bool hasLimits;
    std::optional<QString> plan;
};

// The first row's limits stand at the top of the result, without a rateLimits wrapper. Limits
// given as an array or null make an empty snapshot and not an error, and a failed account request
// loses the plan but keeps the limits.
const ReadCase kReadCases[] = {
    {"AccountErrorCostsOnlyThePlan", R"({"id":2,"result":{"primary":{"usedPercent":1}}})",
     R"({"id":3,"error":{"code":-1,"message":"nope"}})", true, std::nullopt},
    {"NonObjectLimitsAreEmpty", R"({"id":2,"result":[1,2]})", R"({"id":3,"result":{"plan":"pro"}})",
     false, QStringLiteral("pro")},
    {"NumericPlanIsNone", R"({"id":2,"result":null})", R"({"id":3,"result":{"plan":3}})", false,
     std::nullopt},
};

class CodexRPCReadTest : public CodexRPCServiceTest,
                         public ::quillmere::testing::TableRow<ReadCase> {};

TABLE_TEST_P(CodexRPCReadTest, ReadsWhatTheServerGives)
{
    const ReadCase& c = GetParam();
    m_service.binaryOverride =
        fakeCodex("ask\necho '{\"id\":1,\"result\":{}}'\nask\necho '" + QByteArray(c.second) +
                  "'\nask\necho '" + QByteArray(c.third) + "'\ncat > /dev/null");
    const CodexRPCService::Result result = fetch();
    ASSERT_TRUE(result.snapshot);
    EXPECT_EQ(!result.snapshot->limits.primary.isEmpty(), c.hasLimits);
    EXPECT_EQ(result.snapshot->plan, c.plan);
}

INSTANTIATE_TABLE(Cases, CodexRPCReadTest, kReadCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(CodexRPCServiceTest, AnErrorToTheLimitsRequestFailsTheRead)
{
    // Unlike an error to the account request, this one fails the whole read. Its text asks for a
    // sign-in, which makes it a failure that is not transient.
    m_service.binaryOverride = fakeCodex(
        "ask\necho '{\"id\":1,\"result\":{}}'\nask\n"
        "echo '{\"id\":2,\"error\":{\"code\":-32001,\"message\":\"authentication required\"}}'\n"
        "cat > /dev/null");
    const CodexRPCService::Result result = fetch();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->text(), QStringLiteral("RPC error -32001: authentication required"));
    EXPECT_FALSE(result.error->isTransient());
}

TEST_F(CodexRPCServiceTest, SilenceEndsByTheWatchdogAndKillsTheChild)
{
    // The child ignores SIGTERM, takes one request and never answers. It writes its pid after that
    // request, so the pid file also shows that the read is under way; waiting for the newline
    // makes sure the number is complete.
    m_service.binaryOverride = fakeCodex("trap '' TERM\nask\necho $$ > \"$log.pid\"\nwhile :; do "
                                         "sleep 1; done");
    QCoro::Task<CodexRPCService::Result> read = m_service.fetchSnapshot(std::nullopt);
    ASSERT_TRUE(system::testing::waitUntil([this] { return logged(".pid").endsWith('\n'); }));
    const pid_t child = logged(".pid").trimmed().toInt();
    // At 19.9 s the read still waits, and 0.1 s more makes the 20 s at which the watchdog fires.
    // Real time spent starting the shell does not count.
    m_clock.advance(19.9);
    EXPECT_FALSE(read.isReady());
    m_clock.advance(0.1);
    const CodexRPCService::Result result = QCoro::waitFor(read);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, CodexServiceError::of(Kind::Timeout));
    EXPECT_TRUE(result.error->isTransient());
    // Killed at once, with no grace, though it ignores SIGTERM.
    EXPECT_TRUE(system::testing::waitUntil([child] { return !codexProcessRuns(child); }));
}

TEST_F(CodexRPCServiceTest, CancellingEndsTheReadAndKillsTheChildAtOnce)
{
    m_service.binaryOverride = fakeCodex("trap '' TERM\nask\necho $$ > \"$log.pid\"\nwhile :; do "
                                         "sleep 1; done");
    QCoro::Task<CodexRPCService::Result> read = m_service.fetchSnapshot(std::nullopt);
    ASSERT_TRUE(system::testing::waitUntil([this] { return logged(".pid").endsWith('\n'); }));
    const pid_t child = logged(".pid").trimmed().toInt();
    m_service.cancelInFlight();
    // No time passes: the end comes from the cancel, not the watchdog.
    const CodexRPCService::Result result = QCoro::waitFor(read);
    ASSERT_TRUE(result.error);
    // A cancelled read ends with the same error as a child that exited, so this value does not
    // tell a caller which of the two happened.
    EXPECT_EQ(*result.error, CodexServiceError::of(Kind::NotRunning));
    EXPECT_TRUE(system::testing::waitUntil([child] { return !codexProcessRuns(child); }));
    // The service is free for the next read.
    m_service.binaryOverride = fakeCodex("ask\nexit 3");
    // This NotRunning comes from the script's own exit; a service still held by the cancelled read
    // would answer Busy.
    EXPECT_EQ(fetch().error, CodexServiceError::of(Kind::NotRunning));
}

TEST_F(CodexRPCServiceTest, CancellingWithoutAReadDoesNothing)
{
    // The cancel must leave no mark behind, or it would end the read that starts next.
    m_service.cancelInFlight();
    m_service.binaryOverride = fakeCodex(
        "ask\necho '{\"id\":1,\"result\":{}}'\nask\necho '{\"id\":2,\"result\":" + kLimitsResult +
        "}'\nask\necho '{\"id\":3,\"result\":{}}'");
    EXPECT_TRUE(fetch().snapshot);
}

TEST_F(CodexRPCServiceTest, AnEarlyExitIsNotRunning)
{
    m_service.binaryOverride = fakeCodex("ask\nexit 3");
    // The child's exit ends the read at once: the clock is not moved, so the watchdog plays no
    // part.
    const CodexRPCService::Result result = fetch();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, CodexServiceError::of(Kind::NotRunning));
    EXPECT_EQ(result.error->text(), QStringLiteral("Codex app-server exited"));
}

TEST_F(CodexRPCServiceTest, ASecondReadWhileOneRunsIsBusy)
{
    m_service.binaryOverride = fakeCodex("ask\ncat > /dev/null");
    QCoro::Task<CodexRPCService::Result> first = m_service.fetchSnapshot(std::nullopt);
    // The second call is refused and not queued, and the first runs on undisturbed to its own
    // timeout at 20 s.
    const CodexRPCService::Result second = fetch();
    ASSERT_TRUE(second.error);
    EXPECT_EQ(*second.error, CodexServiceError::of(Kind::Busy));
    m_clock.advance(20);
    EXPECT_EQ(QCoro::waitFor(first).error, CodexServiceError::of(Kind::Timeout));
}

TEST_F(CodexRPCServiceTest, AGrandchildIgnoringTermIsKilledAfterTheGrace)
{
    // Both shells ignore SIGTERM. setsid gives the inner one a session of its own, so a signal to
    // the child's group misses it. A script's background job is no group leader, so setsid need
    // not fork and $! is the pid of the inner shell.
    m_service.binaryOverride = fakeCodex(
        // The grandchild leaves the process group: only the walk of the tree finds it.
        "trap '' TERM\nsetsid sh -c \"trap '' TERM; while :; do sleep 1; done\" &\n"
        "echo $! > \"$log.pid\"\n"
        "ask\necho '{\"id\":1,\"result\":{}}'\nask\necho '{\"id\":2,\"result\":{}}'\n"
        "ask\necho '{\"id\":3,\"result\":{}}'\nwhile :; do sleep 1; done");
    // The result is there once the three answers are in, while both processes still run; ending
    // them waits for the clock.
    const CodexRPCService::Result result = fetch();
    ASSERT_TRUE(result.snapshot);
    const pid_t grandchild = logged(".pid").trimmed().toInt();
    // Text that is not a number parses as 0, and waitpid would take 0 to mean any child in the
    // test's own process group.
    ASSERT_GT(grandchild, 0);

    m_clock.advance(2); // SIGTERM to the group: ignored by both
    EXPECT_TRUE(codexProcessRuns(grandchild));
    m_clock.advance(2); // SIGKILL to the tree
    // Gone, or a zombie waiting for whoever reaps it: either way it no longer runs.
    EXPECT_TRUE(system::testing::waitUntil([grandchild] { return !codexProcessRuns(grandchild); }));
    ::waitpid(grandchild, nullptr, WNOHANG);
}

TEST_F(CodexRPCServiceTest, TheProgramIsFoundOnPathAndTheSearchIsCached)
{
    // PATH belongs to the whole test process, so it is put back at the end. The checks in between
    // are EXPECTs, which do not leave the test early and skip that step.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_home.path() + QStringLiteral("/bin")));
    const QString codex = fakeCodex("exit 0");

    EXPECT_EQ(m_service.resolveBinaryPath(), codex);
    QFile::remove(codex);
    EXPECT_FALSE(m_service.resolveBinaryPath()); // the cached path went: searched again
    fakeCodex("exit 0");
    // The failure is remembered from the time of its own search, so at 1799 s the new file still
    // goes unseen and at 1800 s the search runs again. A path that was found is different: its
    // removal was noticed above without any time passing.
    m_clock.advance(1799);
    EXPECT_FALSE(m_service.resolveBinaryPath()); // a failed search holds for 1800 s
    m_clock.advance(1);
    EXPECT_EQ(m_service.resolveBinaryPath(), codex);

    qputenv("PATH", savedPath);
}

TEST_F(CodexRPCServiceTest, NoProgramIsBinaryNotFound)
{
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_home.path() + QStringLiteral("/empty")));
    const CodexRPCService::Result result = fetch();
    // Restored before the skip or the assertion below can leave the test.
    qputenv("PATH", savedPath);
    // A codex installed on the machine can be found in spite of the PATH set above, so the test is
    // skipped and does not fail.
    if (CodexRPCService::findBinary()) {
        GTEST_SKIP() << "a codex program is installed in a system folder";
    }
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->text(), QStringLiteral("Codex CLI not found"));
}

TEST(CodexRPCServiceStaticTest, TheFixedFoldersComeBeforePath)
{
    // These two paths are absolute and come before the folders in the home, so a temporary home
    // cannot hide them.
    if (QFileInfo::exists(QStringLiteral("/usr/local/bin/codex")) ||
        QFileInfo::exists(QStringLiteral("/home/linuxbrew/.linuxbrew/bin/codex"))) {
        GTEST_SKIP() << "a codex program is installed in a system folder";
    }
    const quillmere::testing::TempHome home;
    const auto executable = [&home](const QString& relative) {
        const QString path = home.write(relative, "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // This copy is on the search path alone and must lose to both installs in the home folder:
    // .local/bin wins first, and once it is removed .npm-global/bin still comes before PATH.
    executable(QStringLiteral("tools/codex"));
    const QString npm = executable(QStringLiteral(".npm-global/bin/codex"));
    const QString local = executable(QStringLiteral(".local/bin/codex"));
    const QString path = home.file(QStringLiteral("tools"));
    EXPECT_EQ(CodexRPCService::findBinary(home.path(), path), local);
    QFile::remove(local);
    EXPECT_EQ(CodexRPCService::findBinary(home.path(), path), npm);
}

TEST(CodexRPCServiceStaticTest, ChildPathAppendsTheInstallFoldersOnce)
{
    // The empty entry between the two colons is dropped; a shell would read it as the current
    // folder. Entries already there keep their order and the install folders follow, with the home
    // one last.
    EXPECT_EQ(CodexRPCService::childEnvironment(QStringLiteral("/opt/homebrew/bin::/usr/bin"),
                                                QStringLiteral("/home/u"))
                  .value(QStringLiteral("PATH")),
              QStringLiteral("/opt/homebrew/bin:/usr/bin:/home/linuxbrew/.linuxbrew/bin:"
                             "/usr/local/bin:/home/u/.local/bin"));
    // With no PATH of our own the child still gets /usr/bin and /bin, ahead of the install
    // folders.
    EXPECT_EQ(CodexRPCService::childEnvironment(QString(), QStringLiteral("/home/u"))
                  .value(QStringLiteral("PATH")),
              QStringLiteral("/usr/bin:/bin:/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:"
                             "/home/u/.local/bin"));
}

// Homebrew's folder is a Mac's: the child gets it only when our own PATH has it. Its Linux
// counterpart takes its place, so a `codex` that Homebrew installed finds what it runs.
TEST(CodexRPCServiceStaticTest, ChildPathAddsHomebrewsLinuxFolderInPlaceOfTheMacs)
{
    EXPECT_EQ(CodexRPCService::childEnvironment(QStringLiteral("/usr/bin:/bin"),
                                                QStringLiteral("/home/u"))
                  .value(QStringLiteral("PATH")),
              QStringLiteral("/usr/bin:/bin:/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:"
                             "/home/u/.local/bin"));
    // A folder already in PATH keeps its place and is not appended a second time.
    EXPECT_EQ(
        CodexRPCService::childEnvironment(QStringLiteral("/home/linuxbrew/.linuxbrew/bin:/usr/bin"),
                                          QStringLiteral("/home/u"))
            .value(QStringLiteral("PATH")),
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin:/usr/bin:/usr/local/bin:"
                       "/home/u/.local/bin"));
}

// A `codex` that Homebrew installed is found even when the desktop's PATH lacks its folder,
// second after /usr/local/bin, as on a Mac.
TEST(CodexRPCServiceStaticTest, TheProgramIsLookedForInFiveInstallPlacesInOrder)
{
    EXPECT_EQ(CodexRPCService::installedCandidates(QStringLiteral("/home/u")),
              (QStringList{QStringLiteral("/usr/local/bin/codex"),
                           QStringLiteral("/home/linuxbrew/.linuxbrew/bin/codex"),
                           QStringLiteral("/home/u/.local/bin/codex"),
                           QStringLiteral("/home/u/.npm-global/bin/codex"),
                           QStringLiteral("/usr/bin/codex")}));
}

TEST(CodexRPCServiceStaticTest, PlanComesFromTheAccountOrTheResult)
{
    // The plan may stand in the account object or at the top of the result, where planType is
    // preferred to plan. A number in its place, or a result that is no object, gives no plan.
    const auto plan = [](const char* json) {
        return CodexRPCService::planFromAccount(QJsonDocument::fromJson(json).object());
    };
    EXPECT_EQ(plan(R"({"account":{"planType":"plus"}})"), QStringLiteral("plus"));
    EXPECT_EQ(plan(R"({"planType":"team","plan":"x"})"), QStringLiteral("team"));
    EXPECT_EQ(plan(R"({"plan":"pro"})"), QStringLiteral("pro"));
    EXPECT_FALSE(plan(R"({"plan":3})"));
    EXPECT_FALSE(plan(R"({"account":{"email":"a@b"}})"));
    EXPECT_FALSE(CodexRPCService::planFromAccount(QJsonValue(QStringLiteral("plus"))));
}

struct TransientCase {
    const char* name;
    CodexServiceError error;
    bool transient;
};

// The three RPC errors share code 1, so it is the text that decides, whatever its capitals. One
// that speaks of a missing sign-in is not transient, while any timeout is.
const TransientCase kTransientCases[] = {
    {"Timeout", CodexServiceError::of(Kind::Timeout), true},
    {"OtherRPCError", CodexServiceError::rpcError(1, QStringLiteral("overloaded")), true},
    {"Unauthorized", CodexServiceError::rpcError(1, QStringLiteral("HTTP 401 unauthorized")),
     false},
    {"AuthRequired", CodexServiceError::rpcError(1, QStringLiteral("Authentication Required")),
     false},
    {"NotRunning", CodexServiceError::of(Kind::NotRunning), false},
    {"Busy", CodexServiceError::of(Kind::Busy), false},
    {"Spawn", CodexServiceError::spawnFailed(QStringLiteral("x")), false},
};

class CodexTransientTest : public ::quillmere::testing::TableTest<TransientCase> {};

TABLE_TEST_P(CodexTransientTest, TellsPassingFailures)
{
    EXPECT_EQ(GetParam().error.isTransient(), GetParam().transient);
}

INSTANTIATE_TABLE(Cases, CodexTransientTest, kTransientCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(CodexRenewalGateTest, LetsATokenThroughOnceInSixHours)
{
    const base::Instant start = base::Instant::fromSecondsSince1970(1'800'000'000);
    CodexRenewalGate gate;
    EXPECT_TRUE(gate.allows(QStringLiteral("a"), start));
    // Six hours are 21600 s, so this is one second short.
    EXPECT_FALSE(gate.allows(QStringLiteral("a"), start + 21599));
    EXPECT_FALSE(gate.allows(QStringLiteral("a"), start - 100)); // a clock set back counts
    EXPECT_TRUE(gate.allows(QStringLiteral("b"), start + 1));
    // Token b was let through at +1, so this is exactly six hours later and already allowed.
    EXPECT_TRUE(gate.allows(QStringLiteral("b"), start + 21601));
    // The refusals in between did not restart the wait: a was last let through at start, 21602 s
    // ago.
    EXPECT_TRUE(gate.allows(QStringLiteral("a"), start + 21602));
}

} // namespace
} // namespace quillmere::providers::codex
