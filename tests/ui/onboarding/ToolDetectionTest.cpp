/*
 * Checks how onboarding decides which tools are present and tracked, what it shows as their
 * reading and what the user's picks change. Files and folders are made below a temporary home, and
 * the detection functions are asked with either the place roots alone or a model whose providers
 * are fakes. One group puts the real Antigravity view model among the fakes to check its own
 * search. Pick changes, setup status and display order depend on their arguments alone and are
 * checked without files. The roots come from environment variables, so the temporary home has to
 * exist before they are read.
 */
#include "ui/onboarding/ToolDetection.h"

#include "OnboardingFixture.h"
#include "core/ToolDescriptor.h"
#include "providers/antigravity/AntigravityUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quillmere::ui::onboarding {
namespace {

using core::ToolID;

// A place below the temporary home that shows exactly one tool is set up.
struct PlaceCase {
    const char* name;
    ToolID tool;
    const char* relative; // below the temporary home
    // True makes the path a folder, false a file that holds "{}".
    bool folder;
};

// A tool may have several places, and each row makes just one of them, which proves that this
// place is enough by itself. ClaudeDotProjects, for example, makes .claude/projects without any
// credentials file, and Claude still counts as found.
const PlaceCase kPlaceCases[] = {
    {"ClaudeXdgCredentials", ToolID::Claude, ".config/claude/.credentials.json", false},
    {"ClaudeXdgProjects", ToolID::Claude, ".config/claude/projects", true},
    {"ClaudeDotCredentials", ToolID::Claude, ".claude/.credentials.json", false},
    {"ClaudeDotProjects", ToolID::Claude, ".claude/projects", true},
    {"CodexSessions", ToolID::Codex, ".codex/sessions", true},
    {"CursorConfig", ToolID::Cursor, ".config/Cursor", true},
    {"CopilotGhHosts", ToolID::Copilot, ".config/gh/hosts.yml", false},
    {"CopilotDotFolder", ToolID::Copilot, ".copilot", true},
    {"GeminiDotFolder", ToolID::Gemini, ".gemini", true},
    {"DevinCredentials", ToolID::Devin, ".local/share/devin/credentials.toml", false},
    {"DevinState", ToolID::Devin, ".config/Devin/User/globalStorage/state.vscdb", false},
    {"GrokAuth", ToolID::Grok, ".grok/auth.json", false},
    {"KimiCodeSessions", ToolID::Kimi, ".kimi-code/sessions", true},
    {"KimiSessions", ToolID::Kimi, ".kimi/sessions", true},
    {"MuseCodeAuth", ToolID::MuseCode, ".config/muse/auth.json", false},
    {"MuseCodeData", ToolID::MuseCode, ".local/share/muse", true},
    {"MuseCodeProgram", ToolID::MuseCode, ".local/bin/muse", false},
    {"NousAuth", ToolID::Nous, ".hermes/shared/nous_auth.json", false},
};

class ToolPlacesTest : public ::quillmere::testing::TableTest<PlaceCase> {
protected:
    // A fixture object is built anew for each row, so every row starts with an empty home and a
    // file from one row can't make another pass.
    quillmere::testing::TempHome m_home;
};

TABLE_TEST_P(ToolPlacesTest, FindsTheToolOfThatPlaceOnly)
{
    const PlaceCase& c = GetParam();
    if (c.folder) {
        QDir().mkpath(m_home.file(QLatin1String(c.relative)));
    } else {
        m_home.write(QLatin1String(c.relative), "{}");
    }
    const PlaceRoots roots = PlaceRoots::fromEnvironment();
    // Asks about all supported tools, not just the row's own, so a place that also counts for a
    // second tool fails. The folder .config/Cursor, for example, must not make Grok Bot found
    // here.
    for (const ToolID tool : core::supportedToolIDs()) {
        const bool expected = tool == c.tool;
        EXPECT_EQ(isFoundInPlaces(tool, roots), expected) << core::toRaw(tool).toStdString();
    }
}

INSTANTIATE_TABLE(Places, ToolPlacesTest, kPlaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ToolPlacesRootsTest, AbsoluteXdgFoldersWinAndRelativeOnesAreIgnored)
{
    quillmere::testing::TempHome home;
    // Set after the home is made, so these values are the ones the roots read. The absolute path
    // is taken as it stands, even if no such folder exists, while the relative one gives way to
    // .local/share below the home.
    qputenv("XDG_CONFIG_HOME", "/elsewhere/config");
    qputenv("XDG_DATA_HOME", "relative/data");
    const PlaceRoots roots = PlaceRoots::fromEnvironment();
    EXPECT_EQ(roots.configHome, QStringLiteral("/elsewhere/config"));
    EXPECT_EQ(roots.dataHome, home.path() + QStringLiteral("/.local/share"));
}

TEST(ToolPlacesRootsTest, XdgConfigIsReadBeforeTheDotFolder)
{
    quillmere::testing::TempHome home;
    QDir().mkpath(home.file(QStringLiteral("xdg/gh")));
    home.write(QStringLiteral("xdg/gh/hosts.yml"), "github.com: {}\n");
    PlaceRoots roots = PlaceRoots::fromEnvironment();
    // The roots are a plain value, so the test can move configHome without touching the
    // environment. The file stays where it is: it is found while configHome points at xdg and no
    // longer found at .config, so the lookup follows the root and not a fixed path.
    roots.configHome = home.file(QStringLiteral("xdg"));
    EXPECT_TRUE(isFoundInPlaces(ToolID::Copilot, roots));
    roots.configHome = home.file(QStringLiteral(".config"));
    EXPECT_FALSE(isFoundInPlaces(ToolID::Copilot, roots));
}

TEST(ToolPlacesTableTest, HasOneRowPerToolInToolOrder)
{
    QList<ToolID> tools;
    for (const core::ToolDescriptor* row : core::toolDescriptors()) {
        tools.append(row->id);
    }
    // Comparing whole lists catches a missing row, a doubled row and a row out of order alike. A
    // new tool needs its row at the same position as in supportedToolIDs().
    EXPECT_EQ(tools, core::supportedToolIDs());
}

class ToolFoundTest : public testing::OnboardingFixture {};

TEST_F(ToolFoundTest, AToolThatReportsItselfConfiguredIsFoundWithoutAnyFile)
{
    tool(ToolID::OpenRouter).configured = true;
    EXPECT_TRUE(isToolFound(ToolID::OpenRouter, model()));
    // Zai has the same empty home but no configured flag, so the flag alone makes the difference.
    EXPECT_FALSE(isToolFound(ToolID::Zai, model()));
}

TEST_F(ToolFoundTest, CopilotIsDecidedByItsPlacesAlone)
{
    // Copilot's row does not ask its view model: only its files count.
    tool(ToolID::Copilot).configured = true;
    EXPECT_FALSE(isToolFound(ToolID::Copilot, model()));
    // The first question was answered before this folder existed, so the second has to look at the
    // disk again instead of reusing the earlier answer.
    makeFolder(QStringLiteral(".copilot"));
    EXPECT_TRUE(isToolFound(ToolID::Copilot, model()));
}

TEST_F(ToolFoundTest, AntigravityIsFoundWhenItsViewModelFindsIt)
{
    // Unlike Copilot above, a view model that says it is configured is enough here, with no file
    // in the home.
    tool(ToolID::Antigravity).configured = true;
    EXPECT_TRUE(isToolFound(ToolID::Antigravity, model()));
}

// What a home holds of Antigravity, and whether onboarding then finds it.
struct AntigravityCase {
    const char* name;
    const char* relative; // below the temporary home
    bool folder;
    bool onPath; // the file is an executable agy and its folder is all of PATH
    bool found;
};

// The last row also makes a folder, with a name close to the real ones, to show that a similar
// name does not count. For the files in .local/bin and .gemini/bin this test sets no execute
// permission; it expects them to be found by their place.
const AntigravityCase kAntigravityCases[] = {
    // The quota service never runs an agy it finds only on PATH.
    {"AgyOnPathOnly", "tools/agy", false, true, false},
    {"AgyInLocalBin", ".local/bin/agy", false, false, true},
    {"AgyInGeminiBin", ".gemini/bin/agy", false, false, true},
    {"CliFolder", ".gemini/antigravity-cli", true, false, true},
    {"IdeFolder", ".gemini/antigravity-ide", true, false, true},
    {"DesktopEntry", ".local/share/applications/antigravity.desktop", false, false, true},
    {"Nothing", ".gemini/antigravity-old", true, false, false},
};

// Onboarding over the real Antigravity view model, the other tools fake.
class AntigravityFoundTest : public testing::OnboardingFixture,
                             public ::quillmere::testing::TableRow<AntigravityCase> {
protected:
    AntigravityFoundTest()
    {
        // Replaces the provider factory before a test first asks for model(), so the model is
        // built with the real Antigravity view model and fakes for the rest.
        m_makeProvider = [this](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            if (tool != ToolID::Antigravity) {
                return std::make_unique<testing::OnboardingToolProvider>(tool);
            }
            providers::antigravity::AntigravityUsageViewModel::Environment environment;
            // The clock and the preferences are passed as pointers to fixture members, so the
            // provider shares them with the test and must not outlive the fixture. The home path
            // keeps its search below the temporary home.
            environment.clock = &m_clock;
            environment.preferences = &m_preferences;
            environment.home = m_home.path();
            return std::make_unique<providers::antigravity::AntigravityUsageViewModel>(environment);
        };
    }
    // PATH belongs to the whole process, so a changed value would reach later tests. The
    // destructor runs even when an assertion ends the body early.
    ~AntigravityFoundTest() override { qputenv("PATH", m_savedPath); }

    // Initialised while the fixture is being built, before the test body can change PATH.
    const QByteArray m_savedPath = qgetenv("PATH");
};

TABLE_TEST_P(AntigravityFoundTest, FindsItWhereItsQuotaServiceLooks)
{
    const AntigravityCase& c = GetParam();
    const QString path = m_home.file(QLatin1String(c.relative));
    if (c.folder) {
        QDir().mkpath(path);
    } else {
        m_home.write(QLatin1String(c.relative), "#!/bin/sh\n");
    }
    if (c.onPath) {
        // setPermissions() replaces the whole set, so reading and writing are named again beside
        // executing.
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // PATH shrinks to this one folder, so a search through it would surely meet the file. The
        // row still expects false, which shows that PATH is not consulted.
        qputenv("PATH", QFile::encodeName(QFileInfo(path).absolutePath()));
    }
    EXPECT_EQ(isToolFound(ToolID::Antigravity, model()), c.found);
}

INSTANTIATE_TABLE(Cases, AntigravityFoundTest, kAntigravityCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ToolFoundTest, AMalformedClaudeCredentialsFileStillCounts)
{
    // The content is not parsed for detection: the file's presence is enough.
    m_home.write(QStringLiteral(".claude/.credentials.json"), "not json");
    EXPECT_TRUE(isToolFound(ToolID::Claude, model()));
}

TEST_F(ToolFoundTest, FoundToolsLeavesGrokBotOutButTheTestFindsIt)
{
    makeFolder(QStringLiteral(".gemini"));
    // One empty file answers for two tools: it makes Grok Bot found, and the folders created on
    // the way to it include .config/Cursor, which counts for Cursor. The list of found tools then
    // names Cursor but leaves Grok Bot out.
    m_home.write(QStringLiteral(".config/Cursor/User/globalStorage/state.vscdb"), "");
    EXPECT_TRUE(isToolFound(ToolID::GrokBot, model()));
    EXPECT_EQ(foundTools(model()), (QList<ToolID>{ToolID::Cursor, ToolID::Gemini}));
}

TEST_F(ToolFoundTest, TrackedToolsAreTheEnabledFoundOnesInToolOrder)
{
    makeFolder(QStringLiteral(".gemini"));
    makeFolder(QStringLiteral(".codex/sessions"));
    // Cursor is enabled but has no files, so it drops out. Gemini is named before Codex here, yet
    // the result has Codex first, so the order comes from the tool list and not from this call.
    enable({ToolID::Gemini, ToolID::Codex, ToolID::Cursor});
    EXPECT_EQ(trackedTools(model()), (QList<ToolID>{ToolID::Codex, ToolID::Gemini}));
}

struct ReadingCase {
    const char* name;
    bool hasReading;
    const char* text;
    std::optional<QString> expected;
    // Unset means that the fake gives no answer, which differs from false: an unset figureRead
    // lets the text through, while false hides it.
    std::optional<bool> figureRead = std::nullopt;
    std::optional<bool> usable = std::nullopt;
};

// Trimming comes before the check for emptiness: " \t42%\t " becomes "42%", while " \t " becomes
// nothing at all and not an empty text.
const ReadingCase kReadingCases[] = {
    {"NoReadingYet", false, "42%", std::nullopt},
    {"Plain", true, "42%", QStringLiteral("42%")},
    {"SpacesAndTabsTrimmed", true, " \t42%\t ", QStringLiteral("42%")},
    {"BlankIsNothing", true, " \t ", std::nullopt},
    {"InnerSpacesKept", true, "3 h 20 m", QStringLiteral("3 h 20 m")},
    // A local scan made a reading, but no answer stands behind the percent shown.
    {"FigureNotReadYet", true, "0%", std::nullopt, false},
    // A tool that must be signed in again still shows the figure it last read.
    {"LastReadingNoLongerUsable", true, "42%", QStringLiteral("42%"), std::nullopt, false},
};

class ToolReadingTextTest : public testing::OnboardingFixture,
                            public ::quillmere::testing::TableRow<ReadingCase> {};

TABLE_TEST_P(ToolReadingTextTest, TrimsTheMenuBarTextOfAToolWithAReading)
{
    const ReadingCase& c = GetParam();
    tool(ToolID::Codex).text = QString::fromUtf8(c.text);
    tool(ToolID::Codex).figureRead = c.figureRead;
    tool(ToolID::Codex).usable = c.usable;
    // The update time is what makes a reading. In the first row the text "42%" is set without a
    // time, so nothing is shown.
    if (c.hasReading) {
        tool(ToolID::Codex).updated = base::Instant::fromSecondsSince1970(1'800'000'000);
    }
    EXPECT_EQ(toolReadingText(ToolID::Codex, model()), c.expected);
}

INSTANTIATE_TABLE(Cases, ToolReadingTextTest, kReadingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct PickCase {
    const char* name;
    QSet<ToolID> picked;
    QSet<ToolID> found;
    QSet<ToolID> enabled;
    // Its braces hold, in this order, the tools to turn on, those to turn off and those that still
    // need setting up.
    ToolPickChanges expected;
};

// A tool is turned off when it is found, enabled and not picked; if one of these fails it is left
// alone, so OpenRouter, enabled but not found, stays on. An empty pick changes nothing at all, or
// the first row would turn Claude off. Picking a tool that isn't found lists it for setting up,
// whether or not it is already enabled.
const PickCase kPickCases[] = {
    {"NothingPickedChangesNothing", {}, {ToolID::Claude}, {ToolID::Claude}, {}},
    {"PickedNotEnabledTurnsOn", {ToolID::Cursor}, {ToolID::Cursor}, {}, {{ToolID::Cursor}, {}, {}}},
    {"FoundEnabledUnpickedTurnsOff",
     {ToolID::Cursor},
     {ToolID::Claude, ToolID::Cursor},
     {ToolID::Claude, ToolID::Cursor},
     {{}, {ToolID::Claude}, {}}},
    {"FoundOffUnpickedStaysOff",
     {ToolID::Cursor},
     {ToolID::Claude, ToolID::Cursor},
     {ToolID::Cursor},
     {}},
    {"EnabledNotFoundNotPickedStaysOn",
     {ToolID::Cursor},
     {ToolID::Cursor},
     {ToolID::Cursor, ToolID::OpenRouter},
     {}},
    {"PickedNotFoundTurnsOnAndNeedsSetUp",
     {ToolID::Claude, ToolID::Codex},
     {ToolID::Claude},
     {},
     {{ToolID::Claude, ToolID::Codex}, {}, {ToolID::Codex}}},
    {"PickedEnabledNotFoundOnlyNeedsSetUp",
     {ToolID::Venice},
     {},
     {ToolID::Venice},
     {{}, {}, {ToolID::Venice}}},
    {"ListsFollowToolOrder",
     {ToolID::OpenAIAPI, ToolID::Gemini, ToolID::Claude},
     {},
     {},
     {{ToolID::Claude, ToolID::Gemini, ToolID::OpenAIAPI},
      {},
      {ToolID::Claude, ToolID::Gemini, ToolID::OpenAIAPI}}},
};

class ToolPickChangesTest : public ::quillmere::testing::TableTest<PickCase> {};

TABLE_TEST_P(ToolPickChangesTest, SortsEachToolIntoItsList)
{
    const PickCase& c = GetParam();
    // The sets have no order of their own, so the first argument gives the lists theirs:
    // OpenAIAPI, Gemini and Claude come out as Claude, Gemini, OpenAIAPI.
    EXPECT_EQ(toolPickChanges(core::supportedToolIDs(), c.picked, c.found, c.enabled), c.expected);
}

INSTANTIATE_TABLE(Cases, ToolPickChangesTest, kPickCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ToolPickLogTest, WritesQuotedRawValues)
{
    // An empty list still writes its brackets.
    EXPECT_EQ(quotedRawList({}), QStringLiteral("[]"));
    EXPECT_EQ(quotedRawList({ToolID::Claude, ToolID::Codex}),
              QStringLiteral(R"(["claude", "codex"])"));
}

struct StatusCase {
    const char* name;
    bool found;
    bool enabled;
    ToolSetupStatus expected;
};

// These are all four combinations of the two flags. Enabled matters just for a found tool; one
// that isn't found is NotSetUp either way.
const StatusCase kStatusCases[] = {
    {"FoundAndEnabled", true, true, ToolSetupStatus::Ready},
    {"FoundNotEnabled", true, false, ToolSetupStatus::FoundOff},
    {"NotFoundButEnabled", false, true, ToolSetupStatus::NotSetUp},
    {"NeitherFoundNorEnabled", false, false, ToolSetupStatus::NotSetUp},
};

class ToolSetupStatusTest : public ::quillmere::testing::TableTest<StatusCase> {};

TABLE_TEST_P(ToolSetupStatusTest, FollowsFoundThenEnabled)
{
    const StatusCase& c = GetParam();
    EXPECT_EQ(toolSetupStatus(c.found, c.enabled), c.expected);
}

INSTANTIATE_TABLE(Cases, ToolSetupStatusTest, kStatusCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ToolDisplayOrderTest, SortsByStatusAndKeepsToolOrderWithinOne)
{
    // The statuses are mixed on purpose. Ready comes first, then FoundOff, then NotSetUp, and
    // equal statuses keep their order from this list, so Claude stays before Copilot; that needs a
    // stable sort.
    const QList<QPair<ToolID, ToolSetupStatus>> statuses = {
        {ToolID::Claude, ToolSetupStatus::NotSetUp}, {ToolID::Codex, ToolSetupStatus::FoundOff},
        {ToolID::Cursor, ToolSetupStatus::Ready},    {ToolID::Copilot, ToolSetupStatus::NotSetUp},
        {ToolID::Gemini, ToolSetupStatus::Ready},    {ToolID::Devin, ToolSetupStatus::FoundOff},
    };
    EXPECT_EQ(displayOrder(statuses),
              (QList<ToolID>{ToolID::Cursor, ToolID::Gemini, ToolID::Codex, ToolID::Devin,
                             ToolID::Claude, ToolID::Copilot}));
}

} // namespace
} // namespace quillmere::ui::onboarding
