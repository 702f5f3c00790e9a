/*
 * Runs a PowerBudget on a hand-moved clock and reads its results from the captured log and from
 * spawnTotals. Recording units raises counts per kind and name in an hourly window; passing a
 * budget logs a fault, and the first record after the window's end logs a census of it. Totals add
 * the kept windows to the open one. The last table covers the text form of a set of counts.
 */
#include "platform/PowerBudget.h"

#include "base/Clock.h"
#include "platform/LogCapture.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::platform {
namespace {

using Kind = PowerBudget::Kind;

class PowerBudgetTest : public ::testing::Test {
protected:
    void recordTimes(Kind kind, const QString& name, int times)
    {
        for (int i = 0; i < times; ++i) {
            budget.record(kind, name);
        }
    }
    // Census lines arrive in the same log, so the faults are picked out by their wording.
    QStringList faults() const { return log.messages().filter(QStringLiteral("EXCEEDED")); }

    // The budget is built on this clock and follows its advances, so the clock must be declared
    // first.
    base::ManualClock clock;
    PowerBudget budget{clock};
    LogCapture log{"quillmere.power"};
};

TEST_F(PowerBudgetTest, ReportsTheFirstUnitOverBudgetOncePerWindow)
{
    // Twelve units meet the budget exactly and stay silent. Of the next three, the 13th reports
    // and the 14th and 15th add nothing.
    recordTimes(Kind::Spawns, QStringLiteral("claude-warmup"), 12);
    EXPECT_TRUE(faults().isEmpty());
    recordTimes(Kind::Spawns, QStringLiteral("claude-warmup"), 3);
    ASSERT_EQ(faults().size(), 1);
    EXPECT_EQ(faults().first(),
              QStringLiteral("POWER BUDGET EXCEEDED: spawns \"claude-warmup\" hit 13 in under an "
                             "hour (budget 12). A retry/reconnect loop has almost certainly lost "
                             "its backoff."));

    clock.advance(3600);
    recordTimes(Kind::Spawns, QStringLiteral("claude-warmup"), 13);
    EXPECT_EQ(faults().size(), 2); // a new window may report the same source again
}

TEST_F(PowerBudgetTest, KindsAreCountedAndReportedApart)
{
    // Both kinds use one name on purpose. 120 requests are within their budget although 121 spawns
    // were counted under that name, and the 121st request raises a fault of its own.
    recordTimes(Kind::Spawns, QStringLiteral("probe"), 121);
    recordTimes(Kind::Requests, QStringLiteral("probe"), 120);
    EXPECT_EQ(faults().size(), 1);
    budget.record(Kind::Requests, QStringLiteral("probe"));
    ASSERT_EQ(faults().size(), 2);
    EXPECT_TRUE(faults().last().startsWith(QStringLiteral("POWER BUDGET EXCEEDED: requests")));
    EXPECT_EQ(budget.spawnTotals().counts, (PowerBudget::Counts{{QStringLiteral("probe"), 121}}));
}

TEST_F(PowerBudgetTest, GapClosesOneWindowWithOneCensus)
{
    const base::Instant start = clock.now();
    recordTimes(Kind::Spawns, QStringLiteral("which"), 3);
    recordTimes(Kind::Spawns, QStringLiteral("security"), 42);
    budget.record(Kind::Requests, QStringLiteral("provider-devin"));
    // Three hours without a call still give one census, not three. The spawn that triggers it
    // belongs to the new window, so the census says which=3 while the totals below say 4.
    clock.advance(3 * 3600);
    budget.record(Kind::Spawns, QStringLiteral("which"));

    EXPECT_EQ(log.messages(),
              QStringList{QStringLiteral("hourly census \u00b7 spawns: security=42 which=3 "
                                         "\u00b7 requests: provider-devin=1")});
    const PowerBudget::SpawnTotals totals = budget.spawnTotals();
    EXPECT_EQ(totals.since, start);
    EXPECT_EQ(totals.counts, (PowerBudget::Counts{{QStringLiteral("which"), 4},
                                                  {QStringLiteral("security"), 42}}));
}

TEST_F(PowerBudgetTest, HistoryKeepsTheTwelveLatestWindowsEvenEmptyOnes)
{
    budget.record(Kind::Spawns, QStringLiteral("first-window-only"));
    base::Instant secondWindow;
    // Thirteen advances close thirteen windows: the one with the spawn and twelve with a tick
    // each. Only twelve are kept, so the first drops out, taking its spawn from the totals and
    // moving their start to the second window.
    for (int window = 0; window < 13; ++window) {
        clock.advance(3600);
        if (window == 0) {
            secondWindow = clock.now();
        }
        budget.record(Kind::Requests, QStringLiteral("tick"));
    }
    const PowerBudget::SpawnTotals totals = budget.spawnTotals();
    EXPECT_EQ(totals.since, secondWindow);
    EXPECT_TRUE(totals.counts.isEmpty());
    // Only windows that counted something write a census line.
    EXPECT_EQ(log.messages().size(), 13);
}

struct SummaryCase {
    const char* name;
    PowerBudget::Counts counts;
    const char* expected;
};

// Equal counts fall back to name order, which keeps the text the same whatever order the counts
// come in.
const SummaryCase kSummaryCases[] = {
    {"Empty", {}, "none"},
    {"HighestFirst",
     {{QStringLiteral("which"), 3}, {QStringLiteral("security"), 42}},
     "security=42 which=3"},
    {"TiesByName", {{QStringLiteral("b"), 1}, {QStringLiteral("a"), 1}}, "a=1 b=1"},
};

class CountsSummaryTest : public ::quillmere::testing::TableTest<SummaryCase> {};

TABLE_TEST_P(CountsSummaryTest, ListsCountsHighestFirst)
{
    EXPECT_EQ(PowerBudget::countsSummary(GetParam().counts),
              QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TABLE(Cases, CountsSummaryTest, kSummaryCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::platform
