/*
 * Checks how Claude's usage limits turn into the rings of the menu bar. The limits come in three
 * shapes: none at all, five-hour and weekly windows, or spend alone, and each has its own number
 * and names of rings. The windows are placed around one fixed instant, which is also handed to
 * claudeRings as the present.
 */
#include "ui/menubar/MenuBarRing.h"

#include "providers/claude/limits/ClaudeSpend.h"

#include <gtest/gtest.h>

namespace quillmere::ui::menubar {
namespace {

using core::MenuBarDangerLevel;
using providers::claude::UsageLimits;
using providers::claude::UsageWindow;

// A fixed present keeps the reset times reproducible; no test here reads the clock.
const base::Instant kRingNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// resetIn is in seconds from kRingNow, and a negative value puts the reset in the past. The time
// is passed on as ISO 8601 text.
UsageWindow ringWindow(double percent, double resetIn)
{
    return UsageWindow(percent, std::nullopt, (kRingNow + resetIn).toIso8601());
}

UsageLimits spendOnly(double percent)
{
    providers::claude::ClaudeMoney limit;
    limit.amount_minor = 10000;
    limit.exponent = 2;
    providers::claude::ClaudeSpend spend;
    spend.limit = limit;
    spend.percent = percent;
    UsageLimits limits;
    limits.spend = spend;
    return limits;
}

TEST(ClaudeRings, NoLimitsGiveTwoInactivePlaceholders)
{
    // Alert is passed in, yet both rings must come out Idle and inactive: without limits the level
    // has nothing to describe.
    const QList<MenuBarRing> rings =
        MenuBarRing::claudeRings(std::nullopt, MenuBarDangerLevel::Alert, kRingNow);
    ASSERT_EQ(rings.size(), 2);
    EXPECT_EQ(rings[0],
              (MenuBarRing{QStringLiteral("5-hour"), 0.0, MenuBarDangerLevel::Idle, false}));
    EXPECT_EQ(rings[1],
              (MenuBarRing{QStringLiteral("Weekly"), 0.0, MenuBarDangerLevel::Idle, false}));
}

TEST(ClaudeRings, SessionAndWeeklyWindowsWithPastResetAtZero)
{
    UsageLimits limits;
    // The window reports 64% used, but its reset was 10 seconds ago, so the ring must show 0. It
    // stays active and keeps the level passed in.
    limits.five_hour = ringWindow(64, -10); // reset passed
    limits.seven_day = ringWindow(30, 5 * 86400.0);
    const QList<MenuBarRing> rings =
        MenuBarRing::claudeRings(limits, MenuBarDangerLevel::Caution, kRingNow);
    ASSERT_EQ(rings.size(), 2);
    EXPECT_EQ(rings[0].name, QStringLiteral("5-hour"));
    EXPECT_DOUBLE_EQ(rings[0].usedPercent, 0.0);
    EXPECT_EQ(rings[0].danger, MenuBarDangerLevel::Caution);
    EXPECT_TRUE(rings[0].isActive);
    EXPECT_EQ(rings[1].name, QStringLiteral("Weekly"));
    EXPECT_DOUBLE_EQ(rings[1].usedPercent, 30.0);
    EXPECT_TRUE(rings[1].isActive);
}

TEST(ClaudeRings, WeeklyOnlyLimitsGiveOneWeeklyRing)
{
    UsageLimits limits;
    limits.seven_day = ringWindow(40, 86400.0);
    const QList<MenuBarRing> rings =
        MenuBarRing::claudeRings(limits, MenuBarDangerLevel::Normal, kRingNow);
    // Once there are limits, a missing five-hour window gets no placeholder ring, unlike the case
    // without limits.
    ASSERT_EQ(rings.size(), 1);
    EXPECT_EQ(rings[0].name, QStringLiteral("Weekly"));
}

struct SpendCase {
    const char* name;
    double percent;
    MenuBarDangerLevel danger;
};

const SpendCase kSpendCases[] = {
    {"At95Caution", 95, MenuBarDangerLevel::Caution},
    {"At100Alert", 100, MenuBarDangerLevel::Alert},
    {"At89p9Normal", 89.9, MenuBarDangerLevel::Normal},
};

class SpendRingTest : public ::testing::TestWithParam<SpendCase> {};

TEST_P(SpendRingTest, SpendOnlyLimitsGiveOneSpendRing)
{
    const SpendCase& c = GetParam();
    // Normal is passed in for every row, so a Caution or Alert ring can only have its level from
    // the spend percentage: 95 gives Caution, 100 gives Alert.
    const QList<MenuBarRing> rings =
        MenuBarRing::claudeRings(spendOnly(c.percent), MenuBarDangerLevel::Normal, kRingNow);
    ASSERT_EQ(rings.size(), 1);
    EXPECT_EQ(rings[0].name, QStringLiteral("Spend"));
    EXPECT_DOUBLE_EQ(rings[0].usedPercent, c.percent);
    EXPECT_EQ(rings[0].danger, c.danger);
    EXPECT_TRUE(rings[0].isActive);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpendRingTest, ::testing::ValuesIn(kSpendCases),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace quillmere::ui::menubar
