/*
 * File primitives built on POSIX calls, mostly reporting through a Status or an error sentence
 * instead of throwing. Writes go through a hidden sibling file that is filled, synced and renamed
 * over the target, and their outcome is passed to the shared StorageNotice, the one object here
 * that outlives a call. Reads first open a descriptor, check what was opened, and then work
 * through that descriptor, so a later change of the path cannot swap the file under them. The
 * helpers for keeping copies, walking and removing trees share the same failure sentences, and
 * errno is carried across cleanup calls because several callers read it after a failure.
 */
#include "base/Files.h"

#include "base/StorageNotice.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace quillmere::base {

namespace {

// Passed to open(), so the umask can only take bits away from it: a new file is never wider than
// owner read and write, not even for a moment.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
// Bounds the search for a free name; with 64 random bits in each candidate, even a second attempt
// is rare.
constexpr int kTemporaryAttempts = 16;
constexpr qint64 kReadChunk = 1 << 16;

// Reads errno as it stands, so it must run before another call can overwrite the value.
QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Leaves errno as it found it, although building the sentence may change it. replaceFile() and
// keepAside() depend on this when they pass the cause on after the sentence is made.
Status failure(const QString& what, const QString& path)
{
    const int error = errno;
    Status status = Status::failure(QStringLiteral("Could not %1 %2: %3.")
                                        .arg(what, QDir::toNativeSeparators(path), systemReason()));
    errno = error; // still the cause, for a caller that notes it
    return status;
}

// Creates a new file beside `target`, failing rather than reusing one that exists.
int createTemporary(const QString& target, QString* temporaryPath)
{
    const QFileInfo info(target);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        // For the target "/data/notes.json" and the random value 255 this gives
        // "/data/.notes.json.00000000000000ff.tmp". Padding to 16 digits keeps the name in the
        // form removeStaleTemporaries() matches, and staying in the target's folder keeps the
        // later rename within one file system, which rename() requires.
        const QString candidate =
            QStringLiteral("%1/.%2.%3.tmp")
                .arg(info.absolutePath(), info.fileName())
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        // Only a name already taken is worth another attempt. Other errors, such as a missing
        // folder or a full disk, would come back for every name, so they are returned at once with
        // errno set.
        if (fd >= 0 || errno != EEXIST) {
            *temporaryPath = candidate;
            return fd;
        }
    }
    return -1;
}

// Returns true only when the whole piece is written; an empty piece succeeds without a system
// call. On failure errno holds the cause and part of the piece may already be in the file, so
// callers discard the file.
bool writeAll(int fd, QByteArrayView data)
{
    const char* next = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, static_cast<size_t>(left));
        if (written < 0) {
            // A signal arrived before anything was written; the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write() may take fewer bytes than asked. If 4096 of 10000 are taken, the next round
        // offers the remaining 5904 from where it stopped.
        next += written;
        left -= written;
    }
    return true;
}

// Makes the rename itself durable; a failure here loses nothing already renamed.
void syncFolder(const QString& folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// Goes from the top down because mkdir() makes one level only. Folders made before a failure stay.
// A relative path is resolved against the current directory first.
Status ensureFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Every prefix from the top down: "/a", "/a/b", ... and the path itself.
    for (qsizetype slash = clean.indexOf(QLatin1Char('/'), 1);;
         slash = clean.indexOf(QLatin1Char('/'), slash + 1)) {
        // For "/a/b/c" the slash is found at 2, then at 4, then not at all (-1), giving "/a",
        // "/a/b" and finally the whole path. The search starts at 1 so that the root's own slash
        // never yields an empty prefix.
        const QString prefix = slash < 0 ? clean : clean.left(slash);
        const QByteArray encoded = QFile::encodeName(prefix);
        struct stat status {};
        // stat() follows links, so a link to a folder counts as an existing folder.
        if (::stat(encoded.constData(), &status) != 0) {
            // EEXIST: someone else made it in between; look at what they made.
            if ((::mkdir(encoded.constData(), kFolderMode) != 0 && errno != EEXIST) ||
                ::stat(encoded.constData(), &status) != 0) {
                return failure(QStringLiteral("create the folder"), prefix);
            }
        }
        if (!S_ISDIR(status.st_mode)) {
            // stat() succeeded here, so errno does not describe the problem; it is set for the
            // sentence and for the caller.
            errno = ENOTDIR;
            return failure(QStringLiteral("create the folder"), prefix);
        }
        if (slash < 0) {
            return Status::success();
        }
    }
}

namespace {

// writeFileAtomically() without the report; `error` receives the errno of a failure.
Status replaceFile(const QString& path, const std::function<bool(const PieceSink& write)>& contents,
                   MissingFolders folders, int& error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (folders == MissingFolders::create) {
        if (Status status = ensureFolder(folder); !status) {
            error = errno;
            return status;
        }
    }
    // The order from here on carries the guarantee: write, sync, close, rename, sync the folder.
    // Until the rename the target is untouched, so each earlier failure only has to drop the
    // temporary file.
    QString temporary;
    const int fd = createTemporary(path, &temporary);
    if (fd < 0) {
        error = errno;
        return failure(QStringLiteral("create a temporary file in"), folder);
    }
    const QByteArray encodedTemporary = QFile::encodeName(temporary);
    // The sync comes before the rename; otherwise a crash could leave the new name on disk with
    // its data not yet there. It is skipped when the contents already failed.
    const bool written =
        contents([fd](QByteArrayView piece) { return writeAll(fd, piece); }) && ::fsync(fd) == 0;
    // close() below may overwrite errno, so the cause of a failed write is put by first.
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    // A failed close() counts as a failed write, since some file systems, NFS among them, report
    // write errors only then.
    if (!written || !closed) {
        errno = written ? errno : savedErrno;
        error = errno;
        // The sentence is built before unlink(), which could change errno.
        const Status status = failure(QStringLiteral("write"), path);
        ::unlink(encodedTemporary.constData());
        return status;
    }
    if (::rename(encodedTemporary.constData(), QFile::encodeName(path).constData()) != 0) {
        error = errno;
        const Status status = failure(QStringLiteral("replace"), path);
        ::unlink(encodedTemporary.constData());
        return status;
    }
    syncFolder(folder);
    return Status::success();
}

} // namespace

// Hands the whole of `data` over as a single piece. The lambda holds only a view, which is enough
// because the contents are asked for before this call returns.
Status writeFileAtomically(const QString& path, QByteArrayView data, MissingFolders folders)
{
    return writeFileAtomically(
        path, [data](const PieceSink& write) { return write(data); }, folders);
}

// Both overloads end here, so this is the one place where a write is reported to StorageNotice: 0
// for a success, an errno for a failure.
Status writeFileAtomically(const QString& path,
                           const std::function<bool(const PieceSink& write)>& contents,
                           MissingFolders folders)
{
    int error = 0;
    Status status = replaceFile(path, contents, folders, error);
    // A piece that failed without a system error still left the file unsaved.
    StorageNotice::shared().noteWrite(path, status ? 0 : (error != 0 ? error : EIO));
    return status;
}

int openRegularFileDescriptor(const QString& path, Links links, QString* error)
{
    // Returns -1 so that each failing branch can store its sentence and leave in one statement.
    const auto fail = [error](const QString& sentence) {
        if (error != nullptr) {
            *error = sentence;
        }
        return -1;
    };
    // Without O_NONBLOCK, opening a FIFO put in a file's place would wait for a writer that may
    // never come, and hold up whoever waits for this thread. It changes nothing for a regular file.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        const QString shown = QDir::toNativeSeparators(path);
        if (errno == ENOENT) {
            return fail(QStringLiteral("The file %1 does not exist.").arg(shown));
        }
        // O_NOFOLLOW makes open() fail with ELOOP when the last part of the path is a link. With
        // Links::follow the same errno means a chain of links that does not end, so it gets the
        // general sentence below. Links in the folders above are followed in both cases.
        if (errno == ELOOP && links == Links::refuse) {
            return fail(QStringLiteral("Could not read %1: it is a symbolic link.").arg(shown));
        }
        return fail(QStringLiteral("Could not read %1: %2.").arg(shown, systemReason()));
    }
    // A device (/dev/zero, /dev/random) or a FIFO never ends: only a regular file is read.
    struct stat status {};
    // Checks the descriptor rather than the path, so what is judged is exactly what will be read,
    // whatever the path names by now.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("Could not read %1: it is not a regular file.")
                        .arg(QDir::toNativeSeparators(path)));
    }
    return fd;
}

bool openRegularFile(QFile& file, const QString& path, Links links, QString* error,
                     QIODevice::OpenMode mode)
{
    const int fd = openRegularFileDescriptor(path, links, error);
    if (fd < 0) {
        return false;
    }
    // ReadOnly is added to `mode`, so a caller may pass just QIODevice::Unbuffered. After a
    // successful open the QFile owns the descriptor and closes it.
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error != nullptr) {
            *error = QStringLiteral("Could not read %1: %2.")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        }
        return false;
    }
    return true;
}

namespace {

// The rest of `file`, opened on `path`, as readFile() reads it.
std::optional<QByteArray> readOpenFile(QFile& file, const QString& path, qint64 maxBytes,
                                       QString* error)
{
    const auto fail = [&](const QString& sentence) -> std::optional<QByteArray> {
        if (error != nullptr) {
            *error = sentence;
        }
        return std::nullopt;
    };
    const QString shown = QDir::toNativeSeparators(path);
    const QString tooLarge =
        QStringLiteral("The file %1 is larger than %2 bytes.").arg(shown).arg(maxBytes);
    // Turns away a file already known to be too large before any memory is reserved for it. A file
    // of exactly `maxBytes` passes.
    if (file.size() > maxBytes) {
        return fail(tooLarge);
    }
    // Files under /proc report no size and a file may grow while we read: cap the reading.
    QByteArray contents;
    contents.reserve(file.size());
    for (QByteArray chunk = file.read(kReadChunk); !chunk.isEmpty();
         chunk = file.read(kReadChunk)) {
        contents.append(chunk);
        // Checked after each chunk, so at most one chunk more than the limit is held. With a limit
        // of 100 bytes, a file that reports size 0 but yields more is refused after its first
        // chunk of up to 65536 bytes.
        if (contents.size() > maxBytes) {
            return fail(tooLarge);
        }
    }
    // read() gives an empty array both at the end of the file and on an error, so the loop's end
    // alone does not prove the contents are complete.
    if (file.error() != QFileDevice::NoError) {
        return fail(QStringLiteral("Could not read %1: %2.").arg(shown, file.errorString()));
    }
    return contents;
}

} // namespace

std::optional<QByteArray> readFile(const QString& path, qint64 maxBytes, QString* error,
                                   Links links)
{
    QFile file;
    if (!openRegularFile(file, path, links, error)) {
        return std::nullopt;
    }
    return readOpenFile(file, path, maxBytes, error);
}

std::optional<QByteArray> readOwnSecretFile(const QString& path, qint64 maxBytes, QString* error)
{
    QFile file;
    if (!openRegularFile(file, path, Links::refuse, error)) {
        return std::nullopt;
    }
    // Through the descriptor just opened, never the path: a file put in its place meanwhile
    // keeps its own mode. A failure leaves the mode to the next write.
    struct stat status {};
    const int fd = file.handle();
    // The octal mask 077 covers all bits of the group and others. 0644 & 077 is 044, so that file
    // is set to 0600; 0600 and 0400 give 0 and are left as they are.
    if (::fstat(fd, &status) == 0 && (status.st_mode & 077) != 0) {
        static_cast<void>(::fchmod(fd, kFileMode));
    }
    return readOpenFile(file, path, maxBytes, error);
}

Status copyRegularFile(const QString& from, const QString& to)
{
    QFile source;
    QString error;
    if (!openRegularFile(source, from, Links::follow, &error)) {
        return Status::failure(error);
    }
    const QByteArray target = QFile::encodeName(to);
    // O_EXCL makes this call the creator of `to`, which is why the unlink() at the end can only
    // remove this copy and never a file that stood there before.
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        return failure(QStringLiteral("create"), to);
    }
    bool written = true;
    for (QByteArray chunk = source.read(kReadChunk); written && !chunk.isEmpty();
         chunk = source.read(kReadChunk)) {
        written = writeAll(fd, chunk);
    }
    Status status = written ? Status::success() : failure(QStringLiteral("write"), to);
    if (::close(fd) != 0 && status) {
        status = failure(QStringLiteral("write"), to);
    }
    // A read error ends the loop just as the end of the source does, so it is looked for here;
    // without this check a shortened copy would be reported as complete.
    if (status && source.error() != QFileDevice::NoError) {
        status = Status::failure(QStringLiteral("Could not read %1: %2.")
                                     .arg(QDir::toNativeSeparators(from), source.errorString()));
    }
    if (!status) {
        ::unlink(target.constData());
    }
    return status;
}

// Needs both the exact name form and the age, because the folder may hold other hidden files. A
// file that cannot be removed is skipped and not counted.
int removeStaleTemporaries(const QString& folder, qint64 minimumAgeSeconds)
{
    // ".<target>.<16 hex digits>.tmp", as createTemporary() names them.
    static const QRegularExpression temporaryName(QStringLiteral("^\\..+\\.[0-9a-f]{16}\\.tmp$"));
    // With 3600 seconds at 12:00:00 the cutoff is 11:00:00; a file last changed at exactly
    // 11:00:00 stays.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-minimumAgeSeconds);
    int removed = 0;
    // The wildcard only narrows the listing: ".notes.tmp" passes it but fails the expression,
    // having no 16 hex digits.
    QDirIterator files(folder, {QStringLiteral(".*.tmp")},
                       QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        const QFileInfo info = files.fileInfo();
        if (temporaryName.match(info.fileName()).hasMatch() && info.lastModified() < cutoff &&
            QFile::remove(info.filePath())) {
            ++removed;
        }
    }
    return removed;
}

Status keepAside(const QString& path, QStringView suffix)
{
    const QString newest = path + suffix.toString();
    // Number 0 is the bare name, such as "x.damaged"; 1 gives "x.damaged.1".
    const auto numbered = [&newest](int number) {
        return number == 0 ? newest : newest + QLatin1Char('.') + QString::number(number);
    };
    // Oldest first, so each rename lands on a name just vacated; the last one replaces (and so
    // deletes) the oldest copy.
    for (int number = kKeptAsideCopies - 1; number > 0; --number) {
        // With five copies kept, the renames run from ".3" to ".4", ".2" to ".3", ".1" to ".2",
        // and last from the bare name to ".1". A missing copy gives ENOENT and is passed over, so
        // a first call with no copies yet goes straight on to the link.
        const QByteArray from = QFile::encodeName(numbered(number - 1));
        if (::rename(from.constData(), QFile::encodeName(numbered(number)).constData()) != 0 &&
            errno != ENOENT) {
            return failure(QStringLiteral("keep an earlier copy of"), path);
        }
    }
    const QByteArray source = QFile::encodeName(path);
    const QByteArray target = QFile::encodeName(newest);
    if (::link(source.constData(), target.constData()) == 0) {
        return Status::success();
    }
    // Where no second name can be made, a byte copy; never of a FIFO or a device in its place.
    if (Status copied = copyRegularFile(path, newest); !copied) {
        const int error = errno;
        Status status = Status::failure(QStringLiteral("Could not keep a copy of %1: %2")
                                            .arg(QDir::toNativeSeparators(path), copied.message()));
        errno = error;
        return status;
    }
    return Status::success();
}

Status setAsideDamaged(const QString& path)
{
    // The copy must exist before the name is removed. When it is a second link, the unlink() below
    // takes away one name only and the contents stay reachable under the other.
    if (Status kept = keepAside(path, u".damaged"); !kept) {
        return kept;
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        return failure(QStringLiteral("remove"), path);
    }
    return Status::success();
}

namespace {

// Lets a unique_ptr close the listing on every way out of the loop body; unique_ptr does not call
// it for a null pointer.
struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

} // namespace

void walkVisibleFiles(const QString& root, const std::function<bool(std::string_view name)>& wanted,
                      const std::function<void(const QByteArray& folder, std::string_view name,
                                               const struct stat& status)>& visit)
{
    const QByteArray rootPath = QFile::encodeName(root);
    struct stat status {};
    if (::stat(rootPath.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return;
    }
    // Folders still to be read, used as a stack in place of recursion. Only their paths wait here,
    // so a deep tree costs memory rather than open descriptors.
    std::vector<QByteArray> folders{rootPath};
    while (!folders.empty()) {
        const QByteArray folder = std::move(folders.back());
        folders.pop_back();
        const std::unique_ptr<DIR, FolderCloser> listing(::opendir(folder.constData()));
        if (!listing) {
            continue;
        }
        const int descriptor = ::dirfd(listing.get());
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view name(entry->d_name);
            if (name.starts_with('.')) {
                continue; // hidden, and the folder itself and its parent
            }
            // The listing tells most entries' types: a file is looked at once, when wanted.
            const bool known = entry->d_type != DT_UNKNOWN;
            // Some file systems do not fill in the type and report DT_UNKNOWN; only then is the
            // status needed before the name is judged. AT_SYMLINK_NOFOLLOW makes a link show as a
            // link, which is neither a folder nor a regular file and so drops out below.
            if (!known && ::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            if (known ? entry->d_type == DT_DIR : S_ISDIR(status.st_mode)) {
                folders.push_back(folder + '/' +
                                  QByteArray(name.data(), static_cast<qsizetype>(name.size())));
                continue;
            }
            if (!(known ? entry->d_type == DT_REG : S_ISREG(status.st_mode)) || !wanted(name)) {
                continue;
            }
            // When the listing gave the type, `status` has not been filled for this entry yet. The
            // type is checked again because the entry may have been replaced since it was listed.
            if (known && (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                          !S_ISREG(status.st_mode))) {
                continue;
            }
            // `name` points into the entry readdir() returned and `status` is reused for the next
            // one, so a visitor that needs either later must copy it.
            visit(folder, name, status);
        }
    }
}

namespace {

// Empties the folder open as `folder` and closes it. Entries are looked at without following
// links and folders opened with O_NOFOLLOW, so a link swapped in meanwhile is never entered.
// False, with the errno of the first failure in `error`, when an entry stays.
bool emptyFolder(int folder, int& error)
{
    DIR* entries = ::fdopendir(folder);
    if (!entries) {
        error = errno;
        ::close(folder);
        return false;
    }
    // Entries are addressed relative to this descriptor, so renaming a folder higher up does not
    // redirect the removal. It belongs to `entries` and is closed with it.
    const int at = ::dirfd(entries);
    bool emptied = true;
    // Keeps the errno of the first failure only, and the loop goes on, so one stubborn entry does
    // not keep its siblings from being removed.
    const auto fail = [&emptied, &error] {
        if (emptied) {
            error = errno;
        }
        emptied = false;
    };
    while (const dirent* entry = ::readdir(entries)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        struct stat status {};
        if (::fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            fail();
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            if (::unlinkat(at, name, 0) != 0) {
                fail();
            }
            continue;
        }
        // The recursive call takes over `inner` and closes it whether it succeeds or not, so it is
        // not closed here. Each level of depth holds one folder open.
        const int inner = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int innerError = 0;
        if (inner < 0) {
            fail();
        } else if (!emptyFolder(inner, innerError)) {
            // fail() reads errno, which closing the inner folder may have changed, so the cause
            // reported from below is put back first.
            errno = innerError;
            fail();
        } else if (::unlinkat(at, name, AT_REMOVEDIR) != 0) {
            fail();
        }
    }
    ::closedir(entries);
    return emptied;
}

} // namespace

Status removeTree(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // lstat() looks at the link itself, so a link to a folder goes to the unlink() branch and its
    // target is not entered.
    if (::lstat(native.constData(), &status) != 0) {
        return errno == ENOENT ? Status::success() : failure(QStringLiteral("remove"), path);
    }
    if (!S_ISDIR(status.st_mode)) {
        if (::unlink(native.constData()) != 0 && errno != ENOENT) {
            return failure(QStringLiteral("remove"), path);
        }
        return Status::success();
    }
    const int folder = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return failure(QStringLiteral("remove"), path);
    }
    int error = 0;
    if (!emptyFolder(folder, error)) {
        // emptyFolder() has already closed `folder`; its cause goes back into errno for the
        // sentence.
        errno = error;
        return failure(QStringLiteral("remove"), path);
    }
    if (::rmdir(native.constData()) != 0) {
        return failure(QStringLiteral("remove"), path);
    }
    return Status::success();
}

std::optional<QString> whyNotUsersOwn(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return QStringLiteral("it cannot be read (%1)").arg(systemReason());
    }
    // Comes before the mode test because on Linux a link's own mode reads 0777, which would
    // otherwise be reported as writable by others.
    if (S_ISLNK(status.st_mode)) {
        return QStringLiteral("it is a link");
    }
    if (status.st_uid != ::geteuid()) {
        return QStringLiteral("it belongs to another user");
    }
    // Only write bits count: 0644 and 0755 pass, while 0664 is refused for its group bit.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("others can write to it");
    }
    return std::nullopt;
}

Status removeFile(const QString& path)
{
    QFile file(path);
    if (!file.exists() || file.remove()) {
        return Status::success();
    }
    // The reason is QFile's own error text, so unlike the sentences from failure() it does not
    // depend on errno.
    return Status::failure(
        QStringLiteral("Could not remove %1: %2.").arg(path, file.errorString()));
}

} // namespace quillmere::base
