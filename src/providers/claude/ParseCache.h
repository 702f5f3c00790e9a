#pragma once

#include "providers/claude/ParseRecords.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::providers::claude {

// The parse cache document: one entry per transcript, keyed by its full path. Day keys are
// local day starts in the zone named by `timeZoneIdentifier`. Version 9 holds each file's
// replies counted by message id, each keyed by the digest of its ids, and the file's device,
// inode and size; version 10 gives a prompt group a label only when one was read for a view
// (CachedFile::labels), where 9 gave every group its own. A document of another version lacks or
// misplaces what this one holds and is dropped whole by the caller. An entry's "parsedDigest" may
// be missing (written before it was kept): the entry then stands while its file is unchanged, and a
// change reads the file from its start. A plain value.
struct CacheFile {
    static constexpr int kSchemaVersion = 10;

    int schemaVersion = kSchemaVersion;
    QString timeZoneIdentifier;
    QHash<QString, CachedFile> entries;

    bool operator==(const CacheFile&) const = default;

    QByteArray encode() const; // compact JSON, dates as seconds since 2001
    // The same text in pieces of about 256 KiB, each handed to `write` before the next is
    // made; false as soon as `write` fails.
    bool encode(const std::function<bool(QByteArrayView piece)>& write) const;
    // nullopt when any required key is missing or mistyped anywhere: no entry is recovered
    // alone. The version and zone are the caller's to check. Read as it streams in, one entry at
    // a time, straight into the records a parse keeps: no document tree is built.
    static std::optional<CacheFile> decode(QByteArrayView bytes);
    // The same, read from the file at `path` in pieces, so that only one entry's text is held at
    // a time however large the file; nullopt when it cannot be read too, and at once when `path`
    // is not a regular file (a FIFO, a folder, a symbolic link).
    static std::optional<CacheFile> read(const QString& path);
};

} // namespace quillmere::providers::claude
