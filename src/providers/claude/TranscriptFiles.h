#pragma once

#include "base/Instant.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quillmere::providers::claude {

// A transcript and its modification date.
struct TranscriptFile {
    QString path;
    base::Instant modDate;

    bool operator==(const TranscriptFile&) const = default;
};

// Lists the "*.jsonl" transcripts under a projects folder, and remembers folders that held none
// so later walks within the hour skip their unchanged contents. Hidden entries, "tool-results"
// folders, "memory" folders directly inside a project and symbolic links are never entered.
// Not thread-safe: one per parser worker.
class TranscriptFiles {
public:
    explicit TranscriptFiles(QString projectsRoot);

    // Transcripts modified at or after `since`, in walk order. Empty when the root cannot be
    // read. `now` is the walk's start.
    QList<TranscriptFile> list(base::Instant since, base::Instant now);

    const QHash<QString, base::Instant>& transcriptFreeDirs() const { return m_transcriptFreeDirs; }

private:
    struct Walk;
    void visit(const QString& folder, int depth, Walk& walk);

    const QString m_projectsRoot;
    QHash<QString, base::Instant> m_transcriptFreeDirs; // folder path → its modification date
    std::optional<base::Instant> m_transcriptFreeDirsBuiltAt;
};

} // namespace quillmere::providers::claude
