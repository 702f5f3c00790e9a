#pragma once

#include "system/CloudValue.h"

#include <QFileInfoList>
#include <QString>

#include <optional>

// How the sync-folder store lays its entries out: one file per key, named by the base64url form
// of the key's UTF-8 bytes and ".json", holding the value's JSON (cloudValueToJson). Helpers of
// CloudKeyValueStore; any thread.
namespace quillmere::system::cloudfolder {

// A key of 1 to CloudKeyValueStore::kMaximumKeyBytes UTF-8 bytes.
bool isValidKey(const QString& key);
QString fileNameForKey(const QString& key);
// The key a file in the folder stands for, or nothing for every other file (temporary files,
// a sync tool's conflict copies, names that are not the canonical form of a valid key).
std::optional<QString> keyForFileName(const QString& name);

// A file being written in place by a sync tool may be cut short: such an entry is unreadable,
// which keeps the value held rather than reading as a removal.
struct Entry {
    enum class State { Missing, Unreadable, Present };
    State state = State::Missing;
    CloudValue value;
    QString reason; // why an unreadable entry cannot be read, a sentence
};
// The entry in the file at `path`. Only a regular file standing at `path` itself is read: a
// symbolic link (to a file in the folder or elsewhere, or to nothing), a FIFO, a device or a
// folder is unreadable, and so is a file larger than `maximumFileBytes`.
Entry readEntry(const QString& path, qint64 maximumFileBytes);

// Which folder stands at a path: a folder removed and made again, or replaced by another, is
// another folder even where the file system gives the new one the old one's inode.
struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 bornMs = 0; // 0 where the file system keeps no birth time

    bool operator==(const FolderIdentity&) const = default;
};
// Nothing when no folder is there.
std::optional<FolderIdentity> folderIdentity(const QString& folder);

// The folder's entries, newest first: when more is there than the store keeps of other
// computers, the computers active lately are the ones kept. Whatever stands under an entry's
// name is listed, links, FIFOs and folders too, so that it is passed over as unreadable and not
// taken for a removal.
QFileInfoList newestFirst(const QString& folder);

} // namespace quillmere::system::cloudfolder
