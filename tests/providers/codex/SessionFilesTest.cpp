/*
 * Checks how log files are found: which folders are read, which files in them count, which of two
 * copies wins and which day folders are watched, and also how thread titles are loaded. The
 * fixture builds real folders and files in a temporary home, as the code under test resolves links
 * and reads file times. Those times are set by hand, because the choice between copies and the
 * reloading of the title index both depend on them. Calendars are passed in with a fixed zone, so
 * the machine's own zone plays no part.
 */
#include "providers/codex/SessionFiles.h"

#include "base/Calendar.h"
#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace quillmere::providers::codex {
namespace {

// Dereferenced without a check, so the text must be a readable ISO time.
base::Instant sessionFilesAt(const char* iso)
{
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

// Returns void because ASSERT_EQ needs that. A failure ends only this helper, and the calling test
// runs on. Fractions of a second are cut off.
void setModificationTime(const QString& path, double secondsSince1970)
{
    struct utimbuf times {};
    times.actime = static_cast<time_t>(secondsSince1970);
    times.modtime = static_cast<time_t>(secondsSince1970);
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

struct NamespaceCase {
    const char* name;
    const char* home;
    const char* expected;
};

// Only the dots at the ends go: "codex.work." keeps its inner one. A name made of nothing but dots
// would leave an empty text, so it becomes "codex".
const NamespaceCase kNamespaceCases[] = {
    {"DotCodex", "/home/a/.codex", "codex"},
    {"DotCodexWork", "/home/a/.codex-work", "codex-work"},
    {"TrailingDot", "/home/a/codex.work.", "codex.work"},
    {"OnlyDots", "/home/a/...", "codex"},
};

class SessionNamespaceTest : public ::quillmere::testing::TableTest<NamespaceCase> {};

TABLE_TEST_P(SessionNamespaceTest, TrimsDots)
{
    EXPECT_EQ(SessionFiles::cacheNamespace(QString::fromUtf8(GetParam().home)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TABLE(Cases, SessionNamespaceTest, kNamespaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct IdentifierCase {
    const char* name;
    const char* fileName;
    const char* expected;
};

// Without its extensions the first name splits at the dashes into eleven pieces, of which the last
// five make up the UUID. "a-b-c" has too few pieces for that and is returned whole.
const IdentifierCase kIdentifierCases[] = {
    {"RolloutZstdGivesTheUuid",
     "rollout-2025-03-07T09-15-00-5f2c1a2b-1111-2222-3333-444455556666.jsonl.zst",
     "5f2c1a2b-1111-2222-3333-444455556666"},
    {"PlainName", "notes.jsonl", "notes"},
    {"FewPieces", "a-b-c.jsonl", "a-b-c"},
};

class SessionIdentifierTest : public ::quillmere::testing::TableTest<IdentifierCase> {};

TABLE_TEST_P(SessionIdentifierTest, TakesTheUuid)
{
    EXPECT_EQ(SessionFiles::sessionIdentifier(QString::fromUtf8(GetParam().fileName)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TABLE(Cases, SessionIdentifierTest, kIdentifierCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class SessionFilesTest : public ::testing::Test {
protected:
    // Creates the folder first, since canonicalFilePath gives an empty string for a path that
    // doesn't exist. The result has links resolved, as the expected paths need. Calling it again
    // for an existing folder just returns the path, and the tests use it that way to look one up.
    QString folder(const QString& relative)
    {
        const QString path = m_home.file(relative);
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();
    }

    // All files get the same time unless a test says otherwise, so time doesn't decide between
    // copies by accident. The content is three bytes long, which the listing test checks as the
    // size.
    QString write(const QString& relative, double modified = 1'770'000'000.0)
    {
        const QString path = m_home.write(relative, "{}\n");
        setModificationTime(path, modified);
        return path;
    }

    // Joins name and root index, as in "rollout-x.jsonl@0", so one comparison covers the files,
    // their order and the root each came from.
    QStringList logicalNames(const QList<SessionFile>& files)
    {
        QStringList names;
        for (const SessionFile& file : files) {
            names.append(file.logicalName + u'@' + QString::number(file.sourceOrder));
        }
        return names;
    }

    quillmere::testing::TempHome m_home;
    base::Calendar m_calendar{QTimeZone::utc()};
};

TEST_F(SessionFilesTest, RootsReadTheHomeFirstThenUpToEightDistinctExtraFolders)
{
    // Only the home folder itself is created. Its two roots are expected in the list although
    // neither exists on disk.
    const QString home = folder(QStringLiteral(".codex"));
    QStringList extras{home + QStringLiteral("/sessions"), folder(QStringLiteral("x/sessions")),
                       folder(QStringLiteral("y/archived_sessions")), folder(QStringLiteral("z"))};
    // Makes ten extras in all, two over the limit.
    for (int at = 0; at < 6; ++at) {
        extras.append(folder(QStringLiteral("more%1").arg(at)));
    }
    const QList<SessionRoot> roots = SessionFiles::makeSessionRoots(home, extras);
    ASSERT_EQ(roots.size(), 9); // two home roots, eight extras less the repeated sessions folder
    EXPECT_EQ(roots.at(0),
              (SessionRoot{home + QStringLiteral("/sessions"), RootLayout::DatedTree, false}));
    EXPECT_EQ(roots.at(1),
              (SessionRoot{home + QStringLiteral("/archived_sessions"), RootLayout::Flat, false}));
    // The layout follows from the folder's last name: "sessions" is a dated tree,
    // "archived_sessions" is flat, and any other name is taken as a whole home.
    EXPECT_EQ(roots.at(2).layout, RootLayout::DatedTree);
    EXPECT_EQ(roots.at(3).layout, RootLayout::Flat);
    EXPECT_EQ(roots.at(4).layout, RootLayout::CodexHome);
    EXPECT_TRUE(roots.at(4).isAdditional);
    // The limit is applied before the repeat is dropped. The first eight extras run from the
    // home's own sessions folder to more3; dropping the repeat first would have let more4 in.
    EXPECT_EQ(roots.last().url, folder(QStringLiteral("more3")));
}

// The link resolves to `real` and goes as a repeat, and the web address and the relative path are
// left out. A file URL is accepted and turned into a plain path. The order of first appearance is
// kept.
TEST_F(SessionFilesTest, ExtraFoldersAreResolvedAndRepeatsDropped)
{
    const QString real = folder(QStringLiteral("real"));
    const QString link = m_home.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));
    const QStringList normalized = SessionFiles::normalizedDirectories(
        {real, link, QStringLiteral("https://example.com/x"), QStringLiteral("relative/path"),
         QUrl::fromLocalFile(folder(QStringLiteral("other"))).toString()});
    EXPECT_EQ(normalized, (QStringList{real, folder(QStringLiteral("other"))}));
}

TEST_F(SessionFilesTest, TheExtraFoldersPreferenceHoldsAtMostEightDistinctPaths)
{
    base::Preferences preferences(m_home.file(QStringLiteral("preferences.json")));
    QStringList folders{folder(QStringLiteral("f0")), folder(QStringLiteral("f0"))};
    for (int at = 1; at < 10; ++at) {
        folders.append(folder(QStringLiteral("f%1").arg(at)));
    }
    SessionFiles::storeAdditionalDirectories(folders, preferences);
    // Here too the repeat uses up a place: the first eight entries are f0 twice and f1 to f6,
    // which leaves seven folders.
    QStringList expected;
    for (int at = 0; at < 7; ++at) {
        expected.append(folder(QStringLiteral("f%1").arg(at)));
    }
    EXPECT_EQ(SessionFiles::additionalDirectoryURLs(preferences), expected);
    // Entries that aren't text must give an empty list.
    preferences.setArray(SessionFiles::kAdditionalDirectoriesKey, QJsonArray{1, 2});
    EXPECT_TRUE(SessionFiles::additionalDirectoryURLs(preferences).isEmpty());
}

// A plain file named "sessions" doesn't qualify its parent. A home qualifies through either of its
// two folders, and a folder that is itself named "sessions" qualifies even when empty.
TEST_F(SessionFilesTest, ASessionsFolderMustBeAFolder)
{
    m_home.write(QStringLiteral("plain/sessions"), "not a folder");
    EXPECT_FALSE(SessionFiles::isSessionsFolder(folder(QStringLiteral("plain"))));
    folder(QStringLiteral("home/archived_sessions"));
    EXPECT_TRUE(SessionFiles::isSessionsFolder(folder(QStringLiteral("home"))));
    EXPECT_TRUE(SessionFiles::isSessionsFolder(folder(QStringLiteral("any/sessions"))));
}

TEST_F(SessionFilesTest, ListingKeepsRolloutFilesWithADate)
{
    folder(QStringLiteral("s/2025/03/07/rollout-dir.jsonl")); // a folder named like a log
    write(QStringLiteral("s/2025/03/07/rollout-2025-03-07T09-15-00-a.jsonl"));
    write(QStringLiteral("s/2025/03/07/rollout-x.jsonl")); // takes the folder's date
    write(QStringLiteral("s/2025/3/7/rollout-2025-02-01T00-00-00-b.jsonl")); // the name wins
    write(QStringLiteral("s/2025/03/07/notes.jsonl"));
    write(QStringLiteral("s/2025/03/07/rollout-2025-03-07-c.json"));
    write(QStringLiteral("s/2025/03/07/rollout-2025-03-07-d.jsonl.gz"));
    // Left out despite the date in its name, because in a dated tree the file must lie in a day
    // folder.
    write(QStringLiteral("s/misc/rollout-2025-03-07-e.jsonl"));
    write(QStringLiteral("a/rollout-y.jsonl")); // no date in a flat folder
    write(QStringLiteral("a/rollout-2025-03-08-f.jsonl"));
    const QList<SessionRoot> roots{{m_home.file(QStringLiteral("s")), RootLayout::DatedTree, false},
                                   {m_home.file(QStringLiteral("a")), RootLayout::Flat, false}};
    const QList<SessionFile> files =
        SessionFiles::listSessionFiles(roots, base::Instant::distantPast(), m_calendar);
    // Sorted by session date and then by name, not by path: the file under 2025/3/7 comes first
    // because its name says February 1.
    EXPECT_EQ(logicalNames(files),
              (QStringList{QStringLiteral("rollout-2025-02-01T00-00-00-b.jsonl@0"),
                           QStringLiteral("rollout-2025-03-07T09-15-00-a.jsonl@0"),
                           QStringLiteral("rollout-x.jsonl@0"),
                           QStringLiteral("rollout-2025-03-08-f.jsonl@1")}));
    // rollout-x has no date of its own, so this one can only come from the folders 2025/03/07.
    EXPECT_EQ(files.at(2).sessionDate, sessionFilesAt("2025-03-07T00:00:00Z"));
    EXPECT_EQ(files.at(2).size, 3u);
    EXPECT_EQ(files.at(2).modificationDate, base::Instant::fromSecondsSince1970(1'770'000'000));
}

// f has two copies of the same age, and the plain one wins although its root comes second. The
// compressed g is one second newer and wins for that reason. h is plain and equally old in both
// roots, so the earlier root decides.
TEST_F(SessionFilesTest, APlainLogBeatsItsCompressedCopyUnlessTheCopyIsNewer)
{
    write(QStringLiteral("a/rollout-2025-03-08-f.jsonl.zst"));
    write(QStringLiteral("b/rollout-2025-03-08-f.jsonl"));
    write(QStringLiteral("b/rollout-2025-03-08-g.jsonl"));
    write(QStringLiteral("a/rollout-2025-03-08-g.jsonl.zst"), 1'770'000'001.0);
    write(QStringLiteral("a/rollout-2025-03-08-h.jsonl"));
    write(QStringLiteral("b/rollout-2025-03-08-h.jsonl"));
    const QList<SessionRoot> roots{{m_home.file(QStringLiteral("a")), RootLayout::Flat, false},
                                   {m_home.file(QStringLiteral("b")), RootLayout::Flat, false}};
    const QList<SessionFile> files =
        SessionFiles::listSessionFiles(roots, base::Instant::distantPast(), m_calendar);
    ASSERT_EQ(files.size(), 3);
    EXPECT_TRUE(files.at(0).url.endsWith(u"b/rollout-2025-03-08-f.jsonl"));
    EXPECT_TRUE(files.at(1).url.endsWith(u"a/rollout-2025-03-08-g.jsonl.zst"));
    EXPECT_EQ(files.at(2).sourceOrder, 0);
}

// The bound is inclusive: March 1 is listed when `since` is its first moment. It applies to dated
// trees and flat folders alike.
TEST_F(SessionFilesTest, DaysBeforeSinceAreNotListed)
{
    write(QStringLiteral("s/2025/02/28/rollout-2025-02-28-a.jsonl"));
    write(QStringLiteral("s/2025/03/01/rollout-2025-03-01-b.jsonl"));
    write(QStringLiteral("a/rollout-2025-02-28-c.jsonl"));
    const QList<SessionRoot> roots{{m_home.file(QStringLiteral("s")), RootLayout::DatedTree, false},
                                   {m_home.file(QStringLiteral("a")), RootLayout::Flat, false}};
    const QList<SessionFile> files =
        SessionFiles::listSessionFiles(roots, sessionFilesAt("2025-03-01T00:00:00Z"), m_calendar);
    EXPECT_EQ(logicalNames(files), QStringList{QStringLiteral("rollout-2025-03-01-b.jsonl@0")});
}

// The flat archive root adds nothing to the list, since it has no day folders.
TEST_F(SessionFilesTest, TodaysAndYesterdaysDayFoldersAreWatchedOrTheirNearestParent)
{
    const QString today = folder(QStringLiteral(".codex/sessions/2026/03/10"));
    const QList<SessionRoot> roots =
        SessionFiles::makeSessionRoots(m_home.file(QStringLiteral(".codex")), {});
    // Yesterday (the 9th) has no folder yet: its month folder stands in, already listed.
    EXPECT_EQ(
        SessionFiles::dayFoldersToWatch(roots, sessionFilesAt("2026-03-10T12:00:00Z"), m_calendar),
        (QStringList{today, folder(QStringLiteral(".codex/sessions/2026/03"))}));
}

struct WatchedDaysCase {
    const char* name;
    const char* zone;
    // Given in UTC and turned into a local date by the zone. 19:00 on March 31 is 00:30 on April 1
    // in Kolkata, five and a half hours ahead, and 08:00 on January 1 is 22:00 on December 31 in
    // Honolulu, ten hours behind.
    const char* now;
    const char* today;     // the tool's folder of the computer's date
    const char* yesterday; // and of the day before
};

// The tool names its folders by the computer's date, which at these instants is not UTC's, or
// follows a day of 23 or 25 hours.
const WatchedDaysCase kWatchedDaysCases[] = {
    {"NewYorkEveningIsTheDayBefore", "America/New_York", "2026-03-01T03:00:00Z", "2026/02/28",
     "2026/02/27"},
    // Yesterday lasted 23 hours: a day before 00:00 today was still the 7th.
    {"NewYorkAfterTheShortDay", "America/New_York", "2026-03-09T12:00:00Z", "2026/03/09",
     "2026/03/08"},
    {"HonoluluStillInTheOldYear", "Pacific/Honolulu", "2026-01-01T08:00:00Z", "2025/12/31",
     "2025/12/30"},
    {"KolkataAlreadyInApril", "Asia/Kolkata", "2026-03-31T19:00:00Z", "2026/04/01", "2026/03/31"},
    {"AucklandAfterTheLongDay", "Pacific/Auckland", "2026-04-05T12:30:00Z", "2026/04/06",
     "2026/04/05"},
};

class WatchedDaysTest : public SessionFilesTest,
                        public ::quillmere::testing::TableRow<WatchedDaysCase> {};

// Both day folders are created first, so no parent has to stand in. A date that is off by one
// would lead to a folder that doesn't exist, and its parent would show up in the result.
TABLE_TEST_P(WatchedDaysTest, AreTheComputersToday)
{
    const WatchedDaysCase& c = GetParam();
    const QString sessions = QStringLiteral(".codex/sessions/");
    const QString today = folder(sessions + QString::fromLatin1(c.today));
    const QString yesterday = folder(sessions + QString::fromLatin1(c.yesterday));
    const QList<SessionRoot> roots =
        SessionFiles::makeSessionRoots(m_home.file(QStringLiteral(".codex")), {});
    // The zone id is looked up in the time zone data available to Qt, so the test needs that data
    // to be present.
    EXPECT_EQ(SessionFiles::dayFoldersToWatch(roots, sessionFilesAt(c.now),
                                              base::Calendar(QTimeZone(c.zone))),
              (QStringList{today, yesterday}));
}

INSTANTIATE_TABLE(Cases, WatchedDaysTest, kWatchedDaysCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Each line maps an id to a title, and the last usable line for an id wins. A title like "<x>", an
// id that is no string and a line that isn't JSON are skipped without ending the read.
TEST_F(SessionFilesTest, ThreadIndexTakesCleanTitlesAndReloadsOnlyAfterAChange)
{
    const QString home = folder(QStringLiteral(".codex"));
    m_home.write(QStringLiteral(".codex/session_index.jsonl"),
                 R"({"id":"a","thread_name":"  Fix   login "}
{"id":"b","thread_name":"<x>"}
{"id":3,"thread_name":"no"}
not json
{"id":"a","thread_name":"Fix login flow"}
)");
    setModificationTime(home + QStringLiteral("/session_index.jsonl"), 1'770'000'000.0);
    ThreadIndex index;
    index.load(home);
    EXPECT_EQ(index.names(),
              (QHash<QString, QString>{{QStringLiteral("a"), QStringLiteral("Fix login flow")}}));
    // Rewritten with the same time: not read again.
    m_home.write(QStringLiteral(".codex/session_index.jsonl"), R"({"id":"c","thread_name":"C"})");
    // Writing the file gave it a new time, so the old one has to be put back before the load. The
    // new content differs in length too, which shows that the time alone decides.
    setModificationTime(home + QStringLiteral("/session_index.jsonl"), 1'770'000'000.0);
    index.load(home);
    EXPECT_TRUE(index.names().contains(QStringLiteral("a")));
    // A missing file must empty the index and not leave the old titles in place.
    QFile::remove(home + QStringLiteral("/session_index.jsonl"));
    index.load(home);
    EXPECT_TRUE(index.names().isEmpty());
}

// The ids id0 to id4999 fill the index, so id5000 is refused. The limit holds for new ids only:
// the last line still renames id0 although the index is full.
TEST_F(SessionFilesTest, ThreadIndexKeepsAtMostFiveThousandIds)
{
    QByteArray text;
    for (int at = 0; at < 5001; ++at) {
        text += R"({"id":"id)" + QByteArray::number(at) + R"(","thread_name":"T)" +
                QByteArray::number(at) + "\"}\n";
    }
    text += R"({"id":"id0","thread_name":"Renamed"})"
            "\n";
    m_home.write(QStringLiteral(".codex/session_index.jsonl"), text);
    ThreadIndex index;
    index.load(m_home.file(QStringLiteral(".codex")));
    EXPECT_EQ(index.names().size(), 5000);
    EXPECT_FALSE(index.names().contains(QStringLiteral("id5000")));
    EXPECT_EQ(index.names().value(QStringLiteral("id0")), QStringLiteral("Renamed"));
}

} // namespace
} // namespace quillmere::providers::codex
