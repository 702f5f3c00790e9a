/*
 * Runs a FileWatcher on real files in a temporary folder and checks which paths it reports as they
 * are written, renamed, removed and made again. The fixture gathers every path from the changed
 * signal in one list, and sees() runs the event loop until an expected path is in it. Tests clear
 * the list between steps where an old report of the same path would satisfy the next wait at once.
 * To show that a path stays silent, a test first waits for a later event and only then searches
 * the list.
 */
#include "system/FileWatcher.h"

#include "system/EventWait.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace quillmere::system {
namespace {

using testing::waitUntil;

class FileWatcherTest : public ::testing::Test {
protected:
    FileWatcherTest()
    {
        QObject::connect(&watcher, &FileWatcher::changed, &watcher,
                         [this](const QString& path) { reported.append(path); });
    }

    QString path(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }

    // The default mode empties an existing file, while Append keeps its bytes. The file is closed
    // on return, so the bytes have left Qt's buffer by the time the caller waits for a report. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    void write(const QString& name, const QByteArray& bytes,
               QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(mode));
        file.write(bytes);
    }

    // Compares whole paths and looks before it waits, so a report that arrived during an earlier
    // wait counts as well.
    bool sees(const QString& name)
    {
        return waitUntil([&] { return reported.contains(path(name)); });
    }

    // Made first and removed last, so the folder still exists while the watcher is being
    // destroyed.
    QTemporaryDir folder;
    FileWatcher watcher;
    QStringList reported;
};

TEST_F(FileWatcherTest, ReportsAWriteToAWatchedFile)
{
    write(QStringLiteral("settings.json"), "{}");
    ASSERT_TRUE(watcher.addPath(path(QStringLiteral("settings.json"))));

    write(QStringLiteral("settings.json"), "more", QIODevice::Append);

    EXPECT_TRUE(sees(QStringLiteral("settings.json")));
}

// Many programs save by writing a temporary file and renaming it over the old one. The path then
// names a different file, so a watch tied to the old file alone would go silent.
TEST_F(FileWatcherTest, KeepsWatchingAFileReplacedByRename)
{
    write(QStringLiteral("credentials.json"), "old");
    ASSERT_TRUE(watcher.addPath(path(QStringLiteral("credentials.json"))));

    write(QStringLiteral("credentials.json.tmp"), "new");
    // std::rename replaces an existing target in one step; QFile::rename would refuse because the
    // target exists.
    ASSERT_EQ(std::rename(QFile::encodeName(path(QStringLiteral("credentials.json.tmp"))),
                          QFile::encodeName(path(QStringLiteral("credentials.json")))),
              0);
    ASSERT_TRUE(sees(QStringLiteral("credentials.json")));
    reported.clear();

    // The new file is watched in turn: a write to it is seen.
    write(QStringLiteral("credentials.json"), "newer", QIODevice::Append);
    EXPECT_TRUE(sees(QStringLiteral("credentials.json")));
    // The temporary file lives in the same folder, but nobody asked for it, so its events must not
    // come through.
    EXPECT_FALSE(reported.contains(path(QStringLiteral("credentials.json.tmp"))));
}

// A watched path outlives its file: removal is reported, and so is a new file under the same name.
TEST_F(FileWatcherTest, ReportsDeletionAndTheFileComingBack)
{
    write(QStringLiteral("token"), "a");
    ASSERT_TRUE(watcher.addPath(path(QStringLiteral("token"))));

    ASSERT_TRUE(QFile::remove(path(QStringLiteral("token"))));
    ASSERT_TRUE(sees(QStringLiteral("token")));
    reported.clear();

    write(QStringLiteral("token"), "b");
    ASSERT_TRUE(sees(QStringLiteral("token")));
    reported.clear();
    // The report above may come from the file's appearance alone; an append to the existing file
    // shows that its content is watched again.
    write(QStringLiteral("token"), "c", QIODevice::Append);
    EXPECT_TRUE(sees(QStringLiteral("token")));
}

// A missing file is accepted as long as its folder exists, and its creation counts as a change.
TEST_F(FileWatcherTest, ReportsAFileThatDidNotExistWhenItAppears)
{
    ASSERT_TRUE(watcher.addPath(path(QStringLiteral("later.json"))));

    write(QStringLiteral("later.json"), "{}");

    EXPECT_TRUE(sees(QStringLiteral("later.json")));
}

// For a folder, the report carries the path of the entry and not of the folder: sync/a.json when
// it is written, sync/b.json after the rename.
TEST_F(FileWatcherTest, ReportsEntriesOfAWatchedFolder)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sync")));
    ASSERT_TRUE(watcher.addPath(path(QStringLiteral("sync"))));

    write(QStringLiteral("sync/a.json"), "{}");
    ASSERT_TRUE(sees(QStringLiteral("sync/a.json")));

    ASSERT_TRUE(
        QFile::rename(path(QStringLiteral("sync/a.json")), path(QStringLiteral("sync/b.json"))));
    EXPECT_TRUE(sees(QStringLiteral("sync/b.json")));
}

// A folder renamed away is not followed to its new name; once it is back, it is watched again.
TEST_F(FileWatcherTest, WatchesAReturningFolderAgainAfterARenameAway)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sync")));
    ASSERT_TRUE(watcher.addFolder(path(QStringLiteral("sync"))));

    ASSERT_TRUE(QFile::rename(path(QStringLiteral("sync")), path(QStringLiteral("away"))));
    ASSERT_TRUE(sees(QStringLiteral("sync")));
    reported.clear();
    // Written while the folder has its other name. The check for this path comes after the
    // folder's return was seen, by which time a report of it would have arrived.
    write(QStringLiteral("away/moved.json"), "{}");
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("away")), path(QStringLiteral("sync"))));
    ASSERT_TRUE(sees(QStringLiteral("sync")));
    EXPECT_FALSE(reported.contains(path(QStringLiteral("away/moved.json"))));

    write(QStringLiteral("sync/a.json"), "{}");
    EXPECT_TRUE(sees(QStringLiteral("sync/a.json")));
}

// Unlike a folder renamed back, this one is a new folder that merely has the old name, so a watch
// on the old one cannot serve it.
TEST_F(FileWatcherTest, WatchesAReturningFolderAgainAfterItIsRemovedAndMadeAgain)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sync")));
    ASSERT_TRUE(watcher.addFolder(path(QStringLiteral("sync"))));

    ASSERT_TRUE(QDir(path(QStringLiteral("sync"))).removeRecursively());
    ASSERT_TRUE(sees(QStringLiteral("sync")));
    reported.clear();
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sync")));
    ASSERT_TRUE(sees(QStringLiteral("sync")));

    write(QStringLiteral("sync/a.json"), "{}");
    EXPECT_TRUE(sees(QStringLiteral("sync/a.json")));
}

// A folder above a returning folder renamed takes it along: its own watch follows it to the new
// path without a word, so the folders above it say so. What they hold besides is not reported.
TEST_F(FileWatcherTest, ReportsAReturningFolderWhenAFolderAboveItMoves)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("drive/sync"))));
    ASSERT_TRUE(watcher.addFolder(path(QStringLiteral("drive/sync"))));
    write(QStringLiteral("drive/busy.log"), "a");
    write(QStringLiteral("drive/sync/a.json"), "{}");
    ASSERT_TRUE(sees(QStringLiteral("drive/sync/a.json")));
    // busy.log was written before a.json, so a report of it would already be in the list.
    EXPECT_FALSE(reported.contains(path(QStringLiteral("drive/busy.log"))));
    reported.clear();

    ASSERT_TRUE(QFile::rename(path(QStringLiteral("drive")), path(QStringLiteral("moved"))));

    // The report names the path that was asked for, drive/sync, and neither the folder that was
    // renamed nor the new place.
    ASSERT_TRUE(sees(QStringLiteral("drive/sync")));
    // What changes in the moved folder is no change at the path.
    write(QStringLiteral("moved/sync/b.json"), "{}");
    // The witness is written after b.json, so once its event is seen, one for b.json would have
    // come too. Without it, the check below could pass merely because nothing had been delivered
    // yet.
    write(QStringLiteral("witness"), "a");
    ASSERT_TRUE(watcher.addPath(path(QStringLiteral("witness"))));
    write(QStringLiteral("witness"), "b", QIODevice::Append);
    ASSERT_TRUE(sees(QStringLiteral("witness")));
    EXPECT_FALSE(reported.contains(path(QStringLiteral("drive/sync/b.json"))));
}

// addFolder takes a folder that does not exist yet, provided its parent does, and paths() lists it
// from the start.
TEST_F(FileWatcherTest, ReportsAReturningFolderThatIsMissingAtFirst)
{
    ASSERT_TRUE(watcher.addFolder(path(QStringLiteral("later"))));
    EXPECT_EQ(watcher.paths(), QStringList{path(QStringLiteral("later"))});

    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("later")));
    ASSERT_TRUE(sees(QStringLiteral("later")));
    write(QStringLiteral("later/a.json"), "{}");
    EXPECT_TRUE(sees(QStringLiteral("later/a.json")));
}

// removePath also has to end the wait for a folder that never appeared. The folder is made before
// the last write to the witness, so its event would arrive first.
TEST_F(FileWatcherTest, StopsAwaitingARemovedReturningFolder)
{
    ASSERT_TRUE(watcher.addFolder(path(QStringLiteral("later"))));
    watcher.removePath(path(QStringLiteral("later")));
    write(QStringLiteral("witness"), "a");
    ASSERT_TRUE(watcher.addPath(path(QStringLiteral("witness"))));

    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("later")));
    write(QStringLiteral("witness"), "b", QIODevice::Append);

    ASSERT_TRUE(sees(QStringLiteral("witness")));
    EXPECT_FALSE(reported.contains(path(QStringLiteral("later"))));
    EXPECT_EQ(watcher.paths(), QStringList{path(QStringLiteral("witness"))});
}

// Only the parent is looked for: sync may be missing, but gone may not, since there would be
// nothing to watch for its appearance.
TEST_F(FileWatcherTest, RefusesAReturningFolderWithoutItsParentWithASentence)
{
    const base::Status status = watcher.addFolder(path(QStringLiteral("gone/sync")));

    EXPECT_FALSE(status);
    EXPECT_TRUE(status.message().contains(QStringLiteral("its folder does not exist")));
}

TEST_F(FileWatcherTest, StopsReportingARemovedPath)
{
    write(QStringLiteral("quiet"), "a");
    write(QStringLiteral("loud"), "a");
    ASSERT_TRUE(watcher.addPath(path(QStringLiteral("quiet"))));
    ASSERT_TRUE(watcher.addPath(path(QStringLiteral("loud"))));
    watcher.removePath(path(QStringLiteral("quiet")));

    write(QStringLiteral("quiet"), "b", QIODevice::Append);
    write(QStringLiteral("loud"), "b", QIODevice::Append);

    // Events arrive in order: once the later write is seen, the earlier one would have been.
    ASSERT_TRUE(sees(QStringLiteral("loud")));
    EXPECT_FALSE(reported.contains(path(QStringLiteral("quiet"))));
    EXPECT_EQ(watcher.paths(), QStringList{path(QStringLiteral("loud"))});
}

// addPath has the same condition as addFolder: the file may be missing, its folder may not.
TEST_F(FileWatcherTest, RefusesAFileInAMissingFolderWithASentence)
{
    const base::Status status = watcher.addPath(path(QStringLiteral("missing/file.json")));

    EXPECT_FALSE(status);
    EXPECT_TRUE(status.message().contains(QStringLiteral("its folder does not exist")));
}

// What a relative path names changes with the working directory, so it is refused rather than
// resolved.
TEST_F(FileWatcherTest, RefusesARelativePath)
{
    EXPECT_FALSE(watcher.addPath(QStringLiteral("relative/file.json")));
}

} // namespace
} // namespace quillmere::system
