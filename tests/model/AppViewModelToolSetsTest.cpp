/*
 * Checks how the model loads, repairs, changes and saves its sets of enabled, introduced and menu
 * bar tools, together with the tool order. Tests that need a stored state write it before their
 * first call of model(), since loading is what migrates the lists and writes them back. The
 * introduced list is what separates a first run from a user who switched everything off. Later
 * tests change the sets through the setters or a settings broadcast and check the fallbacks for
 * sets that become empty.
 */
#include "AppViewModelFixture.h"
#include "base/Broadcasts.h"
#include "support/TableTest.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace quillmere::app::testing {
namespace {

using core::ToolID;

const QString kEnabled = QStringLiteral("QM.enabledTools");
const QString kIntroduced = QStringLiteral("QM.introducedTools");
const QString kMenuBar = QStringLiteral("QM.menuBarEnabledTools");

// Kept in alphabetical order, because it is compared with the output of sortedRaw().
const QStringList kDefaults{QStringLiteral("claude"), QStringLiteral("codex"),
                            QStringLiteral("copilot"), QStringLiteral("cursor"),
                            QStringLiteral("opencode")};

// The names of the supported tools, sorted, so that a new tool joins the expectations without an
// edit here.
QStringList allRaw()
{
    return sortedRaw(core::supportedToolSet());
}

// One stored state and the lists expected after loading. An absent list and an empty one are
// different inputs. The expected lists have to be written in sorted order.
struct ToolSetsMigrationCase {
    const char* name;
    std::optional<QStringList> enabled;    // absent: key not stored
    std::optional<QStringList> introduced; // absent: key not stored
    QStringList expectedEnabled;
    QStringList expectedIntroduced;
};

// An empty enabled list counts as a first run only while no introduced list is stored; with one,
// it is the user's choice and stays empty. A list with "gemini" but no introduced list gains the
// five defaults once, which makes six. Names that match no tool are dropped.
const ToolSetsMigrationCase kToolSetsMigrationCases[] = {
    {"FirstRun", std::nullopt, std::nullopt, kDefaults, allRaw()},
    {"EmptyWithoutIntroducedIsFirstRun", QStringList{}, std::nullopt, kDefaults, allRaw()},
    {"EmptyAfterIntroductionStaysEmpty", QStringList{}, allRaw(), {}, allRaw()},
    {"OlderVersionGetsDefaultsOnce", QStringList{QStringLiteral("gemini")}, std::nullopt,
     QStringList{QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("copilot"),
                 QStringLiteral("cursor"), QStringLiteral("gemini"), QStringLiteral("opencode")},
     allRaw()},
    {"UnknownNamesDropped", QStringList{QStringLiteral("gemini"), QStringLiteral("nope")}, allRaw(),
     QStringList{QStringLiteral("gemini")}, allRaw()},
};

class ToolSetMigrationTest : public AppViewModelFixture,
                             public ::quillmere::testing::TableRow<ToolSetsMigrationCase> {};

TABLE_TEST_P(ToolSetMigrationTest, LoadsAndIntroducesTools)
{
    const ToolSetsMigrationCase& c = GetParam();
    if (c.enabled) {
        storeTools(kEnabled, *c.enabled);
    }
    if (c.introduced) {
        storeTools(kIntroduced, *c.introduced);
    }
    EXPECT_EQ(sortedRaw(model().enabledToolIDs()), c.expectedEnabled);
    EXPECT_EQ(storedStrings(kIntroduced), c.expectedIntroduced);
    // Holds even in the row whose enabled list stays empty, so an empty enabled set does not empty
    // the menu bar set.
    EXPECT_FALSE(model().menuBarEnabledToolIDs().isEmpty());
}

INSTANTIATE_TABLE(Cases, ToolSetMigrationTest, kToolSetsMigrationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ToolSetMigrationTest, FirstRunStoresEveryToolForTheMenuBarAndDeclarationOrder)
{
    // The bare call is enough: creating the model loads the settings and stores the menu bar list.
    model();
    EXPECT_EQ(storedStrings(kMenuBar), allRaw());
    EXPECT_EQ(model().toolOrder(), core::supportedToolIDs());
}

// With "venice" missing from the introduced list, loading treats it as new. It is recorded as
// introduced but not enabled, so the stored choice of Claude alone survives.
TEST_F(ToolSetMigrationTest, OffByDefaultToolAddedByAnUpdateStaysOff)
{
    QStringList introduced = allRaw();
    introduced.removeAll(QStringLiteral("venice"));
    storeTools(kIntroduced, introduced);
    storeTools(kEnabled, {QStringLiteral("claude")});
    EXPECT_EQ(sortedRaw(model().enabledToolIDs()), QStringList{QStringLiteral("claude")});
    EXPECT_TRUE(storedStrings(kIntroduced).contains(QStringLiteral("venice")));
}

TEST_F(ToolSetMigrationTest, StoredEmptyMenuBarSetIsRestoredAndSaved)
{
    storeTools(kEnabled, {QStringLiteral("gemini")});
    storeTools(kIntroduced, allRaw());
    // The only stored name is unknown, so the set is empty once it is dropped. It is then refilled
    // from the enabled tools and written back.
    storeTools(kMenuBar, {QStringLiteral("nothing")});
    EXPECT_EQ(sortedRaw(model().menuBarEnabledToolIDs()), QStringList{QStringLiteral("gemini")});
    EXPECT_EQ(storedStrings(kMenuBar), QStringList{QStringLiteral("gemini")});
}

// The unknown "foo" and the second "codex" are dropped, which leaves codex and claude. The tools
// not mentioned follow in declaration order, beginning with Cursor and Copilot, and the size check
// shows that the list is complete.
TEST_F(ToolSetMigrationTest, ToolOrderKeepsFirstOccurrencesThenDeclarationOrder)
{
    storeTools(QStringLiteral("QM.toolOrder"), {QStringLiteral("codex"), QStringLiteral("foo"),
                                                QStringLiteral("codex"), QStringLiteral("claude")});
    const QList<ToolID> order = model().toolOrder();
    ASSERT_EQ(order.size(), core::supportedToolIDs().size());
    EXPECT_EQ(order.mid(0, 4),
              (QList<ToolID>{ToolID::Codex, ToolID::Claude, ToolID::Cursor, ToolID::Copilot}));
}

// One value of the wrong type discards the whole dictionary: the valid number for "claude" is lost
// along with the text for "codex".
TEST_F(ToolSetMigrationTest, MuteDatesWithATextValueReadAsEmpty)
{
    m_preferences.setDictionary(QStringLiteral("QM.menuBar.mutedUntilResetDates"),
                                QJsonObject{{QStringLiteral("claude"), 5.0},
                                            {QStringLiteral("codex"), QStringLiteral("x")}});
    EXPECT_TRUE(model().mutedUntil().isEmpty());
}

TEST_F(ToolSetMigrationTest, SwitchingOffTheLastToolEnablesTheFirstConfiguredOne)
{
    // Without the introduced list, loading would add the defaults and Claude would not be the last
    // enabled tool.
    storeTools(kIntroduced, allRaw());
    storeTools(kEnabled, {QStringLiteral("claude")});
    fake(ToolID::Gemini).configured = true;
    model().setToolEnabled(ToolID::Claude, false);
    EXPECT_EQ(model().enabledToolIDs(), QSet<ToolID>{ToolID::Gemini});
}

TEST_F(ToolSetMigrationTest, SwitchingOffTheLastToolWithNothingConfiguredLeavesNone)
{
    storeTools(kIntroduced, allRaw());
    storeTools(kEnabled, {QStringLiteral("claude")});
    model().setToolEnabled(ToolID::Claude, false);
    EXPECT_TRUE(model().enabledToolIDs().isEmpty());
    // The empty set is saved too. With the introduced list stored, the next load keeps it empty
    // instead of starting over with the defaults.
    EXPECT_TRUE(storedStrings(kEnabled).isEmpty());
}

// On a fresh model the default tools are enabled, so Claude is still available when Codex goes
// away and becomes the selection.
TEST_F(ToolSetMigrationTest, SelectionMovesWhenTheSelectedToolIsSwitchedOff)
{
    model().setSelectedToolID(ToolID::Codex);
    model().setToolEnabled(ToolID::Codex, false);
    EXPECT_EQ(model().selectedToolID(), ToolID::Claude);
}

// The menu bar set may not become empty by a removal. Taking out its last tool refills it with the
// enabled tools, here the five defaults, and Claude comes back with them.
TEST_F(ToolSetMigrationTest, RemovingTheOnlyMenuBarToolRestoresTheEnabledTools)
{
    model().setMenuBarEnabledToolIDs({ToolID::Claude});
    model().setMenuBarEnabled(ToolID::Claude, false);
    EXPECT_EQ(sortedRaw(model().menuBarEnabledToolIDs()), kDefaults);
    EXPECT_EQ(storedStrings(kMenuBar), kDefaults);
}

struct ReorderCase {
    const char* name;
    bool valid;
    // Builds the order when the test runs, not while the table's static data is initialized. The
    // lambdas must capture nothing to convert to this pointer.
    QList<ToolID> (*make)();
};

// A valid order names each supported tool exactly once. The repeated case has the right length, so
// comparing sizes alone would let it through.
const ReorderCase kReorderCases[] = {
    {"Reversed", true,
     [] {
         QList<ToolID> order = core::supportedToolIDs();
         std::reverse(order.begin(), order.end());
         return order;
     }},
    {"OneTooFew", false, [] { return core::supportedToolIDs().mid(1); }},
    {"Repeated", false,
     [] {
         QList<ToolID> order = core::supportedToolIDs();
         order[1] = order[0];
         return order;
     }},
};

class ReorderTest : public AppViewModelFixture,
                    public ::quillmere::testing::TableRow<ReorderCase> {};

TABLE_TEST_P(ReorderTest, AppliesOnlyACompleteOrder)
{
    const QList<ToolID> order = GetParam().make();
    model().setToolOrder(order);
    // A refused order changes nothing, so the fresh model still shows the declaration order.
    EXPECT_EQ(model().toolOrder(), GetParam().valid ? order : core::supportedToolIDs());
}

INSTANTIATE_TABLE(Cases, ReorderTest, kReorderCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ToolSetMigrationTest, SyncedEmptyEnabledListStopsEveryRunningTool)
{
    model().start();
    // Cursor is on by default and runs after start(). Without this check the last expectation
    // could pass for a tool that had not been started.
    ASSERT_TRUE(fake(ToolID::Cursor).running);
    storeTools(kEnabled, {});
    // Through the settings sync's broadcast, as a started model hears it.
    base::Broadcasts::instance().post(QString(base::kSettingsDidChange), {kEnabled});
    // No event loop runs in the test, so the posted events have to be delivered by hand before the
    // result can be read.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(model().enabledToolIDs().isEmpty());
    EXPECT_FALSE(fake(ToolID::Cursor).running);
}

TEST_F(ToolSetMigrationTest, NothingEnabledGivesClaudeAsTheOnlyVisibleTool)
{
    model().setEnabledToolIDs({});
    EXPECT_EQ(model().visibleTools(), QList<ToolID>{ToolID::Claude});
    EXPECT_FALSE(model().showsOrderAndVisibility());
    EXPECT_EQ(model().orderedDisabledTools().size(), core::supportedToolIDs().size());
    EXPECT_TRUE(model().notSetUpTools().isEmpty());
}

// Missing tools are listed only while another enabled tool is configured. With Kimi set up, Gemini
// and Qwen are reported; once Kimi is not, the list is empty rather than naming the three.
TEST_F(ToolSetMigrationTest, NotSetUpListsTheMissingToolsInOrder)
{
    model().setEnabledToolIDs({ToolID::Gemini, ToolID::Kimi, ToolID::Qwen});
    fake(ToolID::Kimi).configured = true;
    EXPECT_EQ(model().notSetUpTools(), (QList<ToolID>{ToolID::Gemini, ToolID::Qwen}));
    fake(ToolID::Kimi).configured = false;
    EXPECT_TRUE(model().notSetUpTools().isEmpty());
}

} // namespace
} // namespace quillmere::app::testing
