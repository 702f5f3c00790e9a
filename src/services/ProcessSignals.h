#pragma once

#include <QString>

namespace quillmere::services {

// Sends SIGTERM to every process of this user whose program (/proc/<pid>/exe) is named
// `programName`, wherever it was started from; never to another user's process, never by a
// match on the command line. Returns how many were signalled. `procRoot` is "/proc" but in tests.
int terminateOwnProcesses(const QString& programName,
                          const QString& procRoot = QStringLiteral("/proc"));

// Blocks until process `pid` has ended or `timeoutSeconds` passed (a pidfd, so no polling);
// true when it ended or never existed. Used by a new build before it starts, while the old one
// is quitting.
bool waitForProcessToEnd(qint64 pid, int timeoutSeconds);

} // namespace quillmere::services
