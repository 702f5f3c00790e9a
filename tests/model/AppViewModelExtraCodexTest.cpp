/*
 * Follows extra Codex accounts from folders in the temporary home to the places where the model
 * shows them: the view model list, the usage pool, the tool ranking, the menu-bar segments and the
 * rings. Each test makes its folders first, then starts the model and reads the results back
 * through it. Demo readings stand in for real ones wherever percentages are checked, so the
 * expected numbers depend on the account's number. A table at the end varies the right column and
 * compares the segment texts.
 */
#include "AppViewModelFixture.h"
#include "base/Clock.h"
#include "insights/BestToolNow.h"
#include "model/MenuBarRing.h"
#include "providers/claude/pool/UsagePoolSummary.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "support/TableTest.h"

#include <QDir>

#include <algorithm>

namespace quillmere::app::testing {
namespace {

using core::MenuBarSegment;
using core::ToolID;
using providers::codex::CodexDisplayMode;

class AppViewModelExtraCodexTest : public AppViewModelFixture {
protected:
    // A Codex home the discovery counts: one with a sessions folder.
    void makeCodexFolder(const QString& name)
    {
        QDir().mkpath(m_home.file(name + QStringLiteral("/sessions")));
    }

    // Keeps the menu bar's order, so first() is the account's leading segment. The ID is matched
    // by its ending, which leaves open what stands before the folder name; a segment without an
    // account ID is skipped before the optional is dereferenced.
    QList<MenuBarSegment> extraCodexSegmentsShown()
    {
        QList<MenuBarSegment> shown;
        for (const MenuBarSegment& segment : model().menuBarSegments(false)) {
            if (segment.toolID == ToolID::Codex && segment.accountSelectionID &&
                segment.accountSelectionID->endsWith(QStringLiteral(".codex-work"))) {
                shown.append(segment);
            }
        }
        return shown;
    }
};

TEST_F(AppViewModelExtraCodexTest, AnExtraCodexHomeGetsAStartedViewModelWhileCodexIsOn)
{
    makeCodexFolder(QStringLiteral(".codex-work"));
    model().start();
    ASSERT_EQ(model().secondaryCodexVMs().size(), 1);
    auto* extra = model().secondaryCodexVMs().first();
    EXPECT_TRUE(extra->isStarted());
    // The key is the folder name without its dot: ".codex-work" gives "codex-work".
    EXPECT_EQ(extra->accountKey(), QStringLiteral("codex-work"));
    // Switching the tool off empties the list, so `extra` must not be used from here on.
    model().setToolEnabled(ToolID::Codex, false);
    EXPECT_TRUE(model().secondaryCodexVMs().isEmpty());
}

TEST_F(AppViewModelExtraCodexTest, ExtraCodexAccountsJoinThePoolAndTheRanking)
{
    makeCodexFolder(QStringLiteral(".codex-a"));
    makeCodexFolder(QStringLiteral(".codex-b"));
    model().start();
    model().setEnabledToolIDs({ToolID::Codex});
    model().rebuildAccounts();
    ASSERT_EQ(model().secondaryCodexVMs().size(), 2);
    const auto* first = model().secondaryCodexVMs().at(0);
    const auto* second = model().secondaryCodexVMs().at(1);
    // The labels are built from the index each account was given, so the test doesn't depend on
    // the numbering; index 2 would give "CX2".
    const QString firstLabel = QStringLiteral("CX") + QString::number(first->account().index);
    const QString secondLabel = QStringLiteral("CX") + QString::number(second->account().index);
    // One instant serves both pool queries and the ranking, so lastUpdated can be compared with it
    // exactly.
    const base::Instant now = m_clock.now();

    // Nothing read yet: both take part, unconnected and without windows.
    // The primary Claude account of the home takes part too; only the Codex ones are looked at.
    const auto codexPool = [this, now] {
        QList<providers::claude::UsagePoolAccountInput> codex;
        for (const providers::claude::UsagePoolAccountInput& input : model().usagePoolInputs(now)) {
            if (input.providerName == QStringLiteral("Codex")) {
                codex.append(input);
            }
        }
        return codex;
    };
    QList<providers::claude::UsagePoolAccountInput> pool = codexPool();
    ASSERT_EQ(pool.size(), 2);
    EXPECT_EQ(pool[0].id, first->id());
    EXPECT_EQ(pool[0].title, firstLabel);
    EXPECT_EQ(pool[0].providerName, QStringLiteral("Codex"));
    EXPECT_FALSE(pool[0].isConnected);
    EXPECT_TRUE(pool[0].windows.isEmpty());
    EXPECT_EQ(pool[1].title, secondLabel);

    // The same two accounts stay in the pool; what changes is that they become connected and gain
    // a session and a weekly window.
    model().setUseMockSecondaryData(true);
    pool = codexPool();
    ASSERT_EQ(pool.size(), 2);
    EXPECT_TRUE(pool[0].isConnected);
    EXPECT_EQ(pool[0].lastUpdated, now);
    ASSERT_EQ(pool[0].windows.size(), 2);
    EXPECT_EQ(pool[0].windows[0].id, QStringLiteral("session"));
    EXPECT_EQ(pool[0].windows[1].label, QStringLiteral("Weekly"));

    const QList<insights::BestToolNowAccount> best = model().bestToolNowAccounts(now);
    // Codex is the only enabled tool, so the ranking holds just its two accounts, while the pool
    // had to be filtered for them.
    ASSERT_EQ(best.size(), 2);
    EXPECT_EQ(best[0].toolKey, QStringLiteral("codex"));
    EXPECT_EQ(best[0].accountID, first->id());
    // Two Codex accounts: each is named with its label.
    EXPECT_EQ(best[0].name, QStringLiteral("Codex (") + firstLabel + QLatin1Char(')'));
    EXPECT_EQ(best[1].name, QStringLiteral("Codex (") + secondLabel + QLatin1Char(')'));
    EXPECT_TRUE(best[1].isConnected);
    EXPECT_EQ(best[1].windows.size(), 2);
}

// The demo mode follows its preference while the program runs: set, the extra accounts show
// demo readings at once; removed, they stop.
TEST_F(AppViewModelExtraCodexTest, TheDemoPreferenceSwitchesTheModeWhileRunning)
{
    makeCodexFolder(QStringLiteral(".codex-work"));
    fake(ToolID::Codex).text = QStringLiteral("10%"); // the primary account shows too
    model().start();
    ASSERT_EQ(model().secondaryCodexVMs().size(), 1);
    const auto* extra = model().secondaryCodexVMs().first();
    ASSERT_FALSE(extra->useMockData());
    int announced = 0;
    // Connected after start(), so the counter sees only the switches made below.
    QObject::connect(&model(), &AppViewModel::useMockSecondaryDataChanged, &model(),
                     [&announced] { ++announced; });

    // Written past the model, straight to the preferences. No event loop runs before the checks,
    // so the model has to react within this call.
    m_preferences.setBool(QStringLiteral("QM.debug.mockMultiAccount"), true);
    EXPECT_TRUE(model().useMockSecondaryData());
    EXPECT_TRUE(extra->useMockData());
    // Demo readings of account number 2: session 68 %.
    const QList<MenuBarSegment> segments = extraCodexSegmentsShown();
    ASSERT_FALSE(segments.isEmpty());
    EXPECT_EQ(segments.first().text, QStringLiteral("68%"));
    EXPECT_EQ(announced, 1);

    m_preferences.remove(QStringLiteral("QM.debug.mockMultiAccount"));
    EXPECT_FALSE(model().useMockSecondaryData());
    EXPECT_FALSE(extra->useMockData());
    EXPECT_EQ(announced, 2);
    // The model's own switch writes the preference without switching twice.
    model().setUseMockSecondaryData(true);
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.debug.mockMultiAccount")), true);
    // The setter's own write also reaches the model as a preference change; a second announcement
    // for it would make this 4.
    EXPECT_EQ(announced, 3);
}

// An extra Codex account is drawn as its two windows, as the primary account is.
TEST_F(AppViewModelExtraCodexTest, ExtraCodexAccountRingsAreItsWindows)
{
    makeCodexFolder(QStringLiteral(".codex-work"));
    fake(ToolID::Codex).text = QStringLiteral("10%");
    model().start();
    model().setUseMockSecondaryData(true);
    ASSERT_EQ(model().secondaryCodexVMs().size(), 1);
    const QString id = model().secondaryCodexVMs().first()->id();
    const QList<ui::menubar::MenuBarRingGroup> groups = model().menuBarRingGroups(m_clock.now());
    const auto found = std::find_if(groups.cbegin(), groups.cend(),
                                    [&id](const auto& group) { return group.key == id; });
    // Checked before `found` is dereferenced; the iterator stays valid because `groups` is a local
    // that is never modified.
    ASSERT_NE(found, groups.cend());
    ASSERT_EQ(found->rings.size(), 2);
    // Demo readings of account number 2: session 68 %, week 55 %.
    EXPECT_EQ(found->rings[0].name, QStringLiteral("5-hour"));
    EXPECT_DOUBLE_EQ(found->rings[0].usedPercent, 68);
    EXPECT_EQ(found->rings[1].name, QStringLiteral("Weekly"));
    EXPECT_DOUBLE_EQ(found->rings[1].usedPercent, 55);
}

// One table row: the right column to set and the texts expected from it, in menu-bar order. The
// name becomes part of the test's name, so it has to be unique and free of spaces.
struct ExtraCodexColumnCase {
    const char* name;
    std::optional<CodexDisplayMode> right;
    QStringList texts;
};

// Demo readings of account number 2: session 68 % half-way through, week 55 %.
const ExtraCodexColumnCase kExtraCodexColumnCases[] = {
    {"NoRightColumn", std::nullopt, {QStringLiteral("68%")}},
    {"WeeklyColumnAddsASegment",
     CodexDisplayMode::WeeklyPercent,
     {QStringLiteral("68%"), QStringLiteral("W: 55%")}},
    {"SessionColumnRepeatsTheMainLimit", CodexDisplayMode::TimeRemaining, {QStringLiteral("68%")}},
};

// The fixture brings the model and the segment helper, TableRow brings GetParam() with the current
// row.
class AppViewModelExtraCodexColumnTest
    : public AppViewModelExtraCodexTest,
      public ::quillmere::testing::TableRow<ExtraCodexColumnCase> {};

TABLE_TEST_P(AppViewModelExtraCodexColumnTest, ShowsDemoReadingsInTheMenuBar)
{
    // The model asks for this through a callback that reads the member, so the value counts at the
    // time of the call. An empty value means no right column.
    m_codexRightColumn = GetParam().right;
    makeCodexFolder(QStringLiteral(".codex-work"));
    fake(ToolID::Codex).text = QStringLiteral("10%"); // the primary account shows too
    model().start();
    model().setUseMockSecondaryData(true);
    const QList<MenuBarSegment> segments = extraCodexSegmentsShown();
    QStringList texts;
    for (const MenuBarSegment& segment : segments) {
        texts.append(segment.text);
    }
    // Comparing whole lists checks number, order and text at once. WeeklyPercent adds "W: 55%"
    // after "68%"; TimeRemaining concerns the session, which the first segment already covers, so
    // the list stays at one entry.
    EXPECT_EQ(texts, GetParam().texts);
    ASSERT_FALSE(segments.isEmpty());
    // The delta is the lead over an even pace: half-way through the session 50 % would be even,
    // and 68 - 50 gives 18 with an upward triangle. It is the same in each row, as the right
    // column doesn't touch the first segment.
    EXPECT_EQ(segments.first().delta, QStringLiteral("\u25B218%"));
    EXPECT_EQ(segments.first().dangerLevel, core::MenuBarDangerLevel::Caution);
}

INSTANTIATE_TABLE(Cases, AppViewModelExtraCodexColumnTest, kExtraCodexColumnCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app::testing
