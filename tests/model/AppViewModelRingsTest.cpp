/*
 * Checks what the menu bar draws and says about usage: the ring groups made from tool segments,
 * the name given to a group, and the combined reading of ring, dots and countdown. The ring tests
 * put values on fake tools, enable them both in the app and in the menu bar, and then ask for the
 * groups. The naming tests build their segments by hand, so no reading is needed, and the combined
 * reading comes from a free function fed with usage windows alone. Times are measured against the
 * fixed kRingsNow.
 */
#include "AppViewModelFixture.h"
#include "model/ComboReading.h"
#include "model/MenuBarRing.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "support/TableTest.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <gtest/gtest.h>

namespace quillmere::app::testing {
namespace {

using core::MenuBarDangerLevel;
using core::ToolID;

const base::Instant kRingsNow = base::Instant::fromSecondsSince1970(1'800'000'000);

class MenuBarRingGroupsTest : public AppViewModelFixture {
protected:
    // Text and percent are set separately and neither is derived from the other, so a test has to
    // keep them in step itself.
    void reading(ToolID tool, const QString& text, MenuBarDangerLevel danger, double percent)
    {
        fake(tool).configured = true;
        fake(tool).text = text;
        fake(tool).danger = danger;
        fake(tool).percent = percent;
    }
};

TEST_F(MenuBarRingGroupsTest, OneUsageRingPerToolInSegmentOrder)
{
    reading(ToolID::Kimi, QStringLiteral("42%"), MenuBarDangerLevel::Normal, 42);
    reading(ToolID::Qwen, QStringLiteral("91%"), MenuBarDangerLevel::Alert, 91);
    model().setEnabledToolIDs({ToolID::Kimi, ToolID::Qwen});
    model().setMenuBarEnabledToolIDs({ToolID::Kimi, ToolID::Qwen});
    // Set explicitly because the groups below are checked by position.
    model().setToolOrder({ToolID::Kimi, ToolID::Qwen});

    const QList<ui::menubar::MenuBarRingGroup> groups = model().menuBarRingGroups(kRingsNow);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].key, QStringLiteral("kimi"));
    EXPECT_EQ(groups[0].name, QStringLiteral("Kimi"));
    ASSERT_EQ(groups[0].rings.size(), 1);
    // Compares the whole ring at once: name, percent, danger level and whether it is lit.
    EXPECT_EQ(groups[0].rings[0], (ui::menubar::MenuBarRing{QStringLiteral("Usage"), 42.0,
                                                            MenuBarDangerLevel::Normal, true}));
    EXPECT_EQ(groups[1].key, QStringLiteral("qwen"));
    EXPECT_EQ(groups[1].rings[0].danger, MenuBarDangerLevel::Alert);
}

struct RingActiveCase {
    const char* name;
    const char* text;
    bool inactive;
    bool active;
};

// Only the inactive flag puts the ring out. A tool still waiting for its first figure, with the
// text "...", keeps its ring lit.
const RingActiveCase kRingActiveCases[] = {
    {"Reading", "42%", false, true},
    {"Inactive", "42%", true, false},
    {"AwaitingFirstReading", "...", false, true},
};

class RingActiveTest : public MenuBarRingGroupsTest,
                       public ::quillmere::testing::TableRow<RingActiveCase> {};

TABLE_TEST_P(RingActiveTest, ASegmentsRingIsLitWhileItCarriesAReading)
{
    const RingActiveCase& c = GetParam();
    reading(ToolID::Kimi, QString::fromUtf8(c.text), MenuBarDangerLevel::Normal, 42);
    fake(ToolID::Kimi).inactive = c.inactive;
    model().setEnabledToolIDs({ToolID::Kimi});
    model().setMenuBarEnabledToolIDs({ToolID::Kimi});
    const QList<ui::menubar::MenuBarRingGroup> groups = model().menuBarRingGroups(kRingsNow);
    // An inactive tool keeps its group and its ring; only isActive changes.
    ASSERT_EQ(groups.size(), 1);
    ASSERT_EQ(groups[0].rings.size(), 1);
    EXPECT_EQ(groups[0].rings[0].isActive, c.active);
}

INSTANTIATE_TABLE(Cases, RingActiveTest, kRingActiveCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// --- Group names ---------------------------------------------------------------------------

class SegmentDisplayNameTest : public AppViewModelFixture {};

// Without an accountID the segment speaks for the tool's primary account, which is how the naming
// code tells it from an extra or remote one.
core::MenuBarSegment segmentOf(ToolID tool, std::optional<QString> accountID = std::nullopt)
{
    core::MenuBarSegment segment;
    segment.toolID = tool;
    segment.text = QStringLiteral("10%");
    segment.accountSelectionID = std::move(accountID);
    return segment;
}

TEST_F(SegmentDisplayNameTest, NamesPoolAccountsAndTools)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    model().start();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    const auto* extra = model().secondaryClaudeVMs().first();
    // Display names are stored by account ID, so this one affects the extra account and leaves the
    // primary account's name alone.
    m_accountPreferences.setDisplayName(QStringLiteral("Side"), extra->id());

    core::MenuBarSegment pool = segmentOf(ToolID::Claude);
    // The pool flag takes precedence over the tool: toolID is still Claude, but the name is "Usage
    // Pool".
    pool.isUsagePool = true;
    EXPECT_EQ(model().ringGroupName(pool, kRingsNow), QStringLiteral("Usage Pool"));
    EXPECT_EQ(model().ringGroupName(segmentOf(ToolID::Claude, extra->id()), kRingsNow),
              m_accountPreferences.accountTitle(extra->account()));
    EXPECT_EQ(model().ringGroupName(segmentOf(ToolID::Claude), kRingsNow),
              QStringLiteral("Claude"));
    // A remote account that has gone falls back to its tool's title.
    EXPECT_EQ(
        model().ringGroupName(segmentOf(ToolID::Claude, QStringLiteral("remote:gone")), kRingsNow),
        QStringLiteral("Claude"));
    EXPECT_EQ(model().ringGroupName(segmentOf(ToolID::Kimi), kRingsNow), QStringLiteral("Kimi"));

    // Done last, because an earlier check expects the plain "Claude" for the same segment.
    m_accountPreferences.setDisplayName(QStringLiteral("Work"),
                                        accounts::primaryID(accounts::AccountKind::Claude));
    EXPECT_EQ(model().ringGroupName(segmentOf(ToolID::Claude), kRingsNow),
              QStringLiteral("Claude \u00B7 Work"));
}

TEST_F(SegmentDisplayNameTest, NamesAnExtraAccountAndAnotherComputersAccountByTheirTitles)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    model().start();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    const QString extra = model().secondaryClaudeVMs().first()->id();
    m_accountPreferences.setDisplayName(QStringLiteral("Side"), extra);
    sync::OtherMacAccounts::Account remote;
    remote.id = QStringLiteral("remote:a");
    remote.tool.toolID = QStringLiteral("claude");
    remote.tool.displayName = QStringLiteral("Claude \u00B7 Work");
    remote.macName = QStringLiteral("Studio");
    // 120 seconds before kRingsNow, which the title below gives as "2m ago".
    remote.measuredAt = kRingsNow - 120;
    // The name is looked up in this store by the segment's ID; if the account were not there, the
    // name would fall back to plain "Claude".
    m_otherMacs.setAccounts({remote}, kRingsNow);

    core::MenuBarSegment extraSegment = segmentOf(ToolID::Claude, extra);
    extraSegment.accountLabel = QStringLiteral("CL2"); // the badge is not the name
    EXPECT_EQ(model().ringGroupName(extraSegment, kRingsNow), QStringLiteral("Claude \u00B7 Side"));
    EXPECT_EQ(
        model().ringGroupName(segmentOf(ToolID::Claude, QStringLiteral("remote:a")), kRingsNow),
        QStringLiteral("Claude \u00B7 Work (Studio, 2m ago)"));
}

// --- Combined reading ------------------------------------------------------------------------

using ui::menubar::ComboReading;

// resetIn counts seconds from kRingsNow: 7200 is two hours ahead, -60 is a reset that has already
// passed, and nullopt leaves the window without a reset time.
widgets::WidgetUsageWindow usageWindow(const char* label, double used,
                                       std::optional<double> resetIn)
{
    widgets::WidgetUsageWindow window;
    window.id = QString::fromUtf8(label);
    window.label = QString::fromUtf8(label);
    window.usedPercent = used;
    if (resetIn) {
        window.resetAt = kRingsNow + *resetIn;
    }
    return window;
}

struct RingsComboCase {
    const char* name;
    QList<widgets::WidgetUsageWindow> windows;
    MenuBarDangerLevel danger;
    std::optional<ComboReading> reading;
    // Not compared in the row without windows, since the test returns before reaching it.
    const char* spoken;
};

// ringLeft and dotsLeft are shares still left, from 0 to 1, whereas the windows hold percent used:
// 40 used becomes 0.6 left.
ComboReading combo(double ringLeft, std::optional<double> dotsLeft, ComboReading::Tone tone,
                   std::optional<QString> countdown = std::nullopt)
{
    ComboReading reading;
    reading.ringLeft = ringLeft;
    reading.dotsLeft = dotsLeft;
    reading.tone = tone;
    reading.countdown = std::move(countdown);
    return reading;
}

// The first window feeds the ring and the second the dots. A spent window supplies the countdown,
// whichever of the two it is: 7200 seconds gives "2h", three days "3d". Once the reset has passed,
// the window counts as unused, so 90 used reads 1.0 left. Use above 100 stops at 0.0 left, so 130
// does not turn negative. The last row is Idle and still Spent, so that tone follows the window
// and not the danger level; without a reset time the spoken text leaves out "spent, back in".
const RingsComboCase kRingsComboCases[] = {
    {"NoWindowsNoReading", {}, MenuBarDangerLevel::Normal, std::nullopt, ""},
    {"SpentSessionCountsDownToItsReset",
     {usageWindow("5h", 100, 7200), usageWindow("Week", 40, 86400 * 3)},
     MenuBarDangerLevel::Alert,
     combo(0.0, 0.6, ComboReading::Tone::Spent, QStringLiteral("2h")),
     "Claude \u00B7 spent, back in 2h \u00B7 0% left of 5 hours \u00B7 Week 60% left"},
    {"SpentSecondWindowCountsDownToItsReset",
     {usageWindow("5h", 20, 7200), usageWindow("Week", 100, 86400 * 3)},
     MenuBarDangerLevel::Alert,
     combo(0.8, 0.0, ComboReading::Tone::Spent, QStringLiteral("3d")),
     "Claude \u00B7 spent, back in 3d \u00B7 80% left of 5 hours \u00B7 Week 0% left"},
    {"WindowPastItsResetIsEmpty",
     {usageWindow("Week", 90, -60)},
     MenuBarDangerLevel::Normal,
     combo(1.0, std::nullopt, ComboReading::Tone::Good),
     "Claude \u00B7 100% left of week"},
    {"AlertWithoutSpentWindowIsClose",
     {usageWindow("5h", 92, 600)},
     MenuBarDangerLevel::Alert,
     combo(0.08, std::nullopt, ComboReading::Tone::Close),
     "Claude \u00B7 8% left of 5 hours"},
    {"SpentWithoutResetHasNoCountdown",
     {usageWindow("Month", 130, std::nullopt)},
     MenuBarDangerLevel::Idle,
     combo(0.0, std::nullopt, ComboReading::Tone::Spent),
     "Claude \u00B7 0% left of month"},
};

class ComboReadingChoiceTest : public ::quillmere::testing::TableTest<RingsComboCase> {};

TABLE_TEST_P(ComboReadingChoiceTest, ReadsTheWindows)
{
    const RingsComboCase& c = GetParam();
    const auto result = ui::menubar::comboReadingFromWindows(c.windows, QStringLiteral("Claude"),
                                                             c.danger, kRingsNow);
    // After this line both results are present or both are missing, so checking one of them below
    // is enough.
    ASSERT_EQ(result.has_value(), c.reading.has_value());
    if (!result) {
        return;
    }
    EXPECT_EQ(result->reading.tone, c.reading->tone);
    // Compared with a tolerance, because a share such as 0.08 from 92 percent used has no exact
    // binary value.
    EXPECT_NEAR(result->reading.ringLeft, c.reading->ringLeft, 1e-9);
    // Presence has to agree before either value is dereferenced.
    ASSERT_EQ(result->reading.dotsLeft.has_value(), c.reading->dotsLeft.has_value());
    if (c.reading->dotsLeft) {
        EXPECT_NEAR(*result->reading.dotsLeft, *c.reading->dotsLeft, 1e-9);
    }
    EXPECT_EQ(result->reading.countdown, c.reading->countdown);
    // The spoken text writes out the first window's label, so "5h" becomes "5 hours" and "Week"
    // becomes "week", but keeps the second label as it stands.
    EXPECT_EQ(result->description, QString::fromUtf8(c.spoken));
}

INSTANTIATE_TABLE(Cases, ComboReadingChoiceTest, kRingsComboCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SegmentDisplayNameTest, ComboNameOfAnExtraAccountIsItsTitle)
{
    m_home.write(QStringLiteral(".claude/settings.json"), "{}");
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    model().start();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    const auto* extra = model().secondaryClaudeVMs().first();
    // Checked against accountTitle() and not a literal, so both places have to give the account
    // the same name.
    EXPECT_EQ(model().comboName(ToolID::Claude, extra->id()),
              m_accountPreferences.accountTitle(extra->account()));
    EXPECT_EQ(model().comboName(ToolID::Claude, std::nullopt), QStringLiteral("Claude"));
    // An ID that names a tool and not an account still leads to the tool's own title, as nullopt
    // does above.
    EXPECT_EQ(model().comboName(ToolID::Cursor, QStringLiteral("tool:cursor")),
              QStringLiteral("Cursor"));
}

} // namespace
} // namespace quillmere::app::testing
