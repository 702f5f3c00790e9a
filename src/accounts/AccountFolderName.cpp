/*
 * Trims only the outer dots of a path's last component, so inner dots stay and a name of dots
 * alone gives an empty string.
 */
#include "accounts/AccountFolderName.h"

#include <QDir>
#include <QFileInfo>

namespace quillmere::accounts {

QString accountFolderName(const QString& configDir)
{
    // Without cleaning, a trailing slash would leave fileName() empty.
    const QString name = QFileInfo(QDir::cleanPath(configDir)).fileName();
    qsizetype first = 0;
    while (first < name.size() && name.at(first) == QLatin1Char('.')) {
        ++first;
    }
    qsizetype last = name.size();
    while (last > first && name.at(last - 1) == QLatin1Char('.')) {
        --last;
    }
    return name.mid(first, last - first);
}

} // namespace quillmere::accounts
