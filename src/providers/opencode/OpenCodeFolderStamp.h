#pragma once

#include <QtGlobal>

#include <optional>

struct stat;
struct timespec;

namespace quillmere::providers::opencode {

// What a session folder's own entry said just before the folder was listed. While a later look
// says the same, the folder holds the same entries: adding, removing or renaming one moves the
// folder's change time, which no program can set back. So a settled folder is not listed again
// to learn that its entry count is unchanged. A plain value.
struct OpenCodeFolderStamp {
    // A change time this much older than the look vouches for the listing after it: a change in
    // the same clock tick, on a file system of the coarsest times (2 s), would not move it.
    static constexpr qint64 kQuietSeconds = 5;

    quint64 device = 0;
    quint64 inode = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;

    bool operator==(const OpenCodeFolderStamp&) const = default;

    static OpenCodeFolderStamp of(const struct stat& status);
    // The stamp of `status`, taken after the wall-clock time `lookedAt`, when it can vouch for a
    // listing made after it; nullopt while the folder changed too recently.
    static std::optional<OpenCodeFolderStamp> vouching(const struct stat& status,
                                                       const struct timespec& lookedAt);
};

} // namespace quillmere::providers::opencode
