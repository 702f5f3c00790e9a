#include "system/InstallLayout.h"

#include <QDir>
#include <QFileInfo>

namespace quillmere::system {

namespace {

const QString kVersions = QStringLiteral("versions");
const QString kCurrent = QStringLiteral("current");

} // namespace

std::optional<InstallLayout> InstallLayout::of(const QString& executablePath)
{
    const QFileInfo program(executablePath);
    const QString canonical = program.canonicalFilePath();
    if (canonical.isEmpty()) {
        return std::nullopt;
    }
    // Walk up from the program to a folder whose parent is "versions".
    QDir folder = QFileInfo(canonical).dir();
    while (!folder.isRoot()) {
        QDir parent = folder;
        if (!parent.cdUp()) {
            return std::nullopt;
        }
        if (parent.dirName() == kVersions) {
            QDir root = parent;
            root.cdUp();
            const QFileInfo current(root.filePath(kCurrent));
            if (!current.isSymLink()) {
                return std::nullopt;
            }
            return InstallLayout{root.path(), folder.path(), folder.relativeFilePath(canonical)};
        }
        folder = parent;
    }
    return std::nullopt;
}

QString InstallLayout::versionsFolder() const
{
    return root + u'/' + kVersions;
}

QString InstallLayout::currentLink() const
{
    return root + u'/' + kCurrent;
}

QString InstallLayout::versionFolder(qint64 build) const
{
    return versionsFolder() + u'/' + QString::number(build);
}

QString launcherPath(const QString& executablePath)
{
    const std::optional<InstallLayout> layout = InstallLayout::of(executablePath);
    return layout ? layout->currentLink() + u'/' + layout->programPath : executablePath;
}

} // namespace quillmere::system
