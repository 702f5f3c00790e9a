/*
 * Turns an agent and the path of our program into whatever registers the tool server there: a
 * command to run, a command or JSON to show, or a link. install() is the running path:
 * cliInvocation() picks the program and arguments, findCLI() locates it, runCLI() runs it,
 * outcome() reads the result, and resultText() words that for the user. No state is kept between
 * calls; what a run depends on travels in an Environment, passed by value so that each coroutine
 * holds its own copy while suspended. The clock in it is only pointed to.
 */
#include "agents/AgentSetup.h"

#include "agents/BuildSettings.h"
#include "agents/ToolServer.h"
#include "base/Clock.h"
#include "base/Paths.h"
#include "system/ChildProcess.h"
#include "system/InstallLayout.h"
#include "system/ProgramLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <algorithm>
#include <functional>
#include <utility>

namespace quillmere::agents {

namespace {

using Agent = AgentSetup::Agent;
using InstallResult = AgentSetup::InstallResult;

// Serves as the server's name on the command line, as its key in the JSON and as the name in
// Cursor's link, so the three ways register the same entry.
const QString kServerName = QStringLiteral("quillmere");
const QString kServerArgument = QStringLiteral("--mcp");

// The characters a shell takes literally outside quotes.
bool isShellSafe(const QString& text)
{
    // The test for empty text is needed because all_of() is true for an empty range, and an empty
    // argument without quotes would vanish from the command. Letters outside ASCII, spaces and "~"
    // are not in the set and lead to quoting.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
               u == u'/' || u == u'.' || u == u'_' || u == u'-' || u == u'+';
    });
}

QString shellQuoted(const QString& text)
{
    if (isShellSafe(text)) {
        return text;
    }
    QString quoted = text;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: /opt/it's becomes '/opt/it'\''s'.
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The path goes in without shell quoting, since this is JSON and not a command line. Both
// configJSON() and cursorInstallURL() build on this entry.
QJsonObject serverEntry(const QString& executablePath)
{
    return QJsonObject{{QStringLiteral("command"), executablePath},
                       {QStringLiteral("args"), QJsonArray{kServerArgument}}};
}

// The bin folders of every entry under ~/.nvm/versions/node, in descending text order of the
// names, not by version: v9.0.0 comes before v20.1.0, which comes before v18.0.0.
QStringList nvmBinFolders(const QString& home)
{
    const QDir versions(home + QLatin1String("/.nvm/versions/node"));
    // A missing folder gives an empty list and so no bin folders. Qt's own sorting is off because
    // the next line sorts the names.
    QStringList names = versions.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(), std::greater<>());
    QStringList folders;
    for (const QString& name : names) {
        // Not checked to exist: findCLI() tests the full path of the program, so a plain file
        // among the entries just yields no match.
        folders.append(versions.filePath(name) + QLatin1String("/bin"));
    }
    return folders;
}

// "\r\n" counts as two separators with an empty line between them, which firstNonEmptyLine()
// skips.
bool isLineSeparator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r' || u == u'\u0085' ||
           u == u'\u2028' || u == u'\u2029';
}

// The first line of `text` that is not empty, kept as it is (a line of spaces counts).
QString firstNonEmptyLine(const QString& text)
{
    QString line;
    // Separators before the first text are passed over: "\r\n\nError: x\nmore" gives "Error: x".
    for (const QChar c : text) {
        if (!isLineSeparator(c)) {
            line.append(c);
        } else if (!line.isEmpty()) {
            return line;
        }
    }
    // Reached when the text ends without a separator after its last line, or holds no such line at
    // all; the result is then empty and outcome() falls back to the exit status.
    return line;
}

QString withFullStop(QString sentence)
{
    if (!sentence.endsWith(QLatin1Char('.'))) {
        sentence.append(QLatin1Char('.'));
    }
    return sentence;
}

// Has to agree with installCommand(), whose text is what "below" refers to: a shell command for
// Claude Code and Codex, JSON for the rest. Antigravity gets the config advice although install()
// can run its program.
QString advice(Agent agent)
{
    return agent == Agent::claudeCode || agent == Agent::codex
               ? QStringLiteral("Run the command below in a terminal instead.")
               : QStringLiteral("Add the config below instead.");
}

} // namespace

// The switch has no default, so a compiler can warn when a new agent is left out. The empty string
// after it is for values outside the enum.
QString AgentSetup::toRaw(Agent agent)
{
    switch (agent) {
    case Agent::claudeCode:
        return QStringLiteral("claudeCode");
    case Agent::codex:
        return QStringLiteral("codex");
    case Agent::cursor:
        return QStringLiteral("cursor");
    case Agent::antigravity:
        return QStringLiteral("antigravity");
    case Agent::other:
        return QStringLiteral("other");
    }
    return {};
}

// Compares against toRaw(), which keeps the spellings in one place. A new agent must also be added
// to this list, or its raw value would not be recognised.
std::optional<Agent> AgentSetup::agentFromRaw(const QString& raw)
{
    for (const Agent agent :
         {Agent::claudeCode, Agent::codex, Agent::cursor, Agent::antigravity, Agent::other}) {
        if (toRaw(agent) == raw) {
            return agent;
        }
    }
    return std::nullopt;
}

// resultText() begins a sentence with this name, hence the capital in "The agy command".
QString AgentSetup::displayName(Agent agent)
{
    switch (agent) {
    case Agent::claudeCode:
        return QStringLiteral("Claude Code");
    case Agent::codex:
        return QStringLiteral("Codex");
    case Agent::cursor:
        return QStringLiteral("Cursor");
    case Agent::antigravity:
        return QStringLiteral("The agy command");
    case Agent::other:
        return QStringLiteral("Other");
    }
    return {};
}

QString AgentSetup::executablePath()
{
    const QString running = base::paths::runningProgram();
    // An unknown program path stays empty and is not passed to launcherPath().
    return running.isEmpty() ? running : system::launcherPath(running);
}

QString AgentSetup::installCommand(Agent agent, const QString& executablePath)
{
    // The "--" ends the agent's own options, so "--mcp" is kept as an argument for our program.
    // For /usr/bin/quillmere the Claude Code text is: claude mcp add --scope user quillmere --
    // /usr/bin/quillmere --mcp
    const QString tail = kServerName + QLatin1String(" -- ") + shellQuoted(executablePath) +
                         QLatin1Char(' ') + kServerArgument;
    switch (agent) {
    case Agent::claudeCode:
        return QLatin1String("claude mcp add --scope user ") + tail;
    case Agent::codex:
        return QLatin1String("codex mcp add ") + tail;
    case Agent::cursor:
    case Agent::antigravity:
    case Agent::other:
        break;
    }
    return configJSON(executablePath);
}

QString AgentSetup::configJSON(const QString& executablePath)
{
    const QJsonObject servers{{kServerName, serverEntry(executablePath)}};
    const QJsonObject config{{QStringLiteral("mcpServers"), servers}};
    return QString::fromUtf8(serializedJSONText(config, true));
}

std::optional<QUrl> AgentSetup::cursorInstallURL(const QString& executablePath)
{
    const QByteArray config = serializedJSONText(serverEntry(executablePath), false).toBase64();
    QUrl url;
    url.setScheme(QStringLiteral("cursor"));
    url.setHost(QStringLiteral(QUILLMERE_CURSOR_DEEPLINK_HOST));
    // Base64 may also hold "/" and "=", which become %2F and %3D, so the value cannot be confused
    // with the query's own signs.
    url.setPath(QStringLiteral("/mcp/install"));
    // "+" is written as %2B, so a reader that takes "+" for a space still gets the Base64 back.
    url.setQuery(QLatin1String("name=") + kServerName + QLatin1String("&config=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(config))),
                 QUrl::StrictMode);
    // The host is tested on its own because a URL without one can still count as valid.
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

std::optional<AgentSetup::Invocation> AgentSetup::cliInvocation(Agent agent,
                                                                const QString& executablePath)
{
    const QStringList add{QStringLiteral("mcp"), QStringLiteral("add")};
    // The path is left unquoted, unlike in installCommand(): each list item is one argument, so a
    // space in it does not split it.
    const QStringList server{kServerName, QStringLiteral("--"), executablePath, kServerArgument};
    switch (agent) {
    case Agent::claudeCode:
        return Invocation{QStringLiteral("claude"),
                          add + QStringList{QStringLiteral("--scope"), QStringLiteral("user")} +
                              server};
    case Agent::codex:
        return Invocation{QStringLiteral("codex"), add + server};
    case Agent::antigravity:
        return Invocation{QStringLiteral("agy"), add + server};
    case Agent::cursor:
    case Agent::other:
        break;
    }
    return std::nullopt;
}

AgentSetup::Environment AgentSetup::Environment::current()
{
    Environment environment;
    environment.home = base::paths::home();
    // Ours as every child gets it: Quillmere's own "QM_" settings and secrets stay with us.
    const QProcessEnvironment ours = system::ChildProcess::inheritedEnvironment();
    for (const QString& name : ours.keys()) {
        environment.inherited.insert(name, ours.value(name));
    }
    // The password database's login shell: autostart or a user service may start us without SHELL.
    environment.loginShell = system::ProgramLocator::userShell();
    environment.clock = &base::Clock::system();
    return environment;
}

// Gathers the environment once, so the search and the run of one installation see the same
// variables.
QCoro::Task<InstallResult> AgentSetup::install(Agent agent, QString executablePath)
{
    Environment environment = Environment::current();
    co_return co_await install(agent, std::move(executablePath), std::move(environment));
}

QCoro::Task<InstallResult> AgentSetup::install(Agent agent, QString executablePath,
                                               Environment environment)
{
    const std::optional<Invocation> invocation = cliInvocation(agent, executablePath);
    // Cursor and other have no command to run, so they end here before anything is searched or
    // started.
    if (!invocation) {
        co_return InstallResult::failed(QStringLiteral("No command."));
    }
    const std::optional<QString> program = co_await findCLI(invocation->program, environment);
    if (!program) {
        co_return InstallResult::notFound();
    }
    // Runs the path that was found and not the bare name, so the copy located is the copy started.
    const RunResult run = co_await runCLI(*program, invocation->arguments, environment);
    co_return outcome(run);
}

// The order decides which copy is used when several are installed, as findCLI() stops at the first
// match. With both ~/.local/bin/claude and /usr/local/bin/claude present, the first is taken.
QStringList AgentSetup::cliFolders(const QString& home)
{
    QStringList folders;
    folders << home + QLatin1String("/.local/bin")
            << system::ProgramLocator::homebrewPrefix() + QLatin1String("/bin")
            << QStringLiteral("/usr/local/bin") << home + QLatin1String("/.claude/local")
            << home + QLatin1String("/.gemini/bin") << home + QLatin1String("/.bun/bin")
            << home + QLatin1String("/.npm-global/bin");
    folders << nvmBinFolders(home);
    return folders;
}

QCoro::Task<std::optional<QString>> AgentSetup::findCLI(QString name, Environment environment)
{
    // Tried first because it needs no child process; the login shell is started only when no
    // folder has the program.
    for (const QString& folder : cliFolders(environment.home)) {
        const QString path = folder + QLatin1Char('/') + name;
        if (system::ProgramLocator::isExecutableFile(path)) {
            co_return path;
        }
    }
    if (environment.loginShell.isEmpty()) {
        co_return std::nullopt;
    }
    base::Clock& clock = environment.clock ? *environment.clock : base::Clock::system();
    // The shell runs as runCLI() runs a program: the built PATH, agy's updates off.
    // Its standard output alone is read: a login shell without a terminal often complains on
    // standard error, and that text would spoil the path.
    QHash<QString, QString> shellEnvironment =
        runEnvironment(environment.loginShell, environment.inherited);
    // This lookup has its own 20 s limit, apart from the one in runCLI(), so an installation can
    // spend both.
    co_return co_await system::ProgramLocator::findThroughLoginShell(
        std::move(name), environment.loginShell, kRunTimeoutSeconds, clock, QString(),
        std::move(shellEnvironment));
}

QHash<QString, QString> AgentSetup::runEnvironment(const QString& program,
                                                   const QHash<QString, QString>& inherited)
{
    QHash<QString, QString> environment = inherited;
    // The program's own folder first: an agent installed with Node finds the node beside it.
    QStringList path{QFileInfo(program).absolutePath(),
                     system::ProgramLocator::homebrewPrefix() + QLatin1String("/bin"),
                     QStringLiteral("/usr/local/bin")};
    // The fallback applies only when PATH is absent. A PATH that is set but empty adds nothing,
    // and the three folders above are then the whole path.
    const QString ours = inherited.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    // An empty part of PATH means the current folder to a shell, so skipping such parts keeps that
    // folder out of the search.
    path << ours.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    environment.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
    environment.insert(QStringLiteral("AGY_CLI_DISABLE_AUTO_UPDATE"), QStringLiteral("1"));
    return environment;
}

QCoro::Task<AgentSetup::RunResult> AgentSetup::runCLI(QString program, QStringList arguments,
                                                      Environment environment)
{
    system::ChildProcessRequest request;
    // Must come before the next line, which moves `program` away; built later, PATH would lack the
    // program's folder.
    request.environment = runEnvironment(program, environment.inherited);
    request.program = std::move(program);
    request.arguments = std::move(arguments);
    request.replaceEnvironment = true;
    // Agents may report on either stream, and outcome() looks in this one text for both "already
    // exists" and the line to show.
    request.mergeOutput = true;
    request.timeoutSeconds = kRunTimeoutSeconds;
    request.outputLimit = 1 << 20;
    base::Clock& clock = environment.clock ? *environment.clock : base::Clock::system();
    const system::ChildProcessResult result =
        co_await system::ChildProcess::run(std::move(request), clock);
    RunResult run;
    run.output = QString::fromUtf8(result.standardOutput);
    // Three endings are told apart for outcome(): a failed start leaves a sentence and no status,
    // a timeout leaves neither, and a finished run leaves a status.
    if (!result.started()) {
        run.startError = result.error;
    } else if (!result.timedOut) {
        // A run ended by a signal takes the signal's number as its status: signal 9 gives 9, which
        // is not zero and so counts as a failure.
        run.status = result.signal ? *result.signal : result.exitCode;
    }
    co_return run;
}

InstallResult AgentSetup::outcome(const RunResult& run)
{
    // Comes before the status is looked at, so an agent that reports an existing entry counts as
    // already added whatever its exit code. Lower-casing lets "Already exists" match too.
    if (run.output.toLower().contains(QLatin1String("already exists"))) {
        return InstallResult::alreadyAdded();
    }
    if (!run.status) {
        // A program that could not start says why; only one that ran too long took too long.
        return InstallResult::failed(run.startError.isEmpty() ? QStringLiteral("It took too long.")
                                                              : withFullStop(run.startError));
    }
    if (*run.status == 0) {
        return InstallResult::added();
    }
    // The agent's first line of output becomes the message. Without output, status 2 gives "exit
    // 2."
    const QString line = firstNonEmptyLine(run.output);
    return InstallResult::failed(
        withFullStop(line.isEmpty() ? QStringLiteral("exit %1").arg(*run.status) : line));
}

QString AgentSetup::resultText(Agent agent, const InstallResult& result)
{
    switch (result.kind) {
    case InstallResult::Kind::added:
        return QStringLiteral("Added.");
    case InstallResult::Kind::alreadyAdded:
        return QStringLiteral("Already added.");
    case InstallResult::Kind::notFound:
        return displayName(agent) + QLatin1String(" was not found on this computer. ") +
               advice(agent);
    case InstallResult::Kind::failed:
        break;
    }
    // Only a space follows the message, so it must already end as a sentence, which the failures
    // from install() and outcome() do: "That did not work: exit 2. Run the command below in a
    // terminal instead."
    return QLatin1String("That did not work: ") + result.message + QLatin1Char(' ') + advice(agent);
}

} // namespace quillmere::agents
