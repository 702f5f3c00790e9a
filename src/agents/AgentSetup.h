#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::agents {

// Registers Quillmere's tool server ("quillmere", started as our own program with "--mcp") with
// a coding agent: through the agent's own program for Claude Code, Codex and Antigravity,
// through Cursor's install link, or as configuration text to paste for any other agent. The
// agents' files are changed only by their own programs. No instances; the pure functions may
// be called from any thread, install() from the main thread.
class AgentSetup {
public:
    enum class Agent { claudeCode, codex, cursor, antigravity, other };

    // The outcome of one installation; `message` is the failure's sentence.
    struct InstallResult {
        enum class Kind { failed, added, alreadyAdded, notFound };
        Kind kind = Kind::failed;
        QString message;

        bool operator==(const InstallResult&) const = default;
        static InstallResult failed(QString sentence)
        {
            return {Kind::failed, std::move(sentence)};
        }
        static InstallResult added() { return {Kind::added, {}}; }
        static InstallResult alreadyAdded() { return {Kind::alreadyAdded, {}}; }
        static InstallResult notFound() { return {Kind::notFound, {}}; }
    };

    // What one program run gave: its exit status (absent when it ran too long or could not
    // start), its output and error streams together in arrival order, and the sentence of a
    // start that failed.
    struct RunResult {
        std::optional<qint32> status;
        QString output;
        QString startError;
    };

    struct Invocation {
        QString program;
        QStringList arguments;

        bool operator==(const Invocation&) const = default;
    };

    // Where programs are looked for and what the runs inherit. Tests pass their own.
    struct Environment {
        QString home;
        QHash<QString, QString> inherited; // our own environment variables
        QString loginShell;                // asked last, as a login shell, for `command -v`
        base::Clock* clock = nullptr;      // times the runs; must outlive them

        // This process's home, environment, login shell and the system clock.
        static Environment current();
    };

    static constexpr double kRunTimeoutSeconds = 20.0;

    static QString toRaw(Agent agent);
    // Exact, case-sensitive raw values only.
    static std::optional<Agent> agentFromRaw(const QString& raw);
    static QString displayName(Agent agent);

    // The absolute path of this program, which agents start with "--mcp"; in an updating
    // install, the one under the "current" link, so agents run the build an update installs.
    static QString executablePath();

    // The shell command (Claude Code, Codex) or the configuration text (the others) the user can
    // run or paste by hand.
    static QString installCommand(Agent agent, const QString& executablePath);
    // {"mcpServers":{"quillmere":{"args":["--mcp"],"command":PATH}}}, indented, keys sorted.
    static QString configJSON(const QString& executablePath);
    // Cursor's link that installs the server; std::nullopt when no link can be formed.
    static std::optional<QUrl> cursorInstallURL(const QString& executablePath);
    // The agent's program and its "mcp add" arguments; std::nullopt for Cursor and others.
    static std::optional<Invocation> cliInvocation(Agent agent, const QString& executablePath);

    // Finds the agent's program and runs its "mcp add". Never fails towards the caller: every
    // failure is a result with its sentence.
    static QCoro::Task<InstallResult> install(Agent agent, QString executablePath,
                                              Environment environment);
    static QCoro::Task<InstallResult> install(Agent agent, QString executablePath);
    // The first executable `name` in the folders agents install into, else what the user's
    // login shell finds with `command -v`, run with the environment a run gets; std::nullopt
    // when neither has it.
    static QCoro::Task<std::optional<QString>> findCLI(QString name, Environment environment);
    // The folders findCLI() looks in, in order: ~/.local/bin, Homebrew's, /usr/local/bin,
    // ~/.claude/local, ~/.gemini/bin, ~/.bun/bin, ~/.npm-global/bin, then every entry of
    // ~/.nvm/versions/node in descending text order. PATH is left to the login shell.
    static QStringList cliFolders(const QString& home);
    // Runs `program` with /dev/null as input, our environment and at most 20 s.
    static QCoro::Task<RunResult> runCLI(QString program, QStringList arguments,
                                         Environment environment);
    // The environment a run gets: `inherited` with two entries set, PATH (the program's folder,
    // Homebrew's, /usr/local/bin, then the inherited PATH) and no automatic update of agy.
    static QHash<QString, QString> runEnvironment(const QString& program,
                                                  const QHash<QString, QString>& inherited);
    static InstallResult outcome(const RunResult& run);
    // One line for the settings pane: "Added.", "That did not work: ...", ...
    static QString resultText(Agent agent, const InstallResult& result);

    AgentSetup() = delete;
};

} // namespace quillmere::agents
