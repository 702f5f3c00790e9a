#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"

#include "base/Clock.h"
#include "platform/PowerBudget.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/ChildProcess.h"
#include "system/RecordingDesktopServices.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

struct ClassifyCase {
    const char* name;
    bool launched;
    int status;
    const char* output;
    ClaudeCodeAuthStatus expected;
};

const ClassifyCase kClassifyCases[] = {
    {"NotLaunched", false, -1, "", ClaudeCodeAuthStatus::cliMissing},
    {"MarkerBeatsJson", true, 127, "__QM_CLAUDE_NOT_FOUND__ {\"loggedIn\":true}",
     ClaudeCodeAuthStatus::cliMissing},
    {"JsonDecidesFirst", true, 0, "please run /login {\"loggedIn\":true}",
     ClaudeCodeAuthStatus::signedIn},
    {"JsonSignedOut", true, 0, "note: {\"loggedIn\": false, \"x\": 1} end",
     ClaudeCodeAuthStatus::signedOut},
    {"BracesInWrongOrder", true, 1, "} {", ClaudeCodeAuthStatus::inconclusive},
    {"PhraseInAnyCase", true, 0, "Please Run /Login to continue", ClaudeCodeAuthStatus::signedOut},
    {"Unauthorised", true, 1, "API Error: 401", ClaudeCodeAuthStatus::signedOut},
    {"StatusZero", true, 0, "all good", ClaudeCodeAuthStatus::signedIn},
    {"StatusOne", true, 1, "all good", ClaudeCodeAuthStatus::inconclusive},
};

class ClaudeCodeAuthClassifyTest : public ::quillmere::testing::TableTest<ClassifyCase> {};

TABLE_TEST_P(ClaudeCodeAuthClassifyTest, ClassifiesStandardOutput)
{
    const ClassifyCase& c = GetParam();
    EXPECT_EQ(ClaudeCodeAuthMonitor::classify(c.launched, c.status, c.output), c.expected);
}

INSTANTIATE_TABLE(Cases, ClaudeCodeAuthClassifyTest, kClassifyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class ClaudeCodeAuthMonitorTest : public ::testing::Test {
protected:
    // A stand-in for Claude Code: records its arguments and CLAUDE_CONFIG_DIR, prints `output`.
    void installClaude(const QByteArray& output, int status)
    {
        const QString path = m_home.write(
            "bin/claude", "#!/bin/sh\nprintf '%s\\n' \"$CLAUDE_CONFIG_DIR\" > \"" +
                              QFile::encodeName(m_home.file("seen-dir")) + "\"\nprintf '%s' '" +
                              output + "'\nexit " + QByteArray::number(status) + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ClaudeCodeAuthMonitor monitor()
    {
        return ClaudeCodeAuthMonitor(system::ProgramLocator(m_home.path(), m_home.file("bin")),
                                     m_home.path(), base::Clock::system(), m_desktop);
    }
    QByteArray seenDir() const
    {
        QFile file(m_home.file("seen-dir"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

    quillmere::testing::TempHome m_home;
    system::RecordingDesktopServices m_desktop;
};

TEST_F(ClaudeCodeAuthMonitorTest, FolderReachesClaudeLiterallyThroughTheEnvironment)
{
    installClaude(R"({"loggedIn": true})", 0);
    const QString folder = m_home.file(R"(odd "name" \ $HOME `id`)");
    EXPECT_EQ(QCoro::waitFor(monitor().authStatus(folder)), ClaudeCodeAuthStatus::signedIn);
    EXPECT_EQ(seenDir(), QFile::encodeName(folder));
}

TEST_F(ClaudeCodeAuthMonitorTest, EachProbeIsChargedToItsOwnBudget)
{
    installClaude(R"({"loggedIn": true})", 0);
    const auto spawns = [](const char* name) {
        return platform::PowerBudget::shared().spawnTotals().counts.value(
            QString::fromLatin1(name));
    };
    const qint64 probes = spawns("claude-auth-probe");
    const qint64 claude = spawns("claude");
    QCoro::waitFor(monitor().authStatus());
    EXPECT_EQ(spawns("claude-auth-probe"), probes + 1);
    EXPECT_EQ(spawns("claude"), claude);
}

TEST_F(ClaudeCodeAuthMonitorTest, MissingProgramIsCliMissing)
{
    EXPECT_EQ(QCoro::waitFor(monitor().authStatus()), ClaudeCodeAuthStatus::cliMissing);
}

TEST_F(ClaudeCodeAuthMonitorTest, SignInTerminalPassesFolderAndLabelAsData)
{
    installClaude("", 0);
    const QString folder = m_home.file(".claude-work");
    monitor().openSignIn(folder, QStringLiteral("W1 $(id)"));
    ASSERT_EQ(m_desktop.terminals.size(), 1);
    const auto& terminal = m_desktop.terminals.first();
    EXPECT_EQ(terminal.environment.value("CLAUDE_CONFIG_DIR"), folder);

    // Run what the terminal would run: the label is printed, never executed.
    system::ChildProcessRequest request;
    request.program = terminal.argv.first();
    request.arguments = terminal.argv.mid(1);
    request.environment = terminal.environment;
    const system::ChildProcessResult result = QCoro::waitFor(system::ChildProcess::run(request));
    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
    EXPECT_TRUE(result.standardOutput.contains(
        QStringLiteral("    W1 $(id)  \u00b7  ~/.claude-work\n").toUtf8()));
    EXPECT_EQ(seenDir(), QFile::encodeName(folder));
}

// Homebrew's folder on Linux stands where a Mac has /opt/homebrew; PATH comes after the fixed
// folders and the other tools' install folders after PATH.
TEST(ClaudeCodeAuthLocatorTest, FixedFoldersInOrderThenPath)
{
    const QStringList folders =
        ClaudeCodeAuthMonitor::locator(QStringLiteral("/home/u"),
                                       QStringLiteral("/opt/x/bin:/usr/bin"))
            .folders();
    ASSERT_GE(folders.size(), 8);
    EXPECT_EQ(folders.mid(0, 8),
              (QStringList{"/home/u/.local/bin", "/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin",
                           "/usr/bin", "/bin", "/usr/sbin", "/sbin", "/opt/x/bin"}));
}

TEST_F(ClaudeCodeAuthMonitorTest, LocalBinIsProbedBeforePath)
{
    installClaude("{\"loggedIn\":false}", 0);
    const QString local =
        m_home.write(".local/bin/claude", "#!/bin/sh\necho '{\"loggedIn\":true}'\n");
    QFile::setPermissions(local, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ClaudeCodeAuthMonitor probe(ClaudeCodeAuthMonitor::locator(m_home.path(), m_home.file("bin")),
                                m_home.path(), base::Clock::system(), m_desktop);
    EXPECT_EQ(QCoro::waitFor(probe.authStatus()), ClaudeCodeAuthStatus::signedIn);
}

TEST(ClaudeCodeAuthMonitorTextTest, PrimaryAccountText)
{
    EXPECT_EQ(ClaudeCodeAuthMonitor::accountText("/home/ada/.claude", "/home/ada", std::nullopt),
              "~/.claude  (primary)");
}

} // namespace
} // namespace quillmere::providers::claude
