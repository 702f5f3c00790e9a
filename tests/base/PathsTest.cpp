/*
 * Sets XDG variables in the test's own process and compares the folders then returned with ones
 * worked out by hand. Tables cover the config folder and the list of system data folders, and a
 * plain test covers the defaults below home. Expected paths below home are built from a TempHome,
 * so that object must exist before the lookups run. The program link rows pass their text straight
 * in and need no environment.
 */
#include "base/Paths.h"

#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace quillmere::base::paths {
namespace {

struct XdgCase {
    const char* name;
    const char* value; // nullptr: unset
    // nullptr: the absolute value itself is expected, without its trailing slash.
    const char* expectedBelowHome;
};

const XdgCase kXdgCases[] = {
    {"Absolute", "/elsewhere/config", nullptr},
    {"TrailingSlash", "/elsewhere/config/", nullptr},
    {"Empty", "", ".config"},
    {"Relative", "relative/config", ".config"},
    {"Unset", nullptr, ".config"},
};

class PathsTest : public ::quillmere::testing::TableTest<XdgCase> {};

TABLE_TEST_P(PathsTest, ConfigHomeIgnoresEmptyAndRelativeValues)
{
    quillmere::testing::TempHome home;
    const XdgCase& c = GetParam();
    if (c.value == nullptr) {
        // Keeps "Unset" apart from "Empty", where the variable exists but holds no characters.
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", c.value);
    }
    // The "Relative" row expects home plus "/.config", and so home plus "/.config/quillmere" from
    // configFolder().
    const QString expected =
        c.expectedBelowHome == nullptr
            ? QStringLiteral("/elsewhere/config")
            : home.path() + QLatin1Char('/') + QLatin1StringView(c.expectedBelowHome);
    EXPECT_EQ(xdgConfigHome(), expected);
    EXPECT_EQ(configFolder(), expected + QStringLiteral("/quillmere"));
}

INSTANTIATE_TABLE(Cases, PathsTest, kXdgCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PathsDefaultsTest, FollowHomeWhenXdgIsUnset)
{
    quillmere::testing::TempHome home;
    // Values inherited from the session would otherwise take the place of the defaults expected
    // below.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
    // The local `home` hides the function of that name, hence the qualified call.
    EXPECT_EQ(paths::home(), home.path());
    EXPECT_EQ(xdgDataHome(), home.path() + QStringLiteral("/.local/share"));
    EXPECT_EQ(xdgCacheHome(), home.path() + QStringLiteral("/.cache"));
    EXPECT_EQ(supportFolder(), home.path() + QStringLiteral("/.local/share/quillmere"));
    EXPECT_EQ(appGroupFolder(), home.path() + QStringLiteral("/.local/share/quillmere/group"));
}

struct DataDirsCase {
    const char* name;
    const char* value; // nullptr: unset
    QStringList expected;
};

// Order is kept and trailing slashes go. "share::/usr/share" splits into a relative entry, an
// empty one and "/usr/share", so just the last stays; with no absolute entry left, the two
// standard folders are expected.
const DataDirsCase kDataDirsCases[] = {
    {"Unset", nullptr, {"/usr/local/share", "/usr/share"}},
    {"Empty", "", {"/usr/local/share", "/usr/share"}},
    {"OnlySeparators", "::", {"/usr/local/share", "/usr/share"}},
    {"OnlyRelative", "share", {"/usr/local/share", "/usr/share"}},
    {"InOrder", "/opt/q/share:/usr/share/", {"/opt/q/share", "/usr/share"}},
    {"RelativeAndEmptyLeftOut", "share::/usr/share", {"/usr/share"}},
};

class DataDirsTest : public ::quillmere::testing::TableTest<DataDirsCase> {};

TABLE_TEST_P(DataDirsTest, ReadsTheSystemDataFolders)
{
    const DataDirsCase& c = GetParam();
    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
    // Read before the variable is changed, so that one set to nothing is put back as empty and an
    // unset one is removed again.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
    if (c.value == nullptr) {
        qunsetenv("XDG_DATA_DIRS");
    } else {
        qputenv("XDG_DATA_DIRS", c.value);
    }
    // EXPECT rather than ASSERT: a mismatch must not return before the variable is restored.
    EXPECT_EQ(xdgDataDirs(), c.expected);
    wasSet ? qputenv("XDG_DATA_DIRS", saved) : qunsetenv("XDG_DATA_DIRS");
}

INSTANTIATE_TABLE(Cases, DataDirsTest, kDataDirsCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct ProgramLinkCase {
    const char* name;
    const char* target;
    const char* expected;
};

// Linux adds " (deleted)" to a process's exe link once the file is gone. It is cut at the very end
// of the path but kept inside a folder name.
const ProgramLinkCase kProgramLinkCases[] = {
    {"Present", "/usr/bin/quillmere", "/usr/bin/quillmere"},
    {"ReplacedWhileRunning", "/usr/bin/quillmere (deleted)", "/usr/bin/quillmere"},
    {"DeletedOnlyAtTheEnd", "/opt/a (deleted)/quillmere", "/opt/a (deleted)/quillmere"},
    {"Unreadable", "", ""},
};

class ProgramLinkTest : public ::quillmere::testing::TableTest<ProgramLinkCase> {};

TABLE_TEST_P(ProgramLinkTest, NamesThePathTheProgramStartedFrom)
{
    EXPECT_EQ(programPathFromLink(QString::fromUtf8(GetParam().target)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TABLE(Cases, ProgramLinkTest, kProgramLinkCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(RunningProgramTest, IsThisTestProgram)
{
    // Qt can answer only while a QCoreApplication exists, so the test runner must have made one.
    EXPECT_EQ(runningProgram(), QCoreApplication::applicationFilePath());
}

} // namespace
} // namespace quillmere::base::paths
