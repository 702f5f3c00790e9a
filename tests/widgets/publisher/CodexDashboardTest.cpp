/*
 * Checks the usage cards and the header that codexDashboard() builds from a Codex view model. Each
 * table row supplies rate limits, which are applied to a real model; the resulting cards are
 * flattened to text lines and compared with the expected ones. The header cases read the same
 * dashboard before and after the account's plan is set. The calendar is fixed to UTC, so the clock
 * times in the expected lines do not depend on the machine.
 */
#include "widgets/publisher/CodexDashboard.h"

#include "base/Calendar.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "support/TableTest.h"
#include "widgets/publisher/DashboardTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillmere::providers::codex {
namespace {

// The card's line, then the reset's seconds from now ("-" without one).
QString codexBoardLine(const widgets::WidgetUsageCard& card)
{
    // The reset is written as whole seconds after kCodexVMStart, so a card expected to reset in an
    // hour ends in "3600".
    return widgets::publisher::testing::dashboardCardLine(card) + u'|' +
           (card.resetAt ? QString::number(*card.resetAt - base::Instant{kCodexVMStart}, 'f', 0)
                         : QStringLiteral("-"));
}

CodexRateLimits codexBoardLimits(CodexRateLimitWindow primary, CodexRateLimitWindow secondary)
{
    // An empty window passed as {} stands for a plan without that window.
    CodexRateLimits limits;
    limits.primary = primary;
    limits.secondary = secondary;
    return limits;
}

CodexRateLimits codexBoardSpend(const char* limit)
{
    CodexRateLimits limits;
    CodexSpendLimit spend;
    spend.usedText = QStringLiteral("13");
    spend.limitText = QString::fromUtf8(limit);
    // The percent stays at 26, which is 13 of 50, whatever limit is passed. The row with a limit
    // of "0" therefore loses its card because of the limit text and not because of the usage.
    spend.rawUsedPercent = 26.0;
    // Ten days after the start, shown as "10d 0h on Jan 25". The card carries this as text alone:
    // its resetAt stays empty, hence the final "-" in the expected line.
    spend.resetsAt = base::Instant{kCodexVMStart + 864000.0};
    limits.spendLimit = spend;
    return limits;
}

struct CodexBoardCase {
    const char* name;
    // A function, so the limits are built when the test runs and not during static initialization.
    std::function<CodexRateLimits()> limits;
    bool showRate;
    // The arrow figure is the used percent less the percent of the window already gone. With 3600
    // of 18000 seconds left, 80 % is gone, and 30 - 80 gives "▼50%"; for the week 20 - 85.7 gives
    // "▼66%". A positive difference shows "▲" and sets the warning flag after it. An empty list
    // expects no cards.
    QStringList cards;
};

// Now is Friday 15 January 2027, 8:00 AM UTC.
const CodexBoardCase kCodexBoardCases[] = {
    // Session 30 % with 80 % of it gone, week 20 % with six sevenths gone.
    {"SessionAndWeek",
     [] { return codexVMLimits(30.0, 20.0, 3600.0, 86400.0); },
     true,
     {"5-Hour Session|clock|30|1h 0m at 9:00 AM|▼50%|false|On track|1|3600",
      "Weekly Limit|calendar|20|1d 0h on Sat 8:00 AM|▼66%|false|On track|-1|86400"}},
    {"RateIndicatorOff",
     [] { return codexVMLimits(30.0, 20.0, 3600.0, 86400.0); },
     false,
     {"5-Hour Session|clock|30|1h 0m at 9:00 AM|-|false|On track|1|3600",
      "Weekly Limit|calendar|20|1d 0h on Sat 8:00 AM|-|false|On track|-1|86400"}},
    // The session keeps its pace while the week, 95 % with six sevenths gone, runs out in
    // 7 h 34 m.
    {"WeekOverItsRateAlone",
     [] { return codexVMLimits(30.0, 95.0, 3600.0, 86400.0); },
     true,
     {"5-Hour Session|clock|30|1h 0m at 9:00 AM|▼50%|false|On track|1|3600",
      "Weekly Limit|calendar|95|1d 0h on Sat 8:00 AM|▲9%|true|~7h 34m until limit|-1|86400"}},
    // No session window: 40 % two days into the week runs out in three days, before the reset.
    {"WeeklyOnlyPlan",
     [] { return codexBoardLimits({}, codexVMWindow(40.0, 10080, 432000.0)); },
     true,
     {"Weekly Limit|calendar|40|5d 0h on Wed 8:00 AM|▲11%|true|~3d 0h until limit|-1|432000"}},
    // 10 % a third into a 30-day window.
    {"MonthLongSecondary",
     [] { return codexBoardLimits({}, codexVMWindow(10.0, 43200, 1728000.0)); },
     true,
     {"Monthly Limit|calendar|10|20d 0h on Feb 4|▼23%|false|On track|-1|1728000"}},
    {"PassedWindowsAreHidden", [] { return codexVMLimits(30.0, 20.0, -10.0, -10.0); }, true, {}},
    // Used without a reset instant: nothing elapsed, so over its rate.
    {"UsedWindowWithoutReset",
     [] { return codexBoardLimits(codexVMWindow(10.0, 300, std::nullopt), {}); },
     true,
     {"5-Hour Session|clock|10|Unknown|▲10%|true|-|1|-"}},
    {"CreditLimit",
     [] { return codexBoardSpend("50"); },
     true,
     {"Monthly Credit Limit|creditcard|26|10d 0h on Jan 25|-|false|-|1|-"}},
    {"CreditLimitWithoutPositiveLimit", [] { return codexBoardSpend("0"); }, true, {}},
};

class CodexDashboardTest : public CodexUsageViewModelTest,
                           public ::quillmere::testing::TableRow<CodexBoardCase> {
protected:
    // The model has to exist before a test body or board() dereferences it.
    void SetUp() override { makeModel(); }
    widgets::WidgetDashboard board() const
    {
        return widgets::publisher::codexDashboard(*m_model, m_clock.now(), base::Calendar::utc());
    }
};

TABLE_TEST_P(CodexDashboardTest, CardsFollowTheShownWindows)
{
    m_model->setShowRateIndicator(GetParam().showRate);
    m_model->applyLimits(GetParam().limits(), false);
    QStringList lines;
    for (const widgets::WidgetUsageCard& card : board().cards) {
        lines.append(codexBoardLine(card));
    }
    // Joining the lines checks number, order and content of the cards in one comparison, and a
    // failure prints the whole board.
    EXPECT_EQ(lines.join(u'\n').toStdString(), GetParam().cards.join(u'\n').toStdString());
}

INSTANTIATE_TABLE(Rows, CodexDashboardTest, kCodexBoardCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A separate fixture without table rows, because TEST_F cannot run on a parameterized one.
class CodexDashboardHeaderTest : public CodexUsageViewModelTest {
protected:
    void SetUp() override { makeModel(); }
};

TEST_F(CodexDashboardHeaderTest, ThePlanNamesTheBoardElseCodex)
{
    // Builds a new dashboard on each call, so the second read sees the changed plan.
    const auto board = [this] {
        return widgets::publisher::codexDashboard(*m_model, m_clock.now(), base::Calendar::utc());
    };
    EXPECT_EQ(board().subscriptionType, QStringLiteral("Codex"));
    m_model->updateAccountPlan(QStringLiteral("prolite"));
    const widgets::WidgetDashboard read = board();
    // The raw plan name is turned into its display name.
    EXPECT_EQ(read.subscriptionType, QStringLiteral("Pro $100"));
    EXPECT_EQ(read.lastActivityAt, m_model->lastActivityAt());
    EXPECT_FALSE(read.isRateLimited);
    EXPECT_EQ(read.tokens, std::nullopt);
    // Stays empty even though a plan is now set.
    EXPECT_EQ(read.planID, std::nullopt);
}

} // namespace
} // namespace quillmere::providers::codex
