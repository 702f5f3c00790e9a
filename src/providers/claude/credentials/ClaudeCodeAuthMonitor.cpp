#include "providers/claude/credentials/ClaudeCodeAuthMonitor.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Utf8.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "system/ChildProcess.h"
#include "system/DesktopServices.h"

#include <QJsonObject>
#include <QLoggingCategory>

namespace quillmere::providers::claude {

Q_DECLARE_LOGGING_CATEGORY(lcClaudeAuth)

namespace {

constexpr QLatin1StringView kNotFoundMarker{"__QM_CLAUDE_NOT_FOUND__"};
constexpr QLatin1StringView kConfigVariable{"CLAUDE_CONFIG_DIR"};

// The account text and the program reach the script as $1 and $2: nothing is spliced in.
constexpr QLatin1StringView kSignInScript{
    "echo \"\"\n"
    "echo \"  Quillmere: signing in to Claude Code for:\"\n"
    "printf '    %s\\n' \"$1\"\n"
    "echo \"\"\n"
    "echo \"  Other Claude accounts on this computer are not affected.\"\n"
    "echo \"\"\n"
    "\"$2\" auth login\n"
    "exec \"$2\""};

} // namespace

ClaudeCodeAuthMonitor::ClaudeCodeAuthMonitor(system::ProgramLocator locator, QString home,
                                             base::Clock& clock, system::DesktopServices& desktop)
    : m_locator(std::move(locator))
    , m_home(std::move(home))
    , m_clock(clock)
    , m_desktop(desktop)
{
}

system::ProgramLocator ClaudeCodeAuthMonitor::locator(const QString& home,
                                                      const QString& pathVariable)
{
    const QStringList fixed{home + QLatin1String("/.local/bin"),
                            system::ProgramLocator::homebrewPrefix() + QLatin1String("/bin"),
                            QStringLiteral("/usr/local/bin"),
                            QStringLiteral("/usr/bin"),
                            QStringLiteral("/bin"),
                            QStringLiteral("/usr/sbin"),
                            QStringLiteral("/sbin")};
    // PATH after the fixed folders, not instead: a Linux session passes the user's own PATH.
    return system::ProgramLocator(home,
                                  fixed.join(QLatin1Char(':')) + QLatin1Char(':') + pathVariable);
}

ClaudeCodeAuthStatus ClaudeCodeAuthMonitor::classify(bool launched, int status,
                                                     const QString& output)
{
    if (!launched || output.contains(kNotFoundMarker)) {
        return ClaudeCodeAuthStatus::cliMissing;
    }
    const qsizetype open = output.indexOf(QLatin1Char('{'));
    const qsizetype close = output.lastIndexOf(QLatin1Char('}'));
    if (open >= 0 && close > open) {
        const std::optional<QJsonObject> json =
            base::json::parseObject(output.mid(open, close - open + 1).toUtf8());
        if (json && json->value(QLatin1StringView("loggedIn")).isBool()) {
            return json->value(QLatin1StringView("loggedIn")).toBool()
                       ? ClaudeCodeAuthStatus::signedIn
                       : ClaudeCodeAuthStatus::signedOut;
        }
    }
    const QString lower = output.toLower();
    for (const char* phrase :
         {"please run /login", "failed to authenticate", "invalid authentication credentials",
          "api error: 401", "\"loggedin\": false"}) {
        if (lower.contains(QLatin1StringView(phrase))) {
            return ClaudeCodeAuthStatus::signedOut;
        }
    }
    return status == 0 ? ClaudeCodeAuthStatus::signedIn : ClaudeCodeAuthStatus::inconclusive;
}

QCoro::Task<ClaudeCodeAuthStatus> ClaudeCodeAuthMonitor::authStatus(std::optional<QString> folder)
{
    const std::optional<QString> program = m_locator.find(QStringLiteral("claude"));
    if (!program) {
        co_return ClaudeCodeAuthStatus::cliMissing;
    }
    system::ChildProcessRequest request;
    request.program = *program;
    request.arguments = {QStringLiteral("auth"), QStringLiteral("status")};
    // The session's PATH stays as it is: a claude installed with npm finds its node there.
    request.environment.insert(kConfigVariable,
                               folder.value_or(ClaudeCodePaths::defaultFolder(m_home)));
    request.timeoutSeconds = kCommandTimeout;
    request.budgetName = QStringLiteral("claude-auth-probe");
    const system::ChildProcessResult result =
        co_await system::ChildProcess::run(std::move(request), m_clock);
    // A hung program is ended after 8 s; what it printed so far is still classified.
    co_return classify(
        result.started(), result.signal ? -1 : result.exitCode,
        base::strictUtf8(result.standardOutput, base::Utf8End::MayBeCut).value_or(QString()));
}

QString ClaudeCodeAuthMonitor::accountText(const QString& folder, const QString& home,
                                           const std::optional<QString>& label)
{
    const QString display = !home.isEmpty() && folder.startsWith(home)
                                ? QLatin1Char('~') + folder.mid(home.size())
                                : folder;
    return label ? *label + QStringLiteral("  \u00b7  ") + display
                 : display + QStringLiteral("  (primary)");
}

void ClaudeCodeAuthMonitor::openSignIn(std::optional<QString> folder, std::optional<QString> label)
{
    const QString path = folder.value_or(ClaudeCodePaths::defaultFolder(m_home));
    const QString program =
        m_locator.find(QStringLiteral("claude")).value_or(QStringLiteral("claude"));
    const QStringList argv{QStringLiteral("/bin/sh"),
                           QStringLiteral("-c"),
                           kSignInScript,
                           QStringLiteral("sh"),
                           accountText(path, m_home, label),
                           program};
    const base::Status opened = m_desktop.openTerminal(argv, {{kConfigVariable, path}});
    if (!opened) {
        qCWarning(lcClaudeAuth).noquote() << "sign-in terminal:" << opened.message();
    }
}

} // namespace quillmere::providers::claude
