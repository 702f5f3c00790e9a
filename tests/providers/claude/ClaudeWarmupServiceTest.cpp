#include "providers/claude/ClaudeWarmupService.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "platform/PowerBudget.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::providers::claude {
namespace {

using WarmupServiceKind = ClaudeWarmupService::Status::Kind;

class ClaudeWarmupServiceTest : public ::testing::Test {
protected:
    // An executable /bin/sh script at `relative` below the temp folder.
    QString script(const QString& relative, const QByteArray& body) const
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    std::unique_ptr<ClaudeWarmupService> service(QStringList candidates,
                                                 QString shell = QStringLiteral("/bin/false"))
    {
        return std::make_unique<ClaudeWarmupService>(m_clock, m_preferences, std::move(candidates),
                                                     std::move(shell));
    }

    ClaudeWarmupService::Status run(const QByteArray& body, double timeout = 45)
    {
        const QString path = script(QStringLiteral("claude"), body);
        return QCoro::waitFor(service({})->runClaude(path, timeout));
    }

    QTemporaryDir m_dir;
    base::ManualClock m_clock;
    base::Preferences m_preferences{m_dir.filePath(QStringLiteral("preferences.json"))};
};

struct ExitCase {
    const char* name;
    const char* body;
    WarmupServiceKind kind;
    std::optional<QString> note;
    QString message;
};

const ExitCase kExitCases[] = {
    {"CleanExit", "echo '{}'; exit 0", WarmupServiceKind::success, std::nullopt, {}},
    {"RateLimitedInAnyCase",
     "echo 'Error: STATUS 429 too many' >&2; exit 1",
     WarmupServiceKind::success,
     QStringLiteral("Rate-limited, but the 5-hour window started."),
     {}},
    {"RateLimitWordsOnStandardOutput",
     "echo 'Rate Limit reached'; exit 2",
     WarmupServiceKind::success,
     QStringLiteral("Rate-limited, but the 5-hour window started."),
     {}},
    {"StandardOutputWordWhenErrorsAreEmpty", "printf '  nope \\n'; exit 1",
     WarmupServiceKind::failure, std::nullopt, QStringLiteral("nope")},
    // Output that stops inside a character, as a stopped program's may: the cut one is left out.
    {"CutLastCharacterLeftOut", "printf 'nope \\342\\202'; exit 1", WarmupServiceKind::failure,
     std::nullopt, QStringLiteral("nope")},
    {"StandardErrorPreferred", "echo out; echo ' broken ' >&2; exit 1", WarmupServiceKind::failure,
     std::nullopt, QStringLiteral("broken")},
    {"NoOutputGivesTheExitCode", "exit 3", WarmupServiceKind::failure, std::nullopt,
     QStringLiteral("Exit code 3")},
    {"LongDetailIsCut", "printf '%0300d' 0 >&2; exit 1", WarmupServiceKind::failure, std::nullopt,
     QString(240, QLatin1Char('0'))},
    {"UndecodableOutputReadsAsEmpty", "printf '\\377\\376' >&2; exit 4", WarmupServiceKind::failure,
     std::nullopt, QStringLiteral("Exit code 4")},
};

class ClaudeWarmupExitTest : public ClaudeWarmupServiceTest,
                             public ::quillmere::testing::TableRow<ExitCase> {};

TABLE_TEST_P(ClaudeWarmupExitTest, ExitMapsToOutcome)
{
    const ExitCase& c = GetParam();
    const ClaudeWarmupService::Status status = run(c.body);
    EXPECT_EQ(status.kind, c.kind);
    EXPECT_EQ(status.note, c.note);
    EXPECT_EQ(status.message, c.message);
    if (c.kind == WarmupServiceKind::success) {
        EXPECT_EQ(status.at, m_clock.now());
    }
}

INSTANTIATE_TABLE(Cases, ClaudeWarmupExitTest, kExitCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ClaudeWarmupServiceTest, ArgumentsAndTerminalReachTheChild)
{
    const QString seen = m_dir.filePath(QStringLiteral("seen"));
    const QByteArray body = "printf '%s|' \"$@\" \"$TERM\" > '" + seen.toUtf8() + "'";
    const QByteArray savedTerm = qgetenv("TERM");
    qunsetenv("TERM");
    const ClaudeWarmupService::Status status = run(body);
    if (!savedTerm.isNull()) {
        qputenv("TERM", savedTerm);
    }

    EXPECT_EQ(status.kind, WarmupServiceKind::success);
    QFile file(seen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("-p|hi|--model|haiku|--output-format|json|dumb|"));
}

TEST_F(ClaudeWarmupServiceTest, FloodedOutputDoesNotStallTheRun)
{
    // Far more than a pipe holds: an undrained pipe would block the child forever.
    const ClaudeWarmupService::Status status =
        run("head -c 4000000 /dev/zero | tr '\\0' x; head -c 4000000 /dev/zero >&2; exit 0");
    EXPECT_EQ(status.kind, WarmupServiceKind::success);
}

TEST_F(ClaudeWarmupServiceTest, ChildIgnoringTermIsKilledAfterTheTimeOut)
{
    // The child tells the test through a named pipe that its trap is set.
    const QString ready = m_dir.filePath(QStringLiteral("ready"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(ready).constData(), 0600), 0);
    const QString path = script(QStringLiteral("claude"),
                                "trap '' TERM\nprintf x > '" + ready.toUtf8() + "'\nsleep 300");
    auto warmup = service({});
    QCoro::Task<ClaudeWarmupService::Status> running = warmup->runClaude(path, 45.9);
    const int fd = ::open(QFile::encodeName(ready).constData(), O_RDONLY);
    char byte = 0;
    ASSERT_EQ(::read(fd, &byte, 1), 1);
    ::close(fd);

    m_clock.advance(45.9); // SIGTERM, ignored
    m_clock.advance(ClaudeWarmupService::kGraceSeconds);
    const ClaudeWarmupService::Status status = QCoro::waitFor(running);

    EXPECT_EQ(status, ClaudeWarmupService::Status::failure(QStringLiteral("Timed out after 45s.")));
}

TEST_F(ClaudeWarmupServiceTest, MissingProgramFailsToLaunch)
{
    auto warmup = service({});
    const ClaudeWarmupService::Status status =
        QCoro::waitFor(warmup->runClaude(m_dir.filePath(QStringLiteral("absent")), 45));
    EXPECT_EQ(status.kind, WarmupServiceKind::failure);
    EXPECT_TRUE(status.message.startsWith(QLatin1String("Failed to launch Claude Code: ")));
}

TEST_F(ClaudeWarmupServiceTest, FirstExecutableCandidateWins)
{
    const QString notExecutable = m_dir.filePath(QStringLiteral("a/claude"));
    QDir().mkpath(m_dir.filePath(QStringLiteral("a")));
    QFile(notExecutable).open(QIODevice::WriteOnly);
    const QString first = script(QStringLiteral("b/claude"), "exit 0");
    const QString second = script(QStringLiteral("c/claude"), "exit 0");
    auto warmup =
        service({m_dir.filePath(QStringLiteral("missing/claude")), notExecutable, first, second});
    EXPECT_EQ(QCoro::waitFor(warmup->findClaudeBinary()), first);
}

// The lookup and the run are charged to their own sources, not to the programs' file names.
TEST_F(ClaudeWarmupServiceTest, LookupAndRunAreChargedToTheirSources)
{
    const QString program = script(QStringLiteral("bin/claude"), "exit 0");
    const QString shell = script(QStringLiteral("lookup-shell"), "echo '" + program.toUtf8() + "'");
    const auto spawns = [](const char* source) {
        return platform::PowerBudget::shared().spawnTotals().counts.value(
            QString::fromLatin1(source));
    };
    const qint64 which = spawns("which");
    const qint64 warmups = spawns("claude-warmup");
    const qint64 byFileName = spawns("lookup-shell");
    auto warmup = service({}, shell);
    EXPECT_TRUE(QCoro::waitFor(warmup->warmUp(45)));
    EXPECT_EQ(spawns("which"), which + 1);
    EXPECT_EQ(spawns("claude-warmup"), warmups + 1);
    EXPECT_EQ(spawns("lookup-shell"), byFileName);
}

struct LookupCase {
    const char* name;
    const char* shellBody; // %1 is the fake program's path
    bool found;
};

const LookupCase kLookupCases[] = {
    {"ShellKnowsTheProgram", "echo '%1'", true},
    {"ShellPrintsANonExecutablePath", "echo '%1.txt'", false},
    {"ShellFails", "echo '%1'; exit 1", false},
    {"ShellPrintsNothing", "exit 0", false},
};

class ClaudeWarmupLookupTest : public ClaudeWarmupServiceTest,
                               public ::quillmere::testing::TableRow<LookupCase> {};

TABLE_TEST_P(ClaudeWarmupLookupTest, LoginShellAnswerIsChecked)
{
    const LookupCase& c = GetParam();
    const QString program = script(QStringLiteral("bin/claude"), "exit 0");
    script(QStringLiteral("bin/claude.txt"), "exit 0");
    QFile::setPermissions(program + QStringLiteral(".txt"), QFile::ReadOwner);
    const QString shell =
        script(QStringLiteral("shell"), QString::fromUtf8(c.shellBody).arg(program).toUtf8());
    auto warmup = service({}, shell);
    EXPECT_EQ(QCoro::waitFor(warmup->isClaudeAvailable()), c.found);
}

INSTANTIATE_TABLE(Cases, ClaudeWarmupLookupTest, kLookupCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ClaudeWarmupServiceTest, WarmUpAnswersWhetherTheRunStartedAWindow)
{
    const QString limited = script(QStringLiteral("x/claude"), "echo 'HTTP 429' >&2; exit 1");
    const QString broken = script(QStringLiteral("y/claude"), "echo boom >&2; exit 1");
    EXPECT_TRUE(QCoro::waitFor(service({limited})->warmUp(45)));
    EXPECT_FALSE(QCoro::waitFor(service({broken})->warmUp(45)));
    EXPECT_FALSE(QCoro::waitFor(service({})->warmUp(45)));
}

TEST_F(ClaudeWarmupServiceTest, LastSuccessIsReadFromPreferencesAtCreation)
{
    EXPECT_EQ(service({})->lastSuccessAt(), std::nullopt);
    const base::Instant at = base::Instant::fromSecondsSince1970(1'750'000'000);
    m_preferences.setDate(ClaudeWarmupService::kLastSuccessKey, at);
    auto warmup = service({});
    EXPECT_EQ(warmup->lastSuccessAt(), at);
    EXPECT_EQ(warmup->status().kind, WarmupServiceKind::idle);
}

// Homebrew's folder on Linux stands where a Mac has /opt/homebrew.
TEST(ClaudeWarmupCandidatesTest, HomebrewFirstThenTheInstallPlacesInOrder)
{
    EXPECT_EQ(
        ClaudeWarmupService::defaultCandidates(QStringLiteral("/home/u")),
        (QStringList{"/home/linuxbrew/.linuxbrew/bin/claude", "/usr/local/bin/claude",
                     "/home/u/.claude/local/claude", "/home/u/.local/bin/claude",
                     "/home/u/.bun/bin/claude", "/home/linuxbrew/.linuxbrew/opt/node/bin/claude"}));
}

} // namespace
} // namespace quillmere::providers::claude
