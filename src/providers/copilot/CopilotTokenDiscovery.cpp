// The credential half of CopilotAPIService: finding `gh`, asking it, and the hosts file.
#include "base/Clock.h"
#include "base/Files.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "base/Utf8.h"
#include "providers/common/ReplyNumbers.h"
#include "providers/copilot/CopilotAPIService.h"
#include "system/ChildProcess.h"
#include "system/ProgramLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

namespace quillmere::providers::copilot {
namespace {

const QString kCopilotCachedUsernameKey = QStringLiteral("QM.copilot.cachedUsername");
// The hosts-file entry of GitHub's public site.
constexpr QLatin1StringView kCopilotPublicHostKey{"github.com:"};
constexpr QLatin1StringView kCopilotTokenKey{"oauth_token:"};
constexpr QLatin1StringView kCopilotUserKey{"user:"};

// The value after `key` on a trimmed line, every occurrence of the key removed.
QString hostsValue(const QString& trimmed, QLatin1StringView key)
{
    QString rest = trimmed;
    rest.remove(key);
    return trimmedBlanks(rest);
}

} // namespace

CopilotAPIService::CopilotAPIService(Config config, base::Clock& clock,
                                     base::Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_clock(clock)
    , m_preferences(preferences)
{
    if (m_config.home.isEmpty()) {
        m_config.home = base::paths::home();
    }
    if (m_config.ghCandidates.isEmpty()) {
        m_config.ghCandidates = copilotGhCandidates(m_config.home);
    }
    if (!m_config.processClock) {
        m_config.processClock = &m_clock;
    }
    if (m_config.hostsFile.isEmpty()) {
        m_config.hostsFile = copilotHostsFile(m_config.home);
    }
}

QStringList CopilotAPIService::copilotGhCandidates(const QString& home)
{
    return {QStringLiteral("/usr/local/bin/gh"),
            system::ProgramLocator::homebrewPrefix() + QLatin1String("/bin/gh"),
            QStringLiteral("/usr/bin/gh"),
            QStringLiteral("/run/current-system/sw/bin/gh"),
            home + QLatin1String("/.local/bin/gh"),
            home + QLatin1String("/bin/gh")};
}

QString CopilotAPIService::copilotHostsFile(const QString& home)
{
    const QString ghConfig = qEnvironmentVariable("GH_CONFIG_DIR");
    if (QDir::isAbsolutePath(ghConfig)) {
        return QDir(ghConfig).filePath(QStringLiteral("hosts.yml"));
    }
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString configHome =
        QDir::isAbsolutePath(xdg) ? xdg : QDir(home).filePath(QStringLiteral(".config"));
    return QDir(configHome).filePath(QStringLiteral("gh/hosts.yml"));
}

QCoro::Task<std::optional<QString>> CopilotAPIService::locateGhExecutable()
{
    for (const QString& candidate : m_config.ghCandidates) {
        if (system::ProgramLocator::isExecutableFile(candidate)) {
            co_return candidate;
        }
    }
    // Run directly with this program's environment: nothing of the user's profile is sourced.
    const QString which = m_config.whichProgram;
    const QStringList arguments{QStringLiteral("gh")};
    const std::optional<QString> found = co_await runCopilotCLI(which, arguments);
    // A relative answer (from a relative PATH entry) names a file in whatever folder we run in.
    if (!found || !QDir::isAbsolutePath(*found)) {
        co_return std::nullopt;
    }
    co_return found;
}

QCoro::Task<std::optional<QString>> CopilotAPIService::ghPath()
{
    if (m_ghLookup) {
        if (m_ghLookup->path) {
            if (system::ProgramLocator::isExecutableFile(*m_ghLookup->path)) {
                // A copy: QCoro moves from a non-const lvalue handed to co_return.
                const std::optional<QString> remembered = m_ghLookup->path;
                co_return remembered;
            }
        } else if (m_clock.now() - m_ghLookup->at < kMissMemory) {
            co_return std::nullopt;
        }
    }
    QPointer<CopilotAPIService> self(this);
    const std::optional<QString> found = co_await locateGhExecutable();
    if (!self) {
        co_return std::nullopt;
    }
    // Taken after the search, which may have waited for `which`.
    m_ghLookup = GhLookup{found, m_clock.now()};
    co_return found;
}

QCoro::Task<std::optional<QString>> CopilotAPIService::runCopilotCLI(QString program,
                                                                     QStringList arguments)
{
    system::ChildProcessRequest request;
    request.program = std::move(program);
    request.arguments = std::move(arguments);
    request.timeoutSeconds = kCliTimeout;
    request.outputLimit = kCliOutputLimit;
    request.budgetName = QStringLiteral("copilot-cli");
    request.discardStandardError = true; // gh's complaints are of no use to us
    const system::ChildProcessResult result =
        co_await system::ChildProcess::run(std::move(request), *m_config.processClock);
    if (!result.succeeded() || result.standardOutputCut) {
        co_return std::nullopt;
    }
    const std::optional<QString> text = base::strictUtf8(result.standardOutput);
    if (!text) {
        co_return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        co_return std::nullopt;
    }
    co_return trimmed;
}

QCoro::Task<std::optional<QString>> CopilotAPIService::readGhToken()
{
    QPointer<CopilotAPIService> self(this);
    const std::optional<QString> path = co_await ghPath();
    if (!self || !path) {
        co_return std::nullopt;
    }
    const QString program = *path;
    const QStringList arguments{QStringLiteral("auth"), QStringLiteral("token")};
    co_return co_await runCopilotCLI(program, arguments);
}

QCoro::Task<std::optional<QString>> CopilotAPIService::readGhLogin()
{
    QPointer<CopilotAPIService> self(this);
    const std::optional<QString> path = co_await ghPath();
    if (!self || !path) {
        co_return std::nullopt;
    }
    const QString program = *path;
    const QStringList arguments{QStringLiteral("api"), QStringLiteral("/user"),
                                QStringLiteral("--jq"), QStringLiteral(".login")};
    co_return co_await runCopilotCLI(program, arguments);
}

QCoro::Task<std::optional<CopilotAuthInfo>> CopilotAPIService::resolveAuth()
{
    QPointer<CopilotAPIService> self(this);
    const std::optional<QString> gh = co_await ghPath();
    if (!self) {
        co_return std::nullopt;
    }
    if (gh) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<QString> token = co_await readGhToken();
            if (!self) {
                co_return std::nullopt;
            }
            if (token) {
                const std::optional<QString> login = co_await readGhLogin();
                if (!self) {
                    co_return std::nullopt;
                }
                if (login) {
                    m_preferences.setString(kCopilotCachedUsernameKey, *login);
                    co_return CopilotAuthInfo{*token, *login};
                }
            }
            if (attempt < 2) {
                // 0.6 s after the first failure, 1.4 s after the second.
                const double delay = attempt == 0 ? 0.6 : 1.4;
                co_await m_clock.sleep(delay);
                if (!self) {
                    co_return std::nullopt;
                }
            }
        }
    }
    const std::optional<std::pair<QString, QString>> hosts = readHostsFileCredentials();
    if (!hosts) {
        co_return std::nullopt;
    }
    m_preferences.setString(kCopilotCachedUsernameKey, hosts->second);
    co_return CopilotAuthInfo{hosts->first, hosts->second};
}

std::optional<std::pair<QString, QString>> CopilotAPIService::readHostsFileCredentials() const
{
    const QFileInfo info(m_config.hostsFile);
    if (!info.isFile() || info.size() > kHostsFileLimit) {
        return std::nullopt;
    }
    QFile file;
    if (!base::openRegularFile(file, m_config.hostsFile, base::Links::follow)) {
        return std::nullopt;
    }
    const std::optional<QString> text = base::strictUtf8(file.read(kHostsFileLimit + 1));
    if (!text) {
        return std::nullopt;
    }
    return parseHostsFile(*text);
}

std::optional<std::pair<QString, QString>> CopilotAPIService::parseHostsFile(const QString& text)
{
    QString token;
    QString user;
    bool inEntry = false;
    const QStringList lines =
        text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::KeepEmptyParts);
    for (const QString& line : lines) {
        const QString trimmed = trimmedBlanks(line);
        if (trimmed.startsWith(kCopilotPublicHostKey)) {
            inEntry = true;
            continue;
        }
        if (!inEntry) {
            continue;
        }
        const bool indented = line.startsWith(u' ') || line.startsWith(u'\t');
        if (!indented && !trimmed.isEmpty()) {
            break;
        }
        if (trimmed.startsWith(kCopilotTokenKey)) {
            const QString value = hostsValue(trimmed, kCopilotTokenKey);
            if (!value.isEmpty()) {
                token = value;
            }
        } else if (trimmed.startsWith(kCopilotUserKey)) {
            const QString value = hostsValue(trimmed, kCopilotUserKey);
            if (!value.isEmpty()) {
                user = value;
            }
        }
    }
    if (token.isEmpty() || user.isEmpty()) {
        return std::nullopt;
    }
    return std::pair<QString, QString>{token, user};
}

} // namespace quillmere::providers::copilot
