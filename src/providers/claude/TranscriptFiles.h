#pragma once

#include "base/Instant.h"
#include "providers/claude/ParseRecords.h"

#include <QByteArray>
#include <QByteArrayView>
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

// Lists the "*.jsonl" transcripts under a projects folder. Hidden entries, "tool-results"
// folders and "memory" folders directly inside a project are never entered. Symbolic links are
// followed when they lead to a regular file or a folder of the user's own; a folder or file met
// twice (through links, by device and inode) is taken once, so a link loop ends.
//
// A walk watches every folder it reads through inotify, and while the watches are whole the next
// walk reads only what their events name: a folder whose entries were created, deleted or moved
// is read again, an entry written or touched is looked at again, the rest is taken from the last
// walk. Whatever the watches may have missed (lost events, a watched folder gone or moved, a
// watch refused, a folder reached through a link or on another device, a network or FUSE root)
// makes the walk a full one, which arms the watches again.
//
// While nothing but the contents or attributes of listed files changed, a walk looks at just
// those files again and patches the last walk's list in place.
//
// Without watches it remembers folders that held none so later walks within the hour skip their
// unchanged contents, and the entries of the others so later walks within the hour read no
// unchanged folder again: a folder's date changes with every entry added, removed or renamed in
// it, and only dates settled before a walk are trusted.
// Not thread-safe: one per parser worker.
class TranscriptFiles {
public:
    enum class Watching { On, Off };
    // At most 8,192 watches and a quarter of the user's inotify watches, which every program
    // of the user shares (8,192 in all on older kernels).
    static qsizetype defaultMostWatches();

    explicit TranscriptFiles(QString projectsRoot, Watching watching = Watching::On,
                             qsizetype mostWatches = defaultMostWatches());
    ~TranscriptFiles();
    TranscriptFiles(const TranscriptFiles&) = delete;
    TranscriptFiles& operator=(const TranscriptFiles&) = delete;

    // Transcripts modified at or after `since`, in walk order. Empty when the root cannot be
    // read. `now` is the walk's start.
    QList<TranscriptFile> list(base::Instant since, base::Instant now);

    const QHash<QString, base::Instant>& transcriptFreeDirs() const { return m_transcriptFreeDirs; }
    // Whether the last walk read only what the watches' events named.
    bool lastWalkHinted() const { return m_lastWalkHinted; }
    // Whether it looked at nothing but the files the events named.
    bool lastWalkPatched() const { return m_lastWalkPatched; }

    // One transcript as list() describes it; nullopt when it is not a regular file.
    static std::optional<TranscriptFile> describe(const QString& path);
    // The same of a regular file whose status the caller has looked up.
    static TranscriptFile describe(QString path, const struct stat& status);

private:
    struct Walk;
    // An entry's properties as a walk took them.
    struct EntryStatus {
        base::Instant modDate;
        FileIdentity identity;
        quint32 mode = 0;  // of the link's target for a followed link
        quint32 links = 0; // hard links
        bool found = false;
        bool linked = false; // a symbolic link
    };
    // A folder's entry names in one block, each ended by a NUL: a name of its own took three
    // times its bytes, and a long history's folders hold tens of thousands. A plain value.
    class EntryNames {
    public:
        qsizetype size() const { return m_starts.size(); }
        // The name without its NUL, and its NUL-ended text.
        QByteArrayView at(qsizetype at) const;
        const char* text(qsizetype at) const { return m_bytes.constData() + m_starts.at(at); }
        // Where `name` stands; -1 when it does not.
        qsizetype indexOf(QByteArrayView name) const;
        void append(const char* name);
        void squeeze();

    private:
        QByteArray m_bytes;
        QList<quint32> m_starts;
    };
    // The names of a folder's entries that may matter to a walk, as of its modification date,
    // with their full paths and, while the folder is watched, their properties. A transcript
    // modified before the last walk's `since` keeps no path: a long history is mostly such
    // files, and their paths were most of what the listings kept.
    struct Listing {
        base::Instant modDate;
        EntryNames names;
        QList<QString> paths;        // null for a transcript older than the walk's `since`
        QList<EntryStatus> statuses; // empty unless watched
        EntryStatus own;             // the folder's own, as read
        quint64 walk = 0;            // the last walk that took it
        bool settled = false;        // read long enough after its date to be trusted by it
        int watch = -1;              // inotify watch descriptor
        bool relist = false;         // entries created, deleted or moved since it was read
        QSet<QByteArray> changed;    // names events named since the last walk
        int depth = 0;               // of its entries, as visit() counts
    };
    // `status` is the folder's own, when its parent's walk took it. The folder is `relative`
    // (one step or a few) within `baseFd`. True when the folder was read and held no transcript.
    // With `opened` the folder was not looked at first: it is read without following a link,
    // and its own properties as opened go there (not found when it could not be opened).
    bool visit(const QString& folder, int depth, Walk& walk, const EntryStatus* status, int baseFd,
               const char* relative, EntryStatus* opened = nullptr);
    // Starts watching the folder open at `folderFd`: its watch descriptor, or -1 when refused.
    int addWatch(int folderFd, const QString& folder);
    static EntryStatus statusOf(const struct stat& status);
    // The entry at `way` within `baseFd`, a symbolic link followed; not found for no way.
    static EntryStatus look(int baseFd, const char* way);
    // Whether the root path still leads to the folder the watches were armed on.
    bool sameRoot(const QByteArray& rootPath) const;
    // Applies the events queued since the last walk to the listings; false when something may
    // have been missed.
    bool takeEvents();
    // Brings the last walk's transcripts up to date with the files the events named, when
    // nothing else changed; false, with nothing changed, when a walk must read the folders: for
    // a `since` before the last walk's too, or a transcript it left out now modified after it.
    bool patch(base::Instant since);
    // Lets go of the transcripts taken and the paths listed of files modified before `since`.
    void dropOlderThan(base::Instant since);
    static QList<TranscriptFile> modifiedSince(const QList<TranscriptFile>& files,
                                               base::Instant since);
    void dropWatches();

    const QString m_projectsRoot;
    const Watching m_watching;
    const qsizetype m_mostWatches;
    QHash<QString, base::Instant> m_transcriptFreeDirs; // folder path → its modification date
    QHash<QString, Listing> m_listings;                 // by folder path
    QHash<int, QString> m_watched;                      // folder path by watch descriptor
    QList<QString> m_named; // folders whose entries events named since the last walk
    // Every transcript the last walk took, modified at or after its `since` (m_takenSince),
    // while patch() may bring it up to date: the folders are watched and settled, and no entry
    // is one the watches miss.
    QList<TranscriptFile> m_taken;
    base::Instant m_takenSince;
    bool m_patchable = false;
    int m_inotify = -1; // open while the watches are whole
    quint64 m_walks = 0;
    std::optional<base::Instant> m_transcriptFreeDirsBuiltAt;
    qsizetype m_lastFolders = 0; // folders the last walk took
    qsizetype m_lastFiles = 0;   // and the transcripts it listed
    bool m_lastWalkHinted = false;
    bool m_lastWalkPatched = false;
};

} // namespace quillmere::providers::claude
