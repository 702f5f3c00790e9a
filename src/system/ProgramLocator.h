#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::system {

// Finds other tools' programs: the folders of PATH first, then the places installers put them
// on Linux (~/.local/bin, /usr/local/bin, /usr/bin, ~/.bun/bin, ~/.npm-global/bin and the bin
// folder of the newest Node under ~/.nvm). Only regular files we may execute count. Plain
// value; lookups read the file system, so keep them off the main thread when they are many.
class ProgramLocator {
public:
    ProgramLocator(QString home, QString pathVariable);
    // From HOME and PATH of this process.
    static ProgramLocator fromEnvironment();

    // Every folder searched, in order, each once.
    QStringList folders() const;
    // The absolute folders of PATH, in its order.
    QStringList pathFolders() const;
    // The absolute path of `name` in the first folder that has it; nullopt when none has it or
    // `name` is not a plain file name.
    std::optional<QString> find(const QString& name) const;

    static bool isExecutableFile(const QString& path);
    // Homebrew's folder on Linux, /home/linuxbrew/.linuxbrew: a tool's lookup tries its bin
    // folder where it would try Homebrew's /opt/homebrew/bin on a Mac.
    static QString homebrewPrefix();
    // The bin folder of the highest Node version under <home>/.nvm/versions/node, compared
    // number by number (v20.10.0 is newer than v20.9.1); nullopt when there is none.
    static std::optional<QString> newestNvmBin(const QString& home);

    // The user's login shell from the password database, else /bin/sh.
    static QString userShell();
    // Asks `shell` started as a login shell for `command -v NAME`, so programs that only the
    // user's profile puts on PATH are found too. NAME reaches the shell as a positional
    // argument, never as part of the script. The answer counts only when the shell ends with
    // status 0 within `timeoutSeconds` and prints the path of an executable file. The shell is
    // charged in the spawn budget to `budgetName`, or to its own file name; `environment` is
    // added to what the shell inherits.
    static QCoro::Task<std::optional<QString>>
    findThroughLoginShell(QString name, QString shell, double timeoutSeconds, base::Clock& clock);
    static QCoro::Task<std::optional<QString>>
    findThroughLoginShell(QString name, QString shell, double timeoutSeconds, base::Clock& clock,
                          QString budgetName, QHash<QString, QString> environment = {});
    static QCoro::Task<std::optional<QString>> findThroughLoginShell(QString name);

private:
    QString m_home;
    QString m_pathVariable;
};

} // namespace quillmere::system
