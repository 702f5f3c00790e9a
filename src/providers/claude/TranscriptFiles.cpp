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
    visit(m_projectsRoot, 1, walk);
    for (auto candidate = walk.candidates.cbegin(); candidate != walk.candidates.cend();
         ++candidate) {
        if (walk.withContent.contains(candidate.key()) ||
            walk.unreadable.contains(candidate.key()) || now - candidate.value() < kSettledFor) {
            continue;
        }
        walk.newFreeDirs.insert(candidate.key(), candidate.value());
    }
    m_transcriptFreeDirs = std::move(walk.newFreeDirs);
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
void TranscriptFiles::visit(const QString& folder, int depth, Walk& walk)
{
    const int folderFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* directory = folderFd >= 0 ? ::fdopendir(folderFd) : nullptr;
    if (!directory) {
        if (folderFd >= 0) {
            ::close(folderFd);
        }
        walk.unreadable.insert(folder);
        return;
    }
    struct stat own {};
    if (::fstat(folderFd, &own) != 0 ||
        walk.seen.contains({static_cast<quint64>(own.st_dev), static_cast<quint64>(own.st_ino)})) {
        ::closedir(directory); // a folder met again through a link: a loop, or listed already
        return;
    }
    walk.seen.insert({static_cast<quint64>(own.st_dev), static_cast<quint64>(own.st_ino)});
    while (const dirent* entry = ::readdir(directory)) {
        const char* name = entry->d_name;
        if (name[0] == '.') {
            continue; // hidden entries, "." and ".."
        }
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(name);
        struct stat status {};
        bool hasProperties = ::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        if (hasProperties && S_ISLNK(status.st_mode)) {
            hasProperties = followLink(folderFd, name, status);
        }
        if (hasProperties && S_ISDIR(status.st_mode)) {
            if (std::strcmp(name, "tool-results") == 0 ||
                (depth == 2 && std::strcmp(name, "memory") == 0)) {
                continue;
            }
            if (depth > 1) {
                walk.withContent.insert(folder);
            }
            const base::Instant modDate = modDateOf(status);
            if (walk.fresh) {
                const auto known = m_transcriptFreeDirs.constFind(path);
                if (known != m_transcriptFreeDirs.cend() && known.value() == modDate) {
                    walk.newFreeDirs.insert(path, modDate);
                    continue;
                }
            }
            walk.candidates.insert(path, modDate);
            visit(path, depth + 1, walk);
            continue;
        }
        if (!isTranscriptName(name)) {
            continue;
        }
        if (depth > 1) {
            walk.withContent.insert(folder);
        }
        if (hasProperties && S_ISREG(status.st_mode)) {
            const base::Instant modDate = modDateOf(status);
            const std::pair<quint64, quint64> node{static_cast<quint64>(status.st_dev),
                                                   static_cast<quint64>(status.st_ino)};
            if (modDate >= walk.since && !walk.seen.contains(node)) {
                walk.seen.insert(node);
                walk.result.append({path, modDate, identityOf(status)});
            }
        }
    }
    ::closedir(directory);
}

} // namespace quillmere::providers::claude
