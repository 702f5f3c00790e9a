#include "providers/claude/TranscriptFiles.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace quillmere::providers::claude {
namespace {

constexpr double kFreshFor = 3600.0; // a full walk enters every folder again after this
constexpr double kSettledFor = 5.0;  // a folder this recently changed may still fill up

base::Instant modDateOf(const struct stat& status)
{
    return base::Instant::fromTimespec(status.st_mtim);
}

FileIdentity identityOf(const struct stat& status)
{
    return {static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino),
            static_cast<qint64>(status.st_size), base::Instant::fromTimespec(status.st_ctim)};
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

// Adds the folder or file to those taken; false when it was taken already.
bool take(QSet<std::pair<quint64, quint64>>& seen, quint64 device, quint64 inode)
{
    const qsizetype before = seen.size();
    seen.insert({device, inode});
    return seen.size() != before;
}

} // namespace

struct TranscriptFiles::Walk {
    base::Instant since;
    base::Instant now;
    bool fresh = false;
    QHash<QString, base::Instant> newFreeDirs;
    QSet<std::pair<quint64, quint64>> seen; // (device, inode) of folders taken
    bool filesMayRepeat = false;            // a file reached through a link, or a hard-linked one
    QList<TranscriptFile> result;
};

TranscriptFiles::TranscriptFiles(QString projectsRoot)
    : m_projectsRoot(std::move(projectsRoot))
{
}

QList<TranscriptFile> TranscriptFiles::list(base::Instant since, base::Instant now)
{
    DIR* root = ::opendir(QFile::encodeName(m_projectsRoot).constData());
    if (!root) {
        return {};
    }
    ::closedir(root);
    Walk walk;
    walk.since = since;
    walk.now = now;
    walk.fresh = m_transcriptFreeDirsBuiltAt && now - *m_transcriptFreeDirsBuiltAt < kFreshFor;
    // Room for what the last walk took: an unchanged tree grows no table on the way.
    walk.seen.reserve(m_lastFolders);
    walk.result.reserve(m_lastFiles);
    ++m_walks;
    visit(m_projectsRoot, 1, walk, nullptr, AT_FDCWD,
          QFile::encodeName(m_projectsRoot).constData());
    m_lastFolders = walk.seen.size();
    if (walk.filesMayRepeat) {
        // Only a link or a second name leads to a file twice: the first way met stands.
        walk.result.removeIf([&walk](const TranscriptFile& file) {
            return !take(walk.seen, file.identity.device, file.identity.inode);
        });
    }
    m_lastFiles = walk.result.size();
    m_transcriptFreeDirs = std::move(walk.newFreeDirs);
    // Listings stay in place from walk to walk: only those of folders this walk did not take go.
    m_listings.removeIf([this](const QHash<QString, Listing>::iterator listing) {
        return listing->walk != m_walks;
    });
    if (!walk.fresh) {
        m_transcriptFreeDirsBuiltAt = now;
    }
    return std::move(walk.result);
}

std::optional<TranscriptFile> TranscriptFiles::describe(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return TranscriptFile{path, modDateOf(status), identityOf(status)};
}

// Entries of `folder` are at `depth`: 1 for the root's own entries. A folder whose entries are
// known is opened only when it holds many: the few of a small one are looked up through the
// path from its parent's descriptor, which costs less than opening and closing the folder.
bool TranscriptFiles::visit(const QString& folder, int depth, Walk& walk, const struct stat* status,
                            int baseFd, const char* relative)
{
    constexpr qsizetype kOpenAbove = 4; // entries a known folder holds before it is opened
    struct stat own {};
    int folderFd = -1;
    DIR* directory = nullptr;
    QList<QByteArray> names;
    QList<QString> paths;
    bool known = false;
    const auto listing = status && walk.fresh ? m_listings.find(folder) : m_listings.end();
    if (listing != m_listings.end() && listing->modDate == modDateOf(*status)) {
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
        folderFd = ::openat(baseFd, relative, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        directory = folderFd >= 0 ? ::fdopendir(folderFd) : nullptr;
        if (!directory) {
            if (folderFd >= 0) {
                ::close(folderFd);
            }
            return false;
        }
        if (::fstat(folderFd, &own) != 0) {
            ::closedir(directory);
            return true;
        }
        while (const dirent* entry = ::readdir(directory)) {
            const char* entryName = entry->d_name;
            // Hidden entries, "." and ".."; a regular file that is no transcript changes nothing.
            if (entryName[0] == '.' || (entry->d_type == DT_REG && !isTranscriptName(entryName))) {
                continue;
            }
            names.append(QByteArray(entryName));
            paths.append(folder + QLatin1Char('/') + QFile::decodeName(names.constLast()));
        }
    }
    // Closes the folder on every way out.
    const auto close = qScopeGuard([directory, folderFd] {
        if (directory) {
            ::closedir(directory);
        } else if (folderFd >= 0) {
            ::close(folderFd);
        }
    });
    if (!take(walk.seen, own.st_dev, own.st_ino)) {
        return true; // a folder met again through a link: a loop, or listed already
    }
    const base::Instant folderDate = modDateOf(own);
    if (walk.now - folderDate >= kSettledFor) {
        // Before the entries: a folder below may add its own listing, which moves the others.
        if (known) {
            listing->walk = m_walks;
        } else {
            m_listings.insert(folder, {folderDate, names, paths, m_walks});
        }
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
    bool hasContent = false; // marked once, after the entries
    for (qsizetype at = 0; at < names.size(); ++at) {
        const char* entry = names[at].constData();
        // Neither is ever entered, and a file of either name is no transcript.
        if (std::strcmp(entry, "tool-results") == 0 ||
            (depth == 2 && std::strcmp(entry, "memory") == 0)) {
            continue;
        }
        // Within an open folder the name alone is the way to the entry.
        const char* entryWay = entry;
        // A way too long for the system is one it cannot look up.
        const auto length = static_cast<std::size_t>(names[at].size());
        bool hasProperties = folderFd >= 0 || prefix + length < sizeof way;
        if (folderFd < 0 && hasProperties) {
            std::memcpy(way + prefix, entry, length + 1);
            entryWay = way;
        }
        const QString& path = paths[at];
        struct stat entryStatus {};
        hasProperties =
            hasProperties && ::fstatat(entryBase, entryWay, &entryStatus, AT_SYMLINK_NOFOLLOW) == 0;
        const bool linked = hasProperties && S_ISLNK(entryStatus.st_mode);
        if (linked) {
            hasProperties = followLink(entryBase, entryWay, entryStatus);
        }
        if (hasProperties && S_ISDIR(entryStatus.st_mode)) {
            hasContent = depth > 1;
            const base::Instant modDate = modDateOf(entryStatus);
            if (walk.fresh) {
                const auto free = m_transcriptFreeDirs.constFind(path);
                if (free != m_transcriptFreeDirs.cend() && free.value() == modDate) {
                    walk.newFreeDirs.insert(path, modDate);
                    continue;
                }
            }
            if (visit(path, depth + 1, walk, &entryStatus, entryBase, entryWay) &&
                walk.now - modDate >= kSettledFor) {
                walk.newFreeDirs.insert(path, modDate);
            }
            continue;
        }
        if (!isTranscriptName(entry)) {
            continue;
        }
        hasContent = depth > 1;
        if (hasProperties && S_ISREG(entryStatus.st_mode)) {
            const base::Instant modDate = modDateOf(entryStatus);
            if (modDate >= walk.since) {
                walk.filesMayRepeat = walk.filesMayRepeat || linked || entryStatus.st_nlink > 1;
                walk.result.append({path, modDate, identityOf(entryStatus)});
            }
        }
    }
    return !hasContent;
}

} // namespace quillmere::providers::claude
