#include "providers/opencode/OpenCodeFolderStamp.h"

#include <sys/stat.h>

#include <ctime>

namespace quillmere::providers::opencode {

OpenCodeFolderStamp OpenCodeFolderStamp::of(const struct stat& status)
{
    return OpenCodeFolderStamp{
        static_cast<quint64>(status.st_dev),        static_cast<quint64>(status.st_ino),
        static_cast<qint64>(status.st_ctim.tv_sec), static_cast<qint64>(status.st_ctim.tv_nsec),
        static_cast<qint64>(status.st_mtim.tv_sec), static_cast<qint64>(status.st_mtim.tv_nsec)};
}

std::optional<OpenCodeFolderStamp> OpenCodeFolderStamp::vouching(const struct stat& status,
                                                                 const struct timespec& lookedAt)
{
    // Whole seconds are enough: the quiet time is only a bound.
    if (static_cast<qint64>(status.st_ctim.tv_sec) >
        static_cast<qint64>(lookedAt.tv_sec) - kQuietSeconds - 1) {
        return std::nullopt;
    }
    return of(status);
}

} // namespace quillmere::providers::opencode
