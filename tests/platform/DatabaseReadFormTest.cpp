/*
 * Checks which way of reading is chosen for a SQLite database that another program owns, and that
 * reading it leaves that program's files as they were. A table of file states is produced with a
 * writer helper or with SQLite itself; each state is then read while digests of the folder are
 * compared before and after. Further tests cover commits made between two reads, databases reached
 * through symbolic links, and FIFOs in place of the files. The last test opens databases directly
 * through the file layer a form supplies, to see that it refuses to create or delete files.
 */
#include "platform/DatabaseReadForm.h"

#include "platform/ReadOnlyDatabase.h"
#include "support/FifoWatchdog.h"
#include "support/TableTest.h"
#include "support/WriterDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>
#include <optional>

namespace quillmere::platform {
namespace {

using FormKind = DatabaseReadForm::Kind;
using quillmere::testing::WriterDatabase;

// Run by the writer helper and by plain SQLite alike, so a successful read counts five rows in
// whichever state the files are left.
constexpr const char* kFiveRows = "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2), (3), "
                                  "(4), (5)";

// How the other program left its files before the read.
enum class Left {
    // The writer stays open during the read, so the log and its shared memory are in use.
    liveWriter,
    crashedWriter,
    // The log holds rows, but the index that readers in place would share is gone.
    logWithoutSharedMemory,
    settledWriteAhead,
    rollbackJournal,
    // A rollback journal of an unfinished transaction whose changes have partly reached the main
    // file. Such a file must be rolled back before it can be read, and that would mean writing to
    // it.
    hotJournal,
    emptyMainBesideLog,
    shortMainFile,
    notADatabase,
};

// The kind and the row count are separate because a form can be chosen and the read still fail, as
// with the hot journal: kind locked, but no rows.
struct FormCase {
    const char* name;
    Left left;
    std::optional<FormKind> kind; // nullopt: refused before SQLite sees the file
    std::optional<qint64> rows;   // what "SELECT count(*)" finds; nullopt: the read fails
};

const FormCase kFormCases[] = {
    {"LiveWriterIsReadThroughItsSharedMemory", Left::liveWriter, FormKind::shared, 5},
    {"CrashedWritersLogIsReadInPlace", Left::crashedWriter, FormKind::shared, 5},
    {"LogWithoutSharedMemoryIsReadFromACopy", Left::logWithoutSharedMemory, FormKind::copied, 5},
    {"SettledWriteAheadDatabaseIsReadAsImmutable", Left::settledWriteAhead, FormKind::settled, 5},
    {"RollbackJournalDatabaseIsReadUnderLocks", Left::rollbackJournal, FormKind::locked, 5},
    {"HotJournalFailsTheRead", Left::hotJournal, FormKind::locked, std::nullopt},
    {"EmptyMainFileBesideALogIsRefused", Left::emptyMainBesideLog, std::nullopt, std::nullopt},
    {"MainFileShorterThanAHeaderIsRefused", Left::shortMainFile, std::nullopt, std::nullopt},
    {"FileThatIsNoDatabaseIsRefused", Left::notADatabase, std::nullopt, std::nullopt},
};

// Each case gets one folder for the database and a second one that stands in for the system's
// temporary folder. Keeping them apart means that a private copy cannot disturb the digests, and
// that a copy left behind is easy to spot.
class DatabaseReadFormTest : public quillmere::testing::TableTest<FormCase> {
protected:
    void SetUp() override
    {
        // The private copies land here, so a test sees that none is left behind.
        m_savedTemp = qgetenv("TMPDIR");
        // Both temporary folders were already created as members, so the changed variable affects
        // just what the code under test creates.
        qputenv("TMPDIR", m_temp.path().toUtf8());
    }
    void TearDown() override { qputenv("TMPDIR", m_savedTemp); }

    // Leaves the files at path() as `left` says; a live writer is kept in m_writer.
    void leave(Left left)
    {
        switch (left) {
        case Left::liveWriter:
            // Kept in a member because the writer must still be open when the test reads; a local
            // would be closed at the end of this function.
            m_writer = std::make_unique<WriterDatabase>(path(), kFiveRows);
            break;
        case Left::crashedWriter:
            WriterDatabase{path(), kFiveRows}.crash();
            break;
        case Left::logWithoutSharedMemory:
            WriterDatabase{path(), kFiveRows}.crash();
            // With the shared memory file gone, the same crashed state has to be read from a copy
            // instead of in place.
            ASSERT_TRUE(QFile::remove(path() + QStringLiteral("-shm")));
            break;
        case Left::settledWriteAhead:
            // The temporary writer is destroyed at the end of this statement, so it is already
            // closed when the next line checks that no log remains.
            WriterDatabase{path(), kFiveRows};
            ASSERT_FALSE(QFile::exists(path() + QStringLiteral("-wal")));
            break;
        case Left::rollbackJournal:
            writeRollbackDatabase(path());
            break;
        case Left::hotJournal:
            leaveHotJournal();
            break;
        case Left::emptyMainBesideLog:
            WriterDatabase{path(), kFiveRows}.crashWithEmptyMainFile();
            break;
        case Left::shortMainFile: {
            writeRollbackDatabase(path());
            // A SQLite header takes 100 bytes, so 50 bytes cut a valid database off in the middle
            // of it.
            ASSERT_TRUE(QFile::resize(path(), 50));
            break;
        }
        case Left::notADatabase: {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Long enough to hold a header, so this case is refused for its content and not for
            // its length.
            file.write(QByteArray(4096, 'x'));
            break;
        }
        }
    }

    // Uses SQLite directly, whose default journal mode is the rollback journal. The function
    // returns void because the ASSERT macros leave with a plain return.
    static void writeRollbackDatabase(const QString& at)
    {
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(at.toUtf8().constData(), &database), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(database, kFiveRows, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(database);
    }

    // The files a writer that crashed inside a rollback-journal transaction leaves: taken while
    // a transaction is open in another database, whose journal is then copied beside path().
    void leaveHotJournal()
    {
        // Stands in the same folder as path() but is removed again at the end, before the test
        // takes its first digests.
        const QString original = m_folder.filePath(QStringLiteral("original.db"));
        writeRollbackDatabase(original);
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open(original.toUtf8().constData(), &writer), SQLITE_OK);
        // A cache of one page spills the transaction into the file, which makes the journal hot.
        ASSERT_EQ(sqlite3_exec(writer,
                               "PRAGMA cache_size=1; BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION "
                               "ALL SELECT i + 1 FROM n WHERE i < 500) INSERT INTO t SELECT "
                               "randomblob(200) FROM n",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Both files are copied while the transaction is still open. After a commit or a rollback
        // the journal would be gone and the main file consistent again.
        ASSERT_TRUE(QFile::copy(original, path()));
        ASSERT_TRUE(QFile::copy(original + QStringLiteral("-journal"),
                                path() + QStringLiteral("-journal")));
        // Closing with an open transaction rolls it back in the original alone; the copies keep
        // their unfinished state.
        sqlite3_close(writer);
        ASSERT_TRUE(QFile::remove(original));
    }

    QString path() const { return m_folder.filePath(QStringLiteral("other.db")); }

    // Maps file names to digests, so a created or deleted file changes the result just as a
    // changed content does.
    std::map<std::string, std::string> digests() const
    {
        return WriterDatabase::folderDigestsOf(m_folder.path());
    }

    // Declared before the writer, which is therefore destroyed first, while its folder still
    // exists.
    QTemporaryDir m_folder;
    QTemporaryDir m_temp;
    QByteArray m_savedTemp;
    std::unique_ptr<WriterDatabase> m_writer;
};

TABLE_TEST_P(DatabaseReadFormTest, ReadsWithoutChangingAFile)
{
    const FormCase& c = GetParam();
    leave(c.left);
    const std::map<std::string, std::string> before = digests();
    // Without any file, the comparison at the end would hold without proving anything.
    ASSERT_FALSE(before.empty());

    QString error;
    std::optional<qint64> rows;
    {
        // The form, the database and the result live in this inner block alone. They are destroyed
        // before the digests and the temporary folder are checked, so a private copy has to be
        // cleaned up by then.
        const std::optional<DatabaseReadForm> form = DatabaseReadForm::choose(path(), &error);
        EXPECT_EQ(form ? std::optional(form->kind) : std::nullopt, c.kind);
        // The error text is set exactly when no form is chosen: a refusal has to give a reason,
        // and a success must leave none.
        EXPECT_EQ(form.has_value(), error.isEmpty()) << qPrintable(error);
        const std::optional<ReadOnlyDatabase> database = ReadOnlyDatabase::open(path(), &error);
        const std::optional<QList<QVariantList>> found =
            database ? database->rows("SELECT count(*) FROM t", {}, &error) : std::nullopt;
        // The row count stays empty when the open or the query fails, which is what the failing
        // cases expect.
        if (found && found->size() == 1) {
            rows = found->first().first().toLongLong();
        }
    }
    EXPECT_EQ(rows, c.rows) << qPrintable(error);
    EXPECT_EQ(digests(), before);
    // Meaningful above all for the copied form, whose private copy was made in this folder.
    EXPECT_TRUE(QDir(m_temp.path()).isEmpty());
}

INSTANTIATE_TABLE(Cases, DatabaseReadFormTest, kFormCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DatabaseReadFormLiveTest, ALiveWritersLaterCommitIsSeen)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("live.db"));
    WriterDatabase writer(path, kFiveRows);
    // Opens the database anew on each call, so the second count cannot rest on anything kept from
    // the first. A failed open or query gives -1, which matches neither expected count.
    const auto count = [&path] {
        const std::optional<ReadOnlyDatabase> database = ReadOnlyDatabase::open(path);
        const std::optional<QList<QVariantList>> found =
            database ? database->rows("SELECT count(*) FROM t", {}) : std::nullopt;
        return found ? found->first().first().toLongLong() : -1;
    };
    EXPECT_EQ(count(), 5);
    writer.run("INSERT INTO t VALUES (6)");
    // Taken after the insert, so the comparison covers the read alone and not the writer's own
    // change.
    const std::map<std::string, std::string> before = writer.folderDigests();
    EXPECT_EQ(count(), 6);
    EXPECT_EQ(writer.folderDigests(), before);
}

// How the database is reached: the name a tool was given may be a link to the real file
// elsewhere, whose log and shared memory stand beside the real file, never beside the link.
enum class Reached { linkBeside, linkFromAnotherFolder, chainOfLinks };

struct LinkCase {
    const char* name;
    Reached reached;
};

const LinkCase kLinkCases[] = {
    {"LinkBesideTheFile", Reached::linkBeside},
    {"LinkFromAnotherFolder", Reached::linkFromAnotherFolder},
    {"ChainOfLinks", Reached::chainOfLinks},
};

class DatabaseReadFormLinkTest : public quillmere::testing::TableTest<LinkCase> {};

TABLE_TEST_P(DatabaseReadFormLinkTest, ReadsTheTargetWithItsLiveLog)
{
    QTemporaryDir folder;
    const QString real = folder.filePath(QStringLiteral("real/live.db"));
    WriterDatabase writer(real, kFiveRows);
    // Truncating empties the log, so a reader that misses the new log finds five rows rather than
    // an error. The expected six therefore prove that the log beside the real file was read.
    writer.run("PRAGMA wal_checkpoint(TRUNCATE)"); // the five rows now stand in the main file
    writer.run("INSERT INTO t VALUES (6)");        // and the sixth in the live log alone
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("links"))));
    QString link;
    switch (GetParam().reached) {
    case Reached::linkBeside:
        link = folder.filePath(QStringLiteral("real/name.db"));
        ASSERT_TRUE(QFile::link(real, link));
        break;
    case Reached::linkFromAnotherFolder:
        link = folder.filePath(QStringLiteral("links/live.db"));
        ASSERT_TRUE(QFile::link(real, link));
        break;
    case Reached::chainOfLinks:
        link = folder.filePath(QStringLiteral("links/first.db"));
        ASSERT_TRUE(QFile::link(real, folder.filePath(QStringLiteral("links/second.db"))));
        // The chain is first.db to second.db to real/live.db. The first step is relative and has
        // to be resolved against the links folder, not the working directory.
        ASSERT_TRUE(QFile::link(QStringLiteral("second.db"), link)); // relative to its folder
        break;
    }
    // Taken after the links are made, because in the first case the link itself lies in the
    // writer's folder.
    const std::map<std::string, std::string> before = writer.folderDigests();
    const auto count = [](const QString& path) -> qint64 {
        QString error;
        const std::optional<ReadOnlyDatabase> database = ReadOnlyDatabase::open(path, &error);
        const std::optional<QList<QVariantList>> found =
            database ? database->rows("SELECT count(*) FROM t", {}, &error) : std::nullopt;
        // A failed read is reported with its error text here; the -1 returned then fails the
        // caller's comparison too.
        EXPECT_TRUE(found) << qPrintable(error);
        return found && found->size() == 1 ? found->first().first().toLongLong() : -1;
    };
    const std::optional<DatabaseReadForm> form = DatabaseReadForm::choose(link, nullptr);
    ASSERT_TRUE(form);
    // The link's own folder has no shared memory file of the link's name, so this kind can be
    // chosen only by following the link to the real file.
    EXPECT_EQ(form->kind, FormKind::shared);
    EXPECT_EQ(count(link), 6);
    EXPECT_EQ(count(real), 6);
    EXPECT_EQ(writer.folderDigests(), before);
    EXPECT_FALSE(QFile::exists(link + QStringLiteral("-shm"))); // nothing made beside the link
    EXPECT_FALSE(QFile::exists(link + QStringLiteral("-wal")));
}

INSTANTIATE_TABLE(Cases, DatabaseReadFormLinkTest, kLinkCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Which of the database's files a FIFO stands in place of. SQLite's own open, like a copy,
// would wait on it for a writer: the read is refused before either.
enum class FifoAt { mainFile, logBesideSharedMemory, logAlone, sharedMemory };

struct FifoCase {
    const char* name;
    FifoAt at;
};

const FifoCase kFifoCases[] = {
    {"MainFile", FifoAt::mainFile},
    {"LogBesideSharedMemory", FifoAt::logBesideSharedMemory},
    {"LogAlone", FifoAt::logAlone},
    {"SharedMemory", FifoAt::sharedMemory},
};

class DatabaseReadFormFifoTest : public quillmere::testing::TableTest<FifoCase> {};

// Puts a FIFO in place of one file and expects the open to fail without blocking. Opening a FIFO
// for reading normally waits until some process opens it for writing, and here none would.
TABLE_TEST_P(DatabaseReadFormFifoTest, RefusesTheReadAtOnce)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("other.db"));
    // For the main file case no database is written at all: the FIFO takes the path itself.
    QString fifo = path;
    if (GetParam().at != FifoAt::mainFile) {
        // A crashed writer leaves both the log and the shared memory, so each can be replaced in
        // turn.
        WriterDatabase{path, kFiveRows}.crash();
        fifo +=
            GetParam().at == FifoAt::sharedMemory ? QStringLiteral("-shm") : QStringLiteral("-wal");
        // mkfifo fails when the name is already taken, so the regular file has to go first.
        ASSERT_TRUE(QFile::remove(fifo));
        // Without shared memory the log would be read from a copy, so this case covers the copying
        // path, while the log beside shared memory covers reading in place.
        if (GetParam().at == FifoAt::logAlone) {
            ASSERT_TRUE(QFile::remove(path + QStringLiteral("-shm")));
        }
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString error;
    // Starts as true, so the check below cannot pass unless the callback ran to its end and the
    // open really failed.
    bool opened = true;
    EXPECT_TRUE(quillmere::testing::endsWithoutAWriter(
        fifo, [&] { opened = ReadOnlyDatabase::open(path, &error).has_value(); }));
    EXPECT_FALSE(opened);
    // Ties the refusal to the file type; any other error would mean that the FIFO was not
    // recognised.
    EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << qPrintable(error);
}

INSTANTIATE_TABLE(Cases, DatabaseReadFormFifoTest, kFifoCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The opens a form would make if the files changed between choosing it and opening: the file
// layer of every in-place form fails them rather than create or delete a file.
TEST(DatabaseReadFormLayerTest, CreatesAndDeletesNothingWhateverTheFilesAre)
{
    QTemporaryDir folder;
    const QString settled = folder.filePath(QStringLiteral("settled.db"));
    const QString emptied = folder.filePath(QStringLiteral("emptied.db"));
    {
        // Closed at once, which leaves a write-ahead database without a log.
        WriterDatabase{settled, kFiveRows};
    }
    WriterDatabase{emptied, kFiveRows}.crashWithEmptyMainFile();
    // The form is chosen for the settled file, but its file layer is used below for both files, as
    // if the state had changed after the choice.
    const std::optional<DatabaseReadForm> form = DatabaseReadForm::choose(settled, nullptr);
    ASSERT_TRUE(form && form->vfs != nullptr);
    const std::map<std::string, std::string> before =
        WriterDatabase::folderDigestsOf(folder.path());
    for (const QString& path : {settled, emptied}) {
        // SQLite would create "-wal" and "-shm" beside the first and delete the second's "-wal".
        const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?mode=ro";
        // SQLite opens files lazily, so a refusal may not show until the first statement. The
        // result of the query is therefore checked, not that of the open.
        sqlite3* database = nullptr;
        sqlite3_open_v2(uri.constData(), &database,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, form->vfs);
        EXPECT_NE(sqlite3_exec(database, "SELECT count(*) FROM t", nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << qPrintable(path);
        // SQLite wants a handle closed even when opening it failed.
        sqlite3_close(database);
    }
    EXPECT_EQ(WriterDatabase::folderDigestsOf(folder.path()), before);
}

} // namespace
} // namespace quillmere::platform
