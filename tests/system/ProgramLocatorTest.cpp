/*
 * Lays out small scripts in a temporary home and checks which of them ProgramLocator finds, and in
 * what order it looks. The locator gets its home and its PATH as arguments, so most tests do not
 * depend on the PATH of the machine; the fixed system folders are searched all the same, and tests
 * that could meet them use names unlikely to exist there. The last tests take the other route and
 * ask a real login shell, which reads the .profile written into the temporary home.
 */
#include "system/ProgramLocator.h"

#include "base/Clock.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

class ProgramLocatorTest : public ::testing::Test {
protected:
    // A file at `relative` below the temp home, executable unless told otherwise.
    QString place(const QString& relative, bool executable = true) const
    {
        const QString path = m_home.write(relative, "#!/bin/sh\nexit 0\n");
        // Replaces the permissions as a whole, so without `executable` no execute bit is left,
        // whatever the file was created with.
        QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::ExeOwner
                                               : QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    QString folder(const QString& relative) const { return m_home.file(relative); }

    quillmere::testing::TempHome m_home;
};

TEST_F(ProgramLocatorTest, PathComesFirst)
{
    // The same name in an install folder, which would win if PATH were not searched first. The
    // folder "first" is never created, so a PATH entry that does not exist must simply be passed
    // over.
    place(QStringLiteral(".local/bin/tool"));
    const QString expected = place(QStringLiteral("second/tool"));
    const ProgramLocator locator(m_home.path(), folder(QStringLiteral("first")) + QLatin1Char(':') +
                                                    folder(QStringLiteral("second")));

    EXPECT_EQ(locator.find(QStringLiteral("tool")), expected);
}

TEST_F(ProgramLocatorTest, SkipsFilesThatCannotRunAndFolders)
{
    place(QStringLiteral("first/tool"), false);
    // A folder with the program's name. Folders usually have the execute bit as well, so checking
    // that bit alone would accept it.
    QDir().mkpath(folder(QStringLiteral("second/tool")));
    const QString expected = place(QStringLiteral(".local/bin/tool"));
    const ProgramLocator locator(m_home.path(), folder(QStringLiteral("first")) + QLatin1Char(':') +
                                                    folder(QStringLiteral("second")));

    EXPECT_EQ(locator.find(QStringLiteral("tool")), expected);
}

TEST_F(ProgramLocatorTest, InstallFoldersFollowPathInOrder)
{
    // Splits into "relative", an empty entry and the full path of "p". Only the last is expected
    // in the list.
    const ProgramLocator locator(m_home.path(),
                                 QStringLiteral("relative::") + folder(QStringLiteral("p")));

    // No folder for Node versions is listed, as this home has none.
    const QStringList expected{
        folder(QStringLiteral("p")),        folder(QStringLiteral(".local/bin")),
        QStringLiteral("/usr/local/bin"),   QStringLiteral("/usr/bin"),
        folder(QStringLiteral(".bun/bin")), folder(QStringLiteral(".npm-global/bin"))};
    EXPECT_EQ(locator.folders(), expected);
}

TEST_F(ProgramLocatorTest, LaterInstallFoldersAreSearched)
{
    // The folder comes last in the list above, after the system ones, so the name must be one they
    // do not hold.
    const QString expected = place(QStringLiteral(".npm-global/bin/quillmere-fake-tool"));
    const ProgramLocator locator(m_home.path(), QString());

    EXPECT_EQ(locator.find(QStringLiteral("quillmere-fake-tool")), expected);
}

TEST_F(ProgramLocatorTest, NewestNodeVersionWinsByNumber)
{
    // Compared as text, "v9.11.2" would beat both v20 versions, and "v20.9.1" would beat
    // "v20.10.0". By number 20 is above 9 and 10 above 9, which leaves v20.10.0; the release
    // candidate and the name without a number must not win either.
    for (const char* version : {"v20.9.1", "v20.10.0", "v9.11.2", "v20.10.0-rc.1", "system"}) {
        place(QStringLiteral(".nvm/versions/node/%1/bin/quillmere-fake-node")
                  .arg(QLatin1String(version)));
    }
    const QString newest = folder(QStringLiteral(".nvm/versions/node/v20.10.0/bin"));
    const ProgramLocator locator(m_home.path(), QString());

    EXPECT_EQ(ProgramLocator::newestNvmBin(m_home.path()), newest);
    EXPECT_EQ(locator.find(QStringLiteral("quillmere-fake-node")),
              newest + QStringLiteral("/quillmere-fake-node"));
}

TEST_F(ProgramLocatorTest, NamesWithFoldersAreNotLookedUp)
{
    // The program does exist below the PATH folder, so an empty answer comes from the "/" in the
    // name and not from a missing file.
    place(QStringLiteral("p/sub/tool"));
    const ProgramLocator locator(m_home.path(), folder(QStringLiteral("p")));

    EXPECT_EQ(locator.find(QStringLiteral("sub/tool")), std::nullopt);
    EXPECT_EQ(locator.find(QString()), std::nullopt);
}

std::optional<QString> lookUpThroughLoginShell(const QString& name)
{
    // Uses the system clock, because the shell is a real process and would not follow a manual
    // one.
    return QCoro::waitFor(ProgramLocator::findThroughLoginShell(name, QStringLiteral("/bin/sh"), 10,
                                                                base::Clock::system()));
}

TEST_F(ProgramLocatorTest, LoginShellFindsWhatTheProfilePutsOnPath)
{
    // "$HOME" is written as it stands and filled in by the shell. The folder is on no list of the
    // locator, so the program can be found only if the profile was read.
    m_home.write(QStringLiteral(".profile"), "PATH=\"$HOME/tools:$PATH\"\n");
    const QString expected = place(QStringLiteral("tools/quillmere-fake-tool"));

    EXPECT_EQ(lookUpThroughLoginShell(QStringLiteral("quillmere-fake-tool")), expected);
}

TEST_F(ProgramLocatorTest, LoginShellAnswerThatIsNoProgramIsNotFound)
{
    // A shell function is a name the shell knows, yet there is no file behind it to run, so the
    // lookup must not report it.
    m_home.write(QStringLiteral(".profile"), "quillmerefn() { :; }\n");

    EXPECT_EQ(lookUpThroughLoginShell(QStringLiteral("quillmerefn")), std::nullopt);
    EXPECT_EQ(lookUpThroughLoginShell(QStringLiteral("quillmere-no-such-tool")), std::nullopt);
}

class LoginShellHostileNameTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LoginShellHostileNameTest, RunsNothing)
{
    quillmere::testing::TempHome home;
    // A bare `cd` goes to the home folder, so a name that was run as shell text would create its
    // file exactly here.
    const QString marker = home.file(QStringLiteral("pwned"));

    EXPECT_EQ(lookUpThroughLoginShell(QString::fromUtf8(GetParam())), std::nullopt);
    EXPECT_FALSE(QFile::exists(marker));
}

// The names cover both forms of command substitution, a plain separator, the closing of double and
// of single quotes, an "or" after a failed command, and line breaks.
INSTANTIATE_TEST_SUITE_P(Names, LoginShellHostileNameTest,
                         // No "/" in them: names with folders are refused before any shell.
                         ::testing::Values("$(cd; touch pwned)", "`cd; touch pwned`",
                                           "x; cd; touch pwned", "x\"; cd; touch pwned; \"",
                                           "x'; cd; touch pwned; '", "x || (cd; touch pwned)",
                                           "x\ncd\ntouch pwned"));

} // namespace
} // namespace quillmere::system
