#pragma once

#include <QString>

namespace quillmere::testing {

// Makes <root>/versions/<version>/bin/quillmere with <root>/current linked to the version, and
// returns the program's path.
QString makeInstall(const QString& root, const QString& version);

} // namespace quillmere::testing
