/*
 * Finds this user's running copies of a program through the process folders and asks them to quit,
 * and waits for a given process to end. The two functions share no state; the first only sends the
 * signal and does not wait.
 */
#include "services/ProcessSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace quillmere::services {

int terminateOwnProcesses(const QString& programName, const QString& procRoot)
{
    const QString deletedSuffix = QStringLiteral(" (deleted)");
    int signalled = 0;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // Skips folders that are not process numbers, and this process itself, which may bear the
        // same program name.
        if (!isPid || pid <= 0 || pid == ::getpid()) {
            continue;
        }
        const QByteArray folder = QFile::encodeName(procRoot + u'/' + entry);
        struct stat info {};
        if (::stat(folder.constData(), &info) != 0 || info.st_uid != ::getuid()) {
            continue;
        }
        // A replaced program still runs from its old file, which /proc marks " (deleted)".
        char target[4096];
        const ssize_t length =
            ::readlink(QByteArray(folder + "/exe").constData(), target, sizeof target - 1);
        // Processes whose link cannot be read are passed over. readlink adds no terminating zero,
        // so the length goes along below.
        if (length <= 0) {
            continue;
        }
        QString program = QFile::decodeName(QByteArray(target, length));
        // For example, "/opt/app/tool (deleted)" becomes "/opt/app/tool" and then matches the name
        // "tool".
        if (program.endsWith(deletedSuffix)) {
            program.chop(deletedSuffix.size());
        }
        if (program.isEmpty() || QFileInfo(program).fileName() != programName) {
            continue;
        }
        if (::kill(static_cast<pid_t>(pid), SIGTERM) == 0) {
            ++signalled;
        }
    }
    return signalled;
}

bool waitForProcessToEnd(qint64 pid, int timeoutSeconds)
{
    if (pid <= 0) {
        return true;
    }
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (descriptor < 0) {
        // No such process: it has already ended.
        return errno == ESRCH;
    }
    // A pidfd becomes readable when its process ends, so poll returns 1 then and 0 on time-out; a
    // time-out of 0 seconds merely checks.
    pollfd watched{descriptor, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, timeoutSeconds * 1000);
    } while (ready < 0 && errno == EINTR);
    ::close(descriptor);
    return ready > 0;
}

} // namespace quillmere::services
