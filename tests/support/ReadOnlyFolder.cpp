/*
 * Switches a folder between refusing and taking new entries, through one function that serves the
 * constructor and lift() alike.
 */
#include "support/ReadOnlyFolder.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace quillmere::testing {

ReadOnlyFolder::ReadOnlyFolder(QString folder)
    : m_folder(std::move(folder))
{
    m_held = apply(true);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    lift();
}

void ReadOnlyFolder::lift()
{
    if (m_held) {
        // A failed lift leaves the folder marked as held, so the destructor tries again.
        m_held = !apply(false);
    }
}

bool ReadOnlyFolder::apply(bool readOnly) const
{
    const QByteArray path = QFile::encodeName(m_folder);
    if (::geteuid() != 0) {
        return ::chmod(path.constData(), readOnly ? 0555 : 0755) == 0;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    // Setting flags replaces the whole set, so the present ones are read first and only the
    // immutable bit changes.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = readOnly ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace quillmere::testing
