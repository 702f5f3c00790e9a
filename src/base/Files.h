#pragma once

#include "base/Status.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quillmere::base {

// Replaces `path` with `data` so that readers see either the old or the new contents: a
// temporary file, mode 0600 from its creation, is written in the target's folder, synced and
// renamed over the target. Missing folders are created 0700. On failure the old file is left
// intact, the temporary is removed and the status carries a sentence. Thread-safe.
Status writeFileAtomically(const QString& path, QByteArrayView data);

// mkdir -p: creates the missing folders of `path` with mode 0700; existing ones are left as
// they are. Fails with a sentence when a part of the path is not a folder or cannot be made.
Status ensureFolder(const QString& path);

// The whole file. nullopt, with a sentence in *error, when it is missing, unreadable or larger
// than `maxBytes`.
std::optional<QByteArray> readFile(const QString& path, qint64 maxBytes = 64 << 20,
                                   QString* error = nullptr);

} // namespace quillmere::base
