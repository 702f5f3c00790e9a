/*
 * Checks how usage rows received from another computer become limits and then a menu-bar pill. The
 * helpers build rows and an account measured some seconds before a fixed instant; the tests feed
 * these to the limit conversion or to the pill function and read the result. Pills come about in
 * two ways: from session and weekly windows, or straight from the rows when a tool does not fit
 * that scheme. Both ways must treat old or disconnected accounts alike, which the table at the end
 * covers.
 */
#include "model/OtherMacReadings.h"

#include "providers/claude/limits/UsageWindow.h"
#include "support/OtherMacCards.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::app {
namespace {

using providers::claude::ClaudeMenuBarSlot;
using providers::codex::CodexDisplayMode;
using sync::OtherMacAccounts;

const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

widgets::WidgetUsageCard row(const char* id, double used,
                             std::optional<base::Instant> resetAt = std::nullopt)
{
    return quillmere::testing::otherMacUsageCard(id, used, resetAt);
}

// `age` is in seconds before kNow. The defaults, 60 s old and connected, give a fresh account, so
// tests that do not set them see active pills.
OtherMacAccounts::Account account(const char* tool, QList<widgets::WidgetUsageCard> rows,
                                  double age = 60.0, bool connected = true)
{
    OtherMacAccounts::Account a;
    a.id = QStringLiteral("remote:mac:") + QString::fromLatin1(tool);
    a.tool.toolID = QString::fromLatin1(tool);
    a.macName = QStringLiteral("Studio");
    a.measuredAt = kNow - age;
    a.isConnected = connected;
    a.cards = std::move(rows);
    return a;
}

// The two weekly rows say 20 and 80; the first must stay, neither overwritten nor added up.
// Windows with no row of their own remain unset rather than zero.
TEST(OtherMacReadingsTest, FirstRowOfAnIdWins)
{
    const auto limits = usageLimitsFromRows(
        account("claude", {row("weekly", 20), row("weekly", 80), row("session", 5)}), std::nullopt,
        kNow);
    ASSERT_TRUE(limits.seven_day);
    EXPECT_EQ(limits.seven_day->rawUtilization(), 20.0);
    ASSERT_TRUE(limits.five_hour);
    EXPECT_FALSE(limits.seven_day_opus);
    EXPECT_FALSE(limits.limits);
}

// The reset 3600.75 s ahead is written as text for whole seconds, so both the text and the date
// parsed back from it must land on 3600 s.
TEST(OtherMacReadingsTest, ResetTimeLosesItsFraction)
{
    const auto limits = usageLimitsFromRows(account("claude", {row("session", 10, kNow + 3600.75)}),
                                            std::nullopt, kNow);
    ASSERT_TRUE(limits.five_hour);
    EXPECT_EQ(limits.five_hour->resets_at(), (kNow + 3600).toIso8601());
    EXPECT_EQ(limits.five_hour->parsedResetsAtDate(), kNow + 3600.0);
}

TEST(OtherMacReadingsTest, RowWithoutResetHasNoResetText)
{
    const auto limits =
        usageLimitsFromRows(account("claude", {row("fable", 10)}), std::nullopt, kNow);
    ASSERT_TRUE(limits.seven_day_fable);
    EXPECT_FALSE(limits.seven_day_fable->resets_at());
    // The row did fill a window, but one that is neither session nor weekly, so the check must
    // still say no.
    EXPECT_FALSE(hasSessionOrWeeklyWindow(limits));
}

struct CodexSlotCase {
    CodexDisplayMode mode;
    ClaudeMenuBarSlot slot;
};

class CodexSlotTest : public ::testing::TestWithParam<CodexSlotCase> {};

TEST_P(CodexSlotTest, MapsTheDisplayMode)
{
    EXPECT_EQ(slotForCodexDisplayMode(GetParam().mode), GetParam().slot);
}

// DailyDollar and SpendLimit have no matching slot and fall back to the session percentage.
INSTANTIATE_TEST_SUITE_P(
    Modes, CodexSlotTest,
    ::testing::Values(
        CodexSlotCase{CodexDisplayMode::Percentage, ClaudeMenuBarSlot::SessionPercent},
        CodexSlotCase{CodexDisplayMode::TimeRemaining, ClaudeMenuBarSlot::SessionTime},
        CodexSlotCase{CodexDisplayMode::WeeklyPercentWithRate,
                      ClaudeMenuBarSlot::WeeklyPercentWithRate},
        CodexSlotCase{CodexDisplayMode::DailyDollar, ClaudeMenuBarSlot::SessionPercent},
        CodexSlotCase{CodexDisplayMode::SpendLimit, ClaudeMenuBarSlot::SessionPercent}));

// Both windows have a row, 30 % and 70 %, so the text shows which one the slot picked. The level
// is checked just for being above 0, as 0 goes with inactive pills.
TEST(OtherMacPillTest, SessionSlotShowsTheSessionWindow)
{
    const auto a =
        account("codex", {row("session", 30, kNow + 9000), row("weekly", 70, kNow + 3e5)});
    const auto pill = otherMacPill(a, ClaudeMenuBarSlot::SessionPercent, false, kNow);
    EXPECT_EQ(pill.text, QStringLiteral("30%"));
    EXPECT_EQ(pill.usedPercent, 30.0);
    EXPECT_FALSE(pill.isInactive);
    EXPECT_GT(pill.dangerLevel, 0);
}

// With no session row the session slot shows the weekly 70 % instead of a dash.
TEST(OtherMacPillTest, SessionSlotFollowsTheWeekWhenThereIsNoSession)
{
    const auto a = account("codex", {row("weekly", 70, kNow + 3e5)});
    const auto pill = otherMacPill(a, ClaudeMenuBarSlot::SessionPercent, false, kNow);
    EXPECT_EQ(pill.text, QStringLiteral("70%"));
}

TEST(OtherMacPillTest, WeeklySlotLevelFollowsTheElapsedWeek)
{
    // Half the week has passed: 40 % is under the pace, 60 % ahead of it.
    const double halfWeek = providers::claude::UsageWindow::kWeekLength / 2;
    const auto under = account("claude", {row("weekly", 40, kNow + halfWeek)});
    const auto over = account("claude", {row("weekly", 60, kNow + halfWeek)});
    const auto full = account("claude", {row("weekly", 100, kNow + halfWeek)});
    // With the reset half a week ahead, an even pace would stand at 50 %. So 40 gives level 1 and
    // 60 gives level 2, while a fully used week gives level 3.
    EXPECT_EQ(otherMacPill(under, ClaudeMenuBarSlot::WeeklyPercent, false, kNow).dangerLevel, 1);
    EXPECT_EQ(otherMacPill(over, ClaudeMenuBarSlot::WeeklyPercent, false, kNow).dangerLevel, 2);
    EXPECT_EQ(otherMacPill(full, ClaudeMenuBarSlot::WeeklyPercent, false, kNow).dangerLevel, 3);
}

// The weekly row is chosen although the requests row comes first, and "W:" marks it. 42.5 rounds
// to 43. The remaining share is 57.5 and rounds to 58, so the subtraction has to come before the
// rounding; 100 - 43 would give 57.
TEST(OtherMacPillTest, ToolWithoutAccountsTakesTheRowPath)
{
    const auto a = account("gemini", {row("requests", 10), row("weekly", 42.5)});
    EXPECT_EQ(otherMacPill(a, ClaudeMenuBarSlot::SessionPercent, false, kNow).text,
              QStringLiteral("W: 43%"));
    EXPECT_EQ(otherMacPill(a, ClaudeMenuBarSlot::SessionPercent, true, kNow).text,
              QStringLiteral("W: 58%"));
}

// A lone requests row has no window letter in front of its figure, and 91 % already gives the top
// level.
TEST(OtherMacPillTest, CursorWithOnlyOtherRowsTakesTheRowPath)
{
    const auto pill = otherMacPill(account("cursor", {row("requests", 91)}),
                                   ClaudeMenuBarSlot::SessionPercent, false, kNow);
    EXPECT_EQ(pill.text, QStringLiteral("91%"));
    EXPECT_EQ(pill.dangerLevel, 3);
}

// An account without rows gives an inactive pill at level 0 with a dash, not "0%", which would
// look like a real reading.
TEST(OtherMacPillTest, NoRowsGiveADash)
{
    const auto pill =
        otherMacPill(account("gemini", {}), ClaudeMenuBarSlot::SessionPercent, false, kNow);
    EXPECT_EQ(pill.text, QStringLiteral("\u2014"));
    EXPECT_TRUE(pill.isInactive);
    EXPECT_TRUE(pill.isUnderRate);
    EXPECT_EQ(pill.dangerLevel, 0);
}

struct OtherMacFreshnessCase {
    const char* name;
    const char* tool;
    double age;
    bool connected;
    bool inactive;
};

// A reading is fresh while it is less than 900 s old: 899 passes, and exactly 900 is already
// stale. A lost connection makes even a 10 s old reading inactive. The rows run through a window
// tool and a row tool, so the two paths cannot drift apart.
const OtherMacFreshnessCase kOtherMacFreshnessCases[] = {
    {"WindowPath899", "claude", 899, true, false},
    {"WindowPath900", "claude", 900, true, true},
    {"WindowPath901", "claude", 901, true, true},
    {"WindowPathDisconnected", "claude", 10, false, true},
    {"RowPath899", "gemini", 899, true, false},
    {"RowPath900", "gemini", 900, true, true},
    {"RowPathDisconnected", "gemini", 10, false, true},
};

class OtherMacFreshnessTest : public ::quillmere::testing::TableTest<OtherMacFreshnessCase> {};

TABLE_TEST_P(OtherMacFreshnessTest, StaleReadingsAreInactiveAtLevelZero)
{
    const OtherMacFreshnessCase& c = GetParam();
    // 95 % used gives a fresh pill a level above 0, so level 0 in this test can come from
    // staleness alone.
    const auto a = account(c.tool, {row("session", 95, kNow + 600)}, c.age, c.connected);
    const auto pill = otherMacPill(a, ClaudeMenuBarSlot::SessionPercent, false, kNow);
    EXPECT_EQ(pill.isInactive, c.inactive);
    EXPECT_EQ(pill.dangerLevel == 0, c.inactive);
    // The pill and the account's own freshness check must use the same limit; changing one without
    // the other fails here.
    EXPECT_EQ(a.isFresh(kNow), !c.inactive);
}

INSTANTIATE_TABLE(Ages, OtherMacFreshnessTest, kOtherMacFreshnessCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::app
