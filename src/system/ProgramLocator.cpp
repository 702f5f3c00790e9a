#include "system/ProgramLocator.h"

#include "base/Clock.h"
#include "base/Paths.h"
#include "system/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QVersionNumber>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::system {
namespace {

constexpr double kLoginShellTimeoutSeconds = 10.0;

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

ProgramLocator::ProgramLocator(QString home, QString pathVariable)
    : m_home(std::move(home))
    , m_pathVariable(std::move(pathVariable))
{
}

ProgramLocator ProgramLocator::fromEnvironment()
{
    return ProgramLocator(base::paths::home(), qEnvironmentVariable("PATH"));
}

QStringList ProgramLocator::pathFolders() const
{
    QStringList folders;
    // Empty and relative PATH entries would search the working folder: skip them.
    for (const QString& entry : m_pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry)) {
            folders.append(QDir::cleanPath(entry));
        }
    }
    return folders;
}

QStringList ProgramLocator::folders() const
{
    QStringList candidates = pathFolders();
    candidates << m_home + QLatin1String("/.local/bin") << QStringLiteral("/usr/local/bin")
               << QStringLiteral("/usr/bin") << m_home + QLatin1String("/.bun/bin")
               << m_home + QLatin1String("/.npm-global/bin");
    if (const std::optional<QString> nvm = newestNvmBin(m_home)) {
        candidates << *nvm;
    }
    candidates.removeDuplicates();
    return candidates;
}

std::optional<QString> ProgramLocator::find(const QString& name) const
{
    if (!isPlainName(name)) {
        return std::nullopt;
    }
    for (const QString& folder : folders()) {
        const QString path = folder + QLatin1Char('/') + name;
        if (isExecutableFile(path)) {
            return path;
        }
    }
    return std::nullopt;
}

bool ProgramLocator::isExecutableFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(native.constData(), X_OK) == 0;
}

QString ProgramLocator::homebrewPrefix()
{
    // Homebrew's Linux prefix, not /usr/bin: lists that want the distribution's folder name it too.
    return QStringLiteral("/home/linuxbrew/.linuxbrew");
}

std::optional<QString> ProgramLocator::newestNvmBin(const QString& home)
{
    const QDir versions(home + QLatin1String("/.nvm/versions/node"));
    QVersionNumber newest;
    QString newestName;
    for (const QString& name : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString digits = name.startsWith(QLatin1Char('v')) ? name.mid(1) : name;
        qsizetype end = 0;
        const QVersionNumber version = QVersionNumber::fromString(digits, &end);
        // "v20.10.0-rc" and other names that are not plain numbers are not versions we trust.
        if (version.isNull() || end != digits.size()) {
            continue;
        }
        if (newestName.isEmpty() || version > newest) {
            newest = version;
            newestName = name;
        }
    }
    if (newestName.isEmpty()) {
        return std::nullopt;
    }
    return versions.filePath(newestName) + QLatin1String("/bin");
}

QString ProgramLocator::userShell()
{
    const passwd* entry = ::getpwuid(::getuid());
    if (entry != nullptr && entry->pw_shell != nullptr) {
        const QString shell = QFile::decodeName(entry->pw_shell);
        if (QDir::isAbsolutePath(shell) && isExecutableFile(shell)) {
            return shell;
        }
    }
    return QStringLiteral("/bin/sh");
}

QCoro::Task<std::optional<QString>> ProgramLocator::findThroughLoginShell(QString name,
                                                                          QString shell,
                                                                          double timeoutSeconds,
                                                                          base::Clock& clock)
{
    QString ownName; // charged under the shell's file name
    co_return co_await findThroughLoginShell(std::move(name), std::move(shell), timeoutSeconds,
                                             clock, std::move(ownName));
}

QCoro::Task<std::optional<QString>>
ProgramLocator::findThroughLoginShell(QString name, QString shell, double timeoutSeconds,
                                      base::Clock& clock, QString budgetName,
                                      QHash<QString, QString> environment)
{
    if (!isPlainName(name)) {
        co_return std::nullopt;
    }
    ChildProcessRequest request;
    request.program = shell;
    // "$1" is expanded by the shell as one word; the name itself is never parsed as script.
    request.arguments = {QStringLiteral("-lc"), QStringLiteral("command -v \"$1\""),
                         QStringLiteral("quillmere"), name};
    request.timeoutSeconds = timeoutSeconds;
    request.outputLimit = 64 * 1024;
    request.budgetName = std::move(budgetName);
    request.environment = std::move(environment);
    const ChildProcessResult result = co_await ChildProcess::run(std::move(request), clock);
    if (!result.succeeded()) {
        co_return std::nullopt;
    }
    const QString path = QString::fromLocal8Bit(result.standardOutput).trimmed();
    if (!QDir::isAbsolutePath(path) || !isExecutableFile(path)) {
        co_return std::nullopt;
    }
    co_return path;
}

QCoro::Task<std::optional<QString>> ProgramLocator::findThroughLoginShell(QString name)
{
    co_return co_await findThroughLoginShell(std::move(name), userShell(),
                                             kLoginShellTimeoutSeconds, base::Clock::system());
}

} // namespace quillmere::system
