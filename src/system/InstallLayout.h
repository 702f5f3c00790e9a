#pragma once

#include <QString>

#include <optional>

namespace quillmere::system {

// Where a self-updating install lives: <root>/versions/<build>/ holds one whole build, and
// <root>/current is a symbolic link to the build that starts (the launcher and the desktop
// entry run <root>/current/...). Any other place, a package manager's /usr among them, is not
// ours to replace.
struct InstallLayout {
    QString root;
    QString runningVersionFolder; // <root>/versions/<name>
    QString programPath;          // the running program, relative to its version folder

    // The layout the program at `executablePath` runs from; none when it is not in one.
    static std::optional<InstallLayout> of(const QString& executablePath);

    QString versionsFolder() const;
    QString currentLink() const;
    QString versionFolder(qint64 build) const;
};

// The path that starts the program at `executablePath` after later updates too: in an install
// layout the same program under <root>/current, so a launcher recorded now (autostart, the
// desktop entry, an agent's tool server) follows the link to whichever build is current;
// anywhere else the path itself. Reads the file system; any thread.
QString launcherPath(const QString& executablePath);

} // namespace quillmere::system
