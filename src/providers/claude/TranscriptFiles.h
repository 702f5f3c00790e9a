#pragma once

#include "base/Instant.h"
#include "providers/claude/ParseRecords.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

struct stat;

namespace quillmere::providers::claude {

// A transcript, its modification date and where it stands on disk (a symbolic link's target).
struct TranscriptFile {
    QString path;
    base::Instant modDate;
    FileIdentity identity;

    bool operator==(const TranscriptFile&) const = default;
};

// Lists the "*.jsonl" transcripts under a projects folder, and remembers folders that held none
// so later walks within the hour skip their unchanged contents, and the entries of the others so
// later walks within the hour read no unchanged folder again: a folder's date changes with every
// entry added, removed or renamed in it, and only dates settled before a walk are trusted. Hidden
// entries, "tool-results" folders and "memory" folders directly inside a project are never
// entered. Symbolic links are
// followed when they lead to a regular file or a folder of the user's own; a folder or file met
// twice (through links, by device and inode) is taken once, so a link loop ends.
// Not thread-safe: one per parser worker.
class TranscriptFiles {
public:
    explicit TranscriptFiles(QString projectsRoot);

    // Transcripts modified at or after `since`, in walk order. Empty when the root cannot be
    // read. `now` is the walk's start.
    QList<TranscriptFile> list(base::Instant since, base::Instant now);

    const QHash<QString, base::Instant>& transcriptFreeDirs() const { return m_transcriptFreeDirs; }

    // One transcript as list() describes it; nullopt when it is not a regular file.
    static std::optional<TranscriptFile> describe(const QString& path);

private:
    struct Walk;
    // The names of a folder's entries that may matter to a walk, as of its modification date,
    // with their full paths.
    struct Listing {
        base::Instant modDate;
        QList<QByteArray> names;
        QList<QString> paths;
        quint64 walk = 0; // the last walk that took it
    };
    // `status` is the folder's own, when its parent's walk took it. The folder is `relative`
    // (one step or a few) within `baseFd`. True when the folder was read and held no transcript.
    bool visit(const QString& folder, int depth, Walk& walk, const struct stat* status, int baseFd,
               const char* relative);

    const QString m_projectsRoot;
    QHash<QString, base::Instant> m_transcriptFreeDirs; // folder path → its modification date
    QHash<QString, Listing> m_listings;                 // by folder path
    quint64 m_walks = 0;
    std::optional<base::Instant> m_transcriptFreeDirsBuiltAt;
    qsizetype m_lastFolders = 0; // folders the last walk took
    qsizetype m_lastFiles = 0;   // and the transcripts it listed
};

} // namespace quillmere::providers::claude
