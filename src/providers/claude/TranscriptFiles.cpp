#include "providers/claude/TranscriptFiles.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace quillmere::providers::claude {
namespace {

constexpr double kFreshFor = 3600.0; // a full walk enters every folder again after this
constexpr double kSettledFor = 5.0;  // a folder this recently changed may still fill up

base::Instant modDateOf(const struct stat& status)
{
    return base::Instant::fromSecondsSince1970(static_cast<double>(status.st_mtim.tv_sec) +
                                               static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
}

FileIdentity identityOf(const struct stat& status)
{
    return {static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino),
            static_cast<qint64>(status.st_size)};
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

} // namespace

struct TranscriptFiles::Walk {
    base::Instant since;
    base::Instant now;
    bool fresh = false;
    QHash<QString, base::Instant> newFreeDirs;
    QHash<QString, Listing> listings;
    QHash<QString, base::Instant> candidates;
    QSet<QString> withContent;
    QSet<QString> unreadable;
    QSet<std::pair<quint64, quint64>> seen; // (device, inode) of folders and files taken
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
    visit(m_projectsRoot, 1, walk, nullptr);
    for (auto candidate = walk.candidates.cbegin(); candidate != walk.candidates.cend();
         ++candidate) {
        if (walk.withContent.contains(candidate.key()) ||
            walk.unreadable.contains(candidate.key()) || now - candidate.value() < kSettledFor) {
            continue;
        }
        walk.newFreeDirs.insert(candidate.key(), candidate.value());
    }
    m_transcriptFreeDirs = std::move(walk.newFreeDirs);
    m_listings = std::move(walk.listings);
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

// Entries of `folder` are at `depth`: 1 for the root's own entries.
void TranscriptFiles::visit(const QString& folder, int depth, Walk& walk, const struct stat* status)
{
    const QByteArray folderName = QFile::encodeName(folder);
    struct stat own {};
    int folderFd = -1;
    DIR* directory = nullptr;
    QList<QByteArray> names;
    const auto known = status && walk.fresh ? m_listings.constFind(folder) : m_listings.cend();
    if (known != m_listings.cend() && known->modDate == modDateOf(*status)) {
        own = *status;
        names = known->names;
    } else {
        folderFd = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        directory = folderFd >= 0 ? ::fdopendir(folderFd) : nullptr;
        if (!directory) {
            if (folderFd >= 0) {
                ::close(folderFd);
            }
            walk.unreadable.insert(folder);
            return;
        }
        if (::fstat(folderFd, &own) != 0) {
            ::closedir(directory);
            return;
        }
        while (const dirent* entry = ::readdir(directory)) {
            const char* name = entry->d_name;
            // Hidden entries, "." and ".."; a regular file that is no transcript changes nothing.
            if (name[0] == '.' || (entry->d_type == DT_REG && !isTranscriptName(name))) {
                continue;
            }
            names.append(QByteArray(name));
        }
    }
    if (walk.seen.contains({static_cast<quint64>(own.st_dev), static_cast<quint64>(own.st_ino)})) {
        if (directory) {
            ::closedir(directory); // a folder met again through a link: a loop, or listed already
        }
        return;
    }
    walk.seen.insert({static_cast<quint64>(own.st_dev), static_cast<quint64>(own.st_ino)});
    const base::Instant folderDate = modDateOf(own);
    if (walk.now - folderDate >= kSettledFor) {
        walk.listings.insert(folder, {folderDate, names});
    }
    for (const QByteArray& entryName : names) {
        const char* name = entryName.constData();
        // Neither is ever entered, and a file of either name is no transcript.
        if (std::strcmp(name, "tool-results") == 0 ||
            (depth == 2 && std::strcmp(name, "memory") == 0)) {
            continue;
        }
        // Read through the open folder, or by full path when its listing was known.
        const QByteArray fullName = directory ? QByteArray() : folderName + '/' + entryName;
        const int atFd = directory ? folderFd : AT_FDCWD;
        const char* at = directory ? name : fullName.constData();
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(entryName);
        struct stat entryStatus {};
        bool hasProperties = ::fstatat(atFd, at, &entryStatus, AT_SYMLINK_NOFOLLOW) == 0;
        if (hasProperties && S_ISLNK(entryStatus.st_mode)) {
            hasProperties = followLink(atFd, at, entryStatus);
        }
        if (hasProperties && S_ISDIR(entryStatus.st_mode)) {
            if (depth > 1) {
                walk.withContent.insert(folder);
            }
            const base::Instant modDate = modDateOf(entryStatus);
            if (walk.fresh) {
                const auto free = m_transcriptFreeDirs.constFind(path);
                if (free != m_transcriptFreeDirs.cend() && free.value() == modDate) {
                    walk.newFreeDirs.insert(path, modDate);
                    continue;
                }
            }
            walk.candidates.insert(path, modDate);
            visit(path, depth + 1, walk, &entryStatus);
            continue;
        }
        if (!isTranscriptName(name)) {
            continue;
        }
        if (depth > 1) {
            walk.withContent.insert(folder);
        }
        if (hasProperties && S_ISREG(entryStatus.st_mode)) {
            const base::Instant modDate = modDateOf(entryStatus);
            const std::pair<quint64, quint64> node{static_cast<quint64>(entryStatus.st_dev),
                                                   static_cast<quint64>(entryStatus.st_ino)};
            if (modDate >= walk.since && !walk.seen.contains(node)) {
                walk.seen.insert(node);
                walk.result.append({path, modDate, identityOf(entryStatus)});
            }
        }
    }
    if (directory) {
        ::closedir(directory);
    }
}

} // namespace quillmere::providers::claude
