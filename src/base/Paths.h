#pragma once

#include <QString>
#include <QStringList>

namespace quillmere::base::paths {

// Where the program keeps its files, honouring HOME and the XDG variables. An empty or relative
// XDG value is ignored, as the XDG base directory rules ask. Nothing is created here.
QString home();
QString xdgConfigHome();  // $XDG_CONFIG_HOME or ~/.config
QString xdgDataHome();    // $XDG_DATA_HOME or ~/.local/share
QString xdgCacheHome();   // $XDG_CACHE_HOME or ~/.cache
QString supportFolder();  // <xdgDataHome>/quillmere
QString appGroupFolder(); // <xdgDataHome>/quillmere/group
QString configFolder();   // <xdgConfigHome>/quillmere
// $XDG_DATA_DIRS, its empty and relative entries left out; /usr/local/share and /usr/share when
// it names none. The folders a package installs desktop entries and icons below.
QStringList xdgDataDirs();

// The absolute path this program was started from, read from /proc/self/exe; empty when it
// cannot be read. After the file was replaced while the program runs (a package upgrade), still
// that path, where the new build now is.
QString runningProgram();
// The program path a /proc/<pid>/exe link target names: the target without the " (deleted)"
// the kernel appends once the file is gone.
QString programPathFromLink(const QString& target);

} // namespace quillmere::base::paths
