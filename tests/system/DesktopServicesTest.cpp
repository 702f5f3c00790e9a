/*
 * Checks which addresses may be opened, how a command is handed to a terminal, how light or dark
 * is decided, and what LinuxDesktopServices answers when neither bus can be reached. The free
 * functions are tested through tables or directly. The services are tested through a fixture whose
 * home folder is temporary and whose D-Bus connections fail, so each answer has to come from a
 * fallback, a file or a refusal.
 */
#include "system/DesktopServices.h"

#include "support/TableTest.h"
#include "support/TempHome.h"
#include "system/LinuxDesktopServices.h"
#include "system/RecordingDesktopServices.h"

#include <QColor>
#include <QCoroTask>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QPalette>
#include <QSysInfo>
#include <QUrl>

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

// One address and whether it may be opened. The name becomes part of the test's name, so it has to
// be unique within its table and made of letters and digits.
struct UrlCase {
    const char* name;
    const char* url;
    bool opens;
};

const UrlCase kUrlCases[] = {
    {"Https", "https://example.com/usage?x=1", true},
    {"Http", "http://127.0.0.1:8080/", true},
    {"UpperCaseScheme", "HTTPS://EXAMPLE.COM", true},
    {"OurScheme", "quillmere://tool/claude:work", true},
    {"OurOpen", "quillmere://open", true},
    {"File", "file:///etc/passwd", false},
    {"JavaScript", "javascript:alert(1)", false},
    {"Mail", "mailto:someone@example.com", false},
    {"Ftp", "ftp://example.com/", false},
    {"Smb", "smb://server/share", false},
    {"NoScheme", "/usr/bin/quillmere", false},
    {"WebWithoutHost", "https:///path", false},
    {"Empty", "", false},
};

class UrlRefusalTest : public ::quillmere::testing::TableTest<UrlCase> {};

// An empty optional means the address may be opened; a value is the reason it may not, written as
// a sentence with its full stop.
TABLE_TEST_P(UrlRefusalTest, OpensOnlyWebAndOurOwnAddresses)
{
    const UrlCase& c = GetParam();
    const std::optional<QString> refusal = urlRefusal(QUrl(QString::fromUtf8(c.url)));
    EXPECT_EQ(!refusal.has_value(), c.opens);
    if (refusal) {
        EXPECT_TRUE(refusal->endsWith(QLatin1Char('.')));
    }
}

INSTANTIATE_TABLE(Cases, UrlRefusalTest, kUrlCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The program's own links may also write a mail or open the agent set-up link; nothing else
// widens.
const UrlCase kOwnLinkCases[] = {
    {"Https", "https://example.com/", true},
    {"Mail", "mailto:support@example.com?subject=a%20b", true},
    {"AgentLink", "cursor://anysphere.cursor-deeplink/mcp/install?name=q", true},
    {"File", "file:///etc/passwd", false},
    {"JavaScript", "javascript:alert(1)", false},
    {"Empty", "", false},
};

class OwnLinkRefusalTest : public ::quillmere::testing::TableTest<UrlCase> {};

// Checks the decision and the act together: openOwnLink has to agree with ownLinkRefusal, and a
// refused link must leave no trace in openedUrls. The recorder is new for each row, so the count
// is 1 or 0.
TABLE_TEST_P(OwnLinkRefusalTest, AddsMailAndTheAgentLinkOnly)
{
    const UrlCase& c = GetParam();
    EXPECT_EQ(!ownLinkRefusal(QUrl(QString::fromUtf8(c.url))).has_value(), c.opens);
    RecordingDesktopServices desktop;
    EXPECT_EQ(desktop.openOwnLink(QUrl(QString::fromUtf8(c.url))).isOk(), c.opens);
    EXPECT_EQ(desktop.openedUrls.size(), c.opens ? 1 : 0);
}

INSTANTIATE_TABLE(Cases, OwnLinkRefusalTest, kOwnLinkCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// expectedBeforeCommand holds the words that must stand between the terminal program and the
// command it is to run.
struct TerminalCase {
    const char* name;
    const char* terminal;
    QStringList expectedBeforeCommand;
};

// The file name picks the option and the folder does not matter. Kitty takes the command with
// nothing before it, and a terminal that is not known gets -e.
const TerminalCase kTerminalCases[] = {
    {"Gnome", "/usr/bin/gnome-terminal", {QStringLiteral("--")}},
    {"Konsole", "/usr/bin/konsole", {QStringLiteral("-e")}},
    {"Xfce", "/usr/bin/xfce4-terminal", {QStringLiteral("-x")}},
    {"Xterm", "/usr/bin/xterm", {QStringLiteral("-e")}},
    {"Alacritty", "/home/u/.local/bin/alacritty", {QStringLiteral("-e")}},
    {"Kitty", "/usr/bin/kitty", {}},
    {"Alternative", "/usr/bin/x-terminal-emulator", {QStringLiteral("-e")}},
    {"Unknown", "/opt/term/bin/someterm", {QStringLiteral("-e")}},
};

class TerminalArgumentsTest : public ::quillmere::testing::TableTest<TerminalCase> {};

// The last word holds a space, a semicolon, $( ) and quotes, and has to come out as one unchanged
// list element: nothing is joined or quoted for a shell. For xterm the result is -e and the four
// words, five elements in all; for kitty it is the four words alone.
TABLE_TEST_P(TerminalArgumentsTest, KeepsEveryWordWhole)
{
    const QStringList argv{QStringLiteral("/home/u/.local/bin/claude"), QStringLiteral("auth"),
                           QStringLiteral("login"), QStringLiteral("a b; $(c) 'd'")};
    const TerminalCase& c = GetParam();

    EXPECT_EQ(terminalArguments(QString::fromUtf8(c.terminal), argv),
              c.expectedBeforeCommand + argv);
}

INSTANTIATE_TABLE(Cases, TerminalArgumentsTest, kTerminalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// 0 and 7 both give nullopt, which leaves the decision to another source such as the window
// colour.
TEST(AppearanceTest, ColorSchemeDecidesWhenItSaysSomething)
{
    EXPECT_EQ(appearanceFromColorScheme(0), std::nullopt);
    EXPECT_EQ(appearanceFromColorScheme(1), Appearance::dark);
    EXPECT_EQ(appearanceFromColorScheme(2), Appearance::light);
    EXPECT_EQ(appearanceFromColorScheme(7), std::nullopt);
}

// The two greys, 30 and 239 out of 255, lie far from the middle, so the test does not fix where
// dark turns into light.
TEST(AppearanceTest, WindowColorLightnessDecidesOtherwise)
{
    EXPECT_EQ(appearanceFromWindowColor(QColor(0x1e, 0x1e, 0x1e)), Appearance::dark);
    EXPECT_EQ(appearanceFromWindowColor(QColor(0xef, 0xef, 0xef)), Appearance::light);
}

// Buses that never connect: what the services answer on a desktop without D-Bus.
class LinuxDesktopServicesTest : public ::testing::Test {
protected:
    // Qt keeps connections by name, and asking for a name in use returns the existing connection,
    // so the session and system bus need different names.
    static QDBusConnection noBus(const QString& name)
    {
        return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quillmere-bus"),
                                             name);
    }

    // Declared before the services, so the temporary home is in place when AutostartEntry is built
    // and is still there when the services are destroyed.
    quillmere::testing::TempHome m_home;
    LinuxDesktopServices m_services{noBus(QStringLiteral("quillmere-test-session")),
                                    noBus(QStringLiteral("quillmere-test-system")),
                                    AutostartEntry(), QStringLiteral("/usr/bin/quillmere")};
};

// waitFor runs the event loop until the coroutine is done, so a bus that cannot be reached has to
// end in an answer and not in an endless wait.
TEST_F(LinuxDesktopServicesTest, HostNameFallsBackToTheMachineName)
{
    EXPECT_EQ(QCoro::waitFor(m_services.prettyHostName()), QSysInfo::machineHostName());
}

// The expected value is worked out from the palette of the running application, so the test holds
// under a light and a dark theme alike.
TEST_F(LinuxDesktopServicesTest, AppearanceFallsBackToThePalette)
{
    const Appearance expected =
        appearanceFromWindowColor(QGuiApplication::palette().color(QPalette::Window));
    EXPECT_EQ(QCoro::waitFor(m_services.appearance()), expected);
}

// Reads the setting back after each change and looks for the file itself in the temporary home, so
// the answer cannot come from a remembered flag alone.
TEST_F(LinuxDesktopServicesTest, LaunchAtLoginFollowsTheAutostartFile)
{
    ASSERT_TRUE(m_services.setLaunchAtLogin(true).isOk());
    EXPECT_TRUE(m_services.launchesAtLogin());
    EXPECT_TRUE(QFile::exists(m_home.file(QStringLiteral(".config/autostart/quillmere.desktop"))));

    ASSERT_TRUE(m_services.setLaunchAtLogin(false).isOk());
    EXPECT_FALSE(m_services.launchesAtLogin());
}

TEST_F(LinuxDesktopServicesTest, RefusedAddressIsAFailureWithItsReason)
{
    const base::Status status = m_services.openUrl(QUrl(QStringLiteral("file:///etc/passwd")));

    EXPECT_FALSE(status.isOk());
    // urlRefusal returns an optional, and an empty one equals no string, so this also proves that
    // the address was refused for a stated reason.
    EXPECT_EQ(status.message(), urlRefusal(QUrl(QStringLiteral("file:///etc/passwd"))));
}

} // namespace
} // namespace quillmere::system
