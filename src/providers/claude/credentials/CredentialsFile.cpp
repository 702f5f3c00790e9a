/*
 * Reads a small file whole and replaces one through a temporary file beside it, reporting failures
 * as sentences. Both read() and replace() first pass the path through resolve(), which settles on
 * a regular file or refuses. From then on they work on the resolved native path, while messages
 * keep the path the caller gave.
 */
#include "providers/claude/credentials/CredentialsFile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace quillmere::providers::claude::CredentialsFile {

namespace {

// Call this right after the failing call, since later calls may overwrite errno.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Sole owner of a descriptor, closed on each way out of a function. Copying is deleted because two
// owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Leaves -1 behind, so the destructor does nothing and the caller must close the descriptor.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// write() may take only part of the data: if 6 of 10 bytes go out, the next round sends 4 from
// offset 6. A result of 0 counts as failure, so the loop cannot spin. Empty data succeeds at once.
bool writeAll(int fd, const QByteArray& data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += n;
    }
    return true;
}

QString refusal(const QString& path)
{
    return QStringLiteral("%1 is not a regular file of yours, so it was left alone.").arg(path);
}

// The file `path` stands for, as a native path.
struct Resolved {
    QByteArray native;
    // Tells read() to repeat the owner check on the opened file.
    bool viaLink = false;
};

// The path itself when it is a regular file; the final target of a symbolic link when that is
// a regular file owned by this user. Anything else fails with a sentence.
std::optional<Resolved> resolve(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        *error = QStringLiteral("Could not look at %1: %2.").arg(path, errnoText());
        return std::nullopt;
    }
    if (S_ISREG(info.st_mode)) {
        return Resolved{native, false};
    }
    if (!S_ISLNK(info.st_mode)) {
        *error = refusal(path);
        return std::nullopt;
    }
    // realpath() allocates the result itself when given a null buffer, so it must be released with
    // free().
    const std::unique_ptr<char, decltype(&std::free)> target(
        ::realpath(native.constData(), nullptr), &std::free);
    struct stat targetInfo {};
    if (!target || ::lstat(target.get(), &targetInfo) != 0 || !S_ISREG(targetInfo.st_mode) ||
        targetInfo.st_uid != ::geteuid()) {
        *error = refusal(path);
        return std::nullopt;
    }
    return Resolved{QByteArray(target.get()), true};
}

} // namespace

std::optional<QByteArray> read(const QString& path, QString* error)
{
    // resolve() writes to its error pointer unconditionally, so it gets a local string; the
    // caller's pointer may be null.
    QString sentence;
    const auto fail = [error](const QString& reason) -> std::optional<QByteArray> {
        if (error) {
            *error = reason;
        }
        return std::nullopt;
    };
    const std::optional<Resolved> file = resolve(path, &sentence);
    if (!file) {
        return fail(sentence);
    }
    // The checks are made again on what was opened, in case the file changed in between.
    FileDescriptor fd(
        ::open(file->native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // Also reached when a link has taken the file's place, because of O_NOFOLLOW. O_NONBLOCK keeps
    // the open from hanging on a pipe, which the next check then refuses.
    if (fd.get() < 0) {
        return fail(QStringLiteral("Could not open %1: %2.").arg(path, errnoText()));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (file->viaLink && info.st_uid != ::geteuid())) {
        return fail(refusal(path));
    }
    if (info.st_size > kMaxBytes) {
        return fail(QStringLiteral("%1 is larger than expected.").arg(path));
    }
    QByteArray data;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(QStringLiteral("Could not read %1: %2.").arg(path, errnoText()));
        }
        // End of file. An empty file gives an empty array, not a failure.
        if (n == 0) {
            return data;
        }
        data.append(buffer, n);
        // The file may grow after fstat(), so the limit is checked on the bytes really read.
        // Exactly kMaxBytes still passes.
        if (data.size() > kMaxBytes) {
            return fail(QStringLiteral("%1 is larger than expected.").arg(path));
        }
    }
}

// The file must already exist, since resolve() fails on a missing path. The old content stays in
// place until the rename.
base::Status replace(const QString& path, const QByteArray& data)
{
    QString sentence;
    const std::optional<Resolved> file = resolve(path, &sentence);
    if (!file) {
        return base::Status::failure(sentence);
    }
    // Beside the target, so the rename stays within one file system.
    QByteArray temporary =
        QFile::encodeName(QFileInfo(QFile::decodeName(file->native)).absolutePath()) +
        "/.credentials.json.quillmere-XXXXXX";
    // mkstemp() writes the chosen name into the buffer, which the unlink and the rename then use.
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0) {
        return base::Status::failure(
            QStringLiteral("Could not create a file beside %1: %2.").arg(path, errnoText()));
    }
    const auto fail = [&temporary, &path](const QString& what) {
        // Taken before the unlink, which could change errno.
        const QString reason = errnoText();
        ::unlink(temporary.constData());
        return base::Status::failure(
            QStringLiteral("Could not %1 %2: %3.").arg(what, path, reason));
    };
    // Narrowed to the owner before any data is written.
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) {
        return fail(QStringLiteral("protect"));
    }
    // Flushed before the rename, so that the new name does not come to stand for data not yet on
    // disk.
    if (!writeAll(fd.get(), data) || ::fsync(fd.get()) != 0) {
        return fail(QStringLiteral("write"));
    }
    // Closed by hand because close() can report a late write error, which the destructor would
    // ignore.
    if (::close(fd.release()) != 0) {
        return fail(QStringLiteral("write"));
    }
    // Readers see either the old file or the complete new one. For a link the target is replaced
    // and the link stays.
    if (::rename(temporary.constData(), file->native.constData()) != 0) {
        return fail(QStringLiteral("replace"));
    }
    return base::Status::success();
}

} // namespace quillmere::providers::claude::CredentialsFile
