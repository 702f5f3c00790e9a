/*
 * Builds real folder trees in temporary directories, walks them for transcripts and compares the
 * lists with what is expected. The first group runs without watches and hands in a made-up
 * present, so what a walk remembers of a folder depends on dates the test sets itself. The later
 * groups use watches and the real clock: one long-lived object walks, the tree changes, and its
 * next list must equal that of a new object that walks everything. Flags on the long-lived object
 * then tell whether the walk was full, hinted by events, or patched from the previous list. In
 * both groups folder dates have to be set after the last entry is made, because making or removing
 * an entry moves them.
 */
#include "providers/claude/TranscriptFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace quillmere::providers::claude {
namespace {

// Gives each test an empty root and a walker without watches, plus helpers that name files
// relative to that root. Dates are plain seconds, with 10000 as the usual present, so a folder
// dated 1000 has been quiet for a long time and one dated 9998 has just changed.
class TranscriptFilesTest : public ::testing::Test {
protected:
    // Makes missing folders on the way and leaves an empty file. A new entry gives its folder the
    // date of the real clock, far past the made-up present, so a test that needs a settled folder
    // calls setModified on it afterwards.
    void touch(const QString& relative, double modified = 1000.0)
    {
        const QString path = m_root.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        setModified(relative, modified);
    }
    void setModified(const QString& relative, double modified)
    {
        // Access and modification date are both set, in whole seconds: a fraction is cut off by
        // the cast. The call follows links, so a linked name would date its target.
        const struct utimbuf times {
            static_cast<time_t>(modified), static_cast<time_t>(modified)
        };
        ::utime(QFile::encodeName(m_root.filePath(relative)).constData(), &times);
    }
    QStringList listed(double since, double now = 10000.0)
    {
        return listedBy(m_files.list(base::Instant{since}, base::Instant{now}));
    }
    // Paths are made relative to the root and sorted, so these tests do not depend on the order in
    // which a walk meets the entries.
    QStringList listedBy(const QList<TranscriptFile>& files) const
    {
        QStringList names;
        for (const TranscriptFile& file : files) {
            names.append(QDir(m_root.path()).relativeFilePath(file.path));
        }
        names.sort();
        return names;
    }

    // Declared before the walker, which takes its path while being constructed, and destroyed
    // after it.
    QTemporaryDir m_root;
    // One walker serves a whole test, so what an earlier walk remembered is still there for the
    // later ones.
    TranscriptFiles m_files{m_root.path(), TranscriptFiles::Watching::Off};
};

TEST_F(TranscriptFilesTest, ListsTranscriptsAndSkipsToolResultsMemoryAndHiddenEntries)
{
    touch(QStringLiteral("p/s.jsonl"));
    touch(QStringLiteral("p/memory/x.jsonl"));
    touch(QStringLiteral("p/q/memory/x.jsonl"));
    touch(QStringLiteral("p/s/tool-results/out.jsonl"));
    touch(QStringLiteral("p/s/subagents/agent.jsonl"));
    touch(QStringLiteral("p/.hidden.jsonl"));
    touch(QStringLiteral("p/.git/x.jsonl"));
    touch(QStringLiteral("p/upper.JSONL"));
    // The name "memory" is left out directly below a project but not deeper, so p/memory is
    // skipped while p/q/memory is listed. The suffix is matched by case, which keeps upper.JSONL
    // out.
    EXPECT_EQ(listed(0),
              (QStringList{QStringLiteral("p/q/memory/x.jsonl"), QStringLiteral("p/s.jsonl"),
                           QStringLiteral("p/s/subagents/agent.jsonl")}));
}

TEST_F(TranscriptFilesTest, ListsPathsOfNamesBeyondASCII)
{
    touch(QStringLiteral("-home-d\u00e9v/s\u00e9ance-\u6f22.jsonl"));
    touch(QStringLiteral("-home-d\u00e9v/s/subagents/a.jsonl"));
    // The paths are compared whole here, not made relative first, so a name has to come back from
    // the file system's encoding exactly as it went in.
    const QList<TranscriptFile> files = m_files.list(base::Instant{0}, base::Instant{10000.0});
    QStringList paths;
    for (const TranscriptFile& file : files) {
        paths.append(file.path);
    }
    paths.sort();
    EXPECT_EQ(
        paths,
        (QStringList{m_root.path() + QStringLiteral("/-home-d\u00e9v/s/subagents/a.jsonl"),
                     m_root.path() + QStringLiteral("/-home-d\u00e9v/s\u00e9ance-\u6f22.jsonl")}));
}

TEST_F(TranscriptFilesTest, ListsEveryEntryOfAFolderTooLargeForOneRead)
{
    // 600 names of about 100 bytes take several reads of a folder's entries.
    QStringList expected;
    for (int at = 0; at < 600; ++at) {
        // 94 digits and ".jsonl" make 100 bytes a name, so the names alone come to 60000 bytes. A
        // walk that stopped after its first read would return too few.
        const QString name = QStringLiteral("p/%1.jsonl").arg(at, 94, 10, QLatin1Char('0'));
        touch(name);
        expected.append(name);
    }
    expected.sort();
    EXPECT_EQ(listed(0), expected);
}

TEST_F(TranscriptFilesTest, OldTranscriptIsNotListedButItsFolderHoldsContent)
{
    touch(QStringLiteral("p/s.jsonl"), 100.0);
    // The folder is dated back as well, so that it counts as settled. Otherwise its recent change
    // alone would keep it from being recorded, and the check below would say nothing about the old
    // transcript.
    setModified(QStringLiteral("p"), 100.0);
    EXPECT_TRUE(listed(500).isEmpty());
    EXPECT_FALSE(m_files.transcriptFreeDirs().contains(m_root.filePath(QStringLiteral("p"))));
}

TEST_F(TranscriptFilesTest, SkipsAnUnchangedTranscriptFreeFolderWithinTheHour)
{
    QDir().mkpath(m_root.filePath(QStringLiteral("p/empty")));
    setModified(QStringLiteral("p/empty"), 1000.0);
    // This walk at 10000 starts the hour for the empty folder. The one at 11000 is 1000 seconds
    // later and trusts the record; the one at 13601 is 3601 seconds later, just past 3600, and
    // reads the folder again.
    EXPECT_TRUE(listed(0, 10000).isEmpty());
    ASSERT_TRUE(m_files.transcriptFreeDirs().contains(m_root.filePath(QStringLiteral("p/empty"))));
    touch(QStringLiteral("p/empty/new.jsonl"));
    setModified(QStringLiteral("p/empty"), 1000.0); // the folder's date stays the same
    EXPECT_TRUE(listed(0, 11000).isEmpty());
    EXPECT_EQ(listed(0, 13601), QStringList{QStringLiteral("p/empty/new.jsonl")});
}

TEST_F(TranscriptFilesTest, RecentlyChangedFolderIsNotRecordedTranscriptFree)
{
    QDir().mkpath(m_root.filePath(QStringLiteral("p/empty")));
    // Two seconds before the walk's present is too recent: another file could arrive within the
    // same second of the folder's date, and an equal date would then hide it.
    setModified(QStringLiteral("p/empty"), 9998.0);
    listed(0, 10000);
    EXPECT_FALSE(m_files.transcriptFreeDirs().contains(m_root.filePath(QStringLiteral("p/empty"))));
}

TEST_F(TranscriptFilesTest, ReadsAnUnchangedFolderOnceWithinTheHour)
{
    touch(QStringLiteral("p/s/a.jsonl"));
    setModified(QStringLiteral("p/s"), 1000.0);
    // The entries of p/s are remembered from here. The walk at 11000 falls within the hour and the
    // one at 13601 is past it, which is when b.jsonl turns up although the folder's date never
    // moved.
    EXPECT_EQ(listed(0, 10000), QStringList{QStringLiteral("p/s/a.jsonl")});
    touch(QStringLiteral("p/s/b.jsonl"));
    setModified(QStringLiteral("p/s"), 1000.0); // the folder's date stays the same
    // Its files are still looked at: a grown transcript shows its new date.
    setModified(QStringLiteral("p/s/a.jsonl"), 2000.0);
    // The window opens at 1500, so a.jsonl passes only if its date is taken afresh: it was 1000 on
    // the first walk and is 2000 now.
    EXPECT_EQ(listed(1500, 11000), QStringList{QStringLiteral("p/s/a.jsonl")});
    EXPECT_EQ(listed(0, 13601),
              (QStringList{QStringLiteral("p/s/a.jsonl"), QStringLiteral("p/s/b.jsonl")}));
}

TEST_F(TranscriptFilesTest, LooksAtTheFilesOfUnchangedNestedAndLinkedFoldersOnEveryWalk)
{
    QTemporaryDir elsewhere;
    QDir().mkpath(elsewhere.filePath(QStringLiteral("agents")));
    QFile linked(elsewhere.filePath(QStringLiteral("agents/x.jsonl")));
    ASSERT_TRUE(linked.open(QIODevice::WriteOnly));
    linked.close();
    touch(QStringLiteral("p/s/subagents/a.jsonl"));
    // The link leads out of the root. Its transcript is expected under the path through the link,
    // p/s/linked/x.jsonl, not under the path of the target folder.
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("agents")),
                            m_root.filePath(QStringLiteral("p/s/linked"))));
    // Dates the folders back to 1000, including the target of the link, so that a walk has no
    // reason to read them again. The result of the calls on the outside folder is not looked at,
    // since x.jsonl is already gone when this runs a second time.
    const auto settle = [this, &elsewhere] {
        for (const char* folder : {"p/s/subagents", "p/s", "p"}) {
            setModified(QString::fromLatin1(folder), 1000.0);
        }
        const struct utimbuf times {
            1000, 1000
        };
        ::utime(QFile::encodeName(elsewhere.filePath(QStringLiteral("agents"))).constData(),
                &times);
        ::utime(QFile::encodeName(elsewhere.filePath(QStringLiteral("agents/x.jsonl"))).constData(),
                &times);
    };
    settle();
    const QStringList both{QStringLiteral("p/s/linked/x.jsonl"),
                           QStringLiteral("p/s/subagents/a.jsonl")};
    EXPECT_EQ(listed(0, 10000), both);
    EXPECT_EQ(listed(0, 10500), both); // the folders' entries known, their files looked at
    setModified(QStringLiteral("p/s/subagents/a.jsonl"), 2000.0);
    // The walk trusts the folders' remembered entries, yet must see the new date of a file two
    // levels down. At 1500 the linked x.jsonl, still dated 1000, drops out of the window.
    EXPECT_EQ(listed(1500, 11000), QStringList{QStringLiteral("p/s/subagents/a.jsonl")});
    // Removing the file moves the date of its folder, so settle has to follow. The remembered
    // entries then still name x.jsonl, and the walk finds out only when it looks at the file.
    ASSERT_TRUE(QFile::remove(elsewhere.filePath(QStringLiteral("agents/x.jsonl"))));
    settle(); // a file gone from a folder whose date stays is passed over
    EXPECT_EQ(listed(0, 11500), QStringList{QStringLiteral("p/s/subagents/a.jsonl")});
}

TEST_F(TranscriptFilesTest, RecordsReadFoldersWithoutTranscriptsAsTranscriptFree)
{
    touch(QStringLiteral("p/notes/readme.txt"));
    touch(QStringLiteral("p/notes/.hidden.jsonl"));
    touch(QStringLiteral("p/s/subagents/a.jsonl"));
    touch(QStringLiteral("p/s/tool-results/out.jsonl"));
    // Dated 100, below the window of 500, so o.jsonl is not listed. It still counts as a
    // transcript for p/old, which therefore must not be recorded as free.
    touch(QStringLiteral("p/old/o.jsonl"), 100.0);
    // A folder with a recent date would not be recorded whatever it holds, so each folder that
    // could be is dated back first.
    for (const char* folder : {"p/notes", "p/s/subagents", "p/s", "p/old", "p"}) {
        setModified(QString::fromLatin1(folder), 1000.0);
    }
    EXPECT_EQ(listed(500), QStringList{QStringLiteral("p/s/subagents/a.jsonl")});
    // Only the folder of no transcript at all; "tool-results" is never entered, so never free.
    EXPECT_EQ(m_files.transcriptFreeDirs().keys(),
              QStringList{m_root.filePath(QStringLiteral("p/notes"))});
    // Under the date it had when read, which a later walk within the hour compares.
    EXPECT_EQ(m_files.transcriptFreeDirs().value(m_root.filePath(QStringLiteral("p/notes"))),
              base::Instant{1000.0});
}

TEST_F(TranscriptFilesTest, ForgetsTheListingOfAFolderAWalkNoLongerTakes)
{
    touch(QStringLiteral("p/s/a.jsonl"));
    setModified(QStringLiteral("p/s"), 1000.0);
    setModified(QStringLiteral("p"), 1000.0);
    EXPECT_EQ(listed(0, 10000), QStringList{QStringLiteral("p/s/a.jsonl")});
    ASSERT_TRUE(QDir(m_root.filePath(QStringLiteral("p/s"))).removeRecursively());
    // The date of p has to differ from the 1000 it was read under, or its remembered entries would
    // still name the removed folder. Moving it to 1001 gets p read again, and the listing of p/s
    // is dropped in the same walk.
    setModified(QStringLiteral("p"), 1001.0);
    EXPECT_TRUE(listed(0, 10500).isEmpty());
    // Made again with the date the gone folder had: its entries are read, not remembered.
    touch(QStringLiteral("p/s/b.jsonl"));
    setModified(QStringLiteral("p/s"), 1000.0);
    // Again a new date for p, so that the folder s is found in it. All walks here lie within one
    // hour, which leaves age out of it as a reason for reading p/s again.
    setModified(QStringLiteral("p"), 1002.0);
    EXPECT_EQ(listed(0, 11000), QStringList{QStringLiteral("p/s/b.jsonl")});
}

TEST_F(TranscriptFilesTest, AnUnreadableFolderIsPassedOverAndReadOnceItOpens)
{
    // The superuser can read a folder of mode 0, so the first walk would list a.jsonl.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    touch(QStringLiteral("p/s.jsonl"));
    touch(QStringLiteral("p/locked/a.jsonl"));
    const QByteArray locked = QFile::encodeName(m_root.filePath(QStringLiteral("p/locked")));
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    setModified(QStringLiteral("p/locked"), 1000.0);
    setModified(QStringLiteral("p"), 1000.0);
    EXPECT_EQ(listed(0, 10000), QStringList{QStringLiteral("p/s.jsonl")});
    // A folder that could not be read is not known to be empty. Recorded as free, it would stay
    // unseen for the rest of the hour.
    EXPECT_FALSE(m_files.transcriptFreeDirs().contains(QString::fromLocal8Bit(locked)));
    ASSERT_EQ(::chmod(locked.constData(), 0700), 0);
    // The date is the same 1000 as on the failed walk, and a change of mode does not move it.
    // Listing a.jsonl at 10500 therefore shows that the failed read left nothing behind to be
    // trusted.
    setModified(QStringLiteral("p/locked"), 1000.0);
    EXPECT_EQ(listed(0, 10500),
              (QStringList{QStringLiteral("p/locked/a.jsonl"), QStringLiteral("p/s.jsonl")}));
}

TEST_F(TranscriptFilesTest, ReadsAFolderAgainWhenItsDateMoves)
{
    touch(QStringLiteral("p/s/a.jsonl"));
    setModified(QStringLiteral("p/s"), 1000.0);
    EXPECT_EQ(listed(0, 10000), QStringList{QStringLiteral("p/s/a.jsonl")});
    touch(QStringLiteral("p/s/b.jsonl"));
    // One second is enough of a difference. At 11000 the first read is well within the hour, so
    // the moved date is what brings b.jsonl in.
    setModified(QStringLiteral("p/s"), 1001.0);
    EXPECT_EQ(listed(0, 11000),
              (QStringList{QStringLiteral("p/s/a.jsonl"), QStringLiteral("p/s/b.jsonl")}));
}

TEST_F(TranscriptFilesTest, ReadsARecentlyChangedFolderOnEveryWalk)
{
    touch(QStringLiteral("p/s/a.jsonl"));
    setModified(QStringLiteral("p/s"), 9998.0); // may still fill up at 10000
    EXPECT_EQ(listed(0, 10000), QStringList{QStringLiteral("p/s/a.jsonl")});
    touch(QStringLiteral("p/s/b.jsonl"));
    // The same date on both walks, and only 500 seconds between them, yet the folder is read
    // again: at 10000 its date was two seconds old, so that listing was not fit to be kept.
    setModified(QStringLiteral("p/s"), 9998.0);
    EXPECT_EQ(listed(0, 10500),
              (QStringList{QStringLiteral("p/s/a.jsonl"), QStringLiteral("p/s/b.jsonl")}));
}

TEST_F(TranscriptFilesTest, FollowsLinksToTheUsersFoldersAndFilesOnce)
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("project"));
    QDir().mkpath(outside);
    QFile transcript(outside + QStringLiteral("/linked.jsonl"));
    ASSERT_TRUE(transcript.open(QIODevice::WriteOnly));
    transcript.close();
    touch(QStringLiteral("p/s.jsonl"));
    // One transcript outside the root is given two ways in, a link to its folder and a link to the
    // file itself. The folder link sits at the top of the tree, where projects are.
    ASSERT_TRUE(QFile::link(outside, m_root.filePath(QStringLiteral("dotfiles"))));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/linked.jsonl"),
                            m_root.filePath(QStringLiteral("p/file.jsonl"))));
    // A loop back to the root, a link to a device and a dangling link are passed over.
    ASSERT_TRUE(QFile::link(m_root.path(), m_root.filePath(QStringLiteral("p/loop"))));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/dev/null"), m_root.filePath(QStringLiteral("p/null.jsonl"))));
    ASSERT_TRUE(QFile::link(m_root.filePath(QStringLiteral("gone")),
                            m_root.filePath(QStringLiteral("p/gone.jsonl"))));
    // The folders and linked.jsonl carry the dates of the real clock here, so the present handed
    // in is placed far beyond them.
    const QStringList names = listed(0, 1e12);
    // The linked transcript is reachable twice (through the folder and the file link): once.
    ASSERT_EQ(names.size(), 2) << names.join(u' ').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("p/s.jsonl")));
    // Which of the two names wins depends on the order of the walk, so either is accepted; the
    // count above rules out both.
    EXPECT_TRUE(names.contains(QStringLiteral("dotfiles/linked.jsonl")) ||
                names.contains(QStringLiteral("p/file.jsonl")));
}

TEST_F(TranscriptFilesTest, ListsATranscriptOfTwoNamesOnce)
{
    touch(QStringLiteral("p/a.jsonl"));
    touch(QStringLiteral("p/b.jsonl"));
    QDir().mkpath(m_root.filePath(QStringLiteral("p/q")));
    // A hard link, unlike the symbolic links above: neither name is the original, and both lead to
    // the same file. They lie in different folders, so a check for doubles within one folder would
    // not find them.
    ASSERT_EQ(
        ::link(QFile::encodeName(m_root.filePath(QStringLiteral("p/a.jsonl"))).constData(),
               QFile::encodeName(m_root.filePath(QStringLiteral("p/q/second.jsonl"))).constData()),
        0);
    const QStringList names = listed(0);
    ASSERT_EQ(names.size(), 2) << names.join(u' ').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("p/b.jsonl")));
    EXPECT_TRUE(names.contains(QStringLiteral("p/a.jsonl")) ||
                names.contains(QStringLiteral("p/q/second.jsonl")));
}

TEST_F(TranscriptFilesTest, DescribesALinkedTranscriptByItsTarget)
{
    touch(QStringLiteral("p/s.jsonl"), 5000.0);
    ASSERT_TRUE(QFile::link(m_root.filePath(QStringLiteral("p/s.jsonl")),
                            m_root.filePath(QStringLiteral("p/l.jsonl"))));
    // Called without a walk, to compare the same file seen directly and through a link. Both have
    // to give one identity, which lets a file of several names be recognised, and the date of the
    // target, 5000, rather than that of the link made just now.
    const std::optional<TranscriptFile> target =
        TranscriptFiles::describe(m_root.filePath(QStringLiteral("p/s.jsonl")));
    const std::optional<TranscriptFile> link =
        TranscriptFiles::describe(m_root.filePath(QStringLiteral("p/l.jsonl")));
    ASSERT_TRUE(target && link);
    EXPECT_EQ(link->identity, target->identity);
    EXPECT_EQ(link->modDate, base::Instant{5000.0});
    // A folder is no transcript, so there is nothing to describe.
    EXPECT_FALSE(TranscriptFiles::describe(m_root.filePath(QStringLiteral("p"))));
}

TEST_F(TranscriptFilesTest, MissingRootListsNothing)
{
    TranscriptFiles missing(m_root.filePath(QStringLiteral("nowhere")));
    EXPECT_TRUE(missing.list(base::Instant{0}, base::Instant{1}).isEmpty());
}

// A tree walked once with watches, changed, and walked again: the watched walk must give what a
// fresh full walk of the changed tree gives, in the same order, with the same dates and sizes.
struct HintedWalkCase {
    const char* name;
    // A plain function pointer, which the lambdas below fit because they capture nothing. It
    // returns void since an ASSERT inside leaves by a bare return; that ends the change alone, and
    // the test body carries on.
    void (*change)(QDir root);
    bool hinted;     // the walk after the change read only what its events named
    bool thenHinted; // and the one after that
};

// GoogleTest finds this by the type of its argument and prints the case's name in place of its raw
// bytes.
void PrintTo(const HintedWalkCase& walkCase, std::ostream* out)
{
    *out << walkCase.name;
}

// Appends, so the same call makes a new file or lets an existing one grow, and makes folders that
// are missing. The file is closed on return, so the contents are in place before the next walk.
void write(const QDir& root, const char* relative, const QByteArray& contents = "{}\n")
{
    const QString path = root.filePath(QString::fromUtf8(relative));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(contents);
}

// Works for folders as well as files. Setting a date does not move the date of the folder that
// holds the entry.
void setTime(const QDir& root, const char* relative, time_t seconds)
{
    const struct utimbuf times {
        seconds, seconds
    };
    ASSERT_EQ(
        ::utime(QFile::encodeName(root.filePath(QString::fromUtf8(relative))).constData(), &times),
        0);
}

void rename(QDir root, const char* from, const char* to)
{
    ASSERT_TRUE(root.rename(QString::fromUtf8(from), QString::fromUtf8(to)));
}

// A small tree of two projects.
class WalkedTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // a.jsonl at 1000 and c.jsonl at 3000 get fixed dates, while b.jsonl and x.jsonl keep the
        // present one. A window from 1500 thus leaves out a.jsonl alone, and one from 0 takes in
        // all four.
        write(m_root, "p/a.jsonl");
        write(m_root, "p/b.jsonl");
        write(m_root, "p/s/subagents/x.jsonl");
        write(m_root, "q/c.jsonl");
        write(m_root, "q/notes.txt");
        setTime(m_root, "p/a.jsonl", 1000);
        setTime(m_root, "q/c.jsonl", 3000);
    }
    // The measure for the watched walks: a new object without watches remembers nothing, so it has
    // to read the whole tree as it stands.
    QList<TranscriptFile> fresh(base::Instant since) const
    {
        TranscriptFiles full(m_dir.path(), TranscriptFiles::Watching::Off);
        return full.list(since, now());
    }
    // The real clock, because the files written during a test carry real dates.
    static base::Instant now()
    {
        return base::Instant::fromDateTime(QDateTime::currentDateTimeUtc());
    }

    // Comes before the QDir, which is initialised from its path.
    QTemporaryDir m_dir;
    QDir m_root{m_dir.path()};
};

class HintedWalkTest : public WalkedTreeTest,
                       public ::testing::WithParamInterface<HintedWalkCase> {};

TEST_P(HintedWalkTest, GivesWhatAFullWalkGives)
{
    TranscriptFiles files(m_dir.path());
    // The whole lists are compared, order included, not sorted names. This first walk also sets
    // the watches and has no events to go by, so it cannot be hinted.
    ASSERT_EQ(files.list(base::Instant{0}, now()), fresh(base::Instant{0}));
    EXPECT_FALSE(files.lastWalkHinted());
    GetParam().change(m_root);
    // The window moves on without an event: the transcript of 1000 drops out.
    EXPECT_EQ(files.list(base::Instant{1500}, now()), fresh(base::Instant{1500}));
    EXPECT_EQ(files.lastWalkHinted(), GetParam().hinted);
    // The window opens back to 0, so a.jsonl returns to the list if the change left it there,
    // although no event has named it since.
    EXPECT_EQ(files.list(base::Instant{0}, now()), fresh(base::Instant{0}));
    EXPECT_EQ(files.lastWalkHinted(), GetParam().thenHinted);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, HintedWalkTest,
    ::testing::Values(
        HintedWalkCase{"Nothing", [](QDir) {}, true, true},
        HintedWalkCase{"Append", [](QDir root) { write(root, "q/c.jsonl", "{\"a\":1}\n"); }, true,
                       true},
        HintedWalkCase{"Touch", [](QDir root) { setTime(root, "p/a.jsonl", 2000); }, true, true},
        HintedWalkCase{"NewFile", [](QDir root) { write(root, "p/new.jsonl"); }, true, true},
        HintedWalkCase{"NewProject", [](QDir root) { write(root, "r/d.jsonl"); }, true, true},
        HintedWalkCase{"NewSubFolder", [](QDir root) { write(root, "p/s/more/y.jsonl"); }, true,
                       true},
        HintedWalkCase{"NewFileInANewFolderMadeNow",
                       [](QDir root) {
                           // p/t did not exist when the watches were set, and a watch on p does
                           // not reach below it. Both files have to be found by reading the new
                           // folder, and the walk still counts as hinted.
                           write(root, "p/t/subagents/z.jsonl");
                           write(root, "p/t/subagents/w.jsonl");
                       },
                       true, true},
        HintedWalkCase{"DeletedFile",
                       [](QDir root) { ASSERT_TRUE(root.remove(QStringLiteral("q/c.jsonl"))); },
                       true, true},
        HintedWalkCase{"RenamedFile", [](QDir root) { rename(root, "p/b.jsonl", "p/z.jsonl"); },
                       true, true},
        HintedWalkCase{"FileMovedToAnotherFolder",
                       [](QDir root) { rename(root, "p/b.jsonl", "q/b.jsonl"); }, true, true},
        HintedWalkCase{"HiddenAndOtherFiles",
                       [](QDir root) {
                           // Both changes raise events in watched folders, but neither a hidden
                           // name nor a .txt file belongs in the list.
                           write(root, "p/.lock");
                           write(root, "q/notes.txt", "more\n");
                       },
                       true, true},
        HintedWalkCase{"FolderDeletedAndMadeAgain",
                       [](QDir root) {
                           // The path p/s ends up naming a different folder from the one watched.
                           // The walk after that is full, hence false, and with watches set anew
                           // the one after it is hinted again.
                           ASSERT_TRUE(
                               QDir(root.filePath(QStringLiteral("p/s"))).removeRecursively());
                           write(root, "p/s/subagents/x2.jsonl");
                       },
                       false, true},
        HintedWalkCase{"FolderRenamed", [](QDir root) { rename(root, "q", "q2"); }, false, true},
        HintedWalkCase{"FolderHidden", [](QDir root) { rename(root, "p/s", "p/.s"); }, false, true},
        HintedWalkCase{
            "FolderPermissions",
            [](QDir root) {
                ASSERT_EQ(
                    ::chmod(QFile::encodeName(root.filePath(QStringLiteral("p/s"))).constData(),
                            0700),
                    0);
            },
            true, true},
        // A folder reached through a link is read, but its changes are not reported here.
        HintedWalkCase{"LinkToAFolder",
                       [](QDir root) {
                           // The first walk reads p by its event and finds the link. From then on
                           // the tree holds a folder that events do not cover, so the next walk is
                           // a full one.
                           ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("q")),
                                                   root.filePath(QStringLiteral("p/linked"))));
                       },
                       true, false}),
    [](const ::testing::TestParamInfo<HintedWalkCase>& row) {
        // The name becomes part of the test's own, so it must be unique within the suite and made
        // of letters, digits and underscores.
        return std::string(row.param.name);
    });

// The same on a tree whose folders settled long ago: a change to listed files alone is patched
// into the last walk's list, anything else reads the folders again.
struct PatchedWalkCase {
    const char* name;
    void (*change)(QDir root);
    bool patched; // the walk after the change looked at nothing but the files events named
    // Left null by most cases. When set, it runs before the folders are dated back, so entries it
    // makes do not leave a folder looking recently changed.
    void (*prepare)(QDir root) = nullptr; // before the first walk
};

void PrintTo(const PatchedWalkCase& walkCase, std::ostream* out)
{
    *out << walkCase.name;
}

// The tree's folders dated long ago, so that the walks trust what their watches report.
void settleFolders(const QDir& root)
{
    // Dated 500, with "." standing for the root itself. Call this after the last entry is made,
    // since a later one would give its folder a present date again.
    for (const char* folder : {"p/s/subagents", "p/s", "p", "q", "."}) {
        setTime(root, folder, 500);
    }
}

class PatchedWalkTest : public WalkedTreeTest,
                        public ::testing::WithParamInterface<PatchedWalkCase> {
protected:
    void SetUp() override
    {
        WalkedTreeTest::SetUp();
        ASSERT_TRUE(m_root.mkpath(QStringLiteral("p/tool-results"))); // never entered, so unwatched
        if (GetParam().prepare) {
            GetParam().prepare(m_root);
        }
        // Comes last, after the base tree, the extra folder and the case's own preparation have
        // each moved folder dates.
        settleFolders(m_root);
    }
};

TEST_P(PatchedWalkTest, GivesWhatAFullWalkGives)
{
    TranscriptFiles files(m_dir.path());
    ASSERT_EQ(files.list(base::Instant{0}, now()), fresh(base::Instant{0}));
    // The first walk sets the watches and makes the list; the second has that list to patch.
    // Without this step the change would meet a walk that never had a chance to show it can be
    // patched.
    ASSERT_EQ(files.list(base::Instant{0}, now()), fresh(base::Instant{0}));
    // Nothing to look at, but for a file the watches may miss.
    EXPECT_EQ(files.lastWalkPatched(), GetParam().prepare == nullptr);
    GetParam().change(m_root);
    // The window moves from 0 to 1500 together with the change, so a patch has to drop a.jsonl by
    // its date as well as take in what the events name.
    EXPECT_EQ(files.list(base::Instant{1500}, now()), fresh(base::Instant{1500}));
    // Cases marked false are not full walks: they still read only the folders that events point
    // to.
    EXPECT_TRUE(files.lastWalkHinted());
    EXPECT_EQ(files.lastWalkPatched(), GetParam().patched);
    EXPECT_EQ(files.list(base::Instant{0}, now()), fresh(base::Instant{0}));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PatchedWalkTest,
    ::testing::Values(
        PatchedWalkCase{"Append", [](QDir root) { write(root, "q/c.jsonl", "{\"a\":1}\n"); }, true},
        PatchedWalkCase{"AppendToASubagent",
                        [](QDir root) { write(root, "p/s/subagents/x.jsonl", "{}\n"); }, true},
        // The transcript of 1000 comes back into the window.
        PatchedWalkCase{"Touch", [](QDir root) { setTime(root, "p/a.jsonl", 2000); }, true},
        PatchedWalkCase{
            "Permissions",
            [](QDir root) {
                // A change of mode raises an event for the file but leaves its contents and
                // modification date alone, so no folder has to be read again.
                ASSERT_EQ(
                    ::chmod(
                        QFile::encodeName(root.filePath(QStringLiteral("p/b.jsonl"))).constData(),
                        0600),
                    0);
            },
            true},
        PatchedWalkCase{"OtherFile", [](QDir root) { write(root, "q/notes.txt", "more\n"); }, true},
        PatchedWalkCase{"NewFile", [](QDir root) { write(root, "p/new.jsonl"); }, false},
        PatchedWalkCase{"DeletedFile",
                        [](QDir root) { ASSERT_TRUE(root.remove(QStringLiteral("q/c.jsonl"))); },
                        false},
        PatchedWalkCase{"NewFileInASubfolder", [](QDir root) { write(root, "p/s/y.jsonl"); },
                        false},
        // A second name, in a folder no walk enters, makes the file one whose changes the watches
        // may not see: it is looked at on every walk.
        PatchedWalkCase{
            "AppendToAFileOfTwoNames", [](QDir root) { write(root, "q/c.jsonl", "{\"a\":1}\n"); },
            false,
            [](QDir root) {
                // The second name is there before the first walk, so the link's own events play no
                // part. The change is then written through q/c.jsonl, in a watched folder, and the
                // walk is still not patched.
                ASSERT_EQ(
                    ::link(
                        QFile::encodeName(root.filePath(QStringLiteral("q/c.jsonl"))).constData(),
                        QFile::encodeName(root.filePath(QStringLiteral("p/tool-results/c.jsonl")))
                            .constData()),
                    0);
            }}),
    [](const ::testing::TestParamInfo<PatchedWalkCase>& row) {
        return std::string(row.param.name);
    });

// Walks of a window leave its older transcripts out: a change that keeps one older is patched,
// one that brings it into the window, or a walk of an earlier window, reads the folders.
class OlderTranscriptTest : public WalkedTreeTest,
                            public ::testing::WithParamInterface<PatchedWalkCase> {
protected:
    // No preparation step here. With the folders settled, the older transcript is a.jsonl, whose
    // 1000 lies below the window of 1500 that these tests walk with.
    void SetUp() override
    {
        WalkedTreeTest::SetUp();
        settleFolders(m_root);
    }
};

TEST_P(OlderTranscriptTest, GivesWhatAFullWalkGives)
{
    TranscriptFiles files(m_dir.path());
    ASSERT_EQ(files.list(base::Instant{1500}, now()), fresh(base::Instant{1500}));
    ASSERT_EQ(files.list(base::Instant{1500}, now()), fresh(base::Instant{1500}));
    // Needed before the change: if an unchanged tree were not patched, a false afterwards could
    // not be put down to the case.
    ASSERT_TRUE(files.lastWalkPatched());
    GetParam().change(m_root);
    EXPECT_EQ(files.list(base::Instant{1500}, now()), fresh(base::Instant{1500}));
    EXPECT_TRUE(files.lastWalkHinted());
    EXPECT_EQ(files.lastWalkPatched(), GetParam().patched);
    // The older transcript's path is made again for a walk that asks for it.
    EXPECT_EQ(files.list(base::Instant{0}, now()), fresh(base::Instant{0}));
    // The lists so far left a.jsonl out, or were made for a later window, so there is no full list
    // to patch and the folders are read.
    EXPECT_FALSE(files.lastWalkPatched());
    // A later window lets it go again, and the walk after that is patched.
    EXPECT_EQ(files.list(base::Instant{1500}, now()), fresh(base::Instant{1500}));
    // Narrowing the window needs no reading, since the list from 0 already holds whatever a list
    // from 1500 can contain.
    EXPECT_TRUE(files.lastWalkPatched());
    // 1200 is below 1500 whatever the case did before. Where a.jsonl had been brought into the
    // window, this takes it out again; elsewhere it stays out. Both are patched.
    setTime(m_root, "p/a.jsonl", 1200);
    EXPECT_EQ(files.list(base::Instant{1500}, now()), fresh(base::Instant{1500}));
    EXPECT_TRUE(files.lastWalkPatched());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OlderTranscriptTest,
    ::testing::Values(
        PatchedWalkCase{"Nothing", [](QDir) {}, true},
        PatchedWalkCase{
            "PermissionsOfTheOlder",
            [](QDir root) {
                // The file's date stays 1000, so it remains outside the window and its event adds
                // nothing to the list.
                ASSERT_EQ(
                    ::chmod(
                        QFile::encodeName(root.filePath(QStringLiteral("p/a.jsonl"))).constData(),
                        0600),
                    0);
            },
            true},
        PatchedWalkCase{"OlderTouchedStillOlder",
                        [](QDir root) { setTime(root, "p/a.jsonl", 1100); }, true},
        PatchedWalkCase{"OlderTouchedIntoTheWindow",
                        [](QDir root) { setTime(root, "p/a.jsonl", 2000); }, false},
        PatchedWalkCase{"AppendToTheOlder",
                        [](QDir root) { write(root, "p/a.jsonl", "{\"a\":1}\n"); }, false},
        PatchedWalkCase{"AppendToAnother",
                        [](QDir root) { write(root, "q/c.jsonl", "{\"a\":1}\n"); }, true}),
    [](const ::testing::TestParamInfo<PatchedWalkCase>& row) {
        return std::string(row.param.name);
    });

// A change of every file at once (a chmod or a restore of the whole tree) is patched too, each
// file found among many named in one folder.
TEST_F(WalkedTreeTest, PatchesAChangeOfEveryTranscript)
{
    // With the four transcripts of the base tree this makes 44, 42 of them directly in p, so one
    // folder has many names reported at once.
    for (int at = 0; at < 40; ++at) {
        write(m_root, QByteArray("p/many-" + QByteArray::number(at) + ".jsonl").constData());
    }
    settleFolders(m_root);
    TranscriptFiles files(m_dir.path());
    const QList<TranscriptFile> before = fresh(base::Instant{0});
    ASSERT_GT(before.size(), 40);
    ASSERT_EQ(files.list(base::Instant{0}, now()), before);
    ASSERT_EQ(files.list(base::Instant{0}, now()), before);
    ASSERT_TRUE(files.lastWalkPatched());
    for (const TranscriptFile& file : before) {
        ASSERT_EQ(::chmod(QFile::encodeName(file.path).constData(), 0600), 0);
    }
    // The changes of mode may leave the lists equal, so one date is moved as well. It makes the
    // last check meaningful: a patch that returned the old list would fail it.
    setTime(m_root, "p/b.jsonl", 2000);
    const QList<TranscriptFile> after = files.list(base::Instant{0}, now());
    EXPECT_TRUE(files.lastWalkPatched());
    EXPECT_EQ(after, fresh(base::Instant{0}));
    EXPECT_NE(after, before);
}

TEST_F(TranscriptFilesTest, AFullWalkFollowsLostEvents)
{
    int most = 0;
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    // The length is read within the condition, after the file has opened. Text that is no number
    // gives 0 and skips the test, as does a length above 262144.
    if (!limit.open(QIODevice::ReadOnly) || (most = limit.readAll().trimmed().toInt()) <= 0 ||
        most > 1 << 18) {
        GTEST_SKIP() << "the queue's length is unknown or too long to fill";
    }
    touch(QStringLiteral("p/a.jsonl"));
    touch(QStringLiteral("p/b.jsonl"));
    TranscriptFiles files(m_root.path());
    const auto walk = [&files] {
        return files.list(base::Instant{0},
                          base::Instant::fromDateTime(QDateTime::currentDateTimeUtc()));
    };
    walk();
    // Alternating names, so no event folds into the one before it.
    for (int at = 0; at <= most; ++at) {
        setModified(at % 2 ? QStringLiteral("p/a.jsonl") : QStringLiteral("p/b.jsonl"),
                    1000.0 + at);
    }
    touch(QStringLiteral("p/late.jsonl")); // its event is lost
    const QList<TranscriptFile> afterLoss = walk();
    // Once events are lost, the ones that did arrive cannot be trusted to name each change, so the
    // walk must read the whole tree. A hinted one could miss late.jsonl.
    EXPECT_FALSE(files.lastWalkHinted());
    TranscriptFiles full(m_root.path(), TranscriptFiles::Watching::Off);
    EXPECT_EQ(afterLoss, full.list(base::Instant{0},
                                   base::Instant::fromDateTime(QDateTime::currentDateTimeUtc())));
    walk();
    EXPECT_TRUE(files.lastWalkHinted()); // watched again
}

TEST_F(TranscriptFilesTest, WalksInFullWhileAWatchIsRefused)
{
    touch(QStringLiteral("p/a.jsonl"));
    touch(QStringLiteral("q/b.jsonl"));
    // The root, p and q would each need a watch, and the limit of 2 leaves one of them without.
    TranscriptFiles files(m_root.path(), TranscriptFiles::Watching::On, 2); // of three folders
    const auto walk = [&files](double since) {
        return files.list(base::Instant{since},
                          base::Instant::fromDateTime(QDateTime::currentDateTimeUtc()));
    };
    walk(0);
    setModified(QStringLiteral("q/b.jsonl"), 2000.0);
    // A new file in q, the kind of change that would go unnoticed if q were the unwatched folder.
    // a.jsonl stays at 1000 and falls outside the window of 1500.
    touch(QStringLiteral("q/c.jsonl"), 3000.0);
    EXPECT_EQ(listedBy(walk(1500)),
              (QStringList{QStringLiteral("q/b.jsonl"), QStringLiteral("q/c.jsonl")}));
    EXPECT_FALSE(files.lastWalkHinted());
}

TEST(HintedRootTest, AFullWalkFollowsARootMovedAwayWithItsParent)
{
    QTemporaryDir home;
    QDir dir(home.path());
    write(dir, "claude/projects/p/a.jsonl");
    const QString root = home.filePath(QStringLiteral("claude/projects"));
    TranscriptFiles files(root);
    const base::Instant since{0};
    files.list(since, base::Instant::fromDateTime(QDateTime::currentDateTimeUtc()));
    // A watch stays with the folder it was set on, wherever that moves, and moving a parent raises
    // no event on the folder below. The old watches are now on claude.old/projects, while the
    // root's path leads to a folder made afterwards.
    rename(dir, "claude", "claude.old");
    write(dir, "claude/projects/q/b.jsonl");
    const QList<TranscriptFile> listed =
        files.list(since, base::Instant::fromDateTime(QDateTime::currentDateTimeUtc()));
    EXPECT_FALSE(files.lastWalkHinted());
    // Just the new tree's transcript: a.jsonl went away with the old folder and must not linger
    // from the first list.
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.front().path, root + QStringLiteral("/q/b.jsonl"));
}

} // namespace
} // namespace quillmere::providers::claude
