#include "platform/DatabaseReadForm.h"

#include "base/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>
#include <sys/stat.h>

namespace quillmere::platform {

namespace {

constexpr const char* kGuardName = "quillmere-read-only";
// Every SQLite database begins with this header; a shorter file is none, or an empty one.
constexpr qint64 kHeaderSize = 100;
constexpr QByteArrayView kHeaderMagic("SQLite format 3\0", 16);
// The header's write and read versions: 2 for a database in write-ahead mode.
constexpr qsizetype kWriteVersion = 18;
constexpr qsizetype kReadVersion = 19;

constexpr int kBesideFlags =
    SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL;
constexpr int kWriteFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE;

void setReadFormError(QString* error, const QString& sentence)
{
    if (error != nullptr) {
        *error = sentence;
    }
}

// The database, its log and its journals open without write access, so SQLite can neither
// write nor create them. Its temporary files (a large sort) are its own and keep their flags.
int openWithoutWriting(sqlite3_vfs* guard, const char* name, sqlite3_file* file, int flags,
                       int* outFlags)
{
    auto* const base = static_cast<sqlite3_vfs*>(guard->pAppData);
    if ((flags & kBesideFlags) != 0) {
        flags = (flags & ~kWriteFlags) | SQLITE_OPEN_READONLY;
    }
    // The base layer is handed itself: it keeps its own settings in its own record.
    return base->xOpen(base, name, file, flags, outFlags);
}

int refuseDelete(sqlite3_vfs*, const char*, int)
{
    return SQLITE_IOERR_DELETE;
}

// The name of SQLite's default file layer with those two changes, registered once for the
// process; nullptr when SQLite has no default layer to build it on.
const char* guardName()
{
    static const char* const name = []() -> const char* {
        sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
        if (base == nullptr) {
            return nullptr;
        }
        static sqlite3_vfs guard = *base;
        guard.zName = kGuardName;
        guard.pAppData = base;
        guard.pNext = nullptr;
        guard.xOpen = openWithoutWriting;
        guard.xDelete = refuseDelete;
        return sqlite3_vfs_register(&guard, 0) == SQLITE_OK ? kGuardName : nullptr;
    }();
    return name;
}

QByteArray fileUri(const QString& absolutePath, const char* options)
{
    // As a URI, so "?" or "#" in a folder name is part of the path and the options are honoured.
    return QUrl::fromLocalFile(absolutePath).toEncoded() + options;
}

// The header of the file at `path`; nullopt, with *error, when it is unreadable, no regular file
// (a FIFO would hold the open up) or no database.
std::optional<QByteArray> databaseHeader(const QString& path, QString* error)
{
    QFile file;
    QString reason;
    if (!base::openRegularFile(file, path, base::Links::follow, &reason)) {
        setReadFormError(error, reason);
        return std::nullopt;
    }
    QByteArray header = file.read(kHeaderSize);
    if (header.size() < kHeaderSize) {
        setReadFormError(
            error, QStringLiteral("The database file is empty or shorter than a database header."));
        return std::nullopt;
    }
    if (!header.startsWith(kHeaderMagic)) {
        setReadFormError(error, QStringLiteral("The file is not an SQLite database."));
        return std::nullopt;
    }
    return header;
}

// Whether the companion file at `path` ("-wal", "-shm") is there; nullopt, with *error, when
// something other than a regular file stands there, which SQLite's own open would wait on.
std::optional<bool> hasCompanion(const QString& path, QString* error)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        setReadFormError(error, QStringLiteral("The database's companion file %1 is not a "
                                               "regular file.")
                                    .arg(QDir::toNativeSeparators(path)));
        return std::nullopt;
    }
    return true;
}

// The database at `path` and its "-wal", copied into a folder only this user can enter.
std::optional<DatabaseReadForm> privateCopy(const QString& path, QString* error)
{
    auto folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("qm-db-")));
    if (!folder->isValid()) {
        setReadFormError(
            error,
            QStringLiteral("The database could not be copied: %1.").arg(folder->errorString()));
        return std::nullopt;
    }
    const QString copy = folder->filePath(QStringLiteral("copy.db"));
    for (const QLatin1StringView suffix : {QLatin1StringView(""), QLatin1StringView("-wal")}) {
        if (const base::Status copied = base::copyRegularFile(path + suffix, copy + suffix);
            !copied) {
            setReadFormError(error, copied.message());
            return std::nullopt;
        }
    }
    DatabaseReadForm form;
    form.kind = DatabaseReadForm::Kind::copied;
    form.uri = fileUri(copy, "?mode=ro");
    form.copy = std::move(folder);
    return form;
}

} // namespace

std::optional<DatabaseReadForm> DatabaseReadForm::choose(const QString& path, QString* error)
{
    // A database reached through a link is its target: SQLite opens the target, whose log and
    // shared memory stand beside it, so they are looked for there and never beside the link.
    const QString absolute = QFileInfo(path).canonicalFilePath();
    if (absolute.isEmpty()) {
        setReadFormError(error, QStringLiteral("The database file does not exist."));
        return std::nullopt;
    }
    const std::optional<QByteArray> header = databaseHeader(absolute, error);
    if (!header) {
        return std::nullopt;
    }
    const std::optional<bool> hasLog = hasCompanion(absolute + QStringLiteral("-wal"), error);
    const std::optional<bool> hasSharedMemory =
        hasLog ? hasCompanion(absolute + QStringLiteral("-shm"), error) : std::nullopt;
    if (!hasSharedMemory) {
        return std::nullopt;
    }
    if (*hasLog && !*hasSharedMemory) {
        return privateCopy(absolute, error);
    }
    DatabaseReadForm form;
    form.vfs = guardName();
    if (form.vfs == nullptr) {
        setReadFormError(error,
                         QStringLiteral("The database could not be opened without write access."));
        return std::nullopt;
    }
    const bool writeAhead = header->at(kWriteVersion) == 2 || header->at(kReadVersion) == 2;
    if (*hasLog) {
        form.kind = Kind::shared;
        form.uri = fileUri(absolute, "?mode=ro&readonly_shm=1");
    } else if (writeAhead) {
        form.kind = Kind::settled;
        form.uri = fileUri(absolute, "?immutable=1");
    } else {
        form.kind = Kind::locked;
        form.uri = fileUri(absolute, "?mode=ro");
    }
    return form;
}

} // namespace quillmere::platform
