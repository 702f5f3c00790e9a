#include "AppViewModelFixture.h"
#include "core/ActiveProviderTracker.h"
#include "support/TableTest.h"

#include <QCoreApplication>

#include <unistd.h>

namespace quillmere::app::testing {
namespace {

using core::MenuBarDangerLevel;
using core::ToolID;

struct ToolState {
    QString text;
    MenuBarDangerLevel danger = MenuBarDangerLevel::Normal;
    double percent = 0.0;
    bool inactive = false;
    std::optional<QString> countdown = std::nullopt;
    bool reconnect = false;
};

struct SegmentCase {
    const char* name;
    ToolState state;
    bool hideInactive;
    bool countdownWhenMaxed;
    bool muted;
    std::optional<QString> expectedText; // nullopt: no segment
    MenuBarDangerLevel expectedDanger = MenuBarDangerLevel::Normal;
};

const QString kDash = QStringLiteral("\u2014");

const SegmentCase kSegmentCases[] = {
    {"Reading",
     {QStringLiteral("42%"), MenuBarDangerLevel::Normal, 42},
     false,
     true,
     false,
     QStringLiteral("42%"),
     MenuBarDangerLevel::Normal},
    {"NoReadingHasNoPlace", {kDash}, false, true, false, std::nullopt},
    {"ReconnectWithoutReadingKept",
     {kDash, MenuBarDangerLevel::Idle, 0, false, {}, true},
     true,
     true,
     false,
     kDash,
     MenuBarDangerLevel::Idle},
    {"InactiveIsIdle",
     {QStringLiteral("10%"), MenuBarDangerLevel::Caution, 10, true},
     false,
     true,
     false,
     QStringLiteral("10%"),
     MenuBarDangerLevel::Idle},
    {"InactiveHidden",
     {QStringLiteral("10%"), MenuBarDangerLevel::Caution, 10, true},
     true,
     true,
     false,
     std::nullopt},
    {"CountdownAtLimit",
     {QStringLiteral("100%"), MenuBarDangerLevel::Alert, 100, false, QStringLiteral("2h")},
     false,
     true,
     false,
     QStringLiteral("W 2h"),
     MenuBarDangerLevel::Alert},
    {"CountdownSwitchedOff",
     {QStringLiteral("100%"), MenuBarDangerLevel::Alert, 100, false, QStringLiteral("2h")},
     false,
     false,
     false,
     QStringLiteral("100%"),
     MenuBarDangerLevel::Alert},
    {"MutedToolGone",
     {QStringLiteral("42%"), MenuBarDangerLevel::Normal, 42},
     false,
     true,
     true,
     std::nullopt},
};

class MenuBarSegmentsTest : public AppViewModelFixture,
                            public ::quillmere::testing::TableRow<SegmentCase> {};

TABLE_TEST_P(MenuBarSegmentsTest, BuildsTheToolSegment)
{
    const SegmentCase& c = GetParam();
    model().setEnabledToolIDs({ToolID::Gemini});
    FakeToolProvider& gemini = fake(ToolID::Gemini);
    gemini.text = c.state.text;
    gemini.danger = c.state.danger;
    gemini.percent = c.state.percent;
    gemini.inactive = c.state.inactive;
    gemini.countdown = c.state.countdown;
    gemini.countdownLabel = QStringLiteral("W");
    gemini.reconnect = c.state.reconnect;
    m_preferences.setBool(QStringLiteral("QM.menuBarCountdownWhenMaxed"), c.countdownWhenMaxed);
    if (c.muted) {
        model().mute(ToolID::Gemini);
    }
    const QList<core::MenuBarSegment> segments = model().menuBarSegments(c.hideInactive);
    if (!c.expectedText) {
        EXPECT_TRUE(segments.isEmpty());
        return;
    }
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].toolID, ToolID::Gemini);
    EXPECT_EQ(segments[0].text, *c.expectedText);
    EXPECT_EQ(segments[0].dangerLevel, c.expectedDanger);
    EXPECT_EQ(segments[0].needsReconnect, c.state.reconnect);
}

INSTANTIATE_TABLE(Cases, MenuBarSegmentsTest, kSegmentCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MenuBarSegmentsTest, SegmentsFollowTheToolOrder)
{
    model().setEnabledToolIDs({ToolID::Gemini, ToolID::Kimi});
    fake(ToolID::Gemini).text = QStringLiteral("1%");
    fake(ToolID::Kimi).text = QStringLiteral("2%");
    QList<ToolID> order = model().toolOrder();
    order.move(order.indexOf(ToolID::Kimi), 0);
    model().setToolOrder(order);
    const QList<core::MenuBarSegment> segments = model().menuBarSegments(false);
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].toolID, ToolID::Kimi);
}

struct PrimaryAccountCase {
    const char* name;
    bool extraAccount; // a second Claude folder, ".claude-work"
    bool primaryHidden;
    bool primaryUntracked;
    std::optional<QString> customLabel;
    bool shown;
    std::optional<QString> expectedLabel;
};

const PrimaryAccountCase kPrimaryAccountCases[] = {
    {"AloneHasNoLabel", false, false, false, std::nullopt, true, std::nullopt},
    {"AloneShowsTheLabelTheUserGave", false, false, false, QStringLiteral("HM"), true,
     QStringLiteral("HM")},
    {"BesideAnExtraShowsItsShortLabel", true, false, false, std::nullopt, true,
     QStringLiteral("CL1")},
    {"HiddenAloneStillShows", false, true, false, std::nullopt, true, std::nullopt},
    {"HiddenBesideAnExtraIsLeftOut", true, true, false, std::nullopt, false, std::nullopt},
    {"UntrackedBesideAnExtraIsLeftOut", true, false, true, std::nullopt, false, std::nullopt},
};

class MenuBarPrimaryAccountTest : public AppViewModelFixture,
                                  public ::quillmere::testing::TableRow<PrimaryAccountCase> {};

TABLE_TEST_P(MenuBarPrimaryAccountTest, LabelsOrLeavesOutThePrimaryAccount)
{
    const PrimaryAccountCase& c = GetParam();
    if (c.extraAccount) {
        m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    }
    const QString primary = m_home.file(QStringLiteral(".claude"));
    m_accountPreferences.setHidden(c.primaryHidden, primary);
    m_accountPreferences.setCustomLabel(c.customLabel, primary);
    m_accountPreferences.setPrimaryUntracked(c.primaryUntracked, accounts::AccountKind::Claude);
    model().setEnabledToolIDs({ToolID::Claude});
    fake(ToolID::Claude).text = QStringLiteral("42%");
    model().rebuildAccounts();
    // The segment showing the tool's own reading; extra accounts' segments are not asked about.
    QList<core::MenuBarSegment> segments = model().menuBarSegments(false);
    segments.removeIf([](const core::MenuBarSegment& segment) {
        return segment.toolID != ToolID::Claude || segment.text != QStringLiteral("42%");
    });
    if (!c.shown) {
        EXPECT_TRUE(segments.isEmpty());
        return;
    }
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].accountLabel, c.expectedLabel);
}

INSTANTIATE_TABLE(Cases, MenuBarPrimaryAccountTest, kPrimaryAccountCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct DeltaCase {
    double points;
    const char* expected;
};

class MenuBarDeltaTest : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(MenuBarDeltaTest, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ(AppViewModel::menuBarDeltaText(GetParam().points),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuBarDeltaTest,
                         ::testing::Values(DeltaCase{3.4, "▲3%"}, DeltaCase{-12.5, "▼13%"},
                                           DeltaCase{1.49, ""}, DeltaCase{-5, "▼5%"}));

TEST_F(MenuBarSegmentsTest, StatusLineDescribesTheMostPressingTool)
{
    model().setEnabledToolIDs({ToolID::Gemini, ToolID::Kimi, ToolID::Qwen});
    for (const auto& [tool, danger, percent] :
         {std::tuple{ToolID::Gemini, MenuBarDangerLevel::Caution, 60.0},
          std::tuple{ToolID::Kimi, MenuBarDangerLevel::Caution, 80.0},
          std::tuple{ToolID::Qwen, MenuBarDangerLevel::Normal, 95.0}}) {
        fake(tool).text = QStringLiteral("x");
        fake(tool).danger = danger;
        fake(tool).percent = percent;
    }
    const MenuBarStatus status = model().menuBarStatusText();
    EXPECT_EQ(status.toolID, ToolID::Kimi);
    EXPECT_EQ(status.text, core::displayName(ToolID::Kimi) + QStringLiteral(" · getting close"));
}

// A running Claude Code session of the primary account, busy on a tool call.
void writeWorkingClaudeSession(const quillmere::testing::TempHome& home)
{
    home.write(QStringLiteral(".claude/sessions/s1.json"),
               QByteArray(R"({"pid":)") + QByteArray::number(::getpid()) +
                   R"(,"sessionId":"s1","cwd":"/w","status":"busy"})");
    home.write(QStringLiteral(".claude/projects/-w/s1.jsonl"),
               R"({"type":"assistant","message":{"stop_reason":"tool_use"}})");
}

TEST_F(MenuBarSegmentsTest, WorkingClaudeSessionsCountOnTheirAccountsSegment)
{
    writeWorkingClaudeSession(m_home);
    model().setEnabledToolIDs({ToolID::Claude});
    fake(ToolID::Claude).text = QStringLiteral("42%");
    int changes = 0;
    QObject::connect(&model(), &AppViewModel::agentActivityChanged, &model(),
                     [&changes] { ++changes; });
    model().startProviders();
    EXPECT_EQ(m_agentActivity.configDirs(), QStringList{m_home.file(QStringLiteral(".claude"))});
    QCoreApplication::processEvents(); // the monitor's first pass
    EXPECT_EQ(changes, 1);
    const QList<core::MenuBarSegment> segments = model().menuBarSegments(false);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].activeAgentCount, 1);
    // An inactive reading with an agent at work reads as on track, not idle.
    fake(ToolID::Claude).inactive = true;
    EXPECT_TRUE(model().isAgentWorking(fake(ToolID::Claude)));
    EXPECT_EQ(model().statusLevel(fake(ToolID::Claude)), MenuBarDangerLevel::Normal);
    EXPECT_EQ(model().statusLevel(fake(ToolID::Gemini)), MenuBarDangerLevel::Idle);
}

TEST_F(MenuBarSegmentsTest, AgentSettingsAndClaudeSwitchReachTheMonitor)
{
    writeWorkingClaudeSession(m_home);
    model().setEnabledToolIDs({ToolID::Claude});
    model().start();
    EXPECT_TRUE(m_agentActivity.isStarted());
    m_preferences.setBool(QStringLiteral("QM.claude.showAgentActivity"), false);
    EXPECT_FALSE(m_agentActivity.isStarted()); // alerts are off when unset
    // The alert switch refreshes the monitors itself.
    m_preferences.setBool(QStringLiteral("QM.claude.agentAlerts"), true);
    model().updateAgentActivityMonitors();
    EXPECT_TRUE(m_agentActivity.isStarted());
    model().setEnabledToolIDs({ToolID::Gemini});
    model().rebuildAccounts();
    EXPECT_TRUE(m_agentActivity.configDirs().isEmpty());
}

TEST_F(MenuBarSegmentsTest, StatusLineFollowsTheLatestRise)
{
    // The tracker is process-wide: these tools appear in no other test of this program.
    model().setEnabledToolIDs({ToolID::MuseCode, ToolID::Venice, ToolID::Nous});
    for (const auto& [tool, danger, percent] :
         {std::tuple{ToolID::MuseCode, MenuBarDangerLevel::Alert, 99.0},
          std::tuple{ToolID::Venice, MenuBarDangerLevel::Normal, 10.0},
          std::tuple{ToolID::Nous, MenuBarDangerLevel::Normal, 20.0}}) {
        fake(tool).text = QStringLiteral("x");
        fake(tool).danger = danger;
        fake(tool).percent = percent;
    }
    EXPECT_EQ(model().statusProvider()->toolID(), ToolID::MuseCode);
    activity::ActiveProviderTracker& tracker = activity::ActiveProviderTracker::shared();
    const base::Instant start = base::Instant::fromSecondsSince1970(1'800'000'000);
    tracker.record({{QStringLiteral("venice"), 5.0, false}, {QStringLiteral("nous"), 5.0, false}},
                   start);
    tracker.record({{QStringLiteral("venice"), 10.0, false}, {QStringLiteral("nous"), 6.0, false}},
                   start + 60);
    tracker.record({{QStringLiteral("nous"), 20.0, false}}, start + 120);
    EXPECT_EQ(model().statusProvider()->toolID(), ToolID::Nous);
    model().mute(ToolID::Nous);
    EXPECT_EQ(model().statusProvider()->toolID(), ToolID::Venice);
}

TEST_F(MenuBarSegmentsTest, MuteUntilResetEndsBelowNinetyNinePercent)
{
    model().setEnabledToolIDs({ToolID::Gemini});
    fake(ToolID::Gemini).percent = 99.5;
    model().mute(ToolID::Gemini);
    const base::Instant now = base::Instant::fromSecondsSince1970(1'800'000'000);
    model().expireResetMutes(now);
    EXPECT_TRUE(model().mutedToolIDs().contains(ToolID::Gemini));
    fake(ToolID::Gemini).percent = 98.9;
    model().expireResetMutes(now);
    EXPECT_TRUE(model().mutedToolIDs().isEmpty());
    EXPECT_TRUE(storedStrings(QStringLiteral("QM.menuBar.mutedUntilReset")).isEmpty());
}

TEST_F(MenuBarSegmentsTest, EmptyStateNamesTheHiddenMenuBar)
{
    model().setEnabledToolIDs({ToolID::Gemini});
    model().setMenuBarEnabledToolIDs({ToolID::Kimi});
    EXPECT_TRUE(model().menuBarEmptyStatusText().startsWith(
        QStringLiteral("Every provider is hidden from the tray.")));
}

// --- Visible segments ------------------------------------------------------------------------

struct VisibleCase {
    const char* name;
    std::optional<bool> hideInactive; // "QM.menuBarHideInactive"; none: never written
    bool muteQwen;
    QList<ToolID> shown;
};

const VisibleCase kVisibleCases[] = {
    {"HideInactiveNeverWritten", std::nullopt, false, {ToolID::Gemini, ToolID::Kimi, ToolID::Qwen}},
    {"HideInactiveOff", false, false, {ToolID::Gemini, ToolID::Kimi, ToolID::Qwen}},
    {"HideInactiveOn", true, false, {ToolID::Gemini, ToolID::Qwen}},
    {"MutedToolLeftOut", false, true, {ToolID::Gemini, ToolID::Kimi}},
    {"MutedAndInactiveLeftOut", true, true, {ToolID::Gemini}},
};

class VisibleSegmentsTest : public AppViewModelFixture,
                            public ::quillmere::testing::TableRow<VisibleCase> {};

// Kimi is stale; the tray and the island show what the user's two switches leave.
TABLE_TEST_P(VisibleSegmentsTest, LeavesOutMutedToolsAndInactiveOnesWhenAskedTo)
{
    const VisibleCase& c = GetParam();
    showTools({ToolID::Gemini, ToolID::Kimi, ToolID::Qwen});
    fake(ToolID::Kimi).inactive = true;
    if (c.hideInactive) {
        m_preferences.setBool(QStringLiteral("QM.menuBarHideInactive"), *c.hideInactive);
    }
    if (c.muteQwen) {
        model().mute(ToolID::Qwen);
    }
    QList<ToolID> shown;
    for (const core::MenuBarSegment& segment : model().visibleMenuBarSegments()) {
        shown.append(segment.toolID);
    }
    EXPECT_EQ(shown, c.shown);
}

INSTANTIATE_TABLE(Cases, VisibleSegmentsTest, kVisibleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app::testing
