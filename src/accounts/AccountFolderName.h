#pragma once

#include <QString>

namespace quillmere::accounts {

// The last component of a configuration folder without its leading and trailing dots:
// ".claude-work" gives "claude-work". Names an extra account in record keys and selections.
QString accountFolderName(const QString& configDir);

} // namespace quillmere::accounts
