/*
 * Checks how Claude and Codex usage limits turn into pool windows and best-tool windows, and how
 * the title of an account is put together. The helpers place window resets relative to one fixed
 * instant, which the tests also pass in as the current time, so the results do not depend on the
 * real clock. Pool windows are compared as flattened id and label strings, best-tool windows by
 * count, percentage, reset time and rate. In these cases a window is under rate while its used
 * share is no larger than the elapsed share of its length.
 */
#include "model/AccountWindowReadings.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Preferences.h"
#include "providers/claude/limits/UsageWindow.h"
#include "providers/codex/CodexRateLimits.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace quillmere::app {
namespace {

using providers::claude::UsageLimits;
using providers::claude::UsageWindow;

// Must stay above kCodexPoolCases: that table calls codexAccountWindow() during static
// initialisation, and objects in one source file are initialised in the order of their definition.
const base::Instant kAccountWindowNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// Takes the reset as an offset from the fixed instant, so a negative value is a reset already
// passed. The reset is handed over as ISO 8601 text, which means the code under test has to parse
// it back.
UsageWindow window(double used, double resetInSeconds)
{
    return UsageWindow(used, std::nullopt, (kAccountWindowNow + resetInSeconds).toIso8601());
}

// Joins id and label as "session/5-Hour Session", so that one list comparison checks count, order
// and both texts at once.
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
    // A missing limits object has to give empty lists from both functions, not a placeholder row.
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
    // The reset went in as text and must come back as the same instant, two hours ahead.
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
    // One day of seven is about 14 % of the week, far below the 90 % used.
    limits.seven_day = window(90, 6 * 86400); // one day gone, 90 % used
    EXPECT_FALSE(claudeBestToolWindows(limits, kAccountWindowNow).first().isUnderRate);
}

TEST(ClaudeWindowReadingsTest, PassedResetReadsAsEmptyAndUnderRate)
{
    UsageLimits limits;
    // The reset lies one minute in the past, so the 90 % belongs to a window that is over. The
    // window stays in the list and reads 0 %, where a Codex window with a passed reset is dropped.
    limits.seven_day = window(90, -60);
    const QList<insights::BestToolNowWindow> best =
        claudeBestToolWindows(limits, kAccountWindowNow);
    ASSERT_EQ(best.size(), 1);
    EXPECT_DOUBLE_EQ(best.first().usedPercent, 0);
    EXPECT_TRUE(best.first().isUnderRate);
}

// Each member is built from the one declared before it: the store needs a file in the temporary
// home, and the account preferences need the store. Keep this order, since C++ initialises members
// as they are declared.
class BestToolAccountTitleTest : public ::testing::Test {
protected:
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
    // The third argument asks for the short label. Its digit is the 3 given to m_account.
    EXPECT_EQ(bestToolAccountTitle(core::ToolID::Claude, m_account, true, m_preferences),
              QStringLiteral("Claude (CL3)"));
}

TEST_F(BestToolAccountTitleTest, DisplayNameWins)
{
    // The name is stored under the account's id and shows even though the third argument is false,
    // which on its own gives plain "Claude".
    m_preferences.setDisplayName(QStringLiteral("Work"), m_account.id);
    EXPECT_EQ(bestToolAccountTitle(core::ToolID::Claude, m_account, false, m_preferences),
              QStringLiteral("Claude (Work)"));
}

// ---- Codex --------------------------------------------------------------------------------

providers::codex::CodexRateLimitWindow codexAccountWindow(double used, qint64 minutes,
                                                          std::optional<double> resetIn)
{
    providers::codex::CodexRateLimitWindow result;
    result.rawUsedPercent = used;
    result.windowMinutes = minutes;
    // Without an offset resetsAt stays unset, which the code under test treats differently from a
    // reset that has passed.
    if (resetIn) {
        result.resetsAt = kAccountWindowNow + *resetIn;
    }
    return result;
}

// In spendLimit, nullopt leaves the limit out altogether, while a null QString is a limit that is
// present with empty text. The last field is a count of its own because a spend limit shows in the
// pool but not among the best-tool windows.
struct CodexPoolCase {
    const char* name;
    providers::codex::CodexRateLimitWindow primary;
    providers::codex::CodexRateLimitWindow secondary;
    std::optional<QString> spendLimit;
    QStringList pool;
    int bestTool;
};

// Lengths are in minutes: 300 is five hours, 10080 seven days, 20160 fourteen days and 43200
// thirty days; the last two are both labelled Monthly. A reset at offset 0 already counts as
// passed, so 40 % used with a reset right now gives no window. Without a reset, use decides: 12 %
// keeps the session, 0 % drops it. A spend limit needs a plain number above zero, so "50" gives a
// row while "0", "$50", "1,000" and empty text do not.
const CodexPoolCase kCodexPoolCases[] = {
    {"BothLive",
     codexAccountWindow(20, 300, 3600),
     codexAccountWindow(40, 10080, 86400),
     std::nullopt,
     {"session/5-Hour Session", "long/Weekly"},
     2},
    {"TwoWeeksIsMonthly",
     codexAccountWindow(0, 0, std::nullopt),
     codexAccountWindow(40, 20160, 86400),
     std::nullopt,
     {"long/Monthly"},
     1},
    {"MonthIsMonthly",
     codexAccountWindow(0, 0, std::nullopt),
     codexAccountWindow(40, 43200, 86400),
     std::nullopt,
     {"long/Monthly"},
     1},
    {"PassedResetsCountNot",
     codexAccountWindow(90, 300, -1),
     codexAccountWindow(40, 10080, 0),
     std::nullopt,
     {},
     0},
    {"NoResetButUse",
     codexAccountWindow(12, 300, std::nullopt),
     codexAccountWindow(0, 10080, std::nullopt),
     std::nullopt,
     {"session/5-Hour Session"},
     1},
    {"NoResetNoUse",
     codexAccountWindow(0, 300, std::nullopt),
     codexAccountWindow(0, 10080, std::nullopt),
     std::nullopt,
     {},
     0},
    {"SpendLimit",
     codexAccountWindow(0, 0, std::nullopt),
     codexAccountWindow(0, 0, std::nullopt),
     QStringLiteral("50"),
     {"spend/Credit Limit"},
     0},
    {"SpendLimitZero",
     codexAccountWindow(0, 0, std::nullopt),
     codexAccountWindow(0, 0, std::nullopt),
     QStringLiteral("0"),
     {},
     0},
    {"SpendLimitMoney",
     codexAccountWindow(0, 0, std::nullopt),
     codexAccountWindow(0, 0, std::nullopt),
     QStringLiteral("$50"),
     {},
     0},
    {"SpendLimitWithAGroupSeparator",
     codexAccountWindow(0, 0, std::nullopt),
     codexAccountWindow(0, 0, std::nullopt),
     QStringLiteral("1,000"),
     {},
     0},
    {"SpendLimitEmpty",
     codexAccountWindow(0, 0, std::nullopt),
     codexAccountWindow(0, 0, std::nullopt),
     QString(),
     {},
     0},
};

class CodexWindowReadingsTest : public ::quillmere::testing::TableTest<CodexPoolCase> {};

TABLE_TEST_P(CodexWindowReadingsTest, CountsTheLiveWindows)
{
    const CodexPoolCase& c = GetParam();
    providers::codex::CodexRateLimits limits;
    limits.primary = c.primary;
    limits.secondary = c.secondary;
    if (c.spendLimit) {
        providers::codex::CodexSpendLimit spend;
        spend.limitText = *c.spendLimit;
        // The other spend fields are the same for each row, so the limit text alone decides
        // whether the row appears.
        spend.usedText = QStringLiteral("5");
        spend.rawUsedPercent = 10.0;
        spend.resetsAt = kAccountWindowNow + 86400.0;
        limits.spendLimit = spend;
    }
    EXPECT_EQ(ids(codexPoolWindows(limits, kAccountWindowNow)), c.pool);
    EXPECT_EQ(codexBestToolWindows(limits, kAccountWindowNow).size(), c.bestTool);
}

INSTANTIATE_TABLE(Cases, CodexWindowReadingsTest, kCodexPoolCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CodexBestToolReadingsTest, AnUnknownLengthIsGuessedFromTheReset)
{
    // Both windows have the same reset and no length, so they differ in use alone: 59 % is below
    // the 60 % elapsed and 61 % is above it. The results come back with the primary first.
    providers::codex::CodexRateLimits limits;
    // Two hours to go of a window of unknown length: a five-hour session, 60 % elapsed.
    limits.primary = codexAccountWindow(59, 0, 7200);
    limits.secondary = codexAccountWindow(61, 0, 7200);
    const QList<insights::BestToolNowWindow> windows =
        codexBestToolWindows(limits, kAccountWindowNow);
    ASSERT_EQ(windows.size(), 2);
    EXPECT_TRUE(windows[0].isUnderRate);
    EXPECT_FALSE(windows[1].isUnderRate);
    EXPECT_EQ(windows[0].resetsAt, kAccountWindowNow + 7200.0);
    EXPECT_EQ(windows[0].usedPercent, 59.0);
}

TEST(CodexBestToolReadingsTest, ASecondaryOfAWeekUsesItsLength)
{
    providers::codex::CodexRateLimits limits;
    // 3.5 days left of a 7-day week: 50 % elapsed.
    limits.secondary = codexAccountWindow(50, 10080, 302400);
    const QList<insights::BestToolNowWindow> windows =
        codexBestToolWindows(limits, kAccountWindowNow);
    ASSERT_EQ(windows.size(), 1);
    // Use equal to the elapsed share still counts as under rate. Half a point more, 50.5 against
    // 50, tips it over.
    EXPECT_TRUE(windows[0].isUnderRate);
    limits.secondary = codexAccountWindow(50.5, 10080, 302400);
    EXPECT_FALSE(codexBestToolWindows(limits, kAccountWindowNow)[0].isUnderRate);
}

} // namespace
} // namespace quillmere::app
