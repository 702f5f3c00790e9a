#include "providers/claude/credentials/CredentialsFile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quillmere::providers::claude::CredentialsFile {

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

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
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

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

} // namespace

std::optional<QByteArray> read(const QString& path, QString* error)
{
    const auto fail = [error](const QString& sentence) -> std::optional<QByteArray> {
        if (error) {
            *error = sentence;
        }
        return std::nullopt;
    };
    const QByteArray native = QFile::encodeName(path);
    FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return fail(QStringLiteral("Could not open %1: %2.").arg(path, errnoText()));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return fail(QStringLiteral("%1 is not a regular file.").arg(path));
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
        if (n == 0) {
            return data;
        }
        data.append(buffer, n);
        if (data.size() > kMaxBytes) {
            return fail(QStringLiteral("%1 is larger than expected.").arg(path));
        }
    }
}

base::Status replaceKeepingMode(const QString& path, const QByteArray& data)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        return base::Status::failure(
            QStringLiteral("Could not look at %1: %2.").arg(path, errnoText()));
    }
    if (!S_ISREG(info.st_mode)) {
        return base::Status::failure(
            QStringLiteral("%1 is not a regular file, so it was left alone.").arg(path));
    }
    QByteArray temporary =
        QFile::encodeName(QFileInfo(path).absolutePath()) + "/.credentials.json.quillmere-XXXXXX";
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0) {
        return base::Status::failure(
            QStringLiteral("Could not create a file beside %1: %2.").arg(path, errnoText()));
    }
    const auto fail = [&temporary, &path](const QString& what) {
        const QString reason = errnoText();
        ::unlink(temporary.constData());
        return base::Status::failure(
            QStringLiteral("Could not %1 %2: %3.").arg(what, path, reason));
    };
    if (::fchmod(fd.get(), info.st_mode & 07777) != 0) {
        return fail(QStringLiteral("keep the permissions of"));
    }
    if (!writeAll(fd.get(), data) || ::fsync(fd.get()) != 0) {
        return fail(QStringLiteral("write"));
    }
    if (::close(fd.release()) != 0) {
        return fail(QStringLiteral("write"));
    }
    if (::rename(temporary.constData(), native.constData()) != 0) {
        return fail(QStringLiteral("replace"));
    }
    return base::Status::success();
}

} // namespace quillmere::providers::claude::CredentialsFile
