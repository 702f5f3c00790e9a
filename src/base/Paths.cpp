/*
 * Derives folder paths from environment variables, read afresh on each call, and finds the path of
 * the running executable. The XDG homes share one fallback rule, and the program's own folders are
 * built on top of them. No folder is created or checked for existence here.
 */
#include "base/Paths.h"

#include <QDir>
#include <QFile>

namespace quillmere::base::paths {

namespace {

QString xdgFolder(const char* variable, const QString& fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    // An unset, empty or relative value fails this test and gives way to the fallback below the
    // home folder.
    if (QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    return home() + QLatin1Char('/') + fallbackBelowHome;
}

} // namespace

QString home()
{
    const QString value = qEnvironmentVariable("HOME");
    return QDir::cleanPath(value.isEmpty() ? QDir::homePath() : value);
}

QString xdgConfigHome()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString xdgDataHome()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString xdgCacheHome()
{
    return xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString supportFolder()
{
    return xdgDataHome() + QStringLiteral("/quillmere");
}

QString appGroupFolder()
{
    return supportFolder() + QStringLiteral("/group");
}

QString configFolder()
{
    return xdgConfigHome() + QStringLiteral("/quillmere");
}

QStringList xdgDataDirs()
{
    QStringList folders;
    for (const QString& folder :
         qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder)) {
            folders.append(QDir::cleanPath(folder));
        }
    }
    // Relative entries are dropped one by one; the defaults step in only when no entry is left.
    if (folders.isEmpty()) {
        folders = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    }
    return folders;
}

QString runningProgram()
{
    return programPathFromLink(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

// Linux appends " (deleted)" to the link target once the running file has been removed or
// replaced, so "/usr/bin/x (deleted)" gives "/usr/bin/x".
QString programPathFromLink(const QString& target)
{
    const QLatin1StringView deleted(" (deleted)");
    return target.endsWith(deleted) ? target.chopped(deleted.size()) : target;
}

} // namespace quillmere::base::paths
