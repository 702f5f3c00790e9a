#include "base/Paths.h"

#include <QDir>

namespace quillmere::base::paths {

namespace {

QString xdgFolder(const char* variable, const QString& fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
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

} // namespace quillmere::base::paths
