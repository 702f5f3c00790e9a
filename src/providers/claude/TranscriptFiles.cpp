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
    while (const dirent* entry = ::readdir(directory)) {
        const char* name = entry->d_name;
        if (name[0] == '.') {
            continue; // hidden entries, "." and ".."
        }
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(name);
        struct stat status {};
        const bool hasProperties = ::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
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
            if (modDate >= walk.since) {
                walk.result.append({path, modDate});
            }
        }
    }
    ::closedir(directory);
}

} // namespace quillmere::providers::claude
