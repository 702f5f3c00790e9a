#pragma once

#include <QString>

namespace quillmere::base {

// File-manager order of two names: runs of digits compare by value ("Mac 2" before "Mac 10"),
// other characters without regard to case. Negative, 0 or positive, as for strcmp; 0 also for
// names that differ only in case. Written out because the locale's collator may offer no numeric
// mode (the C locale has none). Any thread.
int naturalCompare(const QString& a, const QString& b);

} // namespace quillmere::base
