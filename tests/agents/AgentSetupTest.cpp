/*
 * Checks how Quillmere gets itself registered as an MCP server with coding agents: the command or
 * config shown to the user, the arguments of the command run for them, the search for the agent's
 * program, the environment it gets and the wording of the result. Tests of the first half mostly
 * pass plain values to static functions of AgentSetup. Those of the second half run real shell
 * scripts in a temporary home, which record their arguments and environment, and use a manual
 * clock for the time limit. A run yields a RunResult, outcome turns it into an InstallResult, and
 * resultText turns that into a sentence for the agent in question.
 */
#include "agents/AgentSetup.h"

#include "base/Clock.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::agents {
namespace {

using SetupAgent = AgentSetup::Agent;
using InstallResult = AgentSetup::InstallResult;
using RunResult = AgentSetup::RunResult;

struct CommandCase {
    const char* name;
    SetupAgent agent;
    const char* path;
    // A shell command line for Claude Code and Codex, the JSON config to paste for the other
    // agents.
    const char* command;
};

// Compared character for character: four spaces for each level, "args" before "command", and no
// line feed after the last brace.
const char* const kConfigForUsrBin = "{\n"
                                     "    \"mcpServers\": {\n"
                                     "        \"quillmere\": {\n"
                                     "            \"args\": [\n"
                                     "                \"--mcp\"\n"
                                     "            ],\n"
                                     "            \"command\": \"/usr/bin/quillmere\"\n"
                                     "        }\n"
                                     "    }\n"
                                     "}";

// Letters, digits and the signs / - . + _ leave a path bare; a space, a quote or a dollar puts the
// whole path in single quotes. A single quote cannot stand inside such quotes, so it closes them,
// adds an escaped quote and opens them again: o'neil becomes 'o'\''neil'. An empty path still
// needs its two quotes, or the argument would vanish and --mcp would take its place.
const CommandCase kCommandCases[] = {
    {"ClaudePlainPath", SetupAgent::claudeCode, "/usr/bin/quillmere",
     "claude mcp add --scope user quillmere -- /usr/bin/quillmere --mcp"},
    {"CodexPlainPath", SetupAgent::codex, "/opt/q-1.0+b/bin/quill_mere",
     "codex mcp add quillmere -- /opt/q-1.0+b/bin/quill_mere --mcp"},
    {"SpaceIsQuoted", SetupAgent::claudeCode, "/opt/My Apps/quillmere",
     "claude mcp add --scope user quillmere -- '/opt/My Apps/quillmere' --mcp"},
    {"SingleQuoteIsEscaped", SetupAgent::codex, "/home/o'neil/quillmere",
     "codex mcp add quillmere -- '/home/o'\\''neil/quillmere' --mcp"},
    {"DollarIsQuoted", SetupAgent::codex, "/x/$(rm)",
     "codex mcp add quillmere -- '/x/$(rm)' --mcp"},
    {"EmptyPathIsTwoQuotes", SetupAgent::codex, "", "codex mcp add quillmere -- '' --mcp"},
    {"CursorGetsTheConfig", SetupAgent::cursor, "/usr/bin/quillmere", kConfigForUsrBin},
    {"AntigravityGetsTheConfig", SetupAgent::antigravity, "/usr/bin/quillmere", kConfigForUsrBin},
    {"OtherGetsTheConfig", SetupAgent::other, "/usr/bin/quillmere", kConfigForUsrBin},
};

class AgentSetupCommandTest : public ::quillmere::testing::TableTest<CommandCase> {};

TABLE_TEST_P(AgentSetupCommandTest, ShowsWhatToRunOrPaste)
{
    const CommandCase& c = GetParam();
    EXPECT_EQ(AgentSetup::installCommand(c.agent, QString::fromUtf8(c.path)),
              QString::fromUtf8(c.command));
}

INSTANTIATE_TABLE(Cases, AgentSetupCommandTest, kCommandCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Raw values are case-sensitive, and text that matches none gives no agent at all: "OTHER" does
// not fall back to the agent `other`.
TEST(AgentSetupTest, RawValuesMatchExactly)
{
    EXPECT_EQ(AgentSetup::agentFromRaw(QStringLiteral("claudeCode")), SetupAgent::claudeCode);
    EXPECT_EQ(AgentSetup::agentFromRaw(QStringLiteral("antigravity")), SetupAgent::antigravity);
    EXPECT_EQ(AgentSetup::agentFromRaw(QStringLiteral("ClaudeCode")), std::nullopt);
    EXPECT_EQ(AgentSetup::agentFromRaw(QStringLiteral("OTHER")), std::nullopt);
    EXPECT_EQ(AgentSetup::toRaw(SetupAgent::cursor), QStringLiteral("cursor"));
}

TEST(AgentSetupTest, InvocationsPassThePathAsOneArgument)
{
    // The space is there on purpose. The path stays unquoted because each list entry reaches the
    // program as one argument with no shell between; quotes as in the shown command would become
    // part of the path.
    const QString path = QStringLiteral("/opt/My Apps/quillmere");
    // The "--" ends the options of the agent's own command, so that --mcp is kept as an argument
    // for Quillmere.
    EXPECT_EQ(AgentSetup::cliInvocation(SetupAgent::claudeCode, path),
              (AgentSetup::Invocation{
                  QStringLiteral("claude"),
                  {"mcp", "add", "--scope", "user", "quillmere", "--", path, "--mcp"}}));
    EXPECT_EQ(AgentSetup::cliInvocation(SetupAgent::codex, path),
              (AgentSetup::Invocation{QStringLiteral("codex"),
                                      {"mcp", "add", "quillmere", "--", path, "--mcp"}}));
    // Antigravity has a command to run although installCommand shows its users the config, so the
    // two functions group the agents differently.
    EXPECT_EQ(AgentSetup::cliInvocation(SetupAgent::antigravity, path),
              (AgentSetup::Invocation{QStringLiteral("agy"),
                                      {"mcp", "add", "quillmere", "--", path, "--mcp"}}));
    // Neither agent has a command line to run; for Cursor, install turns this into the failure "No
    // command.".
    EXPECT_EQ(AgentSetup::cliInvocation(SetupAgent::cursor, path), std::nullopt);
    EXPECT_EQ(AgentSetup::cliInvocation(SetupAgent::other, path), std::nullopt);
}

TEST(AgentSetupTest, CursorLinkCarriesTheCompactConfigInBase64)
{
    // Many query readers take a bare "+" for a space, which would spoil the Base64, so it is
    // written as %2B and each "=" of the padding as %3D. The second half of the test decodes the
    // query once and must get the plain Base64 back.
    const std::optional<QUrl> link = AgentSetup::cursorInstallURL(QStringLiteral("/a/~quill"));
    ASSERT_TRUE(link);
    // {"args":["--mcp"],"command":"/a/~quill"} in Base64 holds a "+", written as %2B.
    EXPECT_EQ(
        link->toString(QUrl::FullyEncoded),
        QStringLiteral("cursor://anysphere.cursor-deeplink/mcp/install?name=quillmere&"
                       "config=eyJhcmdzIjpbIi0tbWNwIl0sImNvbW1hbmQiOiIvYS9%2BcXVpbGwifQ%3D%3D"));
    const QUrlQuery query(*link);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded),
              QStringLiteral("quillmere"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("config"), QUrl::FullyDecoded),
              QStringLiteral("eyJhcmdzIjpbIi0tbWNwIl0sImNvbW1hbmQiOiIvYS9+cXVpbGwifQ=="));
}

TEST(AgentSetupTest, ExecutablePathIsThisProgram)
{
    EXPECT_EQ(AgentSetup::executablePath(), QCoreApplication::applicationFilePath());
}

struct OutcomeCase {
    const char* name;
    // In order: the exit status, what the program printed, and why it could not start. The status
    // is absent both when the time ran out and when the program never started, so the third value
    // tells those two apart.
    RunResult run;
    InstallResult expected;
};

// The rows also fix which rule wins. "already exists", in capitals or not, counts before a failing
// status and before a missing one. Without a status, the reason for not starting is used if there
// is one, otherwise the run took too long and its output ("working...") is not quoted. With a
// failing status the output is quoted, and the bare "exit 3." is left for a silent program.
const OutcomeCase kOutcomeCases[] = {
    {"Added", {0, QStringLiteral("Added stdio MCP server quillmere"), {}}, InstallResult::added()},
    {"AlreadyExistsInCapitals",
     {1, QStringLiteral("MCP server quillmere ALREADY EXISTS in user config"), {}},
     InstallResult::alreadyAdded()},
    {"AlreadyExistsAfterTimeOut",
     {std::nullopt, QStringLiteral("server already exists"), {}},
     InstallResult::alreadyAdded()},
    {"TimedOut",
     {std::nullopt, QStringLiteral("working..."), {}},
     InstallResult::failed(QStringLiteral("It took too long."))},
    {"CouldNotStartSaysWhy",
     {std::nullopt, {}, QStringLiteral("Could not start “claude”: Permission denied")},
     InstallResult::failed(QStringLiteral("Could not start “claude”: Permission denied."))},
    {"SilentExit3", {3, {}, {}}, InstallResult::failed(QStringLiteral("exit 3."))},
    {"FirstLineGetsAFullStop",
     {2, QStringLiteral("Error: no such scope\nusage: ..."), {}},
     InstallResult::failed(QStringLiteral("Error: no such scope."))},
    {"FullStopKept",
     {2, QStringLiteral("Nothing was changed."), {}},
     InstallResult::failed(QStringLiteral("Nothing was changed."))},
    {"LeadingEmptyLinesSkipped",
     {2, QStringLiteral("\n\r\n\fsecond try"), {}},
     InstallResult::failed(QStringLiteral("second try."))},
    {"LineOfSpacesCounts",
     {2, QStringLiteral("\n   \nlater"), {}},
     InstallResult::failed(QStringLiteral("   ."))},
    {"UnicodeSeparators",
     {2, QStringLiteral("\u2029one\u2028two\u0085three"), {}},
     InstallResult::failed(QStringLiteral("one."))},
};

class AgentSetupOutcomeTest : public ::quillmere::testing::TableTest<OutcomeCase> {};

TABLE_TEST_P(AgentSetupOutcomeTest, TurnsARunIntoAResult)
{
    const OutcomeCase& c = GetParam();
    EXPECT_EQ(AgentSetup::outcome(c.run), c.expected);
}

INSTANTIATE_TABLE(Cases, AgentSetupOutcomeTest, kOutcomeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The advice follows what installCommand shows for the agent: "Run the command below" for Claude
// Code and Codex, "Add the config below" for Cursor and Antigravity. Where the two disagree, users
// are told to do something with text they do not see.
TEST(AgentSetupTest, ResultTextsGiveAdviceForTheAgent)
{
    EXPECT_EQ(AgentSetup::resultText(SetupAgent::codex, InstallResult::added()),
              QStringLiteral("Added."));
    EXPECT_EQ(AgentSetup::resultText(SetupAgent::codex, InstallResult::alreadyAdded()),
              QStringLiteral("Already added."));
    EXPECT_EQ(AgentSetup::resultText(SetupAgent::antigravity, InstallResult::notFound()),
              QStringLiteral("The agy command was not found on this computer. Add the config "
                             "below instead."));
    EXPECT_EQ(AgentSetup::resultText(SetupAgent::claudeCode, InstallResult::notFound()),
              QStringLiteral("Claude Code was not found on this computer. Run the command below "
                             "in a terminal instead."));
    // The message brings its own full stop, since another sentence follows it directly; this is
    // why outcome sees to that stop.
    EXPECT_EQ(
        AgentSetup::resultText(SetupAgent::codex, InstallResult::failed(QStringLiteral("exit 3."))),
        QStringLiteral("That did not work: exit 3. Run the command below in a terminal "
                       "instead."));
    EXPECT_EQ(AgentSetup::resultText(SetupAgent::cursor, InstallResult::notFound()),
              QStringLiteral("Cursor was not found on this computer. Add the config below "
                             "instead."));
}

TEST(AgentSetupTest, RunEnvironmentIsOursWithPathAndAgySet)
{
    // PATH here has an empty entry and a repeated one. The empty entry, which a shell would read
    // as the current folder, is dropped, so "/usr/bin::/bin:/usr/bin" goes on as
    // "/usr/bin:/bin:/usr/bin". The "0" of AGY_CLI_DISABLE_AUTO_UPDATE shows that an inherited
    // value is overwritten and not kept.
    const QHash<QString, QString> inherited{
        {QStringLiteral("HOME"), QStringLiteral("/elsewhere")},
        {QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")},
        {QStringLiteral("PATH"), QStringLiteral("/usr/bin::/bin:/usr/bin")},
        {QStringLiteral("GITHUB_TOKEN"), QStringLiteral("secret")},
        {QStringLiteral("NODE_OPTIONS"), QStringLiteral("--max-old-space-size=4096")},
        {QStringLiteral("AGY_CLI_DISABLE_AUTO_UPDATE"), QStringLiteral("0")},
    };
    // Everything of ours goes on unchanged but the two entries every run sets.
    const QHash<QString, QString> expected{
        {QStringLiteral("HOME"), QStringLiteral("/elsewhere")},
        {QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")},
        // A folder listed twice stays twice.
        {QStringLiteral("PATH"),
         QStringLiteral("/h/.nvm/versions/node/v20.1.0/bin:/home/linuxbrew/.linuxbrew/bin:"
                        "/usr/local/bin:/usr/bin:/bin:/usr/bin")},
        {QStringLiteral("GITHUB_TOKEN"), QStringLiteral("secret")},
        {QStringLiteral("NODE_OPTIONS"), QStringLiteral("--max-old-space-size=4096")},
        {QStringLiteral("AGY_CLI_DISABLE_AUTO_UPDATE"), QStringLiteral("1")},
    };
    // The program's own folder comes first in PATH, then the two fixed folders, then what was
    // inherited. A program that starts `node` by name thus gets the one installed beside it before
    // any other.
    EXPECT_EQ(AgentSetup::runEnvironment(QStringLiteral("/h/.nvm/versions/node/v20.1.0/bin/codex"),
                                         inherited),
              expected);
    // With no PATH to inherit, /usr/bin and /bin take its place, so that the program still finds
    // the basic system commands.
    const QHash<QString, QString> withoutPath =
        AgentSetup::runEnvironment(QStringLiteral("/opt/agy"), {});
    EXPECT_EQ(withoutPath,
              (QHash<QString, QString>{
                  {QStringLiteral("PATH"), QStringLiteral("/opt:/home/linuxbrew/.linuxbrew/bin:"
                                                          "/usr/local/bin:/usr/bin:/bin")},
                  {QStringLiteral("AGY_CLI_DISABLE_AUTO_UPDATE"), QStringLiteral("1")}}));
}

TEST(AgentSetupTest, OurOwnSettingsStayOutOfTheInheritedEnvironment)
{
    // The snapshot is taken from the test process itself, so both variables have to be really set,
    // and they are cleared right after it to keep them out of later tests. Only the one whose name
    // starts with QM_ must be held back.
    qputenv("QM_AGENT_SETUP_TEST_SECRET", "kept here");
    qputenv("AGENT_SETUP_TEST_PASSED", "passed on");
    const QHash<QString, QString> inherited = AgentSetup::Environment::current().inherited;
    qunsetenv("QM_AGENT_SETUP_TEST_SECRET");
    qunsetenv("AGENT_SETUP_TEST_PASSED");
    EXPECT_FALSE(inherited.contains(QStringLiteral("QM_AGENT_SETUP_TEST_SECRET")));
    EXPECT_EQ(inherited.value(QStringLiteral("AGENT_SETUP_TEST_PASSED")),
              QStringLiteral("passed on"));
}

// Gives each test its own home, clock and environment. HOME in the inherited variables is the same
// folder as `home`, which is what lets a script write to "$HOME/argv.txt" and `recorded` read it
// there. Tests change `environment` before they call install or findCLI, for example to set a
// login shell.
class AgentSetupProgramTest : public ::testing::Test {
protected:
    AgentSetupProgramTest()
    {
        environment.home = home.path();
        // Replaces the whole set, so nothing from the machine that runs the tests reaches the
        // scripts unless it is listed here.
        environment.inherited = {
            {QStringLiteral("HOME"), home.path()},
            {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
            {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
            {QStringLiteral("AGENT_SETTING"), QStringLiteral("passed on")},
        };
        // The environment only points to the clock, which is why `clock` is declared before
        // `environment`: members are destroyed in reverse order, so the clock outlives the
        // pointer. Time limits measured by it pass only when a test calls advance.
        environment.clock = &clock;
    }

    // An executable /bin/sh script at `relative` below the home.
    QString script(const QString& relative, const QByteArray& body) const
    {
        const QString path = home.write(relative, "#!/bin/sh\n" + body + "\n");
        // Without the right to execute, the search would pass the file over.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A fake agent program that records what it got, says `output` and exits with `status`.
    QString fakeAgent(const QString& relative, const QByteArray& output, int status) const
    {
        // `output` is shell code and not the text itself, so a test can also write to the error
        // output with it. printf puts each argument on a line of its own, so a path with a space
        // stays one line and a path split in two would show as two. Each run overwrites both
        // files, which therefore tell of the last run only.
        return script(relative, "printf '%s\\n' \"$@\" > \"$HOME/argv.txt\"\n"
                                "env > \"$HOME/env.txt\"\n" +
                                    output + "\nexit " + QByteArray::number(status));
    }

    // An empty list means that the file was not there, as when the agent never ran. Empty lines
    // are dropped, so an empty argument would not show.
    QStringList recorded(const char* name) const
    {
        QFile file(home.file(QString::fromLatin1(name)));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    InstallResult install(SetupAgent agent)
    {
        // A named copy lives until waitFor has run the event loop to the end of the task, and the
        // fixture's own environment stays as the test set it for the next call.
        AgentSetup::Environment copy = environment;
        return QCoro::waitFor(
            AgentSetup::install(agent, QStringLiteral("/opt/My Apps/quillmere"), copy));
    }

    quillmere::testing::TempHome home;
    base::ManualClock clock;
    AgentSetup::Environment environment;
};

TEST_F(AgentSetupProgramTest, AddedWithTheArgumentsAndOurEnvironment)
{
    fakeAgent(QStringLiteral(".local/bin/claude"), "echo 'Added stdio MCP server quillmere'", 0);
    EXPECT_EQ(install(SetupAgent::claudeCode), InstallResult::added());
    EXPECT_EQ(recorded("argv.txt"), (QStringList{"mcp", "add", "--scope", "user", "quillmere", "--",
                                                 "/opt/My Apps/quillmere", "--mcp"}));
    QStringList variables = recorded("env.txt");
    // What the script's shell adds of its own, and the mark of every child we start.
    variables.removeIf([](const QString& entry) {
        return entry.startsWith(QLatin1String("PWD=")) ||
               entry.startsWith(QLatin1String("QUILLMERE_RESPONSIBLE="));
    });
    // env prints in no fixed order, so the lines are sorted before they are compared. The
    // comparison is with the full list: a variable that slipped in from the test process would
    // fail it as much as a missing one.
    variables.sort();
    const QString bin = home.file(QStringLiteral(".local/bin"));
    EXPECT_EQ(variables,
              (QStringList{QStringLiteral("AGENT_SETTING=passed on"),
                           QStringLiteral("AGY_CLI_DISABLE_AUTO_UPDATE=1"),
                           QStringLiteral("HOME=") + home.path(), QStringLiteral("LANG=C.UTF-8"),
                           QStringLiteral("PATH=") + bin +
                               QLatin1String(":/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:"
                                             "/usr/bin:/bin")}));
}

TEST_F(AgentSetupProgramTest, AlreadyExistsWithStatusOne)
{
    // The message goes to the error output, so this also shows that install reads that stream and
    // not just standard output.
    fakeAgent(QStringLiteral(".local/bin/codex"),
              "echo 'Error: MCP server quillmere ALREADY EXISTS' >&2", 1);
    EXPECT_EQ(install(SetupAgent::codex), InstallResult::alreadyAdded());
    EXPECT_EQ(recorded("argv.txt"),
              (QStringList{"mcp", "add", "quillmere", "--", "/opt/My Apps/quillmere", "--mcp"}));
}

TEST_F(AgentSetupProgramTest, SilentExitThree)
{
    fakeAgent(QStringLiteral(".gemini/bin/agy"), "", 3);
    EXPECT_EQ(install(SetupAgent::antigravity), InstallResult::failed(QStringLiteral("exit 3.")));
    EXPECT_EQ(recorded("argv.txt").first(), QStringLiteral("mcp"));
}

TEST_F(AgentSetupProgramTest, ErrorOutputAndStandardOutputArriveInOrder)
{
    // The first line on the error output is empty and is skipped. "first" can only win over
    // "second" if both streams are read as one, in the order they were written.
    fakeAgent(QStringLiteral(".local/bin/codex"), "echo >&2; echo 'first' >&2; echo second", 4);
    EXPECT_EQ(install(SetupAgent::codex), InstallResult::failed(QStringLiteral("first.")));
}

TEST_F(AgentSetupProgramTest, MissingProgramIsNotFound)
{
    // The login shell is asked last and knows nothing either.
    environment.loginShell = script(QStringLiteral("shell"), "exit 1");
    EXPECT_EQ(install(SetupAgent::codex), InstallResult::notFound());
    // Cursor has no command to look for, so the answer is a failure and not notFound.
    EXPECT_EQ(install(SetupAgent::cursor), InstallResult::failed(QStringLiteral("No command.")));
}

TEST_F(AgentSetupProgramTest, LoginShellFindsWhatTheFoldersDoNot)
{
    // This folder is neither one of the install folders nor on the inherited PATH, so only the
    // path printed by the login shell can lead to the program.
    const QString hidden = fakeAgent(QStringLiteral("tools/odd/codex"), "", 0);
    environment.loginShell = script(QStringLiteral("shell"), "echo \"" + hidden.toUtf8() + "\"");
    EXPECT_EQ(install(SetupAgent::codex), InstallResult::added());
    EXPECT_FALSE(recorded("argv.txt").isEmpty());
}

TEST_F(AgentSetupProgramTest, LoginShellLookupAlsoTurnsOffAgyAutoUpdate)
{
    // The shell writes down its environment and then fails, so the install ends as notFound while
    // the file still shows what the lookup was given.
    const QString seen = home.file(QStringLiteral("shell-env.txt"));
    environment.loginShell =
        script(QStringLiteral("shell"), "env > \"" + seen.toUtf8() + "\"\nexit 1");
    EXPECT_EQ(install(SetupAgent::antigravity), InstallResult::notFound());
    EXPECT_TRUE(
        recorded("shell-env.txt").contains(QStringLiteral("AGY_CLI_DISABLE_AUTO_UPDATE=1")));
}

TEST_F(AgentSetupProgramTest, ProgramThatCannotStartSaysWhy)
{
    // Written first as a runnable script and then overwritten, which keeps its permissions: the
    // search accepts the file, but the system cannot start it because the interpreter on its first
    // line does not exist. The result must therefore be a failure with a reason and not notFound.
    script(QStringLiteral(".local/bin/claude"), "");
    QFile file(home.file(QStringLiteral(".local/bin/claude")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/nonexistent/interpreter\n");
    file.close();
    const InstallResult result = install(SetupAgent::claudeCode);
    EXPECT_EQ(result.kind, InstallResult::Kind::failed);
    // The reason in the middle comes from the system, so only the start of the message and its
    // full stop are checked.
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("Could not start")))
        << result.message.toStdString();
    EXPECT_TRUE(result.message.endsWith(QLatin1Char('.')));
}

TEST_F(AgentSetupProgramTest, OverTwentySecondsIsEndedAndTakesTooLong)
{
    // exec puts sleep in the place of the shell, so ending the child process ends the sleep as
    // well and nothing is left running for ten minutes.
    const QString program = script(QStringLiteral(".local/bin/codex"),
                                   "echo started > \"$HOME/started\"\nexec sleep 600");
    AgentSetup::Environment copy = environment;
    QCoro::Task<RunResult> run = AgentSetup::runCLI(program, {}, copy);
    // Waits in real time until the script has shown that it runs; only then is the manual clock
    // moved, so the test is about a running program and not one still being started.
    while (!QFile::exists(home.file(QStringLiteral("started")))) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    // 19.9 seconds must leave the run going, and the events are processed so that a limit set too
    // low would show. The 0.1 after that makes 20 and ends it. The missing status is what outcome
    // reads as having taken too long.
    clock.advance(19.9);
    QCoreApplication::processEvents();
    EXPECT_FALSE(run.isReady());
    clock.advance(0.1);
    const RunResult result = QCoro::waitFor(run);
    EXPECT_EQ(result.status, std::nullopt);
    EXPECT_EQ(AgentSetup::outcome(result),
              InstallResult::failed(QStringLiteral("It took too long.")));
}

TEST_F(AgentSetupProgramTest, FoldersAreTriedInOrder)
{
    fakeAgent(QStringLiteral(".claude/local/claude"), "", 0);
    AgentSetup::Environment copy = environment;
    EXPECT_EQ(QCoro::waitFor(AgentSetup::findCLI(QStringLiteral("claude"), copy)),
              home.file(QStringLiteral(".claude/local/claude")));
    // .local/bin comes before .claude/local, so the new program wins at once; an answer remembered
    // from the first search would fail here.
    fakeAgent(QStringLiteral(".local/bin/claude"), "", 0);
    EXPECT_EQ(QCoro::waitFor(AgentSetup::findCLI(QStringLiteral("claude"), copy)),
              home.file(QStringLiteral(".local/bin/claude")));
    // A file that may not be run is passed over.
    home.write(QStringLiteral(".local/bin/agy"), "#!/bin/sh\n");
    fakeAgent(QStringLiteral(".gemini/bin/agy"), "", 0);
    EXPECT_EQ(QCoro::waitFor(AgentSetup::findCLI(QStringLiteral("agy"), copy)),
              home.file(QStringLiteral(".gemini/bin/agy")));
}

TEST_F(AgentSetupProgramTest, NodeVersionsGoInTextOrderNotByNumber)
{
    // As text, "v9" sorts above "v2" and "v1", and the search goes downwards, so v9.0.0 is taken
    // although 20 is the higher number.
    for (const char* version : {"v18.0.0", "v20.1.0", "v9.0.0"}) {
        fakeAgent(QStringLiteral(".nvm/versions/node/%1/bin/codex").arg(QLatin1String(version)), "",
                  0);
    }
    AgentSetup::Environment copy = environment;
    EXPECT_EQ(QCoro::waitFor(AgentSetup::findCLI(QStringLiteral("codex"), copy)),
              home.file(QStringLiteral(".nvm/versions/node/v9.0.0/bin/codex")));
}

TEST(AgentSetupFoldersTest, TheInstallFoldersInTheirOrderAndNotPath)
{
    quillmere::testing::TempHome home;
    const QString nvm = home.file(QStringLiteral(".nvm/versions/node/"));
    for (const char* version : {"v18.0.0", "v20.1.0", "v9.0.0"}) {
        // Only the Node versions have to exist, because their names are read from the disk. The
        // other folders are listed whether they exist or not: none of those below this home is
        // created here.
        ASSERT_TRUE(QDir().mkpath(nvm + QLatin1String(version) + QLatin1String("/bin")));
    }
    const QString h = home.path();
    EXPECT_EQ(AgentSetup::cliFolders(h),
              (QStringList{h + "/.local/bin", "/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin",
                           h + "/.claude/local", h + "/.gemini/bin", h + "/.bun/bin",
                           h + "/.npm-global/bin", nvm + "v9.0.0/bin", nvm + "v20.1.0/bin",
                           nvm + "v18.0.0/bin"}));
}

struct FindCase {
    const char* name;
    QStringList installed; // below the home, each an executable `claude`
    // The folder, below the home, whose `claude` must be found.
    const char* expected;
};

// In each row the expected folder is installed last, so taking the first one created would fail.
// Together the rows give the chain .local/bin, .claude/local, .gemini/bin, .bun/bin,
// .npm-global/bin and then the nvm versions.
const FindCase kFindCases[] = {
    {"LocalBinBeforeClaudeLocal", {".claude/local", ".local/bin"}, ".local/bin"},
    {"ClaudeLocalBeforeBun", {".bun/bin", ".claude/local"}, ".claude/local"},
    {"GeminiBeforeBun", {".bun/bin", ".gemini/bin"}, ".gemini/bin"},
    {"ClaudeLocalBeforeGemini", {".gemini/bin", ".claude/local"}, ".claude/local"},
    {"BunBeforeNpm", {".npm-global/bin", ".bun/bin"}, ".bun/bin"},
    {"NpmBeforeNvm", {".nvm/versions/node/v20.1.0/bin", ".npm-global/bin"}, ".npm-global/bin"},
    {"NvmInDescendingTextOrder",
     {".nvm/versions/node/v18.0.0/bin", ".nvm/versions/node/v20.1.0/bin",
      ".nvm/versions/node/v9.0.0/bin"},
     ".nvm/versions/node/v9.0.0/bin"},
    {"InstallFolderBeforeInheritedPath", {"tools/bin", ".npm-global/bin"}, ".npm-global/bin"},
};

class AgentSetupFindTest : public AgentSetupProgramTest,
                           public ::quillmere::testing::TableRow<FindCase> {};

TABLE_TEST_P(AgentSetupFindTest, TakesTheFirstFolderInOrder)
{
    const FindCase& c = GetParam();
    // tools/bin is on PATH for every row, but only the last row installs a program there, and it
    // must lose to an install folder.
    environment.inherited.insert(QStringLiteral("PATH"), home.file(QStringLiteral("tools/bin")) +
                                                             QLatin1String(":/usr/bin"));
    for (const QString& folder : c.installed) {
        fakeAgent(folder + QLatin1String("/claude"), "", 0);
    }
    AgentSetup::Environment copy = environment;
    EXPECT_EQ(QCoro::waitFor(AgentSetup::findCLI(QStringLiteral("claude"), copy)),
              home.file(QString::fromLatin1(c.expected) + QLatin1String("/claude")));
}

INSTANTIATE_TABLE(Cases, AgentSetupFindTest, kFindCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The fake login shell runs its script with /bin/sh, not as a login shell, so only the PATH it
// was given decides what `command -v` finds.
TEST_F(AgentSetupProgramTest, ProgramOnlyOnTheInheritedPathIsFoundByTheLoginShell)
{
    const QString tools = home.file(QStringLiteral("tools/bin"));
    environment.inherited.insert(QStringLiteral("PATH"), tools + QLatin1String(":/usr/bin:/bin"));
    const QString program = fakeAgent(QStringLiteral("tools/bin/codex"), "", 0);
    const QString seen = home.file(QStringLiteral("shell-env.txt"));
    // The script gets "-lc", the command text, "quillmere" and "codex" as $1 to $4. It records
    // them and its environment, fails if the file `deaf` exists, and otherwise runs the command
    // text with /bin/sh. There "quillmere" becomes $0 and "codex" becomes $1, the name that
    // `command -v` looks up.
    const QString shell =
        script(QStringLiteral("shell"),
               "printf '%s\\n' \"$@\" > \"" + home.file(QStringLiteral("shell-argv.txt")).toUtf8() +
                   "\"\nenv > \"" + seen.toUtf8() + "\"\n[ -f \"$HOME/deaf\" ] && exit 1\n" +
                   "exec /bin/sh -c \"$2\" \"$3\" \"$4\"");
    environment.loginShell = shell;

    // The folders alone do not search PATH.
    home.write(QStringLiteral("deaf"), "");
    AgentSetup::Environment deaf = environment;
    EXPECT_EQ(QCoro::waitFor(AgentSetup::findCLI(QStringLiteral("codex"), deaf)), std::nullopt);

    // With the file gone the shell answers again, and nothing else has changed since the failed
    // search, so the program is found through the shell alone.
    QFile::remove(home.file(QStringLiteral("deaf")));
    AgentSetup::Environment copy = environment;
    EXPECT_EQ(QCoro::waitFor(AgentSetup::findCLI(QStringLiteral("codex"), copy)), program);
    // The program's name travels as an argument of its own and is not pasted into the command
    // text, so it needs no quoting there.
    EXPECT_EQ(recorded("shell-argv.txt"),
              (QStringList{"-lc", "command -v \"$1\"", "quillmere", "codex"}));
    const QStringList variables = recorded("shell-env.txt");
    // The home comes first because the shell script lies directly in it: the shell's own folder
    // leads its PATH, just as an agent program's folder does. The inherited entries follow the two
    // fixed ones.
    EXPECT_TRUE(
        variables.contains(QStringLiteral("PATH=") + home.path() +
                           QLatin1String(":/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:") +
                           tools + QLatin1String(":/usr/bin:/bin")))
        << variables.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(variables.contains(QStringLiteral("AGY_CLI_DISABLE_AUTO_UPDATE=1")));
}

struct NvmCase {
    const char* name;
    QStringList folders; // under ~/.nvm/versions/node
    QStringList files;   // plain files beside them
    QStringList order;
};

// Names compare by character code, highest first: small letters, then capitals, then the dot, so
// "v1", "V2", ".hidden". Where one name is the start of another the longer one goes first,
// "v20.1.0" before "v20". Nothing is filtered out, be it a name that is no version, a hidden name
// or a plain file.
const NvmCase kNvmCases[] = {
    {"VersionsByTextNotNumber",
     {"v18.0.0", "v20.1.0", "v9.0.0"},
     {},
     {"v9.0.0", "v20.1.0", "v18.0.0"}},
    {"ALongerNameAfterItsStart", {"v20", "v20.1.0", "v2"}, {}, {"v20.1.0", "v20", "v2"}},
    {"NamesThatAreNoVersionsStay",
     {"lts", "v20.1.0", "system", "node-22"},
     {},
     {"v20.1.0", "system", "node-22", "lts"}},
    {"CapitalsAndHiddenNamesStay", {".hidden", "V2", "v1"}, {}, {"v1", "V2", ".hidden"}},
    {"AFileIsAnEntryToo", {"v1"}, {"notes"}, {"v1", "notes"}},
    {"NoNvmFolder", {}, {}, {}},
};

class AgentSetupNvmTest : public ::quillmere::testing::TableTest<NvmCase> {
protected:
    quillmere::testing::TempHome home;
};

TABLE_TEST_P(AgentSetupNvmTest, TriesEveryEntryInDescendingTextOrder)
{
    const NvmCase& c = GetParam();
    const QString nvm = home.file(QStringLiteral(".nvm/versions/node/"));
    for (const QString& folder : c.folders) {
        ASSERT_TRUE(QDir().mkpath(nvm + folder));
    }
    for (const QString& file : c.files) {
        home.write(QStringLiteral(".nvm/versions/node/") + file, "");
    }
    QStringList nodeFolders = AgentSetup::cliFolders(home.path());
    // Drops the fixed folders, which other tests cover, and keeps the order of the rest.
    nodeFolders.removeIf([&nvm](const QString& folder) { return !folder.startsWith(nvm); });
    QStringList expected;
    for (const QString& name : c.order) {
        // No bin folder was created, so the entries are built from the names alone; even the plain
        // file "notes" yields "notes/bin".
        expected.append(nvm + name + QLatin1String("/bin"));
    }
    EXPECT_EQ(nodeFolders, expected);
}

INSTANTIATE_TABLE(Cases, AgentSetupNvmTest, kNvmCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::agents
