/*
 * Checks the file helpers against real files, links, FIFOs and permissions below a temporary home.
 * A test prepares entries there, calls a helper, and compares both the reported status or error
 * and what is left on disk. Writes must be all or nothing and leave no temporary behind; reads
 * must refuse links where told to, and things that are not regular files. Tests that lower limits
 * or permissions put them back before their checks. Cases that depend on being root, or on not
 * being root, skip themselves.
 */
#include "base/Files.h"

#include "support/FifoWatchdog.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string_view>

namespace quillmere::base {
namespace {

// Follows links, as stat does. The mask keeps the permission bits with setuid, setgid and sticky
// but drops the file type, so the result compares directly with values such as 0600.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << qPrintable(path);
    return status.st_mode & 07777;
}

// Hidden entries are included so that a leftover temporary, whose name starts with a dot, shows up
// in the comparison.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Lowers the size this process may give a file, for as long as it lives. Past the limit a write
// fails with EFBIG instead of raising SIGXFSZ; root is held to it too.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, because its default action would end the
    // process at the first write past the limit.
    explicit FileSizeLimit(rlim_t bytes)
        : m_oldHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Only the soft limit is lowered. An ordinary process cannot raise a hard limit again, so
        // lowering that too would make the change permanent.
        const struct rlimit lowered {
            bytes, m_old.rlim_max
        };
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the steps in reverse: the limit goes back up before the signal regains its old
    // handler.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would put the old limit and handler back a second time, at the end of its own life.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_old {};
    void (*m_oldHandler)(int);
};

class FilesTest : public ::testing::Test {
protected:
    quillmere::testing::TempHome m_home;
};

// The walk hands on the wanted regular files below the root, reached through a link or not,
// and none that is hidden, lies in a hidden folder or is reached through a link below it.
TEST_F(FilesTest, WalksVisibleFilesWithoutFollowingLinks)
{
    const QString tree = m_home.path() + QStringLiteral("/tree");
    const QString elsewhere = m_home.path() + QStringLiteral("/elsewhere");
    // The file closes when the lambda ends, which flushes the bytes, so the walk later sees the
    // full sizes.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(tree + QStringLiteral("/a.jsonl"), "a");
    write(tree + QStringLiteral("/sub/deeper/b.jsonl"), "bb");
    write(tree + QStringLiteral("/sub/c.txt"), "c");
    write(tree + QStringLiteral("/.hidden.jsonl"), "h");
    write(tree + QStringLiteral("/.hidden/d.jsonl"), "d");
    write(elsewhere + QStringLiteral("/e.jsonl"), "e");
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/e.jsonl"),
                            tree + QStringLiteral("/linked.jsonl")));
    ASSERT_TRUE(QFile::link(elsewhere, tree + QStringLiteral("/linkedFolder")));
    // The root itself may be a link, unlike anything met below it.
    const QString linkedRoot = m_home.path() + QStringLiteral("/root");
    ASSERT_TRUE(QFile::link(tree, linkedRoot));

    for (const QString& root : {tree, linkedRoot}) {
        SCOPED_TRACE(qPrintable(root));
        QMap<QString, qint64> seen; // path below the root → size
        walkVisibleFiles(
            root, [](std::string_view name) { return name.ends_with(".jsonl"); },
            [&](const QByteArray& folder, std::string_view name, const struct stat& status) {
                // A string_view need not end in a zero, so the name is copied by its length.
                const QString path = QFile::decodeName(
                    folder + '/' + QByteArray(name.data(), static_cast<qsizetype>(name.size())));
                // Cutting off the root as it was given makes both rounds comparable: the file
                // b.jsonl gives "/sub/deeper/b.jsonl" whether the walk began at the tree or at the
                // link to it. This also requires the walk to report folders under the given root,
                // not under the link's target.
                seen.insert(path.mid(root.size()), static_cast<qint64>(status.st_size));
            });
        const QMap<QString, qint64> expected = {{QStringLiteral("/a.jsonl"), 1},
                                                {QStringLiteral("/sub/deeper/b.jsonl"), 2}};
        EXPECT_EQ(seen, expected);
    }

    // A missing root and a root that is a file both give no visits. The filters accept any name,
    // so the count of zero comes from the root alone.
    int visits = 0;
    const auto count = [&visits](const QByteArray&, std::string_view, const struct stat&) {
        ++visits;
    };
    walkVisibleFiles(
        m_home.path() + QStringLiteral("/missing"), [](std::string_view) { return true; }, count);
    walkVisibleFiles(
        tree + QStringLiteral("/a.jsonl"), [](std::string_view) { return true; }, count);
    EXPECT_EQ(visits, 0);
}

TEST_F(FilesTest, WritesPrivateFileInNewPrivateFolders)
{
    const QString path = m_home.file(QStringLiteral("a/b/file.json"));
    const Status status = writeFileAtomically(path, "first");
    ASSERT_TRUE(status) << qPrintable(status.message());
    EXPECT_EQ(readFile(path), QByteArray("first"));
    // These modes are tighter than the usual umask of 022 would give, which leaves new files at
    // 0644 and new folders at 0755. Both folders made on the way are checked, not just the last.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(m_home.file(QStringLiteral("a"))), 0700u);
    EXPECT_EQ(modeOf(m_home.file(QStringLiteral("a/b"))), 0700u);
    EXPECT_EQ(entriesOf(m_home.file(QStringLiteral("a/b"))),
              QStringList{QStringLiteral("file.json")});
}

TEST_F(FilesTest, ReplacesExistingFileAndMakesItPrivate)
{
    const QString path = m_home.write(QStringLiteral("file.json"), "old");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_EQ(readFile(path), QByteArray("new"));
    // The mode is not taken over from the replaced file, which was 0644.
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(FilesTest, FailedWriteKeepsOldFileAndLeavesNoTemporary)
{
    // Root may create entries in a folder whatever its mode, so the write would succeed.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root ignores folder permissions";
    }
    const QString folder = m_home.file(QStringLiteral("locked"));
    const QString path = m_home.write(QStringLiteral("locked/file.json"), "old");
    // Mode 0500 still lets the folder be listed and entered, but no entry can be created or
    // renamed in it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);

    // The result is held while the folder becomes writable again, so that even a failing check
    // leaves a tree that can be cleared away.
    const Status status = writeFileAtomically(path, "new");

    ::chmod(QFile::encodeName(folder).constData(), 0700);
    EXPECT_FALSE(status);
    EXPECT_TRUE(status.message().contains(folder)) << qPrintable(status.message());
    EXPECT_EQ(readFile(path), QByteArray("old"));
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("file.json")});
}

TEST_F(FilesTest, WriteCutShortKeepsOldFileAndLeavesNoTemporary)
{
    const QString path = m_home.write(QStringLiteral("file.json"), "old");
    // The lambda ends the limit's life as soon as the write returns. Were it still in force during
    // the checks, it would also hold back anything the test program itself writes to a file.
    const Status status = [&] {
        const FileSizeLimit limit(4); // the first four bytes go in, the rest fail
        return writeFileAtomically(path, "new contents");
    }();
    EXPECT_FALSE(status);
    // The wording tells the stages apart: a failure while the contents go in says "write", one
    // while the finished file takes its place says "replace".
    EXPECT_TRUE(status.message().startsWith(QStringLiteral("Could not write ")))
        << qPrintable(status.message());
    EXPECT_EQ(readFile(path), QByteArray("old"));
    EXPECT_EQ(entriesOf(m_home.path()), QStringList{QStringLiteral("file.json")});
}

TEST_F(FilesTest, WritesContentsGivenInPieces)
{
    const QString path = m_home.write(QStringLiteral("file.json"), "old");
    const Status status = writeFileAtomically(path, [](const PieceSink& write) {
        // An empty piece must report success, or the chain would stop there and "second" would be
        // missing.
        return write("first ") && write("") && write("second");
    });
    ASSERT_TRUE(status) << qPrintable(status.message());
    EXPECT_EQ(readFile(path), QByteArray("first second"));
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(FilesTest, PiecesThatFailKeepTheOldFileAndLeaveNoTemporary)
{
    const QString path = m_home.write(QStringLiteral("file.json"), "old");
    const Status status =
        writeFileAtomically(path, [](const PieceSink& write) { return write("new") && false; });
    EXPECT_FALSE(status);
    EXPECT_TRUE(status.message().startsWith(QStringLiteral("Could not write ")))
        << qPrintable(status.message());
    EXPECT_EQ(readFile(path), QByteArray("old"));
    EXPECT_EQ(entriesOf(m_home.path()), QStringList{QStringLiteral("file.json")});
}

TEST_F(FilesTest, FailedRenameLeavesTargetAndNoTemporary)
{
    // A folder in the way fails the rename even for root.
    m_home.write(QStringLiteral("target/inside"), "kept");
    // The contents are written in full before the rename fails, so this covers removing a finished
    // temporary, not a partial one.
    const Status status = writeFileAtomically(m_home.file(QStringLiteral("target")), "new");
    EXPECT_FALSE(status);
    EXPECT_TRUE(status.message().startsWith(QStringLiteral("Could not replace ")))
        << qPrintable(status.message());
    EXPECT_EQ(readFile(m_home.file(QStringLiteral("target/inside"))), QByteArray("kept"));
    EXPECT_EQ(entriesOf(m_home.path()), QStringList{QStringLiteral("target")});
}

TEST_F(FilesTest, EnsureFolderRefusesAFileInThePath)
{
    m_home.write(QStringLiteral("plain"), "x");
    // A folder cannot be made below "plain", which is a file.
    const Status status = ensureFolder(m_home.file(QStringLiteral("plain/sub")));
    EXPECT_FALSE(status);
    EXPECT_FALSE(status.message().isEmpty());
    // The first call makes x and x/y despite the closing slash; the second finds them there and
    // still succeeds.
    EXPECT_TRUE(ensureFolder(m_home.file(QStringLiteral("x/y/"))));
    EXPECT_TRUE(ensureFolder(m_home.file(QStringLiteral("x/y"))));
}

TEST_F(FilesTest, ReadFileExplainsMissingAndOversizedFiles)
{
    QString error;
    EXPECT_FALSE(readFile(m_home.file(QStringLiteral("none")), 10, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("does not exist"))) << qPrintable(error);

    // Eleven bytes are one over the limit of 10. The limit itself is allowed, as the last read
    // with 11 shows.
    const QString path = m_home.write(QStringLiteral("big"), QByteArray(11, 'x'));
    EXPECT_FALSE(readFile(path, 10, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("larger than 10 bytes"))) << qPrintable(error);
    EXPECT_EQ(readFile(path, 11), QByteArray(11, 'x'));
}

// A FIFO or a device in a file's place is refused at once: opening a FIFO would wait for a
// writer, and /dev/zero never ends.
TEST_F(FilesTest, ReadFileRefusesWhatIsNotARegularFile)
{
    const QString fifo = m_home.file(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = m_home.file(QStringLiteral("zero"));
    // Making a device node takes root, so a link to an existing device stands in its place.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    for (const QString& path : {fifo, zero, m_home.file(QString())}) {
        QString error;
        EXPECT_FALSE(readFile(path, 1 << 20, &error)) << qPrintable(path);
        EXPECT_FALSE(error.isEmpty());
    }
}

// One way of opening a link: what it points to, whether links are followed, and whether the open
// should succeed.
struct OpenCase {
    const char* name;
    Links links;
    const char* target; // what the link at the opened path points to
    bool opened;
};

// A link to a regular file is followed only when asked; a link to what is no regular file never
// opens, whichever way.
const OpenCase kOpenCases[] = {
    {"LinkFollowed", Links::follow, "file", true},
    {"LinkRefused", Links::refuse, "file", false},
    {"LinkToAFifoFollowedAndRefused", Links::follow, "fifo", false},
    {"LinkToAFolderFollowedAndRefused", Links::follow, "folder", false},
};

class FilesOpenTest : public quillmere::testing::TableTest<OpenCase> {
protected:
    quillmere::testing::TempHome m_home;
};

TABLE_TEST_P(FilesOpenTest, OpensOnlyARegularFile)
{
    const OpenCase& c = GetParam();
    // The file, the FIFO and the folder are made for each case; only the link's target differs.
    m_home.write(QStringLiteral("file"), "contents");
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_home.file(QStringLiteral("fifo"))).constData(), 0600),
              0);
    ASSERT_TRUE(QDir().mkdir(m_home.file(QStringLiteral("folder"))));
    const QString link = m_home.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(m_home.file(QString::fromLatin1(c.target)), link));
    QFile file;
    QString error;
    // The result, the file's state and the error must agree: an error text is set exactly when the
    // open fails.
    EXPECT_EQ(openRegularFile(file, link, c.links, &error), c.opened);
    EXPECT_EQ(file.isOpen(), c.opened);
    EXPECT_EQ(error.isEmpty(), c.opened) << qPrintable(error);
    if (c.opened) {
        // The file is handed over at its beginning, so the whole contents can still be read.
        EXPECT_EQ(file.readAll(), "contents");
    }
}

INSTANTIATE_TABLE(Cases, FilesOpenTest, kOpenCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(FilesTest, RefusedLinkSaysItIsALink)
{
    const QString link = m_home.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(m_home.write(QStringLiteral("file"), "x"), link));
    QFile file;
    QString error;
    EXPECT_FALSE(openRegularFile(file, link, Links::refuse, &error));
    // The message names the link as it was given, not the file it points to.
    EXPECT_EQ(error, QStringLiteral("Could not read %1: it is a symbolic link.").arg(link));
}

// A secret of ours found readable by others is read and made owner-only; one already owner-only
// keeps its mode.
struct SecretModeCase {
    const char* name;
    // The mode the file has before it is read.
    mode_t found;
    bool tightened;
};

// Access for the group or for others, be it reading or writing, calls for tightening. Mode 0400 is
// stricter than 0600 and must stay, not be widened.
const SecretModeCase kSecretModeCases[] = {
    {"ReadableByAll", 0644, true},    {"ReadableByTheGroup", 0640, true},
    {"WritableByOthers", 0602, true}, {"OwnerOnly", 0600, false},
    {"OwnerReadOnly", 0400, false},
};

class FilesSecretModeTest : public quillmere::testing::TableTest<SecretModeCase> {
protected:
    quillmere::testing::TempHome m_home;
};

TABLE_TEST_P(FilesSecretModeTest, ReadsAndLeavesItOwnerOnly)
{
    const SecretModeCase& c = GetParam();
    const QString path = m_home.write(QStringLiteral("secret.json"), "{\"token\":\"t\"}");
    // Unlike the mode given at creation, chmod is not cut down by the umask, so the file has
    // exactly the mode of the case.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.found), 0);
    EXPECT_EQ(readOwnSecretFile(path, 1024), QByteArray("{\"token\":\"t\"}"));
    // A file found at 0644 ends at 0600, while one found at 0400 stays at 0400.
    EXPECT_EQ(modeOf(path), c.tightened ? mode_t(0600) : c.found);
}

INSTANTIATE_TABLE(Cases, FilesSecretModeTest, kSecretModeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A link in the secret's place is not ours: it is refused, and what it names keeps its mode.
TEST_F(FilesTest, ASecretsLinkIsRefusedAndItsTargetLeftAlone)
{
    const QString target = m_home.write(QStringLiteral("elsewhere"), "theirs");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    const QString link = m_home.file(QStringLiteral("secret.json"));
    ASSERT_TRUE(QFile::link(target, link));
    QString error;
    // The refusal has to come before any change of mode: chmod follows links and would alter the
    // target.
    EXPECT_FALSE(readOwnSecretFile(link, 1024, &error));
    EXPECT_EQ(error, QStringLiteral("Could not read %1: it is a symbolic link.").arg(link));
    EXPECT_EQ(modeOf(target), mode_t(0644));
}

TEST_F(FilesTest, CopiesARegularFileToANewPrivateFile)
{
    const QByteArray contents(200000, 'c'); // several reads' worth
    const QString from = m_home.write(QStringLiteral("from"), contents);
    const QString to = m_home.file(QStringLiteral("to"));
    EXPECT_TRUE(copyRegularFile(from, to));
    EXPECT_EQ(readFile(to), contents);
    EXPECT_EQ(modeOf(to), 0600U);

    // The target exists by now, and a copy goes only to a new file.
    const Status again = copyRegularFile(from, to);
    EXPECT_FALSE(again);
    EXPECT_FALSE(again.message().isEmpty());
    EXPECT_EQ(readFile(to), contents);
}

// A FIFO put in a file's place is refused at once and leaves no copy behind.
TEST_F(FilesTest, CopyRefusesWhatIsNotARegularFile)
{
    const QString fifo = m_home.file(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString to = m_home.file(QStringLiteral("to"));
    // Starting from success, the message check below can pass only if the copy ran and was
    // refused.
    Status status = Status::success();
    // Opening a FIFO for reading waits until a writer comes, so the copy runs under the watchdog,
    // where a wait is reported as a failure.
    EXPECT_TRUE(
        quillmere::testing::endsWithoutAWriter(fifo, [&] { status = copyRegularFile(fifo, to); }));
    EXPECT_EQ(status.message(),
              QStringLiteral("Could not read %1: it is not a regular file.").arg(fifo));
    EXPECT_FALSE(QFile::exists(to));
    EXPECT_FALSE(copyRegularFile(m_home.file(QStringLiteral("missing")), to));
    // A source that is missing must not leave an empty target behind either.
    EXPECT_FALSE(QFile::exists(to));
}

// Only our own temporaries go, and only once no write can still be using them.
TEST_F(FilesTest, StaleTemporariesAreSweptAndEverythingElseStays)
{
    const QDateTime twoHoursAgo = QDateTime::currentDateTimeUtc().addSecs(-7200);
    // Ageing has to follow the writing, which sets the modification time to the present.
    const auto age = [&](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(twoHoursAgo, QFileDevice::FileModificationTime));
    };
    // The name has the form that is swept: a leading dot, the target's name, sixteen hex digits
    // and ".tmp".
    const QString stale =
        m_home.write(QStringLiteral("data/.parsecache-claude.json.0123456789abcdef.tmp"), "x");
    // Folders below the given one are swept as well.
    const QString staleBelow =
        m_home.write(QStringLiteral("data/activity/.2026.json.fedcba9876543210.tmp"), "x");
    // The name fits but the file is new, so its age alone keeps it.
    const QString fresh =
        m_home.write(QStringLiteral("data/.payload.json.00000000000000aa.tmp"), "x");
    // This one is old enough but lacks the sixteen hex digits, so its name alone keeps it.
    const QString notOurs = m_home.write(QStringLiteral("data/.notes.tmp"), "x");
    const QString real = m_home.write(QStringLiteral("data/history.json"), "x");
    for (const QString& path : {stale, staleBelow, notOurs, real}) {
        age(path);
    }
    // The count covers what was removed: one temporary directly in the folder and one below it.
    EXPECT_EQ(removeStaleTemporaries(m_home.file(QStringLiteral("data"))), 2);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_FALSE(QFile::exists(staleBelow));
    for (const QString& path : {fresh, notOurs, real}) {
        EXPECT_TRUE(QFile::exists(path)) << qPrintable(path);
    }
}

TEST_F(FilesTest, ReadFileCapsFilesThatReportNoSize)
{
    QString error;
    // Files in /proc report a size of 0, so a check of the size beforehand would let them through.
    // The limit has to hold for the bytes actually read.
    EXPECT_FALSE(readFile(QStringLiteral("/proc/self/status"), 8, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("larger than"))) << qPrintable(error);
    EXPECT_TRUE(readFile(QStringLiteral("/proc/self/status"))->startsWith("Name:"));
}

TEST_F(FilesTest, KeepAsideKeepsTheLastFiveCopiesNewestFirst)
{
    const QString path = m_home.file(QStringLiteral("store.json"));
    // Each round pushes the older copies up by one number. The copy of v1 is ".corrupt" after the
    // first round, ".corrupt.1" after the second and ".corrupt.4" after the fifth; the sixth drops
    // it.
    for (const char* contents : {"v1", "v2", "v3", "v4", "v5", "v6"}) {
        ASSERT_TRUE(writeFileAtomically(path, QByteArray(contents)));
        const Status kept = keepAside(path, u".corrupt");
        ASSERT_TRUE(kept) << qPrintable(kept.message());
    }
    EXPECT_EQ(readFile(path), QByteArray("v6")); // the file itself stays
    EXPECT_EQ(readFile(path + QStringLiteral(".corrupt")), QByteArray("v6"));
    EXPECT_EQ(readFile(path + QStringLiteral(".corrupt.1")), QByteArray("v5"));
    EXPECT_EQ(readFile(path + QStringLiteral(".corrupt.2")), QByteArray("v4"));
    EXPECT_EQ(readFile(path + QStringLiteral(".corrupt.3")), QByteArray("v3"));
    EXPECT_EQ(readFile(path + QStringLiteral(".corrupt.4")), QByteArray("v2"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".corrupt.5"))); // v1 was the oldest
}

TEST_F(FilesTest, KeptCopySurvivesTheFileBeingReplaced)
{
    const QString path = m_home.write(QStringLiteral("store.json"), "damaged");
    ASSERT_TRUE(keepAside(path, u".damaged"));
    // The write must put a new file at the path instead of rewriting the old one, or a copy that
    // shared its data would change too.
    ASSERT_TRUE(writeFileAtomically(path, "fresh"));
    EXPECT_EQ(readFile(path + QStringLiteral(".damaged")), QByteArray("damaged"));
}

TEST_F(FilesTest, SetAsideDamagedMovesTheFileAndExplainsAMissingOne)
{
    const QString path = m_home.write(QStringLiteral("history.json"), "[1,");
    ASSERT_TRUE(setAsideDamaged(path));
    // Unlike keepAside, this leaves nothing at the path, so the next write starts afresh.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(readFile(path + QStringLiteral(".damaged")), QByteArray("[1,"));

    const Status missing = setAsideDamaged(m_home.file(QStringLiteral("none.json")));
    EXPECT_FALSE(missing);
    EXPECT_TRUE(missing.message().startsWith(QStringLiteral("Could not keep a copy of")))
        << qPrintable(missing.message());
}

// A tree holding links to a folder and a file outside it goes whole; what the links name stays.
TEST_F(FilesTest, RemoveTreeRemovesLinksAsLinks)
{
    const QString outsideFile = m_home.write(QStringLiteral("outside/kept"), "kept");
    const QString outside = QFileInfo(outsideFile).absolutePath();
    const QString tree = m_home.file(QStringLiteral("tree"));
    // The links sit at different depths, one inside a subfolder and one directly in the tree.
    m_home.write(QStringLiteral("tree/deep/er/file"), "x");
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/deep/folder-link")));
    ASSERT_TRUE(QFile::link(outsideFile, tree + QStringLiteral("/file-link")));
    // Here the path to remove is itself a link, so only that link may go.
    const QString topLink = m_home.file(QStringLiteral("top-link"));
    ASSERT_TRUE(QFile::link(outside, topLink));

    ASSERT_TRUE(removeTree(tree));
    ASSERT_TRUE(removeTree(topLink));

    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_FALSE(QFileInfo(topLink).isSymLink());
    // Following a link to the folder, or removing its contents first, would have emptied this
    // folder.
    EXPECT_EQ(entriesOf(outside), QStringList{QStringLiteral("kept")});
    // Nothing to remove counts as success, so callers need not look first.
    EXPECT_TRUE(removeTree(m_home.file(QStringLiteral("never-there"))));
}

TEST_F(FilesTest, RemoveTreeSaysWhatStayed)
{
    const QString file = m_home.write(QStringLiteral("locked/inner/file"), "x");
    const QString inner = QFileInfo(file).absolutePath();
    // Removing a file takes write permission on its folder, so the file inside cannot go while the
    // folder is at 0500.
    ASSERT_EQ(::chmod(QFile::encodeName(inner).constData(), 0500), 0);
    if (::geteuid() == 0) {
        ::chmod(QFile::encodeName(inner).constData(), 0700);
        GTEST_SKIP() << "root removes from a folder it may not write to";
    }
    // The permission is put back right after the call, before the checks, so the rest can be
    // cleared away whatever they find.
    const Status status = removeTree(m_home.file(QStringLiteral("locked")));
    ::chmod(QFile::encodeName(inner).constData(), 0700);
    EXPECT_FALSE(status);
    EXPECT_TRUE(status.message().startsWith(QStringLiteral("Could not remove ")))
        << qPrintable(status.message());
    EXPECT_TRUE(QFile::exists(file));
}

// One entry to judge: its kind, its mode, whether it is handed to another user, and the reason
// expected, null when there is none.
struct OwnCase {
    const char* name;
    bool folder;
    mode_t mode;
    bool otherUsers;
    const char* why; // none: the user's alone
};

// Stands in for another local user: root may hand a file to any uid.
constexpr uid_t kOtherUser = 4242;

// Being readable by others is no objection, being writable is. The sticky bit does not help: it
// keeps others from removing entries that are not theirs, but they can still add their own.
const OwnCase kOwnCases[] = {
    {"PrivateFile", false, 0600, false, nullptr},
    {"ReadableFolder", true, 0755, false, nullptr},
    {"PrivateFolder", true, 0700, false, nullptr},
    {"FolderWritableByAll", true, 0777, false, "others can write to it"},
    {"StickyFolderWritableByAll", true, 01777, false, "others can write to it"},
    {"FolderWritableByItsGroup", true, 0770, false, "others can write to it"},
    {"FileWritableByOthersOnly", false, 0602, false, "others can write to it"},
    {"AnotherUsersFolder", true, 0700, true, "it belongs to another user"},
};

class WhyNotUsersOwnTest : public ::quillmere::testing::TableTest<OwnCase> {
protected:
    quillmere::testing::TempHome m_home;
};

TABLE_TEST_P(WhyNotUsersOwnTest, NamesWhatMakesAPathUntrusted)
{
    const OwnCase& c = GetParam();
    const QString path = m_home.file(QStringLiteral("entry"));
    if (c.folder) {
        ASSERT_TRUE(QDir().mkdir(path));
    } else {
        m_home.write(QStringLiteral("entry"), "x");
    }
    const QByteArray native = QFile::encodeName(path);
    // Folders and files are created under the umask, which would turn 0777 into 0755 in the usual
    // case and hide what is tested.
    ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
    // A group of -1 leaves the group as it is. Without root the chown fails and the case is
    // skipped.
    if (c.otherUsers && ::chown(native.constData(), kOtherUser, gid_t(-1)) != 0) {
        GTEST_SKIP() << "only root can hand a folder to another user";
    }
    // A null reason stands for an empty optional, meaning the path is the user's alone.
    EXPECT_EQ(whyNotUsersOwn(path),
              c.why ? std::optional(QString::fromLatin1(c.why)) : std::nullopt);
}

INSTANTIATE_TABLE(Cases, WhyNotUsersOwnTest, kOwnCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(FilesTest, WhyNotUsersOwnJudgesALinkAsItselfAndSaysWhenNothingIsThere)
{
    const QString link = m_home.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(m_home.path(), link));
    // The link points to a folder of the user's own and is refused all the same, so the target is
    // not what gets judged.
    EXPECT_EQ(whyNotUsersOwn(link), QStringLiteral("it is a link"));
    EXPECT_EQ(whyNotUsersOwn(m_home.file(QStringLiteral("none"))),
              QStringLiteral("it cannot be read (No such file or directory)"));
}

} // namespace
} // namespace quillmere::base
