#pragma once

#include "base/Status.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere::providers::claude::CredentialsFile {

// Claude Code's ".credentials.json" is another program's secret file: we read it without
// following a symbolic link at its own name, and replace it only when it is a regular file,
// atomically, with the mode it had. Blocking; callable from any thread.

inline constexpr qint64 kMaxBytes = 1 << 20;

// The file's bytes; nullopt (with a sentence in *error) when it is missing, a symbolic link,
// not a regular file, larger than kMaxBytes or unreadable.
std::optional<QByteArray> read(const QString& path, QString* error = nullptr);

// Writes `data` to a new file in the same folder with the old file's permission bits, syncs
// it and renames it over `path`. Refuses a missing path, a symbolic link and anything but a
// regular file; on failure the old file is left as it was.
base::Status replaceKeepingMode(const QString& path, const QByteArray& data);

} // namespace quillmere::providers::claude::CredentialsFile
