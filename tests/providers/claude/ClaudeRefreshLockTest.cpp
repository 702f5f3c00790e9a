/*
 * Takes, keeps alive and releases the pair of lock folders that guard a token refresh, against
 * real folders in a temporary home. One lock lies inside the credentials folder and the other
 * beside it. Acquiring gives both or nothing, and a lock left by someone else is taken over once
 * it is old enough. Several tests put a foreign folder or link at a lock path and then check by
 * inode, time or contents that it was left alone.
 */
#include "providers/claude/credentials/ClaudeRefreshLock.h"

#include "base/Clock.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/ChildProcess.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::providers::claude {
namespace {

// Identifies a folder and its state: an unchanged inode means it was not removed and made anew, an
// unchanged time that it was not touched.
struct FolderStat {
    quint64 inode = 0;
    double modified = 0.0;
};

std::optional<FolderStat> statOf(const QString& path)
{
    struct stat info {};
    // Follows links and gives nothing on any failure, so a missing path and an unreadable one look
    // the same to the caller.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    // Whole seconds are exact in a double, so the tests can compare touched times for equality.
    return FolderStat{quint64(info.st_ino),
                      double(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9};
}

// How many of this process's descriptors are open on `path` (or on what was there, since
// removed).
int descriptorsOn(const QString& path)
{
    int count = 0;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name :
         descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // The link text of a removed folder is its old path with a suffix, so comparing the start
        // still finds it.
        if (QFile::symLinkTarget(descriptors.filePath(name)).startsWith(path)) {
            ++count;
        }
    }
    return count;
}

class ClaudeRefreshLockTest : public ::testing::Test {
protected:
    // The folder has to exist first: without it, acquiring succeeds but takes no locks.
    ClaudeRefreshLockTest() { QDir().mkpath(folder()); }

    QString folder() const { return m_home.file(QStringLiteral(".claude")); }
    QString innerLock() const { return m_home.file(QStringLiteral(".claude/.oauth_refresh.lock")); }
    QString outerLock() const { return m_home.file(QStringLiteral(".claude.lock")); }

    // Another program makes the lock folder, as Claude Code does.
    void makeInAnotherProcess(const QString& path)
    {
        system::ChildProcessRequest request;
        request.program = QStringLiteral("/bin/mkdir");
        request.arguments = {path};
        const system::ChildProcessResult result =
            QCoro::waitFor(system::ChildProcess::run(request));
        // A failed assertion leaves just this helper, not the test, so callers go on to check that
        // the folder is there.
        ASSERT_TRUE(result.succeeded()) << result.error.toStdString();
    }

    quillmere::testing::TempHome m_home;
};

TEST_F(ClaudeRefreshLockTest, TakesBothLocksAndReleasesThem)
{
    const std::optional<ClaudeRefreshLock::Held> held =
        ClaudeRefreshLock::acquire(folder(), base::Clock::system().now());
    ASSERT_TRUE(held);
    ASSERT_EQ(held->locks.size(), 2);
    EXPECT_EQ(held->locks[0].path, innerLock());
    // The outer path is built from the resolved folder, while the inner one keeps the path as
    // given.
    EXPECT_EQ(held->locks[1].path, QFileInfo(folder()).canonicalFilePath() + ".lock");
    EXPECT_TRUE(QFileInfo(innerLock()).isDir());
    EXPECT_TRUE(QFileInfo(outerLock()).isDir());

    ClaudeRefreshLock::release(*held);
    EXPECT_FALSE(QFileInfo::exists(innerLock()));
    EXPECT_FALSE(QFileInfo::exists(outerLock()));
}

TEST_F(ClaudeRefreshLockTest, MissingFolderGivesNoLocksAndMakesNothing)
{
    const QString missing = m_home.file(QStringLiteral(".claude-gone"));
    const std::optional<ClaudeRefreshLock::Held> held =
        ClaudeRefreshLock::acquire(missing, base::Clock::system().now());
    // An empty set of locks is a success and differs from no value at all, which means that
    // someone else holds a lock.
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->locks.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing + ".lock"));
}

struct AgeCase {
    const char* name;
    // Seconds between the lock's last change and the moment of acquiring. Exactly 60 still counts
    // as held; 61 does not.
    double age;
    bool takenOver;
};

// Combines the fixture's paths and helpers with a table row, so the test body can use both.
class ClaudeRefreshLockAgeTest : public ClaudeRefreshLockTest,
                                 public ::quillmere::testing::TableRow<AgeCase> {};

TABLE_TEST_P(ClaudeRefreshLockAgeTest, LockLeftByAnotherProcessIsHeldUntilStale)
{
    makeInAnotherProcess(outerLock());
    const std::optional<FolderStat> before = statOf(outerLock());
    ASSERT_TRUE(before);

    // The folder is not aged; the "now" passed in is moved ahead of its real time instead, so no
    // waiting is needed.
    const std::optional<ClaudeRefreshLock::Held> held = ClaudeRefreshLock::acquire(
        folder(), base::Instant::fromSecondsSince1970(before->modified + GetParam().age));

    if (GetParam().takenOver) {
        ASSERT_TRUE(held);
        ASSERT_EQ(held->locks.size(), 2);
        EXPECT_EQ(held->locks[1].path, outerLock());
        ClaudeRefreshLock::release(*held);
        EXPECT_FALSE(QFileInfo::exists(outerLock()));
    } else {
        EXPECT_FALSE(held);
        // What this attempt took is given back; the other process's lock stays.
        EXPECT_FALSE(QFileInfo::exists(innerLock()));
        const std::optional<FolderStat> after = statOf(outerLock());
        ASSERT_TRUE(after);
        // The same inode shows that the folder was not removed and remade during the failed
        // attempt.
        EXPECT_EQ(after->inode, before->inode);
    }
}

const AgeCase kAgeCases[] = {
    {"TenSecondsOld", 10.0, false},
    {"SixtySecondsOld", 60.0, false},
    {"SixtyOneSecondsOld", 61.0, true},
};

INSTANTIATE_TABLE(Ages, ClaudeRefreshLockAgeTest, kAgeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ClaudeRefreshLockTest, LiveHolderKeepsTheLockUntilItLetsGo)
{
    // The child reports on the first pipe that its lock is made; the parent tells it on the second
    // to let go.
    int ready[2];
    int letGo[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(letGo), 0);
    // Encoded before the fork, so the child needs nothing but plain system calls. It leaves
    // through _exit, which skips the test program's own exit handlers.
    const QByteArray path = QFile::encodeName(innerLock());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: hold the lock until told, then remove it.
        char byte = 0;
        const bool made = ::mkdir(path.constData(), 0755) == 0;
        byte = made ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(letGo[0], &byte, 1);
        ::rmdir(path.constData());
        ::_exit(made ? 0 : 1);
    }
    char byte = 0;
    // Blocks until the child has tried to make the folder, so the attempt below cannot run ahead
    // of it.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, '1');

    EXPECT_FALSE(ClaudeRefreshLock::acquire(folder(), base::Clock::system().now()));
    // With the inner lock taken by another, no outer lock may be left behind.
    EXPECT_FALSE(QFileInfo::exists(outerLock()));

    ASSERT_EQ(::write(letGo[1], "x", 1), 1);
    int status = 0;
    // Waiting for the child's exit ensures that its folder is gone before the next attempt, and
    // its status tells whether it had made the lock.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const int fd : {ready[0], ready[1], letGo[0], letGo[1]}) {
        ::close(fd);
    }

    const std::optional<ClaudeRefreshLock::Held> held =
        ClaudeRefreshLock::acquire(folder(), base::Clock::system().now());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->locks.size(), 2);
    ClaudeRefreshLock::release(*held);
}

TEST_F(ClaudeRefreshLockTest, LockRemadeByAnotherProcessSurvivesLateTouchAndRelease)
{
    const std::optional<ClaudeRefreshLock::Held> held =
        ClaudeRefreshLock::acquire(folder(), base::Clock::system().now());
    ASSERT_TRUE(held);
    // Releasing does not empty the value: it still names both locks, which allows the late calls
    // below.
    ClaudeRefreshLock::release(*held);
    makeInAnotherProcess(innerLock());
    const std::optional<FolderStat> theirs = statOf(innerLock());
    ASSERT_TRUE(theirs);

    // A time far in the past makes a wrongful touch plain to see in the modified time.
    ClaudeRefreshLock::touch(*held, base::Instant::fromSecondsSince1970(1000));
    ClaudeRefreshLock::release(*held);

    const std::optional<FolderStat> after = statOf(innerLock());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->inode, theirs->inode);
    EXPECT_EQ(after->modified, theirs->modified);
}

// A folder made in our lock's place right after we let go falls in the same clock tick, so it
// shares our birth time, and the file system may hand it the inode number just freed.
TEST_F(ClaudeRefreshLockTest, LockRemadeAtOnceSurvivesLateTouchAndRelease)
{
    // Reuse of the inode number is up to the file system, so several rounds give it more chances
    // to happen.
    for (int round = 0; round < 5; ++round) {
        const std::optional<ClaudeRefreshLock::Held> held =
            ClaudeRefreshLock::acquire(folder(), base::Clock::system().now());
        ASSERT_TRUE(held);
        ASSERT_EQ(held->locks.size(), 2);
        ClaudeRefreshLock::release(*held);
        for (const ClaudeRefreshLock::Taken& lock : held->locks) {
            // Made by a direct call, not through another program, to keep the gap after the
            // release as short as possible.
            ASSERT_EQ(::mkdir(QFile::encodeName(lock.path).constData(), 0755), 0);
        }
        const std::optional<FolderStat> inner = statOf(innerLock());
        const std::optional<FolderStat> outer = statOf(outerLock());
        ASSERT_TRUE(inner && outer);

        ClaudeRefreshLock::touch(*held, base::Instant::fromSecondsSince1970(1000));
        ClaudeRefreshLock::release(*held);

        const std::optional<FolderStat> innerAfter = statOf(innerLock());
        const std::optional<FolderStat> outerAfter = statOf(outerLock());
        ASSERT_TRUE(innerAfter) << "round " << round;
        ASSERT_TRUE(outerAfter) << "round " << round;
        EXPECT_EQ(innerAfter->modified, inner->modified);
        EXPECT_EQ(outerAfter->modified, outer->modified);
        // The next round has to find both paths free, or its acquire would meet fresh locks and
        // fail.
        ASSERT_TRUE(QDir().rmdir(innerLock()));
        ASSERT_TRUE(QDir().rmdir(outerLock()));
    }
}

TEST_F(ClaudeRefreshLockTest, LastCopyOfTheLocksClosesTheirFolders)
{
    // Descriptor links show resolved paths, so the expected ones are resolved too.
    const QString inner = QFileInfo(folder()).canonicalFilePath() + "/.oauth_refresh.lock";
    const QString outer = QFileInfo(folder()).canonicalFilePath() + ".lock";
    std::optional<ClaudeRefreshLock::Held> held =
        ClaudeRefreshLock::acquire(folder(), base::Clock::system().now());
    ASSERT_TRUE(held);
    std::optional<ClaudeRefreshLock::Held> copy = held;
    // A copy shares the open descriptor with the original; a second one would make this 2.
    EXPECT_EQ(descriptorsOn(inner), 1);
    EXPECT_EQ(descriptorsOn(outer), 1);

    ClaudeRefreshLock::release(*held);
    held.reset();
    // Neither the release nor the loss of one copy closes the descriptor; that waits for the last
    // copy.
    EXPECT_EQ(descriptorsOn(inner), 1);
    copy.reset();
    EXPECT_EQ(descriptorsOn(inner), 0);
    EXPECT_EQ(descriptorsOn(outer), 0);
}

TEST_F(ClaudeRefreshLockTest, KeepAliveTouchesEveryFiveSecondsUntilCancelled)
{
    base::ManualClock clock(base::Instant::fromSecondsSince1970(2'000'000'000));
    const std::optional<ClaudeRefreshLock::Held> held =
        ClaudeRefreshLock::acquire(folder(), clock.now());
    ASSERT_TRUE(held);
    base::CancellationToken cancel;
    // Runs at once up to its first sleep on the manual clock, so advancing that clock is what
    // drives the touches.
    QCoro::Task<> keepAlive = ClaudeRefreshLock::keepAlive(*held, clock, cancel);

    clock.advance(4.0);
    // Four seconds are short of the interval; one more reaches five, and both locks then carry the
    // clock's time.
    EXPECT_NE(statOf(innerLock())->modified, clock.now().secondsSince1970);
    clock.advance(1.0);
    EXPECT_EQ(statOf(innerLock())->modified, clock.now().secondsSince1970);
    EXPECT_EQ(statOf(outerLock())->modified, clock.now().secondsSince1970);

    cancel.cancel();
    // Lets the task finish while the clock and the locks it works with still exist; no sleeper may
    // remain on the clock afterwards.
    QCoro::waitFor(keepAlive);
    EXPECT_EQ(clock.sleeperCount(), 0);
    ClaudeRefreshLock::release(*held);
}

TEST_F(ClaudeRefreshLockTest, LinkedFolderLocksBesideItsTarget)
{
    const QString target = m_home.file(QStringLiteral("elsewhere/claude-real"));
    ASSERT_TRUE(QDir().mkpath(target));
    const QString link = m_home.file(QStringLiteral(".claude-linked"));
    ASSERT_TRUE(QFile::link(target, link));

    const QStringList paths = ClaudeRefreshLock::lockPaths(link);
    // The inner lock is reached through the link, but the outer one stands beside the real folder,
    // so users of the link and of the target meet at the same outer lock. value() gives an empty
    // string for a missing entry, which fails the comparison without a crash.
    EXPECT_EQ(paths.value(0), link + "/.oauth_refresh.lock");
    EXPECT_EQ(paths.value(1), QFileInfo(target).canonicalFilePath() + ".lock");
}

// A lock path that is a link (to a folder holding files) is judged by the link's own time and
// removed as a link: the folder it names and everything in it stay.
struct LinkCase {
    const char* name;
    bool inside;      // the link stands at ".oauth_refresh.lock", else at ".claude.lock"
    double linkAge;   // seconds before now the link itself was last changed
    double folderAge; // the same for the folder it names
    bool takenOver;   // the link goes and the lock is ours
};

// The two rows where the ages differ show which one counts: a 120-second-old link to a
// 5-second-old folder is taken over, while a 5-second-old link to a 120-second-old folder is not.
const LinkCase kLinkCases[] = {
    {"StaleLinkInside", true, 120.0, 120.0, true},
    {"StaleLinkBeside", false, 120.0, 120.0, true},
    {"StaleLinkToAFreshFolder", true, 120.0, 5.0, true},
    {"FreshLinkToAStaleFolder", true, 5.0, 120.0, false},
    {"FreshLinkBesideToAStaleFolder", false, 5.0, 120.0, false},
};

class ClaudeRefreshLockLinkTest : public ClaudeRefreshLockTest,
                                  public ::quillmere::testing::TableRow<LinkCase> {
protected:
    static void setTimes(const QString& path, double seconds)
    {
        const timespec stamp{time_t(seconds), 0};
        const timespec times[2] = {stamp, stamp};
        // AT_SYMLINK_NOFOLLOW sets the time of the link itself; without it the folder behind the
        // link would change instead.
        ASSERT_EQ(
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW),
            0);
    }
};

TABLE_TEST_P(ClaudeRefreshLockLinkTest, ALinkIsJudgedAndRemovedAsALink)
{
    const LinkCase& c = GetParam();
    constexpr double kLinkNow = 1'800'000'000.0;
    const QString precious = m_home.file(QStringLiteral("precious"));
    m_home.write(QStringLiteral("precious/notes.txt"), "keep me");
    m_home.write(QStringLiteral("precious/inner/more.txt"), "and me");
    const QString link = c.inside ? innerLock() : outerLock();
    ASSERT_TRUE(QFile::link(precious, link));
    // Set after the files are written, because adding entries to a folder updates its modified
    // time.
    setTimes(precious, kLinkNow - c.folderAge);
    setTimes(link, kLinkNow - c.linkAge);

    const std::optional<ClaudeRefreshLock::Held> held =
        ClaudeRefreshLock::acquire(folder(), base::Instant::fromSecondsSince1970(kLinkNow));

    // Checked right after the takeover and again at the end, since both taking over and releasing
    // remove something at the lock path.
    EXPECT_TRUE(QFileInfo::exists(precious + "/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(precious + "/inner/more.txt"));
    const QFileInfo atLock(link);
    if (c.takenOver) {
        ASSERT_TRUE(held);
        ASSERT_EQ(held->locks.size(), 2);
        // The link has been replaced by a real folder of our own, not followed.
        EXPECT_FALSE(atLock.isSymLink());
        EXPECT_TRUE(atLock.isDir());
        ClaudeRefreshLock::release(*held);
        // Asks by path again, since atLock may still hold what it read before the release.
        EXPECT_FALSE(QFileInfo::exists(link));
    } else {
        EXPECT_FALSE(held);
        EXPECT_TRUE(atLock.isSymLink());
    }
    EXPECT_TRUE(QFileInfo::exists(precious + "/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(precious + "/inner/more.txt"));
}

INSTANTIATE_TABLE(Links, ClaudeRefreshLockLinkTest, kLinkCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::claude
