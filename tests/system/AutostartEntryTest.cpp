/*
 * Checks the autostart file that AutostartEntry keeps below the user's config home, and the Exec
 * line written into it. Tests that touch the disk create a TempHome before they use an entry,
 * because the default entry takes its path from the environment. Installed and enabled are
 * separate answers: the desktop can turn an entry off by adding a key while the file stays in
 * place.
 */
#include "system/AutostartEntry.h"

#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

TEST(AutostartEntryTest, InstallsAndRemovesUnderTheConfigHome)
{
    const quillmere::testing::TempHome home;
    const AutostartEntry entry;
    ASSERT_EQ(entry.path(), home.file(QStringLiteral(".config/autostart/quillmere.desktop")));

    ASSERT_TRUE(entry.install(QStringLiteral("/opt/Quill mere/quillmere")).isOk());
    EXPECT_TRUE(entry.isInstalled());
    QFile file(entry.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The line ends right after the closing quote: a start at login passes no arguments.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/Quill mere/quillmere\"\n"));
    EXPECT_TRUE(text.contains("\nIcon=quillmere\n"));

    ASSERT_TRUE(entry.remove().isOk());
    EXPECT_FALSE(entry.isInstalled());
    // Removing an entry that is already gone counts as success, so callers need not check first.
    EXPECT_TRUE(entry.remove().isOk());
}

TEST(AutostartEntryTest, RefusedExecutableLeavesNoFile)
{
    const quillmere::testing::TempHome home;
    const AutostartEntry entry;

    const base::Status status = entry.install(QStringLiteral("quillmere"));

    EXPECT_FALSE(status.isOk());
    EXPECT_FALSE(status.message().isEmpty());
    EXPECT_FALSE(entry.isInstalled());
}

struct EnabledCase {
    const char* name;
    // Lands in whichever group the file ends with, so a bare key counts for the main group, while
    // a row that opens its own group first leaves the main one alone.
    const char* extra; // appended to the installed file
    bool enabled;
};

const EnabledCase kEnabledCases[] = {
    {"AsInstalled", "", true},
    {"HiddenByTheDesktop", "Hidden=true\n", false},
    {"TurnedOffInGnome", "X-GNOME-Autostart-enabled=false\n", false},
    {"TurnedOnInGnome", "X-GNOME-Autostart-enabled=true\n", true},
    {"HiddenOnlyInAnotherGroup", "[Desktop Action gallery]\nHidden=true\n", true},
};

class AutostartEnabledTest : public ::quillmere::testing::TableTest<EnabledCase> {};

TABLE_TEST_P(AutostartEnabledTest, ALoginStartsOnlyAnEntryTheDesktopHasNotTurnedOff)
{
    const quillmere::testing::TempHome home;
    const AutostartEntry entry;
    ASSERT_TRUE(entry.install(QStringLiteral("/opt/quillmere/quillmere")).isOk());
    QFile file(entry.path());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(GetParam().extra);
    // QFile buffers writes; closing puts the added text on disk before isEnabled() reads the file
    // by its path.
    file.close();
    // Still installed in every row, even where the login would not start it.
    EXPECT_TRUE(entry.isInstalled());
    EXPECT_EQ(entry.isEnabled(), GetParam().enabled);
}

INSTANTIATE_TABLE(Cases, AutostartEnabledTest, kEnabledCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AutostartEntryTest, AnAbsentEntryIsNotEnabled)
{
    const quillmere::testing::TempHome home;
    EXPECT_FALSE(AutostartEntry().isEnabled());
}

struct ExecCase {
    const char* name;
    const char* executable;
    const char* execLine; // nullptr: refused
};

// Two layers of escaping apply. Inside the quotes a $, ", ` or backslash gets a backslash, and the
// file's string format then doubles each backslash: $ becomes \\$ and one backslash becomes four,
// written as eight in the C++ literal. A percent sign is doubled because it would start a field
// code. A line break would end the Exec line early, so it is refused.
const ExecCase kExecCases[] = {
    {"Plain", "/usr/bin/quillmere", "Exec=\"/usr/bin/quillmere\""},
    {"Space", "/home/a b/quillmere", "Exec=\"/home/a b/quillmere\""},
    {"ShellCharacters", "/tmp/$x\"`y`", "Exec=\"/tmp/\\\\$x\\\\\"\\\\`y\\\\`\""},
    {"Backslash", "/tmp/a\\b", "Exec=\"/tmp/a\\\\\\\\b\""},
    {"Percent", "/tmp/100%/quillmere", "Exec=\"/tmp/100%%/quillmere\""},
    {"Relative", "bin/quillmere", nullptr},
    {"LineBreak", "/tmp/a\nb", nullptr},
};

class AutostartExecTest : public ::quillmere::testing::TableTest<ExecCase> {};

TABLE_TEST_P(AutostartExecTest, QuotesTheExecutable)
{
    const ExecCase& c = GetParam();
    const std::optional<QByteArray> contents =
        AutostartEntry::contents(QString::fromUtf8(c.executable));
    if (c.execLine == nullptr) {
        EXPECT_EQ(contents, std::nullopt);
        return;
    }
    ASSERT_TRUE(contents);
    // Compares whole lines, so extra text before or after the expected Exec line fails as well.
    EXPECT_TRUE(contents->split('\n').contains(QByteArray(c.execLine))) << contents->toStdString();
}

INSTANTIATE_TABLE(Cases, AutostartExecTest, kExecCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::system
