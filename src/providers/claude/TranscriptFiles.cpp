#include "providers/claude/TranscriptFiles.h"

#include "system/InotifyEvents.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QStringBuilder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace quillmere::providers::claude {
namespace {

constexpr double kFreshFor = 3600.0; // a full walk enters every folder again after this
constexpr double kSettledFor = 5.0;  // a folder this recently changed may still fill up
// Past this many names the events named in one folder, patch() finds them in one pass over its
// names instead of looking for each.
constexpr qsizetype kNamesLookedForInTurn = 8;

base::Instant modDateOf(const struct stat& status)
{
    return base::Instant::fromTimespec(status.st_mtim);
}

FileIdentity identityOf(const struct stat& status)
{
    return {static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino),
            static_cast<qint64>(status.st_size), base::Instant::fromTimespec(status.st_ctim)};
}

// A file system where inotify does not see changes made from other machines or by a server.
bool changesElsewhere(const QByteArray& path)
{
    struct statfs fileSystem {};
    if (::statfs(path.constData(), &fileSystem) != 0) {
        return true;
    }
    switch (static_cast<quint32>(fileSystem.f_type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x65735546: // FUSE
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
        return true;
    default:
        return false;
    }
}

// A symbolic link's target, when it is a folder or a regular file of the user's own; a link
// elsewhere (a device, another user's file) is passed over like a missing entry.
bool followLink(int folderFd, const char* name, struct stat& status)
{
    return ::fstatat(folderFd, name, &status, 0) == 0 && status.st_uid == ::getuid() &&
           (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode));
}

bool isTranscriptName(const char* name)
{
    const std::size_t length = std::strlen(name);
    // The extension comparison is exact: "x.JSONL" is not a transcript; ".jsonl" alone is hidden.
    return length > 6 && std::strcmp(name + length - 6, ".jsonl") == 0;
}

// Neither is ever entered, and a file of either name is no transcript. `depth` is the entry's.
bool skipped(const char* entry, int depth)
{
    return std::strcmp(entry, "tool-results") == 0 ||
           (depth == 2 && std::strcmp(entry, "memory") == 0);
}

// An entry whose changes no watch on its folder sees: a link's target, a file of other names,
// an entry not found.
template <typename EntryStatus>
bool unseenChanges(const EntryStatus& status)
{
    return !status.found || status.linked || (S_ISREG(status.mode) && status.links > 1);
}

// A name of a list, for a lookup among texts of their own without a copy.
QByteArray viewOf(QByteArrayView name)
{
    return QByteArray::fromRawData(name.data(), name.size());
}

// The path of `name` within `folder`, made in one piece when the name is ASCII, as most are.
QString pathWithin(const QString& folder, QByteArrayView name)
{
    const bool ascii = std::all_of(name.cbegin(), name.cend(),
                                   [](char byte) { return static_cast<signed char>(byte) >= 0; });
    if (!ascii) {
        return folder + QLatin1Char('/') + QFile::decodeName(viewOf(name));
    }
    return folder % QLatin1Char('/') % QLatin1String(name.data(), name.size());
}

// Calls `entry` with the name and type of each entry of the folder open at `folderFd`, read from
// the system a buffer at a time: a directory stream would cost three more calls per folder. False
// when a read failed before the last entry.
template <typename Entry>
bool readEntries(int folderFd, std::vector<char>& buffer, Entry&& entry)
{
    for (;;) {
        const ssize_t read = ::getdents64(folderFd, buffer.data(), buffer.size());
        if (read <= 0) {
            return read == 0;
        }
        for (ssize_t at = 0; at < read;) {
            const auto* record = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            entry(static_cast<const char*>(record->d_name), record->d_type);
            at += record->d_reclen;
        }
    }
}

// Adds the folder or file to those taken; false when it was taken already.
bool take(QSet<std::pair<quint64, quint64>>& seen, quint64 device, quint64 inode)
{
    const qsizetype before = seen.size();
    seen.insert({device, inode});
    return seen.size() != before;
}

} // namespace

QByteArrayView TranscriptFiles::EntryNames::at(qsizetype at) const
{
    const quint32 start = m_starts.at(at);
    const quint32 end = at + 1 < m_starts.size() ? m_starts.at(at + 1) - 1
                                                 : static_cast<quint32>(m_bytes.size() - 1);
    return QByteArrayView(m_bytes.constData() + start, end - start);
}

qsizetype TranscriptFiles::EntryNames::indexOf(QByteArrayView name) const
{
    for (qsizetype at = 0; at < size(); ++at) {
        if (this->at(at) == name) {
            return at;
        }
    }
    return -1;
}

void TranscriptFiles::EntryNames::append(const char* name)
{
    m_starts.append(static_cast<quint32>(m_bytes.size()));
    m_bytes.append(name, static_cast<qsizetype>(std::strlen(name)) + 1);
}

void TranscriptFiles::EntryNames::squeeze()
{
    m_bytes.squeeze();
    m_starts.squeeze();
}

struct TranscriptFiles::Walk {
    base::Instant now;
    base::Instant since; // an older transcript is neither taken nor given a path
    bool fresh = false;
    bool hinted = false;   // a watched folder's listing stands unless events named it
    bool watching = false; // every folder read is watched
    bool doubtful = false; // something the watches would miss was met
    quint64 rootDevice = 0;
    QHash<QString, base::Instant> newFreeDirs;
    QSet<std::pair<quint64, quint64>> seen; // (device, inode) of folders taken
    bool filesMayRepeat = false;            // a file reached through a link, or a hard-linked one
    bool unpatchable = false;    // a folder not settled, or an entry whose changes go unseen
    QList<TranscriptFile> taken; // modified at or after `since`
    std::vector<char> entries = std::vector<char>(32 * 1024); // a folder's entries as read
};

qsizetype TranscriptFiles::defaultMostWatches()
{
    static const qsizetype most = [] {
        constexpr qsizetype kMost = 8192;
        QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
        bool ok = false;
        const qsizetype userWatches =
            limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toLongLong(&ok) : 0;
        return ok && userWatches > 0 ? std::min(kMost, userWatches / 4) : kMost;
    }();
    return most;
}

TranscriptFiles::TranscriptFiles(QString projectsRoot, Watching watching, qsizetype mostWatches)
    : m_projectsRoot(std::move(projectsRoot))
    , m_watching(watching)
    , m_mostWatches(mostWatches)
{
}

TranscriptFiles::~TranscriptFiles()
{
    dropWatches();
}

QList<TranscriptFile> TranscriptFiles::list(base::Instant since, base::Instant now)
{
    const QByteArray rootPath = QFile::encodeName(m_projectsRoot);
    Walk walk;
    walk.now = now;
    walk.since = since;
    walk.hinted = m_inotify >= 0 && sameRoot(rootPath) && takeEvents();
    if (!walk.hinted) {
        // Watches that may have missed something are given up, and a full walk arms them again.
        const bool missed = m_inotify >= 0;
        dropWatches();
        walk.fresh = !missed && m_transcriptFreeDirsBuiltAt &&
                     now - *m_transcriptFreeDirsBuiltAt < kFreshFor;
        if (!walk.fresh && m_watching == Watching::On && !changesElsewhere(rootPath)) {
            m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        }
        DIR* root = ::opendir(rootPath.constData());
        if (!root) {
            dropWatches();
            m_lastWalkHinted = false;
            m_lastWalkPatched = false;
            return {};
        }
        ::closedir(root);
    }
    walk.watching = m_inotify >= 0;
    m_lastWalkPatched = walk.hinted && m_patchable && patch(since);
    if (m_lastWalkPatched) {
        m_lastWalkHinted = true;
        m_transcriptFreeDirsBuiltAt = now; // as a hinted walk would have
        if (since > m_takenSince) {
            dropOlderThan(since);
        }
        return modifiedSince(m_taken, since);
    }
    // Room for what the last walk took: an unchanged tree grows no table on the way.
    walk.seen.reserve(m_lastFolders);
    walk.taken.reserve(m_lastFiles);
    ++m_walks;
    visit(m_projectsRoot, 1, walk, nullptr, AT_FDCWD, rootPath.constData());
    m_lastFolders = walk.seen.size();
    if (walk.filesMayRepeat) {
        // Only a link or a second name leads to a file twice: the first way met stands.
        walk.taken.removeIf([&walk](const TranscriptFile& file) {
            return !take(walk.seen, file.identity.device, file.identity.inode);
        });
    }
    m_lastFiles = walk.taken.size();
    // A first walk grew the list step by step; the next walks reserve what it took. The list
    // lives until the next walk, as the listing or the one it is cut from.
    walk.taken.squeeze();
    QList<TranscriptFile> result = walk.taken;
    m_patchable = walk.watching && !walk.doubtful && !walk.filesMayRepeat && !walk.unpatchable;
    m_taken = m_patchable ? std::move(walk.taken) : QList<TranscriptFile>();
    m_takenSince = since;
    m_named.clear(); // every listing's events were taken
    m_transcriptFreeDirs = std::move(walk.newFreeDirs);
    // Listings stay in place from walk to walk: only those of folders this walk did not take go.
    m_listings.removeIf([this](const QHash<QString, Listing>::iterator listing) {
        if (listing->walk == m_walks) {
            return false;
        }
        if (listing->watch >= 0) {
            ::inotify_rm_watch(m_inotify, listing->watch);
            m_watched.remove(listing->watch);
        }
        return true;
    });
    if (!walk.fresh) {
        m_transcriptFreeDirsBuiltAt = now;
    }
    if (walk.doubtful) {
        dropWatches(); // the walks of the hour go by folder dates
    }
    m_lastWalkHinted = walk.hinted;
    return result;
}

QList<TranscriptFile> TranscriptFiles::modifiedSince(const QList<TranscriptFile>& files,
                                                     base::Instant since)
{
    // Most often every file is: the list is then shared, not copied.
    if (std::all_of(files.cbegin(), files.cend(),
                    [since](const TranscriptFile& file) { return file.modDate >= since; })) {
        return files;
    }
    QList<TranscriptFile> modified;
    modified.reserve(files.size());
    for (const TranscriptFile& file : files) {
        if (file.modDate >= since) {
            modified.append(file);
        }
    }
    modified.squeeze(); // kept as long as the list it was cut from
    return modified;
}

void TranscriptFiles::dropOlderThan(base::Instant since)
{
    m_taken.removeIf([since](const TranscriptFile& file) { return file.modDate < since; });
    m_taken.squeeze();
    m_takenSince = since;
    for (Listing& listing : m_listings) {
        if (listing.statuses.size() != listing.paths.size()) {
            continue; // unwatched: a walk reads it again anyway
        }
        for (qsizetype at = 0; at < listing.paths.size(); ++at) {
            const EntryStatus& status = listing.statuses.at(at);
            if (S_ISREG(status.mode) && status.modDate < since &&
                !std::as_const(listing.paths).at(at).isNull()) {
                listing.paths[at] = QString();
            }
        }
    }
}

bool TranscriptFiles::patch(base::Instant since)
{
    if (since < m_takenSince) {
        return false; // transcripts the last walk left out are asked for
    }
    struct Change {
        Listing* listing;
        qsizetype entry;
        EntryStatus status;
        qsizetype taken; // in m_taken; -1 for a file that is no transcript
    };
    // A transcript named, to be found in m_taken by its last identity and its path.
    struct Wanted {
        quint64 inode;
        quint64 device;
        qsizetype change; // in `changes`
        bool operator<(const Wanted& other) const { return inode < other.inode; }
    };
    QList<Change> changes;
    std::vector<Wanted> wanted;
    std::vector<qsizetype> entries;
    for (const QString& folder : std::as_const(m_named)) {
        const auto listing = m_listings.find(folder);
        if (listing == m_listings.end() || listing->relist ||
            listing->statuses.size() != listing->names.size()) {
            return false;
        }
        // A name the listing lacks is a file of other names, which changes nothing. A few names
        // are looked for in turn; many (every file of the folder, after a chmod of the tree) in
        // one pass over the folder's names, not one each.
        entries.clear();
        if (listing->changed.size() <= kNamesLookedForInTurn) {
            for (const QByteArray& name : std::as_const(listing->changed)) {
                if (const qsizetype entry = listing->names.indexOf(name); entry >= 0) {
                    entries.push_back(entry);
                }
            }
        } else {
            for (qsizetype entry = 0; entry < listing->names.size(); ++entry) {
                if (listing->changed.contains(viewOf(listing->names.at(entry)))) {
                    entries.push_back(entry);
                }
            }
        }
        const QByteArray folderWay = QFile::encodeName(folder) + '/';
        for (const qsizetype entry : entries) {
            const char* name = listing->names.text(entry);
            if (skipped(name, listing->depth)) {
                continue;
            }
            if (!S_ISREG(listing->statuses.at(entry).mode)) {
                return false; // a folder's date moved: its entries changed
            }
            const EntryStatus status = look(AT_FDCWD, (folderWay + name).constData());
            if (!S_ISREG(status.mode) || unseenChanges(status)) {
                return false;
            }
            qsizetype taken = -1;
            if (isTranscriptName(name)) {
                const FileIdentity& last = listing->statuses.at(entry).identity;
                wanted.push_back({last.inode, last.device, changes.size()});
                taken = -2; // found below
            }
            changes.append({&*listing, entry, status, taken});
        }
    }
    // Every transcript named is found in one pass over the last walk's, each looked for by its
    // inode among those named.
    std::sort(wanted.begin(), wanted.end());
    std::size_t found = 0;
    for (qsizetype at = 0; at < m_taken.size() && found < wanted.size(); ++at) {
        const TranscriptFile& candidate = m_taken.at(at);
        const auto [first, last] = std::equal_range(wanted.cbegin(), wanted.cend(),
                                                    Wanted{candidate.identity.inode, 0, 0});
        for (auto named = first; named != last; ++named) {
            Change& change = changes[named->change];
            if (change.taken == -2 && named->device == candidate.identity.device &&
                change.listing->paths.at(change.entry) == candidate.path) {
                change.taken = at;
                ++found;
            }
        }
    }
    if (found < wanted.size()) {
        // A transcript the last walk left out as older than its `since` stays out while it is;
        // one modified since must be taken by a walk.
        for (Change& change : changes) {
            if (change.taken == -2) {
                if (change.listing->statuses.at(change.entry).modDate >= m_takenSince ||
                    change.status.modDate >= m_takenSince) {
                    return false;
                }
                change.taken = -1;
            }
        }
    }
    for (const Change& change : std::as_const(changes)) {
        change.listing->statuses[change.entry] = change.status;
        if (change.taken >= 0) {
            TranscriptFile& file = m_taken[change.taken];
            file.modDate = change.status.modDate;
            file.identity = change.status.identity;
        }
    }
    for (const QString& folder : std::as_const(m_named)) {
        m_listings.find(folder)->changed.clear();
    }
    m_named.clear();
    return true;
}

std::optional<TranscriptFile> TranscriptFiles::describe(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return describe(path, status);
}

TranscriptFile TranscriptFiles::describe(QString path, const struct stat& status)
{
    return TranscriptFile{std::move(path), modDateOf(status), identityOf(status)};
}

TranscriptFiles::EntryStatus TranscriptFiles::statusOf(const struct stat& status)
{
    EntryStatus entry;
    entry.modDate = modDateOf(status);
    entry.identity = identityOf(status);
    entry.mode = status.st_mode;
    entry.links = static_cast<quint32>(status.st_nlink);
    entry.found = true;
    return entry;
}

TranscriptFiles::EntryStatus TranscriptFiles::look(int baseFd, const char* way)
{
    struct stat status {};
    if (way == nullptr || ::fstatat(baseFd, way, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    if (!S_ISLNK(status.st_mode)) {
        return statusOf(status);
    }
    EntryStatus entry;
    if (followLink(baseFd, way, status)) {
        entry = statusOf(status);
    }
    entry.linked = true;
    return entry;
}

int TranscriptFiles::addWatch(int folderFd, const QString& folder)
{
    if (m_watched.size() >= m_mostWatches) {
        return -1;
    }
    // Through the open folder: the watch is on the very folder whose entries are read next.
    char way[40] = "/proc/self/fd/";
    std::to_chars(way + 14, way + sizeof way - 1, folderFd); // the rest stays zero
    const int descriptor = ::inotify_add_watch(m_inotify, way, system::kInotifyFolderMask);
    if (descriptor < 0) {
        return -1;
    }
    const auto existing = m_watched.constFind(descriptor);
    if (existing != m_watched.cend() && *existing != folder) {
        return -1; // one folder by two ways: its events could not tell which
    }
    m_watched.insert(descriptor, folder);
    return descriptor;
}

bool TranscriptFiles::sameRoot(const QByteArray& rootPath) const
{
    // A folder above it renamed or a link to it turned elsewhere tells the root's watch nothing.
    struct stat status {};
    const auto root = m_listings.constFind(m_projectsRoot);
    return root != m_listings.cend() && ::stat(rootPath.constData(), &status) == 0 &&
           static_cast<quint64>(status.st_dev) == root->own.identity.device &&
           static_cast<quint64>(status.st_ino) == root->own.identity.inode;
}

bool TranscriptFiles::takeEvents()
{
    bool whole = true;
    system::readInotifyEvents(m_inotify, [this, &whole](int descriptor, quint32 mask,
                                                        const char* name) {
        if (mask & (IN_Q_OVERFLOW | IN_UNMOUNT)) {
            whole = false;
            return;
        }
        const auto watched = m_watched.constFind(descriptor);
        if (!whole || watched == m_watched.cend()) {
            return; // the last events of a watch given up
        }
        const auto listing = m_listings.find(*watched);
        if ((mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) || listing == m_listings.end()) {
            whole = false;
            return;
        }
        const bool isRoot = *watched == m_projectsRoot;
        // The folders events name, each once.
        const auto named = [this](const Listing& listed, const QString& folder) {
            if (!listed.relist && listed.changed.isEmpty()) {
                m_named.append(folder);
            }
        };
        if (name[0] == '\0') {
            named(*listing, *watched);
            // The folder's own attributes (who may read it): read it and its entries again. Its
            // parent's watch names it too, but the root has none.
            whole = !isRoot;
            listing->relist = true;
            listing->statuses.clear();
            return;
        }
        const bool entries = mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
        if (entries && !isRoot) {
            // The folder's own date moved: its parent looks at it again.
            const qsizetype slash = watched->lastIndexOf(QLatin1Char('/'));
            const auto parent = m_listings.find(watched->left(slash));
            if (parent == m_listings.end()) {
                whole = false;
                return;
            }
            named(*parent, parent.key());
            parent->changed.insert(QFile::encodeName(watched->mid(slash + 1)));
        }
        if (name[0] != '.') { // a hidden entry is never taken
            named(*listing, *watched);
            listing->changed.insert(QByteArray(name));
            listing->relist = listing->relist || entries;
        }
    });
    return whole;
}

void TranscriptFiles::dropWatches()
{
    if (m_inotify < 0) {
        return;
    }
    ::close(m_inotify); // drops every watch with it
    m_inotify = -1;
    m_watched.clear();
    m_named.clear();
    m_taken.clear();
    m_patchable = false;
    for (Listing& listing : m_listings) {
        listing.watch = -1;
        listing.relist = false;
        listing.changed.clear();
        listing.statuses.clear();
    }
}

// Entries of `folder` are at `depth`: 1 for the root's own entries. A folder whose entries are
// known is opened only when it holds many: the few of a small one are looked up through the
// path from its parent's descriptor, which costs less than opening and closing the folder.
bool TranscriptFiles::visit(const QString& folder, int depth, Walk& walk, const EntryStatus* status,
                            int baseFd, const char* relative, EntryStatus* opened)
{
    constexpr qsizetype kOpenAbove = 4; // entries a known folder holds before it is opened
    EntryStatus own;
    int folderFd = -1;
    EntryNames names;
    QList<QString> paths;
    std::vector<bool> folders;   // of the names read, those of folders
    EntryNames lastNames;        // a watched folder's, as the last walk took them
    QList<EntryStatus> statuses; // theirs
    QSet<QByteArray> changed;    // names events named since
    bool vouched = false;        // the watch vouches for the entries' properties not named
    int watch = -1;
    bool known = false;
    bool whole = true; // every entry read: a folder read in part is never transcript-free
    const auto listing = m_listings.find(folder);
    if (listing != m_listings.end() && walk.hinted && listing->watch >= 0) {
        watch = listing->watch;
        vouched = listing->statuses.size() == listing->names.size();
        lastNames = listing->names;
        statuses = listing->statuses;
        changed = listing->changed;
        known = !listing->relist;
        // Deep down, the way from the nearest open folder could grow too long for the system.
        if (known && std::strlen(relative) + NAME_MAX + 2 > PATH_MAX) {
            folderFd = ::openat(baseFd, relative, O_PATH | O_DIRECTORY | O_CLOEXEC);
            known = folderFd >= 0;
        }
        if (known) {
            own = status ? *status : listing->own;
            names = listing->names;
            paths = listing->paths;
        }
    } else if (listing != m_listings.end() && status && walk.fresh && listing->settled &&
               listing->modDate == status->modDate) {
        // Its entries are known: the folder is opened, if at all, only to look them up.
        known = listing->names.size() <= kOpenAbove;
        if (!known) {
            folderFd = ::openat(baseFd, relative, O_PATH | O_DIRECTORY | O_CLOEXEC);
            known = folderFd >= 0;
        }
        if (known) {
            own = *status;
            names = listing->names;
            paths = listing->paths;
        }
    }
    if (!known) {
        // Not looked at before, a link here is not followed: a look would have told it apart.
        folderFd = ::openat(baseFd, relative,
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC | (opened ? O_NOFOLLOW : 0));
        if (folderFd < 0) {
            return false;
        }
        struct stat folderStatus {};
        if (::fstat(folderFd, &folderStatus) != 0) {
            ::close(folderFd);
            return false; // unread, so never transcript-free
        }
        own = statusOf(folderStatus);
        if (opened) {
            *opened = own;
        }
        // Watched before its entries are read: whatever changes after the read is reported.
        if (walk.watching && watch < 0) {
            watch = addWatch(folderFd, folder);
            walk.doubtful = walk.doubtful || watch < 0;
        }
        whole = readEntries(folderFd, walk.entries, [&](const char* entryName, unsigned char type) {
            // Hidden entries, "." and ".."; a regular file that is no transcript changes nothing.
            if (entryName[0] == '.' || (type == DT_REG && !isTranscriptName(entryName))) {
                return;
            }
            names.append(entryName);
            folders.push_back(type == DT_DIR);
        });
        // Kept in the folder's listing from walk to walk: without the room they grew by.
        names.squeeze();
        paths.resize(names.size()); // made as the entries need them
        paths.squeeze();
        // What the failed read left out goes unseen by the watches and the listings alike.
        walk.doubtful = walk.doubtful || !whole;
    }
    // Closes the folder on every way out.
    const auto close = qScopeGuard([folderFd] {
        if (folderFd >= 0) {
            ::close(folderFd);
        }
    });
    if (!take(walk.seen, own.identity.device, own.identity.inode)) {
        return true; // a folder met again through a link: a loop, or listed already
    }
    if (depth == 1) {
        walk.rootDevice = own.identity.device;
    } else if (own.identity.device != walk.rootDevice) {
        walk.doubtful = walk.doubtful || walk.watching; // another file system's own rules
    }
    // Entries are looked up within the folder when it is open, else through its own path.
    const int entryBase = folderFd >= 0 ? folderFd : baseFd;
    char way[PATH_MAX];
    std::size_t prefix = 0;
    if (folderFd < 0) {
        prefix = std::min(std::strlen(relative), sizeof way - 1);
        std::memcpy(way, relative, prefix);
        way[prefix++] = '/';
    }
    // The way to an entry: within an open folder its name alone; null when too long for the
    // system to look up.
    const auto wayTo = [&](qsizetype at) -> const char* {
        const auto length = static_cast<std::size_t>(names.at(at).size());
        if (folderFd >= 0) {
            return names.text(at);
        }
        if (prefix + length >= sizeof way) {
            return nullptr;
        }
        std::memcpy(way + prefix, names.text(at), length + 1);
        return way;
    };
    // The entries' properties first: the last walk's where the watch vouches for them. A link's
    // target, a file of other names and an entry not found change where no watch here sees it.
    if (vouched && !known) {
        QHash<QByteArray, EntryStatus> last;
        last.reserve(lastNames.size());
        for (qsizetype at = 0; at < lastNames.size(); ++at) {
            last.insert(viewOf(lastNames.at(at)), statuses.at(at));
        }
        statuses = QList<EntryStatus>(names.size());
        for (qsizetype at = 0; at < names.size(); ++at) {
            statuses[at] = last.value(viewOf(names.at(at)));
        }
    } else if (!vouched) {
        statuses = QList<EntryStatus>(names.size());
    }
    // A full walk opens every folder it meets: one read as a folder is looked at when opened, its
    // look on the way saved.
    const bool opensFolders = !walk.hinted && !walk.fresh;
    std::vector<bool> atOpen(static_cast<std::size_t>(names.size()), false);
    for (qsizetype at = 0; at < names.size(); ++at) {
        const EntryStatus& last = std::as_const(statuses)[at];
        const bool again = !vouched || !last.found || last.linked ||
                           (S_ISREG(last.mode) && last.links > 1) ||
                           changed.contains(viewOf(names.at(at)));
        if (skipped(names.text(at), depth)) {
            continue;
        }
        const auto place = static_cast<std::size_t>(at);
        if (again && opensFolders && place < folders.size() && folders[place]) {
            atOpen[place] = true;
            continue;
        }
        if (again) {
            statuses[at] = look(entryBase, wayTo(at));
        }
        walk.unpatchable = walk.unpatchable || unseenChanges(std::as_const(statuses)[at]);
    }
    const bool settled = walk.now - own.modDate >= kSettledFor;
    walk.unpatchable = walk.unpatchable || !settled;
    const bool keepsListing = (walk.watching || settled) && whole;
    if (keepsListing) {
        // Before the entries: a folder below may add its own listing, which moves the others.
        // Nothing was added since the look-up.
        Listing& kept = listing != m_listings.end() ? *listing : m_listings[folder];
        kept.modDate = own.modDate;
        kept.names = names;
        kept.paths = paths;
        kept.statuses = walk.watching ? statuses : QList<EntryStatus>();
        kept.own = own;
        kept.walk = m_walks;
        kept.settled = settled;
        kept.watch = watch;
        kept.relist = false;
        kept.changed.clear();
        kept.depth = depth;
    }
    // The paths of folders and of the transcripts taken, made once and kept in the listing; an
    // older transcript's is let go.
    bool pathsChanged = false;
    const auto pathAt = [&](qsizetype at) -> const QString& {
        if (std::as_const(paths).at(at).isNull()) {
            paths[at] = pathWithin(folder, names.at(at));
            pathsChanged = true;
        }
        return std::as_const(paths).at(at);
    };
    bool hasContent = false; // marked once, after the entries
    for (qsizetype at = 0; at < names.size(); ++at) {
        const char* entry = names.text(at);
        if (skipped(entry, depth)) {
            continue;
        }
        if (atOpen[static_cast<std::size_t>(at)]) {
            const QString& path = pathAt(at);
            EntryStatus asOpened;
            const char* entryWay = wayTo(at);
            const bool free =
                entryWay && visit(path, depth + 1, walk, nullptr, entryBase, entryWay, &asOpened);
            if (asOpened.found) {
                statuses[at] = asOpened;
                hasContent = depth > 1;
                if (free && walk.now - asOpened.modDate >= kSettledFor) {
                    walk.newFreeDirs.insert(path, asOpened.modDate);
                }
                continue;
            }
            // Gone or no folder by the time it was opened: looked at as any entry.
            statuses[at] = look(entryBase, entryWay);
            walk.unpatchable = walk.unpatchable || unseenChanges(std::as_const(statuses)[at]);
        }
        const EntryStatus& entryStatus = statuses.at(at);
        if (entryStatus.found && S_ISDIR(entryStatus.mode)) {
            const QString& path = pathAt(at);
            hasContent = depth > 1;
            walk.doubtful = walk.doubtful || (walk.watching && entryStatus.linked);
            if (walk.fresh) {
                const auto free = m_transcriptFreeDirs.constFind(path);
                if (free != m_transcriptFreeDirs.cend() && free.value() == entryStatus.modDate) {
                    walk.newFreeDirs.insert(path, entryStatus.modDate);
                    continue;
                }
            }
            const char* entryWay = wayTo(at);
            if (entryWay && visit(path, depth + 1, walk, &entryStatus, entryBase, entryWay) &&
                walk.now - entryStatus.modDate >= kSettledFor) {
                walk.newFreeDirs.insert(path, entryStatus.modDate);
            }
            continue;
        }
        if (!isTranscriptName(entry)) {
            continue;
        }
        hasContent = depth > 1;
        if (entryStatus.found && S_ISREG(entryStatus.mode)) {
            walk.filesMayRepeat =
                walk.filesMayRepeat || entryStatus.linked || entryStatus.links > 1;
            if (entryStatus.modDate >= walk.since) {
                walk.taken.append({pathAt(at), entryStatus.modDate, entryStatus.identity});
            } else if (!std::as_const(paths).at(at).isNull()) {
                paths[at] = QString();
                pathsChanged = true;
            }
        }
    }
    const bool statusesChanged =
        walk.watching && std::find(atOpen.cbegin(), atOpen.cend(), true) != atOpen.cend();
    if (statusesChanged || (keepsListing && pathsChanged)) {
        // Found again: the folders below may have moved it.
        const auto kept = m_listings.find(folder);
        if (kept != m_listings.end()) {
            if (keepsListing) {
                kept->paths = paths;
            }
            if (statusesChanged) {
                kept->statuses = statuses; // with the folders' own, as opened
            }
        }
    }
    return !hasContent && whole;
}

} // namespace quillmere::providers::claude
