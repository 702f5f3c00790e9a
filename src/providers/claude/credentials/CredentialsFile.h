#pragma once

#include "base/Status.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere::providers::claude::CredentialsFile {

// Claude Code's ".credentials.json" is another program's secret file. People keep dotfiles as
// symbolic links, so a link is followed, but only to a regular file this user owns; anything
// else is refused. The file is replaced atomically and left readable by its owner alone.
// Blocking; callable from any thread.

inline constexpr qint64 kMaxBytes = 1 << 20;

// The file's bytes; nullopt (with a sentence in *error) when it is missing, not a regular
// file, a link to anything but a regular file of this user's, larger than kMaxBytes or
// unreadable.
std::optional<QByteArray> read(const QString& path, QString* error = nullptr);

// Writes `data` with mode 0600 to a new file in the folder of the file `path` stands for (a
// link's target), syncs it and renames it over that file; a link stays a link. Refuses what
// read() refuses; on failure the old file is left as it was.
base::Status replace(const QString& path, const QByteArray& data);

} // namespace quillmere::providers::claude::CredentialsFile
