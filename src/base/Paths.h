#pragma once

#include <QString>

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

} // namespace quillmere::base::paths
