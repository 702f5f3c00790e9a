/*
 * Runs ApplicationEntry against a temporary home and checks the files it leaves there. An install
 * writes a desktop entry and an icon below the per-user data home, unless a searched system data
 * folder already holds an entry of the same file name; then the per-user copies go away. The
 * fixture passes both kinds of folder in, so one test alone depends on XDG_DATA_DIRS. The table at
 * the end plants stale per-user files first and checks which of them survive.
 */
#include "system/ApplicationEntry.h"

#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

namespace quillmere::system {
namespace {

// A file that cannot be opened reads as empty, so a missing entry fails the caller's text check
// instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A temporary home whose system data folders ("usr/share", "usr/local/share" below it) start
// empty: a package's entry on this machine must not decide the tests.
class ApplicationEntryTest : public ::testing::Test {
protected:
    QString dataFolder(const char* relative) const
    {
        return m_home.file(QString::fromLatin1(relative));
    }

    // The first argument is where install() may write, the list is where it only looks for a
    // package's entry. With the default name the file is quillmere.desktop.
    ApplicationEntry entry(const DesktopEntryName& name = {}) const
    {
        return ApplicationEntry(m_home.file(QStringLiteral(".local/share")),
                                {dataFolder("usr/local/share"), dataFolder("usr/share")}, name);
    }

    // What a package installs: an entry of that name in the data folder.
    void installPackageEntry(const char* folder, const char* file) const
    {
        m_home.write(QString::fromLatin1(folder) + QStringLiteral("/applications/") +
                         QString::fromLatin1(file),
                     "[Desktop Entry]\nType=Application\nName=Quillmere\nExec=quillmere %u\n");
    }

    const quillmere::testing::TempHome m_home;
};

TEST_F(ApplicationEntryTest, RegistersTheLinkHandlerUnderTheDataHome)
{
    const ApplicationEntry entry = this->entry();
    ASSERT_EQ(entry.path(),
              m_home.file(QStringLiteral(".local/share/applications/quillmere.desktop")));

    // The space in the path is deliberate: the Exec value has to come out quoted, with %u outside
    // the quotes so that it still stands for the opened link.
    ASSERT_TRUE(entry.install(QStringLiteral("/opt/Quill mere/quillmere")).isOk());

    const QByteArray text = readAll(entry.path());
    EXPECT_TRUE(text.contains("\nExec=\"/opt/Quill mere/quillmere\" %u\n"));
    EXPECT_TRUE(text.contains("\nMimeType=x-scheme-handler/quillmere;\n"));
    EXPECT_TRUE(text.contains("\nIcon=quillmere\n"));
}

TEST_F(ApplicationEntryTest, TheDefaultEntryFollowsTheEnvironment)
{
    // An optional keeps "not set" apart from "set but empty", so the guard below can restore
    // either state exactly.
    const std::optional<QByteArray> saved = qEnvironmentVariableIsSet("XDG_DATA_DIRS")
                                                ? std::optional(qgetenv("XDG_DATA_DIRS"))
                                                : std::nullopt;
    // Set up before the variable changes, so that it also runs when a failed assertion leaves the
    // test early. It holds a reference to `saved`, which is declared first and therefore outlives
    // it.
    const auto restore = qScopeGuard(
        [&saved] { saved ? qputenv("XDG_DATA_DIRS", *saved) : qunsetenv("XDG_DATA_DIRS"); });
    qputenv("XDG_DATA_DIRS", dataFolder("usr/share").toUtf8());
    installPackageEntry("usr/share", "quillmere.desktop");

    const ApplicationEntry entry;

    EXPECT_EQ(entry.path(),
              m_home.file(QStringLiteral(".local/share/applications/quillmere.desktop")));
    EXPECT_EQ(entry.installedPath(),
              m_home.file(QStringLiteral("usr/share/applications/quillmere.desktop")));
}

TEST_F(ApplicationEntryTest, PutsTheIconInTheUsersIconTheme)
{
    const ApplicationEntry entry = this->entry();
    ASSERT_EQ(entry.iconPath(), m_home.file(QStringLiteral(
                                    ".local/share/icons/hicolor/scalable/apps/quillmere.svg")));

    ASSERT_TRUE(entry.install(QStringLiteral("/usr/bin/quillmere")).isOk());

    const QByteArray icon = readAll(entry.iconPath());
    EXPECT_TRUE(icon.startsWith("<svg ")) << icon.left(40).constData();
    EXPECT_TRUE(icon.contains("stroke=\"#d97757\""));
}

TEST_F(ApplicationEntryTest, UnchangedEntryIsNotRewritten)
{
    const ApplicationEntry entry = this->entry();
    ASSERT_TRUE(entry.install(QStringLiteral("/usr/bin/quillmere")).isOk());
    // A rewrite replaces the file by rename; an untouched file keeps its inode.
    struct stat first {};
    // Comparing the text would not tell a skipped write from a rewrite with the same contents,
    // hence the inode.
    ASSERT_EQ(::stat(QFile::encodeName(entry.path()).constData(), &first), 0);
    struct stat firstIcon {};
    ASSERT_EQ(::stat(QFile::encodeName(entry.iconPath()).constData(), &firstIcon), 0);

    ASSERT_TRUE(entry.install(QStringLiteral("/usr/bin/quillmere")).isOk());
    struct stat second {};
    ASSERT_EQ(::stat(QFile::encodeName(entry.path()).constData(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    struct stat secondIcon {};
    ASSERT_EQ(::stat(QFile::encodeName(entry.iconPath()).constData(), &secondIcon), 0);
    EXPECT_EQ(firstIcon.st_ino, secondIcon.st_ino);

    // Another executable changes the Exec line, so this time the write must happen: skipping
    // depends on the contents, not on the file being there.
    ASSERT_TRUE(entry.install(QStringLiteral("/opt/quillmere/quillmere")).isOk());
    EXPECT_TRUE(readAll(entry.path()).contains("Exec=\"/opt/quillmere/quillmere\" %u"));
}

TEST_F(ApplicationEntryTest, RelativeExecutableIsRefused)
{
    const ApplicationEntry entry = this->entry();

    const base::Status status = entry.install(QStringLiteral("quillmere"));

    EXPECT_FALSE(status.isOk());
    // A refusal has to come before anything reaches the disk; the status alone would not show a
    // half-done install.
    EXPECT_FALSE(QFileInfo::exists(entry.path()));
}

// Where a package put an entry of the same name, and whether the per-user copy stands aside.
struct InstalledCase {
    const char* name;
    const char* packageFolder; // nullptr: no package
    const char* packageFile;
    DesktopEntryName entryName;
    // True when no searched folder has the entry: installedPath() is then empty and both per-user
    // files stay.
    bool perUserKept;
};

// The first value is the entry's file name without ".desktop", which is what the rows below match
// against a package's file.
const DesktopEntryName kWidgetsEntry{QStringLiteral("quillmere-widgets"),
                                     QStringLiteral("Quillmere Widgets"),
                                     QStringLiteral("--gallery"), false};

const InstalledCase kInstalledCases[] = {
    {"NoPackage", nullptr, nullptr, {}, true},
    {"PackageInUsrShare", "usr/share", "quillmere.desktop", {}, false},
    {"PackageInUsrLocalShare", "usr/local/share", "quillmere.desktop", {}, false},
    {"OtherProgramsEntryOnly", "usr/share", "quillmere-widgets.desktop", {}, true},
    {"WidgetsPackage", "usr/share", "quillmere-widgets.desktop", kWidgetsEntry, false},
    {"WidgetsWithTheAppsEntryOnly", "usr/share", "quillmere.desktop", kWidgetsEntry, true},
    {"DataFolderNotSearched", ".local/share/flatpak/exports/share", "quillmere.desktop", {}, true},
};

class ApplicationEntryInstalledTest : public ApplicationEntryTest,
                                      public ::quillmere::testing::TableRow<InstalledCase> {};

TABLE_TEST_P(ApplicationEntryInstalledTest, LeavesTheDesktopToAnInstalledEntry)
{
    const InstalledCase& c = GetParam();
    const ApplicationEntry entry = this->entry(c.entryName);
    // What an earlier start from a build folder wrote.
    m_home.write(QDir(m_home.path()).relativeFilePath(entry.path()),
                 "[Desktop Entry]\nExec=\"/home/dev/quillmere/build/quillmere\" %u\n");
    // The icon is planted as well, so the rows that stand aside show that both files are removed,
    // not merely left unwritten.
    m_home.write(QDir(m_home.path()).relativeFilePath(entry.iconPath()), "<svg/>");
    if (c.packageFolder != nullptr) {
        installPackageEntry(c.packageFolder, c.packageFile);
    }

    // Standing aside is a success too: install() reports ok in every row, whether it writes or
    // removes.
    ASSERT_TRUE(entry.install(QStringLiteral("/usr/bin/quillmere")).isOk());

    EXPECT_EQ(entry.installedPath().has_value(), !c.perUserKept);
    EXPECT_EQ(QFileInfo::exists(entry.path()), c.perUserKept);
    EXPECT_EQ(QFileInfo::exists(entry.iconPath()), c.perUserKept);
    if (c.perUserKept) {
        // The kept entry must have lost the build folder's path planted above, so an existing file
        // is brought up to date.
        EXPECT_TRUE(readAll(entry.path()).contains("Exec=\"/usr/bin/quillmere\""));
    }
}

INSTANTIATE_TABLE(Cases, ApplicationEntryInstalledTest, kInstalledCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ApplicationEntryTest, AnInstalledEntryWithNothingPerUserWritesNothing)
{
    installPackageEntry("usr/share", "quillmere.desktop");
    const ApplicationEntry entry = this->entry();

    ASSERT_TRUE(entry.install(QStringLiteral("/usr/bin/quillmere")).isOk());

    // Checks the data home itself, not the entry: not even an empty folder may be created when
    // there is nothing to write or remove.
    EXPECT_FALSE(QFileInfo::exists(m_home.file(QStringLiteral(".local/share"))));
}

} // namespace
} // namespace quillmere::system
