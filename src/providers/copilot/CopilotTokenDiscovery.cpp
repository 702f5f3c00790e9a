// The credential half of CopilotAPIService: finding `gh`, asking it, and the hosts file.
#include "base/Clock.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "providers/common/ReplyNumbers.h"
#include "providers/copilot/CopilotAPIService.h"
#include "system/ChildProcess.h"
#include "system/ProgramLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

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

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

CopilotAPIService::CopilotAPIService(Config config, base::Clock& clock,
                                     base::Preferences& preferences)
    : m_config(std::move(config))
    , m_clock(clock)
    , m_preferences(preferences)
{
    if (m_config.home.isEmpty()) {
        m_config.home = base::paths::home();
    }
    if (m_config.pathVariable.isEmpty()) {
        m_config.pathVariable = qEnvironmentVariable("PATH");
    }
    if (!m_config.processClock) {
        m_config.processClock = &m_clock;
    }
    if (m_config.hostsFile.isEmpty()) {
        m_config.hostsFile = copilotHostsFile(m_config.home);
    }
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

std::optional<QString> CopilotAPIService::locateGhExecutable() const
{
    return system::ProgramLocator(m_config.home, m_config.pathVariable).find(QStringLiteral("gh"));
}

std::optional<QString> CopilotAPIService::ghPath()
{
    if (m_ghLookup) {
        if (m_ghLookup->path) {
            if (system::ProgramLocator::isExecutableFile(*m_ghLookup->path)) {
                return m_ghLookup->path;
            }
        } else if (m_clock.now() - m_ghLookup->at < kMissMemory) {
            return std::nullopt;
        }
    }
    std::optional<QString> found = locateGhExecutable();
    m_ghLookup = GhLookup{found, m_clock.now()};
    return found;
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
    const std::optional<QString> text = strictUtf8(result.standardOutput);
    if (!text) {
        co_return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    // A token or login is one line; anything more is not an answer we understand.
    if (trimmed.isEmpty() || trimmed.contains(u'\n') || trimmed.contains(u'\r')) {
        co_return std::nullopt;
    }
    co_return trimmed;
}

QCoro::Task<std::optional<QString>> CopilotAPIService::readGhToken()
{
    const std::optional<QString> path = ghPath();
    if (!path) {
        co_return std::nullopt;
    }
    const QString program = *path;
    const QStringList arguments{QStringLiteral("auth"), QStringLiteral("token")};
    co_return co_await runCopilotCLI(program, arguments);
}

QCoro::Task<std::optional<QString>> CopilotAPIService::readGhLogin()
{
    const std::optional<QString> path = ghPath();
    if (!path) {
        co_return std::nullopt;
    }
    const QString program = *path;
    const QStringList arguments{QStringLiteral("api"), QStringLiteral("/user"),
                                QStringLiteral("--jq"), QStringLiteral(".login")};
    co_return co_await runCopilotCLI(program, arguments);
}

QCoro::Task<std::optional<CopilotAuthInfo>> CopilotAPIService::resolveAuth()
{
    if (ghPath()) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<QString> token = co_await readGhToken();
            if (token) {
                const std::optional<QString> login = co_await readGhLogin();
                if (login) {
                    m_preferences.setString(kCopilotCachedUsernameKey, *login);
                    co_return CopilotAuthInfo{*token, *login};
                }
            }
            if (attempt < 2) {
                // 0.6 s after the first failure, 1.4 s after the second.
                const double delay = attempt == 0 ? 0.6 : 1.4;
                co_await m_clock.sleep(delay);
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
    QFile file(m_config.hostsFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const std::optional<QString> text = strictUtf8(file.read(kHostsFileLimit + 1));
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
