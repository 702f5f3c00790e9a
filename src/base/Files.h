#pragma once

#include "base/Status.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <string_view>

class QFile;
struct stat;

namespace quillmere::base {

// Whether writeFileAtomically() makes the folders of a path that are missing.
enum class MissingFolders { create, refuse };

// Replaces `path` with `data` so that readers see either the old or the new contents: a
// temporary file, mode 0600 from its creation, is written in the target's folder, synced and
// renamed over the target. Missing folders are created 0700, unless refused: then the write
// fails. On failure the old file is left intact, the temporary is removed and the status
// carries a sentence; every failure is also noted in StorageNotice, for the user to see.
// Thread-safe.
Status writeFileAtomically(const QString& path, QByteArrayView data,
                           MissingFolders folders = MissingFolders::create);

// Hands one piece of a file's contents on; false when it could not be written.
using PieceSink = std::function<bool(QByteArrayView piece)>;
// The same for contents made in pieces, so a large file never stands whole in memory:
// `contents` gives its pieces to the sink in order and returns false when one failed.
Status writeFileAtomically(const QString& path,
                           const std::function<bool(const PieceSink& write)>& contents,
                           MissingFolders folders = MissingFolders::create);

// Removes the file at `path`; an absent file counts as removed. Fails with a sentence.
Status removeFile(const QString& path);

// Removes `path` and, when it is a folder, everything below it. Never goes through a link: a
// link, at `path` or anywhere below, is removed as a link and what it names stays untouched. An
// absent path counts as removed. Fails with a sentence naming the path. Any thread.
Status removeTree(const QString& path);

// Why `path` is not the user's alone to trust: "it belongs to another user", "others can write
// to it" (its group or everyone), "it is a link" or "it cannot be read (<reason>)". None when
// it belongs to the user and no one else can write to it. A link at `path` is judged as itself,
// never followed. Any thread.
std::optional<QString> whyNotUsersOwn(const QString& path);

// mkdir -p: creates the missing folders of `path` with mode 0700; existing ones are left as
// they are. Fails with a sentence when a part of the path is not a folder or cannot be made.
Status ensureFolder(const QString& path);

// Whether a symbolic link at the end of a path is followed when the file is opened.
enum class Links { follow, refuse };

// Opens `file` on `path` for reading when it is a regular file: a FIFO, a device or a folder fails
// at once (opening never waits for a FIFO's writer), and with Links::refuse a symbolic link does
// too. False, with a sentence in *error, when it fails; `file` is then closed. `mode` may add
// QIODevice::Unbuffered. Thread-safe.
bool openRegularFile(QFile& file, const QString& path, Links links, QString* error = nullptr,
                     QIODevice::OpenMode mode = QIODevice::ReadOnly);
// The same as a bare descriptor (close-on-exec), for readers that read(2) and pread(2) it
// themselves; -1, with the sentence in *error, when it fails. The caller closes it.
int openRegularFileDescriptor(const QString& path, Links links, QString* error = nullptr);

// The whole file. nullopt, with a sentence in *error, when it is missing, unreadable, not a
// regular file (a FIFO, a device), a symbolic link with Links::refuse, or larger than
// `maxBytes`. Opening it never waits.
std::optional<QByteArray> readFile(const QString& path, qint64 maxBytes = 64 << 20,
                                   QString* error = nullptr, Links links = Links::follow);

// Our own file that holds a sign-in or another secret, read as readFile() with Links::refuse.
// When its group or others may read or write it, it is first made 0600 through the open
// descriptor, so a copy found 0644 is not left readable by others. A file that cannot be
// tightened (on a read-only file system) is still read; its next atomic write makes it 0600.
std::optional<QByteArray> readOwnSecretFile(const QString& path, qint64 maxBytes,
                                            QString* error = nullptr);

// Copies the regular file at `from` (a link followed) to a new file `to`, mode 0600; what is
// not a regular file is refused at once, as openRegularFile() refuses it. An existing `to` fails
// the copy; a copy cut short is removed. Fails with a sentence.
Status copyRegularFile(const QString& from, const QString& to);

// Removes, in `folder` and the folders below it, the temporary files writeFileAtomically() left
// when a process ended mid-write, once they are older than `minimumAgeSeconds` (a younger one
// may belong to a write still going on in another of our processes). Returns how many went.
int removeStaleTemporaries(const QString& folder, qint64 minimumAgeSeconds = 3600);

// Calls `visit(folder, name, status)` for each regular file below the folder `root` that
// `wanted(name)` keeps, with its folder's path (in the file system's encoding) and its status.
// Entries whose names start with a dot are skipped, folders among them, and links are never
// followed, so a link loop cannot trap the walk; `root` itself may be a link to a folder. One
// folder is open at a time, so no depth runs out of open files, an error ends only the folder
// it happened in, and each file is looked at through its folder's descriptor, not its whole
// path. Folders are walked in no set order.
void walkVisibleFiles(const QString& root, const std::function<bool(std::string_view name)>& wanted,
                      const std::function<void(const QByteArray& folder, std::string_view name,
                                               const struct stat& status)>& visit);

// How many copies keepAside() keeps of one file: the newest and four earlier ones.
inline constexpr int kKeptAsideCopies = 5;

// Keeps the contents of `path` under "<path><suffix>" (".damaged", ".corrupt") before the caller
// drops or replaces a file it could not read, so nothing the user had is lost. Earlier copies
// move on to "<path><suffix>.1" up to ".4"; the oldest beyond that is deleted. The copy is a
// second name for the same file where the file system allows it (no space needed), else a byte
// copy; `path` itself is left in place. Callers replace `path` only by renaming over it
// (writeFileAtomically), which leaves the copy intact. Fails with a sentence, errno holding its
// cause.
Status keepAside(const QString& path, QStringView suffix);

// For a file that does not decode and is about to be dropped: keeps it aside as
// "<path>.damaged" (keepAside) and removes `path`. When no copy can be kept, `path` stays too.
Status setAsideDamaged(const QString& path);

} // namespace quillmere::base
