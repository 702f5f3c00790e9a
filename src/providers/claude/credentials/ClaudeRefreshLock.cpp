#include "providers/claude/credentials/ClaudeRefreshLock.h"

#include "base/Clock.h"
#include "base/Files.h"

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

// A lock folder held open, with the device and inode it was opened at.
class OpenFolder {
public:
    // Opens the folder at `path`; isOpen() tells whether that worked.
    explicit OpenFolder(const QByteArray& path)
        : m_descriptor(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
        struct stat info {};
        if (m_descriptor >= 0 && ::fstat(m_descriptor, &info) == 0) {
            m_identity = std::pair(info.st_dev, info.st_ino);
        }
    }
    ~OpenFolder()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return m_identity.has_value(); }

    // Whether `path` still names this folder rather than one made there since.
    bool isAt(const QByteArray& path) const
    {
        struct stat info {};
        return m_identity && ::lstat(path.constData(), &info) == 0 &&
               std::pair(info.st_dev, info.st_ino) == *m_identity;
    }

    void setTimes(timespec stamp) const
    {
        const timespec times[2] = {stamp, stamp};
        ::futimens(m_descriptor, times);
    }

private:
    int m_descriptor;
    std::optional<std::pair<dev_t, ino_t>> m_identity;
};

namespace {

constexpr mode_t kLockMode = 0755;

enum class Attempt { taken, held, unavailable };

timespec timespecFrom(base::Instant instant)
{
    const double seconds = std::floor(instant.secondsSince1970);
    return timespec{time_t(seconds), long((instant.secondsSince1970 - seconds) * 1e9)};
}

// An empty lock folder goes with rmdir; anything else at the path goes as a whole, a link as a
// link, never what it names.
void removeFolder(const QString& path)
{
    if (::rmdir(QFile::encodeName(path).constData()) != 0) {
        static_cast<void>(base::removeTree(path));
    }
}

bool isStillOurs(const Taken& lock)
{
    return lock.folder && lock.folder->isAt(QFile::encodeName(lock.path));
}

Attempt tryTake(const QString& path, base::Instant now, Taken& taken)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), kLockMode) != 0) {
        if (errno != EEXIST) {
            return Attempt::unavailable;
        }
        // Judged as itself: a link left at the path is aged by its own time, not its target's.
        struct stat info {};
        if (::lstat(native.constData(), &info) == 0) {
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
    auto folder = std::make_shared<const OpenFolder>(native);
    if (!folder->isOpen()) {
        ::rmdir(native.constData());
        return Attempt::unavailable;
    }
    taken = Taken{path, std::move(folder)};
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
    for (const Taken& lock : held.locks) {
        if (isStillOurs(lock)) {
            lock.folder->setTimes(stamp);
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
