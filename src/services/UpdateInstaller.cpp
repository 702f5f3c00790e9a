/*
 * Turns a downloaded archive into a version folder ready to run, and can point the launcher's link
 * at it. Staging checks the signature over the raw bytes before any entry is read, unpacks into a
 * sibling folder, renames that into place, then compares the build named inside with the feed's
 * and the running one. Links are judged twice: by their text before they are written, and by
 * following them on disk once all entries are there. Checking who can change the install folder
 * and moving the link are separate calls for the caller to make.
 */
#include "services/UpdateInstaller.h"

#include "base/Files.h"
#include "services/AppcastParser.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

namespace quillmere::services {

namespace {

constexpr qsizetype kEd25519KeyBytes = 32;
constexpr qsizetype kEd25519SignatureBytes = 64;
// Used as a mask, so it can take bits away but not add them: 04775 becomes 0755 and 0666 becomes
// 0644.
constexpr mode_t kKeptModeBits = 0755;
constexpr qint64 kMaxBuildFileBytes = 64;

struct ArchiveReaderFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct ArchiveWriterFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

base::Status refused(const QString& name, const char* why)
{
    return base::Status::failure(QStringLiteral("The update archive was refused: its entry \"") +
                                 name + QStringLiteral("\" ") + QString::fromLatin1(why) +
                                 QStringLiteral("."));
}

// Whether the relative path `target`, read from the folder `from` (relative to the archive's
// top), stays inside the archive's top folder.
bool staysInside(const QString& from, const QString& target)
{
    // Counts levels below the top without touching the disk. From a/b the target ../../c goes 2,
    // 1, 0, 1 and stays inside; ../../../c reaches -1 and is refused, even if later parts would
    // lead back in.
    int depth = 0;
    for (const QString& part : from.split(u'/', Qt::SkipEmptyParts)) {
        depth += part == u"." ? 0 : 1;
    }
    for (const QString& part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..") {
            if (--depth < 0) {
                return false;
            }
        } else if (part != u".") {
            ++depth;
        }
    }
    return true;
}

// Has to run before the entry's path is rewritten: it expects the archive's own relative name and
// would refuse a path already joined to the target folder as absolute.
base::Status vetEntry(archive_entry* entry)
{
    const char* rawName = archive_entry_pathname(entry);
    const QString name = QString::fromUtf8(rawName ? rawName : "");
    if (name.isEmpty()) {
        return refused(name, "has no name");
    }
    if (name.startsWith(u'/')) {
        return refused(name, "has an absolute name");
    }
    if (name.split(u'/').contains(QStringLiteral(".."))) {
        return refused(name, "climbs out with \"..\"");
    }
    // libarchive has no file type for hard links, so the switch below could not tell one from a
    // plain file.
    if (archive_entry_hardlink(entry) != nullptr) {
        return refused(name, "is a hard link");
    }
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
        return base::Status::success();
    case AE_IFLNK: {
        const char* rawTarget = archive_entry_symlink(entry);
        const QString target = QString::fromUtf8(rawTarget ? rawTarget : "");
        const QString folder = name.contains(u'/') ? name.left(name.lastIndexOf(u'/')) : QString();
        if (target.isEmpty() || target.startsWith(u'/') || !staysInside(folder, target)) {
            return refused(name, "links outside the update");
        }
        return base::Status::success();
    }
    default:
        return refused(name, "is not a file, folder or link");
    }
}

// The text of the link at `path`, as written; none when it cannot be read.
std::optional<QString> linkText(const QByteArray& path)
{
    // readlink adds no terminator and cuts long text silently. A result that fills the buffer may
    // have been cut, so it counts as unreadable.
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(path.constData(), buffer.data(), buffer.size());
    if (length < 0 || length >= buffer.size()) {
        return std::nullopt;
    }
    return QFile::decodeName(buffer.left(length));
}

// Whether the link `name` (relative to `top`), followed as the kernel follows it, through every
// link it meets on the way, ends on something inside `top` without ever stepping above it. A
// link's own text cannot tell: "a -> ." and then "b -> a/a/.." each look harmless.
bool leadsInside(const QString& top, const QString& name)
{
    constexpr int kMaxLinks = 40; // the kernel gives up after as many
    int links = 0;
    QStringList reached; // real folders below `top`, no link among them
    // Parts still to follow wait in `pending`, and `reached` is where the walk stands. With a -> .
    // and b -> a/a/.., b unfolds to a, a and ..; both a links lead back to the top, so the final
    // .. finds `reached` empty and b is refused.
    QStringList pending = name.split(u'/', Qt::SkipEmptyParts);
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == u".") {
            continue;
        }
        if (part == u"..") {
            if (reached.isEmpty()) {
                return false;
            }
            reached.removeLast();
            continue;
        }
        const QByteArray path = QFile::encodeName(top + u'/' + reached.join(u'/') + u'/' + part);
        struct stat info {};
        // lstat, because stat would follow the link by itself and hide the steps this walk has to
        // check.
        if (::lstat(path.constData(), &info) != 0) {
            return false; // leads to nothing
        }
        if (!S_ISLNK(info.st_mode)) {
            reached.append(part);
            continue;
        }
        const std::optional<QString> text = linkText(path);
        // The count also ends loops: a link to itself is refused when it is met for the 41st time.
        // Absolute text is refused even if it points into `top`, which is renamed after unpacking.
        if (!text || text->isEmpty() || text->startsWith(u'/') || ++links > kMaxLinks) {
            return false;
        }
        // The link's parts go ahead of those left after it, and the link itself is not added to
        // `reached`, since its text is relative to the folder holding it. If x -> d/e, the path
        // x/f continues as d, e, f.
        pending = text->split(u'/', Qt::SkipEmptyParts) + pending;
    }
    return true;
}

// Every link unpacked into `top` leads to something inside it.
base::Status linksLeadInside(const QString& top)
{
    // QDir::System is needed to list links whose target is missing. Without FollowSymlinks the
    // iterator does not descend through links, so the scan itself stays in `top`.
    QDirIterator entries(top, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString name = path.mid(top.size() + 1);
        if (entries.fileInfo().isSymLink() && !leadsInside(top, name)) {
            return refused(name, "links to nothing inside the update");
        }
    }
    return base::Status::success();
}

base::Status unpackInto(const QByteArray& bytes, const QString& folder)
{
    std::unique_ptr<archive, ArchiveReaderFree> reader(archive_read_new());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_zstd(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.constData(),
                                 static_cast<size_t>(bytes.size())) != ARCHIVE_OK) {
        return base::Status::failure(
            QStringLiteral("The update is not an archive Quillmere reads."));
    }
    std::unique_ptr<archive, ArchiveWriterFree> writer(archive_write_disk_new());
    // The writer is given absolute paths, so libarchive's own option against those cannot be on;
    // vetEntry refuses them in the original names instead.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);
    // Names were vetted above; the folder is canonical so that no link in its own path trips
    // libarchive's check against writing through links.
    const QString top = QFileInfo(folder).canonicalFilePath();
    const QByteArray prefix = QFile::encodeName(top) + '/';
    int entries = 0;
    archive_entry* entry = nullptr;
    while (true) {
        const int read = archive_read_next_header(reader.get(), &entry);
        if (read == ARCHIVE_EOF) {
            break;
        }
        if (read != ARCHIVE_OK) {
            return base::Status::failure(QStringLiteral("The update archive is damaged."));
        }
        if (const base::Status vetted = vetEntry(entry); !vetted) {
            return vetted;
        }
        // Owner's read, write and execute, read and execute for others: a build needs no more.
        if (archive_entry_filetype(entry) != AE_IFLNK) {
            archive_entry_set_perm(entry, archive_entry_perm(entry) & kKeptModeBits);
        }
        const QByteArray target = prefix + archive_entry_pathname(entry);
        archive_entry_set_pathname(entry, target.constData());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return base::Status::failure(QStringLiteral("The update could not be unpacked: ") +
                                         QString::fromUtf8(archive_error_string(writer.get())) +
                                         QStringLiteral("."));
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int data = ARCHIVE_OK;
        while ((data = archive_read_data_block(reader.get(), &block, &size, &offset)) ==
               ARCHIVE_OK) {
            // Each block goes to the offset it came with, which keeps the holes of a sparse file
            // in place.
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                return base::Status::failure(QStringLiteral("The update could not be unpacked: ") +
                                             QString::fromUtf8(archive_error_string(writer.get())) +
                                             QStringLiteral("."));
            }
        }
        // The loop stops on any result but ARCHIVE_OK, so the end of the data has to be told from
        // a read error here. A folder or link has no data and stops at once with ARCHIVE_EOF.
        if (data != ARCHIVE_EOF || archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return base::Status::failure(QStringLiteral("The update archive is damaged."));
        }
        ++entries;
    }
    // Closing applies the folder permissions and times that libarchive puts off until the contents
    // are written, so a failure here still means an incomplete update.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return base::Status::failure(QStringLiteral("The update could not be unpacked."));
    }
    if (entries == 0) {
        return base::Status::failure(QStringLiteral("The update archive is empty."));
    }
    // Links can be followed only now, as one may come before its target in the archive. They are
    // all relative, so the verdict still holds after the caller renames the folder.
    return linksLeadInside(top);
}

} // namespace

std::optional<QString> installFolderRefusal(const system::InstallLayout& layout)
{
    for (const QString& folder : {layout.root, layout.versionsFolder()}) {
        if (const std::optional<QString> why = base::whyNotUsersOwn(folder)) {
            // Both values go into one arg() call; chained calls would also replace a %2 that
            // happens to stand in the folder's name.
            return QStringLiteral("Quillmere installs no update into “%1”: %2. Only a folder "
                                  "that you alone can change is safe to update it in.")
                .arg(folder, *why);
        }
    }
    return std::nullopt;
}

base::Status verifyUpdateSignature(const QByteArray& archive, const QString& signatureBase64,
                                   const QByteArray& publicKey)
{
    if (publicKey.size() != kEd25519KeyBytes) {
        return base::Status::failure(
            QStringLiteral("This build of Quillmere has no key to check updates with, so it "
                           "installs none."));
    }
    // Without the abort flag Qt skips characters that are not Base64, and a garbled signature
    // could still decode.
    const auto decoded = QByteArray::fromBase64Encoding(signatureBase64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without error to zero bytes, so it is tested apart to report a missing
    // signature rather than a malformed one.
    if (signatureBase64.trimmed().isEmpty()) {
        return base::Status::failure(
            QStringLiteral("The update is not signed, so it was not installed."));
    }
    if (!decoded || decoded.decoded.size() != kEd25519SignatureBytes) {
        return base::Status::failure(
            QStringLiteral("The update's signature is malformed, so it was not installed."));
    }
    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
        static_cast<size_t>(publicKey.size())));
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null there.
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return base::Status::failure(
            QStringLiteral("The update's signature could not be checked, so it was not "
                           "installed."));
    }
    const int verified = EVP_DigestVerify(
        context.get(), reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
        static_cast<size_t>(decoded.decoded.size()),
        reinterpret_cast<const unsigned char*>(archive.constData()),
        static_cast<size_t>(archive.size()));
    // Zero means a mismatch and a negative value an error, so only exactly 1 passes; a plain truth
    // test would accept errors.
    if (verified != 1) {
        return base::Status::failure(QStringLiteral(
            "The update's signature does not match Quillmere's key, so it was not installed."));
    }
    return base::Status::success();
}

base::Status unpackUpdateArchive(const QByteArray& archive, const QString& destination)
{
    // exists() follows links and answers no for a dangling one, so isSymLink() is needed to notice
    // that too.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        return base::Status::failure(QStringLiteral("The update's folder already exists."));
    }
    const QFileInfo target(destination);
    QDir parent = target.dir();
    if (!parent.mkpath(QStringLiteral("."))) {
        return base::Status::failure(
            QStringLiteral("The folder for the update could not be made."));
    }
    // A sibling of the destination, so that the final step can be a plain rename. Whatever an
    // interrupted run left there is cleared first, because mkdir fails when the name is taken.
    const QString partial = destination + QStringLiteral(".partial");
    if (const base::Status removed = base::removeTree(partial); !removed) {
        return removed;
    }
    if (::mkdir(QFile::encodeName(partial).constData(), 0755) != 0) {
        return base::Status::failure(
            QStringLiteral("The folder for the update could not be made."));
    }
    const base::Status unpacked = unpackInto(archive, partial);
    if (!unpacked) {
        (void)base::removeTree(partial);
        return unpacked;
    }
    // Nothing appears under `destination` before this step, so an interrupted unpacking leaves
    // only the .partial folder.
    if (::rename(QFile::encodeName(partial).constData(),
                 QFile::encodeName(destination).constData()) != 0) {
        (void)base::removeTree(partial);
        return base::Status::failure(QStringLiteral("The update could not be put in place: ") +
                                     QString::fromLocal8Bit(std::strerror(errno)) +
                                     QStringLiteral("."));
    }
    return base::Status::success();
}

// The link sits in the root and its text is resolved from there: root /r with version folder
// /r/v/12 gives v/12.
base::Status pointCurrentLinkAt(const system::InstallLayout& layout, const QString& versionFolder)
{
    // Relative, so the whole install can move.
    const QString target = QDir(layout.root).relativeFilePath(versionFolder);
    // symlink cannot replace an existing name, so the new link is made beside the old one, after
    // any leftover is unlinked, and renamed over it. The rename replaces the link itself, not the
    // folder it leads to.
    const QByteArray staged = QFile::encodeName(layout.currentLink() + QStringLiteral(".new"));
    ::unlink(staged.constData());
    if (::symlink(QFile::encodeName(target).constData(), staged.constData()) != 0 ||
        ::rename(staged.constData(), QFile::encodeName(layout.currentLink()).constData()) != 0) {
        // Read before the unlink, which may overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(staged.constData());
        return base::Status::failure(QStringLiteral("The launcher could not be pointed at the "
                                                    "update: ") +
                                     reason + QStringLiteral("."));
    }
    return base::Status::success();
}

std::optional<qint64> unpackedUpdateBuild(const QString& versionFolder)
{
    QFile file;
    if (!base::openRegularFile(file, versionFolder + u'/' + QLatin1StringView(kUpdateBuildFile),
                               base::Links::follow)) {
        return std::nullopt;
    }
    // Reads one byte past the limit, to tell a file of exactly 64 bytes, which may pass, from a
    // longer one, which yields none.
    QByteArray text = file.read(kMaxBuildFileBytes + 1);
    if (text.size() > kMaxBuildFileBytes) {
        return std::nullopt;
    }
    if (text.endsWith('\n')) {
        text.chop(1);
    }
    return parseWholeNumber(QString::fromLatin1(text));
}

base::Status stageUpdate(const UpdateCandidate& candidate, const QByteArray& publicKey,
                         const QString& folder, const QString& program)
{
    // Has to stay first, so that libarchive parses only bytes whose signature matched.
    if (const base::Status verified =
            verifyUpdateSignature(candidate.archive, candidate.signatureBase64, publicKey);
        !verified) {
        return verified;
    }
    // A folder left by an earlier, unfinished try is not trusted: unpack afresh.
    if (const base::Status removed = base::removeTree(folder); !removed) {
        return removed;
    }
    if (const base::Status unpacked = unpackUpdateArchive(candidate.archive, folder); !unpacked) {
        return unpacked;
    }
    const std::optional<qint64> build = unpackedUpdateBuild(folder);
    QString refusal;
    // The first failing test gives the reason. With build 50 running and the feed naming 52, an
    // archive holding 50 is not newer, 51 is not the feed's build, and 52 goes on to the program
    // check. When the running build is unknown the newer test is skipped, but the match with the
    // feed still applies.
    if (!build) {
        refusal = QStringLiteral("The update does not name its build, so it was not installed.");
    } else if (candidate.runningBuild && *build <= *candidate.runningBuild) {
        refusal = QStringLiteral("The update holds build %1, which is not newer than this build "
                                 "%2, so it was not installed.")
                      .arg(*build)
                      .arg(*candidate.runningBuild);
    } else if (*build != candidate.build) {
        refusal = QStringLiteral("The update holds build %1, not the build %2 the feed named, so "
                                 "it was not installed.")
                      .arg(*build)
                      .arg(candidate.build);
    } else if (!QFileInfo(folder + u'/' + program).isExecutable()) {
        refusal = QStringLiteral("The update holds no Quillmere program, so it was not installed.");
    }
    // The folder already has its final name by now, so a refused update must be removed here or it
    // would stay behind looking complete.
    if (!refusal.isEmpty()) {
        (void)base::removeTree(folder);
        return base::Status::failure(refusal);
    }
    return base::Status::success();
}

} // namespace quillmere::services
