#include "support/Patience.h"
#include "support/ProgramHome.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "support/ToolServerRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFileSystemWatcher>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace quillmere::app {
namespace {

using quillmere::testing::kPatienceMs;

// Starts the built program as a user would, in a fresh home with its own runtime folder.
class CommandLineProcessTest : public ::testing::Test {
protected:
    void start(QProcess& process, const QStringList& arguments,
               const QString& program = QStringLiteral("quillmere"),
               const QString& platform = QStringLiteral("offscreen")) const
    {
        QProcessEnvironment environment = m_home.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("quillmere.app.info=true"));
        process.setProcessEnvironment(environment);
        process.setProgram(quillmere::testing::binaryFile(program));
        process.setArguments(arguments);
        process.start();
        ASSERT_TRUE(process.waitForStarted(kPatienceMs));
    }

    // Every file and folder below the home, the empty runtime folder made above aside.
    QStringList homeEntries() const
    {
        QStringList entries;
        QDirIterator it(m_home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            entries.append(QDir(m_home.path()).relativeFilePath(it.next()));
        }
        entries.removeAll(QStringLiteral("run"));
        return entries;
    }

    quillmere::testing::ProgramHome m_home;
};

struct InformationCase {
    const char* name;
    const char* argument;
    const char* expectedStart;
};

const InformationCase kInformationCases[] = {
    {"Version", "--version", "Quillmere " QUILLMERE_VERSION "\n"},
    {"Help", "--help", "Usage: quillmere [quillmere://URL ...]\n"},
    {"ShortHelp", "-h", "Usage: quillmere [quillmere://URL ...]\n"},
};

class CommandLineInformationTest : public CommandLineProcessTest,
                                   public ::quillmere::testing::TableRow<InformationCase> {};

TABLE_TEST_P(CommandLineInformationTest, PrintsAndExitsWithoutTouchingAnyFile)
{
    QProcess process;
    start(process, {QString::fromLatin1(GetParam().argument)});
    ASSERT_TRUE(process.waitForFinished(kPatienceMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().startsWith(GetParam().expectedStart));
    EXPECT_TRUE(process.readAllStandardError().isEmpty());
    EXPECT_EQ(homeEntries(), QStringList());
    EXPECT_FALSE(QFile::exists(m_home.file(QStringLiteral("run/quillmere.socket"))));
}

INSTANTIATE_TABLE(Cases, CommandLineInformationTest, kInformationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct RefusalCase {
    const char* name;
    const char* program;
    QStringList arguments;
    const char* platform;
    int exitCode;
    const char* expectedError;
};

const RefusalCase kRefusalCases[] = {
    {"UnknownOption",
     "quillmere",
     {"--bogus"},
     "offscreen",
     2,
     "Quillmere has no option “--bogus”; run quillmere --help to see the options.\n"},
    {"NoDisplay",
     "quillmere",
     {},
     "xcb",
     1,
     "Quillmere needs a graphical desktop session, and it found no display"},
    {"WidgetsUnknownOption",
     "quillmere-widgets",
     {"--bogus"},
     "offscreen",
     2,
     "Quillmere Widgets has no option “--bogus”; run quillmere-widgets --help"},
    {"RenderWithoutArguments",
     "quillmere-widgets",
     {"--render"},
     "offscreen",
     2,
     "--render takes a widget kind (focus, accounts, accounts-limit, sparkline, dashboard), a "
     "family (small, medium, large, extraLarge) and an image path.\n"},
    {"RenderUnknownKind",
     "quillmere-widgets",
     {"--render", "clock", "small", "x.png"},
     "offscreen",
     2,
     "“clock” is not a widget kind; the kinds are focus, accounts, accounts-limit, sparkline, "
     "dashboard.\n"},
    {"RenderUnknownFamily",
     "quillmere-widgets",
     {"--render", "focus", "huge", "x.png"},
     "offscreen",
     2,
     "“huge” is not a widget family; the families are small, medium, large, extraLarge.\n"},
};

class CommandLineRefusalTest : public CommandLineProcessTest,
                               public ::quillmere::testing::TableRow<RefusalCase> {};

TABLE_TEST_P(CommandLineRefusalTest, SaysWhyInASentenceAndStartsNothing)
{
    QProcess process;
    start(process, GetParam().arguments, QString::fromLatin1(GetParam().program),
          QString::fromLatin1(GetParam().platform));
    ASSERT_TRUE(process.waitForFinished(kPatienceMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), GetParam().exitCode);
    EXPECT_TRUE(process.readAllStandardError().startsWith(GetParam().expectedError));
    EXPECT_FALSE(QFile::exists(m_home.file(QStringLiteral("run/quillmere.socket"))));
}

INSTANTIATE_TABLE(Cases, CommandLineRefusalTest, kRefusalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CommandLineProcessTest, TheWidgetHostPrintsItsHelpWithoutADisplay)
{
    QProcess process;
    start(process, {QStringLiteral("--help")}, QStringLiteral("quillmere-widgets"),
          QStringLiteral("xcb"));
    ASSERT_TRUE(process.waitForFinished(kPatienceMs));
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray help = process.readAllStandardOutput();
    EXPECT_TRUE(help.startsWith("Usage: quillmere-widgets [--gallery]\n"));
    // Every kind --render takes, with the families it comes in.
    for (const char* line : {"  focus           Tool Focus: small\n",
                             "  accounts        All Accounts: medium, large, extraLarge\n",
                             "  accounts-limit  Accounts by Limit: medium, large, extraLarge\n",
                             "  sparkline       Pace Sparkline: medium\n",
                             "  dashboard       Full Dashboard: large, extraLarge\n"}) {
        EXPECT_TRUE(help.contains(line)) << line;
    }
    EXPECT_TRUE(process.readAllStandardError().isEmpty());
    EXPECT_EQ(homeEntries(), QStringList());
}

// A picture for a file needs no screen: with no display at all, --render draws offscreen.
TEST_F(CommandLineProcessTest, TheWidgetHostRendersWithoutADisplay)
{
    const QString image = m_home.file(QStringLiteral("focus.png"));
    QProcess process;
    start(process,
          {QStringLiteral("--render"), QStringLiteral("focus"), QStringLiteral("small"), image},
          QStringLiteral("quillmere-widgets"), QStringLiteral("xcb"));
    ASSERT_TRUE(process.waitForFinished(kPatienceMs));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    EXPECT_FALSE(QImage(image).isNull());
}

// Every word the program is started with is looked at for --mcp, its own name included.
TEST_F(CommandLineProcessTest, ServesAgentsWhenStartedUnderTheNameMcp)
{
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty()) {
        GTEST_SKIP() << "bash is not installed; it starts the program under another name.";
    }
    QProcess process;
    QProcessEnvironment environment = m_home.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    process.setProgram(bash);
    process.setArguments({QStringLiteral("-c"), QStringLiteral("exec -a --mcp \"$0\""),
                          quillmere::testing::binaryFile(QStringLiteral("quillmere"))});
    process.start();
    ASSERT_TRUE(process.waitForStarted(kPatienceMs));
    process.write(quillmere::testing::kAgentHandshake);
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(kPatienceMs));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QJsonObject first =
        QJsonDocument::fromJson(process.readAllStandardOutput().split('\n').constFirst()).object();
    EXPECT_EQ(first.value(QLatin1StringView("id")).toInt(), 1);
    EXPECT_TRUE(first.value(QLatin1StringView("result")).isObject());
}

TEST_F(CommandLineProcessTest, ASecondStartShowsTheRunningInstanceAndExits)
{
    const QString socket = m_home.file(QStringLiteral("run/quillmere.socket"));
    QFileSystemWatcher runtime({m_home.file(QStringLiteral("run"))});
    QSignalSpy runtimeChanged(&runtime, &QFileSystemWatcher::directoryChanged);
    QProcess first;
    first.setProcessChannelMode(QProcess::SeparateChannels);
    start(first, {});
    // Waits on the folder's changes, not on time: the socket appears once the first listens.
    while (!QFile::exists(socket) && first.state() == QProcess::Running) {
        if (!runtimeChanged.wait(quillmere::testing::kPatienceMs)) {
            break;
        }
    }
    ASSERT_TRUE(QFile::exists(socket)) << first.readAllStandardError().constData();

    QProcess second;
    start(second, {});
    ASSERT_TRUE(second.waitForFinished(kPatienceMs));
    EXPECT_EQ(second.exitCode(), 0);

    // The instance logs to standard error.
    first.setReadChannel(QProcess::StandardError);
    QByteArray log = first.readAllStandardError();
    while (!log.contains("Started again: showing the running instance") &&
           first.waitForReadyRead(kPatienceMs)) {
        log += first.readAllStandardError();
    }
    EXPECT_TRUE(log.contains("Started again: showing the running instance")) << log.constData();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(kPatienceMs));
}

} // namespace
} // namespace quillmere::app
