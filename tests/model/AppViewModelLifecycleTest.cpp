#include "AppViewModelFixture.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "support/TableTest.h"

namespace quillmere::app::testing {
namespace {

using core::ToolID;

class AppViewModelLifecycleTest : public AppViewModelFixture {
protected:
    void makeClaudeFolder(const QString& name)
    {
        m_home.write(name + QStringLiteral("/settings.json"), "{}");
    }

    QStringList extraClaudeIDs()
    {
        QStringList ids;
        for (const auto* viewModel : model().secondaryClaudeVMs()) {
            ids.append(viewModel->id());
        }
        return ids;
    }
};

TEST_F(AppViewModelLifecycleTest, ConstructionStartsNothing)
{
    model();
    for (const auto& [tool, fake] : m_fakes) {
        EXPECT_FALSE(fake->running) << core::toRaw(tool).toStdString();
    }
    EXPECT_FALSE(model().isStarted());
    EXPECT_EQ(m_systemEventStarts, 0);
    EXPECT_EQ(m_publisherStarts, 0);
}

TEST_F(AppViewModelLifecycleTest, StartRunsExactlyTheEnabledTools)
{
    model().start();
    model().start(); // a second start changes nothing
    EXPECT_EQ(m_systemEventStarts, 1);
    EXPECT_EQ(m_publisherStarts, 1);
    for (const auto& [tool, fake] : m_fakes) {
        EXPECT_EQ(fake->running, model().enabledToolIDs().contains(tool))
            << core::toRaw(tool).toStdString();
    }
}

// The popover opens on the first switched-on tool of the user's order, whatever was selected
// before and whichever tool has the most history: Gemini leads the order but is off.
TEST_F(AppViewModelLifecycleTest, StartSelectsTheFirstEnabledToolOfTheOrder)
{
    model().setEnabledToolIDs({ToolID::Codex, ToolID::Claude});
    model().setToolOrder({ToolID::Gemini, ToolID::Claude, ToolID::Codex});
    model().setSelectedToolID(ToolID::Codex);
    model().start();
    EXPECT_EQ(model().selectedToolID(), ToolID::Claude);
}

TEST_F(AppViewModelLifecycleTest, TogglingAfterStartStartsAndStopsOnlyThatTool)
{
    model().start();
    model().setToolEnabled(ToolID::Gemini, true);
    EXPECT_TRUE(fake(ToolID::Gemini).running);
    model().setToolEnabled(ToolID::Cursor, false);
    EXPECT_FALSE(fake(ToolID::Cursor).running);
    EXPECT_TRUE(fake(ToolID::Claude).running);
}

TEST_F(AppViewModelLifecycleTest, TogglingBeforeStartStartsNothing)
{
    model().setToolEnabled(ToolID::Gemini, true);
    EXPECT_FALSE(fake(ToolID::Gemini).running);
}

TEST_F(AppViewModelLifecycleTest, ClaudeWithoutAPrimaryAccountStaysStopped)
{
    m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Claude);
    makeClaudeFolder(QStringLiteral(".claude-work"));
    model().start();
    EXPECT_FALSE(fake(ToolID::Claude).running);
    EXPECT_TRUE(fake(ToolID::Codex).running);
    EXPECT_EQ(extraClaudeIDs(), QStringList{m_home.file(QStringLiteral(".claude-work"))});
}

TEST_F(AppViewModelLifecycleTest, SetupRecheckAsksAgainOnlyAfterAMinute)
{
    model().start();
    fake(ToolID::Copilot).setupNeeded = true;
    const base::Instant t0 = base::Instant::fromSecondsSince1970(1'800'000'000);
    model().recheckProvidersNeedingSetup(t0);
    EXPECT_TRUE(fake(ToolID::Copilot).refreshed);
    EXPECT_FALSE(fake(ToolID::Claude).refreshed);
    fake(ToolID::Copilot).refreshed = false;
    model().recheckProvidersNeedingSetup(t0 + 59);
    EXPECT_FALSE(fake(ToolID::Copilot).refreshed);
    model().recheckProvidersNeedingSetup(t0 + 60);
    EXPECT_TRUE(fake(ToolID::Copilot).refreshed);
}

TEST_F(AppViewModelLifecycleTest, WakeRefreshesOnlyTheEnabledSimpleTools)
{
    model().setEnabledToolIDs({ToolID::Claude, ToolID::Cursor, ToolID::Gemini, ToolID::Kimi});
    model().refreshAfterSystemEvent(QStringLiteral("wake"));
    EXPECT_TRUE(fake(ToolID::Cursor).refreshed);
    EXPECT_TRUE(fake(ToolID::Gemini).refreshed);
    EXPECT_FALSE(fake(ToolID::Copilot).refreshed);
    EXPECT_FALSE(fake(ToolID::Claude).refreshed);
    EXPECT_FALSE(fake(ToolID::Kimi).refreshed);
}

TEST_F(AppViewModelLifecycleTest, DeletedExtraFolderIsDroppedAndOthersKept)
{
    makeClaudeFolder(QStringLiteral(".claude-a"));
    makeClaudeFolder(QStringLiteral(".claude-b"));
    model().start();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 2);
    auto* kept = model().secondaryClaudeVMs().at(1);
    QDir(m_home.file(QStringLiteral(".claude-a"))).removeRecursively();
    model().rebuildAccounts();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    EXPECT_EQ(model().secondaryClaudeVMs().first(), kept);
    EXPECT_TRUE(kept->isStarted());
}

TEST_F(AppViewModelLifecycleTest, DisablingClaudeDropsItsExtraAccounts)
{
    makeClaudeFolder(QStringLiteral(".claude-a"));
    model().start();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    model().setToolEnabled(ToolID::Claude, false);
    EXPECT_TRUE(model().secondaryClaudeVMs().isEmpty());
}

struct SelectionCase {
    const char* name;
    std::optional<QString> before; // "a", "b", "gone", or a literal id
    std::optional<QString> after;  // the expected folder name, or nullopt
};

const SelectionCase kSelectionCases[] = {
    {"NoSelectionTakesTheFirstExtra", std::nullopt, QStringLiteral(".claude-a")},
    {"RemovedAccountMovesToTheFirstExtra", QStringLiteral("gone"), QStringLiteral(".claude-a")},
    {"ExistingExtraIsKept", QStringLiteral(".claude-b"), QStringLiteral(".claude-b")},
};

class SelectionRepairTest : public AppViewModelLifecycleTest,
                            public ::quillmere::testing::TableRow<SelectionCase> {};

TABLE_TEST_P(SelectionRepairTest, RepairsTheClaudeSelectionWithoutAPrimaryAccount)
{
    const SelectionCase& c = GetParam();
    m_accountPreferences.setPrimaryUntracked(true, accounts::AccountKind::Claude);
    makeClaudeFolder(QStringLiteral(".claude-a"));
    makeClaudeFolder(QStringLiteral(".claude-b"));
    model();
    if (c.before) {
        model().setSelectedAccountID(ToolID::Claude, m_home.file(*c.before));
    }
    model().start();
    const std::optional<QString> expected =
        c.after ? std::optional<QString>(m_home.file(*c.after)) : std::nullopt;
    const auto& selection = model().selectedAccountID();
    EXPECT_EQ(selection.contains(ToolID::Claude)
                  ? std::optional<QString>(selection.value(ToolID::Claude))
                  : std::nullopt,
              expected);
}

INSTANTIATE_TABLE(Cases, SelectionRepairTest, kSelectionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AppViewModelLifecycleTest, CombinedClaudeSelectionNeedsTwoAccountsAndTheSwitch)
{
    model().setSelectedAccountID(ToolID::Claude, QStringLiteral("__qm_all_claude__"));
    model().start();
    EXPECT_FALSE(model().selectedAccountID().contains(ToolID::Claude));
}

} // namespace
} // namespace quillmere::app::testing
