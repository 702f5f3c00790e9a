/*
 * Lays out a versioned install on disk, with a one-line executable shell script as the program.
 */
#include "support/InstallTree.h"

#include <QDir>
#include <QFile>

namespace quillmere::testing {

QString makeInstall(const QString& root, const QString& version)
{
    const QString folder = root + QStringLiteral("/versions/") + version;
    QDir().mkpath(folder + QStringLiteral("/bin"));
    QFile program(folder + QStringLiteral("/bin/quillmere"));
    program.open(QIODevice::WriteOnly);
    program.write("#!/bin/sh\n");
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The link's target is relative to the folder holding the link, so it still resolves if the
    // whole tree moves.
    QFile::link(QStringLiteral("versions/") + version, root + QStringLiteral("/current"));
    return folder + QStringLiteral("/bin/quillmere");
}

} // namespace quillmere::testing
