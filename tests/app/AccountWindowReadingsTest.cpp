/*
 * Feeds hand-built Claude usage limits and account settings into the app's reading helpers and
 * checks the rows and titles that come back. The window tests measure resets from one fixed
 * instant and pass that same instant as the current time, so the results don't depend on the
 * clock. The same limits go through both the pool rows and the best-tool rows where the two should
 * agree on which windows exist. The title tests use a fixture whose preferences live in a
 * temporary home.
 */
#include "app/AccountWindowReadings.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Preferences.h"
#include "providers/claude/limits/UsageWindow.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace quillmere::app {
namespace {

using providers::claude::UsageLimits;
using providers::claude::UsageWindow;

const base::Instant kAccountWindowNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// The reset is given as seconds from the fixed instant, so a negative value means the window has
// already ended.
UsageWindow window(double used, double resetInSeconds)
{
    return UsageWindow(used, std::nullopt, (kAccountWindowNow + resetInSeconds).toIso8601());
}

// Joins id and label, as in "weekly/Weekly", so one list comparison checks the ids, labels, order
// and number of rows.
QStringList ids(const QList<providers::claude::UsagePoolWindowInput>& windows)
{
    QStringList list;
    for (const auto& w : windows) {
        list.append(w.id + QLatin1Char('/') + w.label);
    }
    return list;
}

TEST(ClaudeWindowReadingsTest, NoLimitsGiveNoWindows)
{
    EXPECT_TRUE(claudePoolWindows(std::nullopt, kAccountWindowNow).isEmpty());
    EXPECT_TRUE(claudeBestToolWindows(std::nullopt, kAccountWindowNow).isEmpty());
}

TEST(ClaudeWindowReadingsTest, SessionThenWeekly)
{
    UsageLimits limits;
    limits.five_hour = window(40, 7200);
    limits.seven_day = window(20, 3 * 86400);
    EXPECT_EQ(
        ids(claudePoolWindows(limits, kAccountWindowNow)),
        (QStringList{QStringLiteral("session/5-Hour Session"), QStringLiteral("weekly/Weekly")}));
    const QList<insights::BestToolNowWindow> best =
        claudeBestToolWindows(limits, kAccountWindowNow);
    ASSERT_EQ(best.size(), 2);
    EXPECT_DOUBLE_EQ(best[0].usedPercent, 40);
    // The reset went in as ISO 8601 text, so this also checks that it parses back to the same
    // instant.
    EXPECT_EQ(best[0].resetsAt, kAccountWindowNow + 7200);
    // Four of seven days gone (57 %), 20 % used: under rate.
    EXPECT_TRUE(best[1].isUnderRate);
}

TEST(ClaudeWindowReadingsTest, WithoutSessionWindowOnlyTheWeeklyRow)
{
    UsageLimits limits;
    limits.seven_day = window(20, 3 * 86400);
    EXPECT_EQ(ids(claudePoolWindows(limits, kAccountWindowNow)),
              QStringList{QStringLiteral("weekly/Weekly")});
    EXPECT_EQ(claudeBestToolWindows(limits, kAccountWindowNow).size(), 1);
}

TEST(ClaudeWindowReadingsTest, WeeklyFasterThanTheWeekIsOverRate)
{
    UsageLimits limits;
    // One of seven days is about 14 % of the window, far below the 90 % used.
    limits.seven_day = window(90, 6 * 86400); // one day gone, 90 % used
    EXPECT_FALSE(claudeBestToolWindows(limits, kAccountWindowNow).first().isUnderRate);
}

TEST(ClaudeWindowReadingsTest, PassedResetReadsAsEmptyAndUnderRate)
{
    UsageLimits limits;
    // The reset was a minute ago, so the 90 % belongs to a finished window and must not be carried
    // over.
    limits.seven_day = window(90, -60);
    const QList<insights::BestToolNowWindow> best =
        claudeBestToolWindows(limits, kAccountWindowNow);
    ASSERT_EQ(best.size(), 1);
    EXPECT_DOUBLE_EQ(best.first().usedPercent, 0);
    EXPECT_TRUE(best.first().isUnderRate);
}

class BestToolAccountTitleTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the store needs the home's path,
    // and the preferences need the store.
    quillmere::testing::TempHome m_home;
    base::Preferences m_store{m_home.file(QStringLiteral("prefs.json"))};
    accounts::AccountPreferences m_preferences{m_store};
    const accounts::AppAccount m_account{QStringLiteral("claude:/home/ada/.claude-work"),
                                         accounts::AccountKind::Claude,
                                         QStringLiteral("/home/ada/.claude-work"),
                                         3,
                                         false,
                                         std::nullopt};
};

TEST_F(BestToolAccountTitleTest, OnlyAccountIsTheToolName)
{
    EXPECT_EQ(bestToolAccountTitle(core::ToolID::Claude, m_account, false, m_preferences),
              QStringLiteral("Claude"));
}

TEST_F(BestToolAccountTitleTest, SeveralAccountsAddTheShortLabel)
{
    EXPECT_EQ(bestToolAccountTitle(core::ToolID::Claude, m_account, true, m_preferences),
              QStringLiteral("Claude (CL3)"));
}

TEST_F(BestToolAccountTitleTest, DisplayNameWins)
{
    // The name is stored under the account's id. The flag below stays false, so a display name
    // shows even where the short label would not.
    m_preferences.setDisplayName(QStringLiteral("Work"), m_account.id);
    EXPECT_EQ(bestToolAccountTitle(core::ToolID::Claude, m_account, false, m_preferences),
              QStringLiteral("Claude (Work)"));
}

} // namespace
} // namespace quillmere::app
