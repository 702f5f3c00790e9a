#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/copilot/CopilotAPIService.h"
#include "support/TableTest.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::providers::copilot {
namespace {

using CopilotPair = std::pair<QString, QString>;

class CopilotTokenDiscoveryTest : public ::testing::Test {
protected:
    CopilotTokenDiscoveryTest()
    {
        QDir(home.path()).mkpath(QStringLiteral("bin"));
        QDir(home.path()).mkpath(QStringLiteral("later"));
    }

    CopilotAPIService::Config config()
    {
        CopilotAPIService::Config c;
        c.baseURL = QStringLiteral("http://127.0.0.1:9");
        c.home = home.path();
        // Hand-made places, so a gh installed on this computer never answers.
        c.ghCandidates = {home.filePath(QStringLiteral("bin/gh")),
                          home.filePath(QStringLiteral(".local/bin/gh"))};
        c.whichProgram = home.filePath(QStringLiteral("which"));
        c.hostsFile = home.filePath(QStringLiteral("hosts.yml"));
        c.processClock = &processClock;
        return c;
    }

    // A fake `gh` in `folder`: `token` and `login` are shell lines run for the two commands.
    void writeGh(const QString& folder, const QByteArray& token, const QByteArray& login)
    {
        const QString path = home.filePath(folder + QStringLiteral("/gh"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ncd \"$(dirname \"$0\")\"\nif [ \"$1\" = auth ]; then\n" + token +
                   "\nelse\n" + login + "\nfi\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
    }

    // A fake `which` that prints `answer` when started with the one argument "gh", counting its
    // runs in "which-runs".
    void writeWhich(const QByteArray& answer, int status = 0)
    {
        QFile file(home.filePath(QStringLiteral("which")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho run >> which-runs\n"
                   "[ \"$#\" = 1 ] && [ \"$1\" = gh ] || exit 2\nprintf '%s' '" +
                   answer + "'\nexit " + QByteArray::number(status) + "\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
    }

    int whichRuns() const
    {
        QFile file(home.filePath(QStringLiteral("which-runs")));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    std::optional<QString> ghPath() { return QCoro::waitFor(service.ghPath()); }

    std::optional<QString> runCli(const QString& program, const QStringList& arguments)
    {
        return QCoro::waitFor(service.runCopilotCLI(program, arguments));
    }

    void writeHosts(const QByteArray& text)
    {
        QFile file(home.filePath(QStringLiteral("hosts.yml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Runs the lookup to its end, letting virtual time pass for the waits between tries, and
    // for a `gh` that never answers when `hanging`.
    std::optional<CopilotAuthInfo> resolve(bool hanging = false)
    {
        std::optional<CopilotAuthInfo> result;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            result = co_await service.resolveAuth();
            done = true;
        };
        QCoro::Task<> task = run();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (clock.sleeperCount() > 0) {
                waited += 0.05;
                clock.advance(0.05);
            }
            if (hanging && processClock.sleeperCount() > 0) {
                processClock.advance(CopilotAPIService::kCliTimeout + 5);
            }
        }
        return result;
    }

    QTemporaryDir home;
    base::ManualClock clock;
    base::ManualClock processClock;
    double waited = 0.0;
    base::Preferences preferences{home.filePath(QStringLiteral("preferences.json"))};
    CopilotAPIService service{config(), clock, preferences};
};

TEST_F(CopilotTokenDiscoveryTest, NoGhAndNoHostsFileGivesNothingAtOnce)
{
    EXPECT_EQ(resolve(), std::nullopt);
    EXPECT_EQ(waited, 0.0);
    EXPECT_EQ(ghPath(), std::nullopt);
}

TEST_F(CopilotTokenDiscoveryTest, TokenAndLoginFromGh)
{
    writeGh(QStringLiteral("bin"), "echo gho_abc", "echo '  octocat  '");
    EXPECT_EQ(resolve(), (CopilotAuthInfo{QStringLiteral("gho_abc"), QStringLiteral("octocat")}));
    EXPECT_EQ(preferences.string(QStringLiteral("QM.copilot.cachedUsername")),
              QStringLiteral("octocat"));
    EXPECT_EQ(waited, 0.0);
}

TEST_F(CopilotTokenDiscoveryTest, GhWritesItsErrorsToTheNullDevice)
{
    // Answers only when its standard error is /dev/null.
    writeGh(QStringLiteral("bin"), "[ \"$(readlink /proc/$$/fd/2)\" = /dev/null ] && echo gho_abc",
            "[ \"$(readlink /proc/$$/fd/2)\" = /dev/null ] && echo octocat");
    EXPECT_EQ(resolve(), (CopilotAuthInfo{QStringLiteral("gho_abc"), QStringLiteral("octocat")}));
}

TEST_F(CopilotTokenDiscoveryTest, FailingTwiceThenAnswering)
{
    // Each run of the token command counts; the first two fail.
    writeGh(QStringLiteral("bin"),
            "n=$(cat count 2>/dev/null || echo 0); n=$((n+1)); echo $n > count; "
            "[ $n -ge 3 ] && echo gho_third || exit 1",
            "echo octocat");
    EXPECT_EQ(resolve(), (CopilotAuthInfo{QStringLiteral("gho_third"), QStringLiteral("octocat")}));
    // 0.6 s after the first failure and 1.4 s after the second.
    EXPECT_NEAR(waited, 2.0, 0.11);
}

TEST_F(CopilotTokenDiscoveryTest, LoginFailingEveryTimeLeavesItToTheHostsFile)
{
    writeGh(QStringLiteral("bin"), "echo gho_abc", "exit 1");
    writeHosts("github.com:\n    oauth_token: gho_file\n    user: filecat\n");
    EXPECT_EQ(resolve(), (CopilotAuthInfo{QStringLiteral("gho_file"), QStringLiteral("filecat")}));
    EXPECT_NEAR(waited, 2.0, 0.11);
    EXPECT_EQ(preferences.string(QStringLiteral("QM.copilot.cachedUsername")),
              QStringLiteral("filecat"));
}

TEST_F(CopilotTokenDiscoveryTest, SilentBlankOrNonUtf8AnswersAreNoAnswers)
{
    const QByteArray answers[] = {"true", "printf ' \\n\\t\\n'", "printf 'gho_\\377'",
                                  "echo gho_abc; exit 1"};
    for (const QByteArray& token : answers) {
        writeGh(QStringLiteral("bin"), token, "echo octocat");
        EXPECT_EQ(resolve(), std::nullopt) << token.constData();
    }
}

TEST_F(CopilotTokenDiscoveryTest, AnswerIsTheWholeOutputTrimmed)
{
    writeGh(QStringLiteral("bin"), "printf '  gho_a\\ngho_b \\n\\n'", "echo octocat");
    EXPECT_EQ(runCli(home.filePath(QStringLiteral("bin/gh")),
                     {QStringLiteral("auth"), QStringLiteral("token")}),
              QStringLiteral("gho_a\ngho_b"));
}

TEST(CopilotGhCandidatesTest, GhsSixPlacesInOrderAndNotPath)
{
    // Homebrew's folder on Linux stands second, where a Mac has /opt/homebrew; PATH is left to
    // `which`.
    EXPECT_EQ(CopilotAPIService::copilotGhCandidates(QStringLiteral("/home/ada")),
              (QStringList{
                  QStringLiteral("/usr/local/bin/gh"),
                  QStringLiteral("/home/linuxbrew/.linuxbrew/bin/gh"),
                  QStringLiteral("/usr/bin/gh"), QStringLiteral("/run/current-system/sw/bin/gh"),
                  QStringLiteral("/home/ada/.local/bin/gh"), QStringLiteral("/home/ada/bin/gh")}));
}

TEST_F(CopilotTokenDiscoveryTest, EarlierCandidateWinsAndWhichIsNotAsked)
{
    QDir(home.path()).mkpath(QStringLiteral(".local/bin"));
    writeGh(QStringLiteral(".local/bin"), "echo gho_local", "echo octocat");
    writeGh(QStringLiteral("bin"), "echo gho_bin", "echo octocat");
    writeWhich(home.filePath(QStringLiteral("later/gh")).toUtf8());
    EXPECT_EQ(ghPath(), home.filePath(QStringLiteral("bin/gh")));
    EXPECT_EQ(whichRuns(), 0);
}

// `which gh` is started as it is, with no shell around it, so nothing of the user's profile
// runs; its answer is taken as it stands.
TEST_F(CopilotTokenDiscoveryTest, WhichFindsGhNoCandidateHas)
{
    writeGh(QStringLiteral("later"), "echo gho_abc", "echo octocat");
    writeWhich(home.filePath(QStringLiteral("later/gh")).toUtf8() + "\n");
    EXPECT_EQ(resolve(), (CopilotAuthInfo{QStringLiteral("gho_abc"), QStringLiteral("octocat")}));
    // Found once; the path is tested again on each call, `which` is not asked again.
    EXPECT_EQ(whichRuns(), 1);
}

struct CopilotWhichCase {
    const char* name;
    const char* answer;
    int status;
};

// Each is a miss: no answer, a failure, or a relative path that would name a file in whatever
// folder the program runs in.
const CopilotWhichCase kCopilotWhichMisses[] = {
    {"NoAnswer", "", 1},
    {"FailedWithAPath", "/usr/bin/gh", 1},
    {"RelativePath", "./gh", 0},
};

class CopilotWhichMissTest : public CopilotTokenDiscoveryTest,
                             public ::quillmere::testing::TableRow<CopilotWhichCase> {};

TABLE_TEST_P(CopilotWhichMissTest, IsAMissBelievedForHalfAnHour)
{
    writeWhich(GetParam().answer, GetParam().status);
    EXPECT_EQ(ghPath(), std::nullopt);
    EXPECT_EQ(ghPath(), std::nullopt);
    EXPECT_EQ(whichRuns(), 1);
    clock.advance(1800);
    EXPECT_EQ(ghPath(), std::nullopt);
    EXPECT_EQ(whichRuns(), 2);
}

INSTANTIATE_TABLE(Cases, CopilotWhichMissTest, kCopilotWhichMisses,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CopilotTokenDiscoveryTest, HangingGhIsStoppedAndTheHostsFileDecides)
{
    writeGh(QStringLiteral("bin"), "exec sleep 600", "echo octocat");
    writeHosts("github.com:\n  oauth_token: gho_file\n  user: filecat\n");
    EXPECT_EQ(resolve(true),
              (CopilotAuthInfo{QStringLiteral("gho_file"), QStringLiteral("filecat")}));
}

TEST_F(CopilotTokenDiscoveryTest, MissIsBelievedForHalfAnHour)
{
    EXPECT_EQ(ghPath(), std::nullopt);
    writeGh(QStringLiteral("bin"), "echo gho_abc", "echo octocat");
    clock.advance(600);
    EXPECT_EQ(ghPath(), std::nullopt);
    clock.advance(1199);
    EXPECT_EQ(ghPath(), std::nullopt);
    clock.advance(1);
    EXPECT_EQ(ghPath(), home.filePath(QStringLiteral("bin/gh")));
}

TEST_F(CopilotTokenDiscoveryTest, DeletedPathIsSearchedAgainAtOnce)
{
    writeGh(QStringLiteral("bin"), "echo gho_abc", "echo octocat");
    ASSERT_EQ(ghPath(), home.filePath(QStringLiteral("bin/gh")));
    QFile::remove(home.filePath(QStringLiteral("bin/gh")));
    QDir(home.path()).mkpath(QStringLiteral(".local/bin"));
    writeGh(QStringLiteral(".local/bin"), "echo gho_abc", "echo octocat");
    EXPECT_EQ(ghPath(), home.filePath(QStringLiteral(".local/bin/gh")));
}

struct CopilotHostsCase {
    const char* name;
    const char* text;
    std::optional<CopilotPair> expected;
};

const CopilotHostsCase kCopilotHostsCases[] = {
    {"Entry", "github.com:\n    oauth_token: gho_1\n    user: cat\n    git_protocol: https\n",
     CopilotPair{QStringLiteral("gho_1"), QStringLiteral("cat")}},
    {"TokenOnly", "github.com:\n    oauth_token: gho_1\n", std::nullopt},
    {"OtherHostFirst",
     "ghe.example.com:\n    oauth_token: gho_other\n    user: other\n"
     "github.com:\n    oauth_token: gho_1\n    user: cat\n",
     CopilotPair{QStringLiteral("gho_1"), QStringLiteral("cat")}},
    {"HostAfterEndsTheEntry",
     "github.com:\n    oauth_token: gho_1\nghe.example.com:\n    user: other\n", std::nullopt},
    {"BlankLineInside", "github.com:\n    oauth_token: gho_1\n\n    user: cat\n",
     CopilotPair{QStringLiteral("gho_1"), QStringLiteral("cat")}},
    {"CommentAtColumnOneEnds", "github.com:\n    oauth_token: gho_1\n# note\n    user: cat\n",
     std::nullopt},
    {"NestedUsersLastTokenWins",
     "github.com:\n\tuser: cat\n\toauth_token: gho_1\n\tusers:\n\t    cat:\n"
     "\t        oauth_token: gho_2\r\n",
     CopilotPair{QStringLiteral("gho_2"), QStringLiteral("cat")}},
    {"QuotesStay", "github.com:\n  oauth_token: \"gho_1\"\n  user: cat\n",
     CopilotPair{QStringLiteral("\"gho_1\""), QStringLiteral("cat")}},
    {"Broken", "github.com: [\n  - {oauth_token\n", std::nullopt},
    {"Empty", "", std::nullopt},
};

class CopilotHostsFileTest : public ::quillmere::testing::TableTest<CopilotHostsCase> {};

TABLE_TEST_P(CopilotHostsFileTest, Reads)
{
    EXPECT_EQ(CopilotAPIService::parseHostsFile(QString::fromUtf8(GetParam().text)),
              GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CopilotHostsFileTest, kCopilotHostsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CopilotTokenDiscoveryTest, HostsFileMustBeASmallRegularUtf8File)
{
    QDir(home.path()).mkpath(QStringLiteral("hosts.yml"));
    EXPECT_EQ(service.readHostsFileCredentials(), std::nullopt);
    QDir(home.path()).rmdir(QStringLiteral("hosts.yml"));
    writeHosts("github.com:\n  oauth_token: gho_\xff\n  user: cat\n");
    EXPECT_EQ(service.readHostsFileCredentials(), std::nullopt);
    writeHosts("github.com:\n  oauth_token: gho_1\n  user: cat\n" +
               QByteArray(CopilotAPIService::kHostsFileLimit, '#'));
    EXPECT_EQ(service.readHostsFileCredentials(), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::copilot
