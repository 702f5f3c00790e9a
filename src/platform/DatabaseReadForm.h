#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace quillmere::platform {

// How another program's SQLite database is opened so that reading it changes none of its files:
// not the database, not its "-wal" or "-journal", not even its "-shm", and no file is created or
// deleted beside it. Chosen from the files as they are just before the open:
//
// - `shared`: a "-wal" and a "-shm" beside it, so a writer may be live. Read in place through
//   SQLite's read-only shared-memory mode: the writer's snapshot and locks are honoured, and the
//   "-shm" is mapped read-only, never written. With no writer left SQLite reads the log itself.
// - `settled`: a database in write-ahead mode with no "-wal": everything is in the main file.
//   Read in place as immutable, since the normal open would create "-wal" and "-shm" beside it.
// - `locked`: a database in rollback-journal mode: read in place under SQLite's file locks (a
//   writer's lock makes the read wait or fail), which change nothing on disk.
// - `copied`: a "-wal" with no "-shm". SQLite can read that log only by creating a "-shm" beside
//   it, so the database and its log are copied into a private folder and the copy is read.
//
// Every in-place form goes through a file layer that opens the database, its log and its journal
// without write access and refuses to create or delete a file, so even a state missed here
// fails the read instead of changing a file. An empty main file is refused outright: SQLite
// deletes the "-wal" beside an empty database, whatever the open's flags. Any thread.
struct DatabaseReadForm {
    enum class Kind { shared, settled, locked, copied };

    Kind kind = Kind::locked;
    QByteArray uri;            // the "file:" URI to open, with its options
    const char* vfs = nullptr; // the file layer to open it through; nullptr for SQLite's own
    std::unique_ptr<QTemporaryDir> copy; // with `copied`: the private folder, removed with it

    // The form for the database at `path`, or at the file a link there leads to: SQLite reads the
    // target, with the "-wal" and "-shm" beside it. nullopt, with *error, when the file is
    // missing, is no regular file, is shorter than a database header, is not an SQLite database,
    // has something other than a regular file as its "-wal" or "-shm", or cannot be copied.
    static std::optional<DatabaseReadForm> choose(const QString& path, QString* error);
};

} // namespace quillmere::platform
