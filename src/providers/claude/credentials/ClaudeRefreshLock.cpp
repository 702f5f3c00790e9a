#include "providers/claude/credentials/ClaudeRefreshLock.h"

#include "base/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <utility>

namespace quillmere::providers::claude::ClaudeRefreshLock {

namespace {

constexpr mode_t kLockMode = 0755;

enum class Attempt { taken, held, unavailable };

timespec timespecFrom(base::Instant instant)
{
    const double seconds = std::floor(instant.secondsSince1970);
    return timespec{time_t(seconds), long((instant.secondsSince1970 - seconds) * 1e9)};
}

void removeFolder(const QString& path)
{
    if (::rmdir(QFile::encodeName(path).constData()) != 0) {
        QDir(path).removeRecursively();
    }
}

// The folder's inode and birth time; nullopt when it cannot be looked at.
std::optional<std::pair<quint64, qint64>> identity(const QString& path)
{
    struct statx info {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_INO | STATX_BTIME, &info) !=
        0) {
        return std::nullopt;
    }
    const qint64 birth =
        (info.stx_mask & STATX_BTIME)
            ? qint64(info.stx_btime.tv_sec) * 1'000'000'000 + info.stx_btime.tv_nsec
            : 0;
    return std::pair(quint64(info.stx_ino), birth);
}

bool isStillOurs(const Taken& lock)
{
    return identity(lock.path) == std::pair(lock.inode, lock.birth);
}

Attempt tryTake(const QString& path, base::Instant now, Taken& taken)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), kLockMode) != 0) {
        if (errno != EEXIST) {
            return Attempt::unavailable;
        }
        struct stat info {};
        if (::stat(native.constData(), &info) == 0) {
            const double modified = double(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
            if (now.secondsSince1970 - modified <= kStaleAfterSeconds) {
                return Attempt::held;
            }
            // Its holder stopped touching it a minute ago: it died without cleaning up.
            removeFolder(path);
        }
        if (::mkdir(native.constData(), kLockMode) != 0) {
            return errno == EEXIST ? Attempt::held : Attempt::unavailable;
        }
    }
    const std::optional<std::pair<quint64, qint64>> made = identity(path);
    if (!made) {
        ::rmdir(native.constData());
        return Attempt::unavailable;
    }
    taken = Taken{path, made->first, made->second};
    return Attempt::taken;
}

} // namespace

QStringList lockPaths(const QString& folder)
{
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    return {QDir(folder).filePath(QStringLiteral(".oauth_refresh.lock")),
            (resolved.isEmpty() ? QDir::cleanPath(folder) : resolved) + QStringLiteral(".lock")};
}

std::optional<Held> acquire(const QString& folder, base::Instant now)
{
    Held held;
    if (!QFileInfo(folder).isDir()) {
        return held;
    }
    for (const QString& path : lockPaths(folder)) {
        Taken taken;
        switch (tryTake(path, now, taken)) {
        case Attempt::unavailable:
            break;
        case Attempt::held:
            release(held);
            return std::nullopt;
        case Attempt::taken:
            held.locks.append(taken);
            break;
        }
    }
    return held;
}

void touch(const Held& held, base::Instant now)
{
    const timespec stamp = timespecFrom(now);
    const timespec times[2] = {stamp, stamp};
    for (const Taken& lock : held.locks) {
        if (isStillOurs(lock)) {
            ::utimensat(AT_FDCWD, QFile::encodeName(lock.path).constData(), times, 0);
        }
    }
}

QCoro::Task<> keepAlive(Held held, base::Clock& clock, base::CancellationToken cancel)
{
    while (!cancel.isCancelled()) {
        co_await clock.sleep(kKeepAliveSeconds, cancel);
        if (cancel.isCancelled()) {
            co_return;
        }
        touch(held, clock.now());
    }
}

void release(const Held& held)
{
    for (const Taken& lock : held.locks) {
        if (isStillOurs(lock)) {
            removeFolder(lock.path);
        }
    }
}

} // namespace quillmere::providers::claude::ClaudeRefreshLock
