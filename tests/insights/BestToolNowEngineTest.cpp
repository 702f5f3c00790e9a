/*
 * Feeds lists of made-up accounts to BestToolNowEngine::line with a fixed "now" and checks the
 * one-line advice that comes back. A table covers the wording and the chosen target, one case per
 * rule or boundary; three separate tests then open the line's kind, a variant, to check values the
 * text rounds or leaves out. Times are given as seconds relative to the fixed instant, so
 * boundaries can be hit exactly.
 */
#include "insights/BestToolNow.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmere::insights {
namespace {

const base::Instant kBestToolNow{1'800'000'000.0};

// resetsIn and eta are both seconds from now, but only the reset becomes an instant; the estimate
// is stored as a duration. The defaults describe a window that resets in an hour with no estimate
// of running out.
BestToolNowWindow win(double used, std::optional<double> resetsIn = 3600.0,
                      std::optional<double> eta = std::nullopt, bool underRate = false)
{
    BestToolNowWindow window;
    window.usedPercent = used;
    if (resetsIn) {
        window.resetsAt = kBestToolNow + *resetsIn;
    }
    window.burnRateETA = eta;
    window.isUnderRate = underRate;
    return window;
}

// readAgo is the age of the reading in seconds; a negative value puts it in the future. An age of
// 1800 still counts, 1801 drops the account.
BestToolNowAccount account(const char* name, QList<BestToolNowWindow> windows, double readAgo = 60,
                           bool connected = true)
{
    BestToolNowAccount result;
    result.toolKey = QStringLiteral("claude");
    result.name = QString::fromUtf8(name);
    result.isConnected = connected;
    result.lastUpdated = kBestToolNow - readAgo;
    result.windows = std::move(windows);
    return result;
}

// An account's room is set by its fullest window: 10% and 80% used leave 20%. Any live window at
// 100% or more blocks it, whatever the others say.
struct LineCase {
    const char* name;
    // Order matters, since accounts equal in room and estimate keep it. A line needs two usable
    // accounts; stale or disconnected ones, or those whose only window resets right now, do not
    // count. Blocked ones do.
    QList<BestToolNowAccount> accounts;
    const char* text;   // nullptr: no line
    // A line can exist without a target: when one account is about to cap and the other is
    // blocked, the warning stands alone.
    const char* target; // nullptr: no target
};

// An estimate warns only if it is under 1800 seconds, falls before the window's reset and the
// window is not under rate. So 1200 with a reset at 900 is ignored, and 1799 reads 29m because
// minutes round down, with 1m as the least. When all are blocked, each account is free at the
// latest reset among its full windows and the earliest such account is named: A at 10800, not
// 1200, loses to B at 7500, which is 2h 5m.
const LineCase kLineCases[] = {
    {"NoAccounts", {}, nullptr, nullptr},
    {"OneUsableAccount", {account("A", {win(99, 3600, 60)})}, nullptr, nullptr},
    {"MostRoomWins",
     {account("A", {win(60)}), account("B", {win(30)})},
     "Best now: B · 70% left",
     "B"},
    {"TightestWindowCounts",
     {account("A", {win(10), win(80)}), account("B", {win(30)})},
     "Best now: B · 70% left",
     "B"},
    {"HalfRoundsAway",
     {account("A", {win(60)}), account("B", {win(29.5)})},
     "Best now: B · 71% left",
     "B"},
    {"NoCapBeatsAnEstimate",
     {account("A", {win(30, 9000, 5000)}), account("B", {win(30)})},
     "Best now: B · 70% left",
     "B"},
    {"EqualAccountsKeepListOrder",
     {account("A", {win(30)}), account("B", {win(30)})},
     "Best now: A · 70% left",
     "A"},
    {"CappingSoonWarns",
     {account("Claude (Work)", {win(50, 3000, 720)}), account("Codex", {win(20)})},
     "Claude (Work) will cap in 12m, use Codex",
     "Codex"},
    {"ResetsBeforeItCaps",
     {account("A", {win(50, 900, 1200)}), account("B", {win(60)})},
     "Best now: A · 50% left",
     "A"},
    {"UnderRateNeverCaps",
     {account("A", {win(50, 3000, 1200, true)}), account("B", {win(60)})},
     "Best now: A · 50% left",
     "A"},
    {"ThirtyMinutesIsSafe",
     {account("A", {win(50, 3000, 1800)}), account("B", {win(60)})},
     "Best now: A · 50% left",
     "A"},
    {"JustUnderThirtyMinutesWarns",
     {account("A", {win(50, 3000, 1799)}), account("B", {win(60)})},
     "A will cap in 29m, use B",
     "B"},
    {"ShortCapReadsAtLeastAMinute",
     {account("A", {win(50, 3000, 20)}), account("B", {win(60)})},
     "A will cap in 1m, use B",
     "B"},
    {"SoonestCapIsNamed",
     {account("A", {win(50, 3000, 600)}), account("B", {win(50, 3000, 300)}),
      account("C", {win(10)})},
     "B will cap in 5m, use C",
     "C"},
    {"NobodyToSuggest",
     {account("A", {win(50, 3000, 600)}), account("B", {win(100, 3600)})},
     "A will cap in 10m",
     nullptr},
    {"StaleAccountDropsOut",
     {account("A", {win(10)}, 1801), account("B", {win(30)})},
     nullptr,
     nullptr},
    {"ReadExactlyHalfAnHourAgoCounts",
     {account("A", {win(10)}, 1800), account("B", {win(30)})},
     "Best now: A · 90% left",
     "A"},
    {"ReadInTheFutureCounts",
     {account("A", {win(10)}, -600), account("B", {win(30)})},
     "Best now: A · 90% left",
     "A"},
    {"DisconnectedDropsOut",
     {account("A", {win(10)}, 60, false), account("B", {win(30)})},
     nullptr,
     nullptr},
    {"WindowResettingNowIsNotLive",
     {account("A", {win(10, 0)}), account("B", {win(30)})},
     nullptr,
     nullptr},
    {"BlockedUntilTheLastFullWindowResets",
     {account("A", {win(100, 10800), win(100, 1200)}), account("B", {win(100, 7500)})},
     "All capped · B resets in 2h 5m",
     "B"},
    {"BlockedWithoutResetTime",
     {account("A", {win(100, std::nullopt)}), account("B", {win(100, std::nullopt)})},
     "All capped",
     "A"},
    {"BlockedAccountNeverRecommended",
     {account("A", {win(130), win(0)}), account("B", {win(90)})},
     "Best now: B · 10% left",
     "B"},
};

class BestToolNowLineTest : public ::quillmere::testing::TableTest<LineCase> {};

TABLE_TEST_P(BestToolNowLineTest, RanksAccounts)
{
    const LineCase& c = GetParam();
    const std::optional<BestToolNowLine> line = BestToolNowEngine::line(c.accounts, kBestToolNow);
    // Return before the checks below, which dereference the line.
    if (!c.text) {
        EXPECT_FALSE(line.has_value());
        return;
    }
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->text, QString::fromUtf8(c.text));
    // Both sides become optional strings so that a missing target compares equal to a missing
    // name.
    EXPECT_EQ(line->target ? std::optional<QString>(line->target->name) : std::nullopt,
              c.target ? std::optional<QString>(QString::fromUtf8(c.target)) : std::nullopt);
    // The flag has to agree with the variant for every kind of line, so "All capped" must not be
    // flagged as a warning.
    EXPECT_EQ(line->isWarning, std::holds_alternative<BestToolNowLine::Warning>(line->kind));
}

INSTANTIATE_TABLE(Cases, BestToolNowLineTest, kLineCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(BestToolNowEngineTest, BestCarriesTheUnroundedShare)
{
    // Both shares, 39.6 and 40.4, would print as 40%. Ranking on rounded values would make a tie
    // and pick A by list order.
    const std::optional<BestToolNowLine> line = BestToolNowEngine::line(
        {account("A", {win(60.4)}), account("B", {win(59.6)})}, kBestToolNow);
    ASSERT_TRUE(line.has_value());
    // Written as the subtraction because the comparison is exact, and a literal 40.4 may differ in
    // the last bit.
    EXPECT_EQ(std::get<BestToolNowLine::Best>(line->kind).left, 100 - 59.6);
}

TEST(BestToolNowEngineTest, WarningCarriesBothShares)
{
    // Kept in a variable because the warning is compared with the whole account, not just its
    // name.
    const BestToolNowAccount risky = account("A", {win(70, 3000, 300)});
    const std::optional<BestToolNowLine> line =
        BestToolNowEngine::line({risky, account("B", {win(20)})}, kBestToolNow);
    ASSERT_TRUE(line.has_value());
    const auto& warning = std::get<BestToolNowLine::Warning>(line->kind);
    EXPECT_EQ(warning.atRisk, risky);
    EXPECT_EQ(warning.capIn, QStringLiteral("5m"));
    EXPECT_EQ(warning.atRiskLeft, 30);
    EXPECT_EQ(warning.targetLeft, 80);
}

TEST(BestToolNowEngineTest, AllCappedWithoutResetTimeHasNoBackIn)
{
    const std::optional<BestToolNowLine> line = BestToolNowEngine::line(
        {account("A", {win(100, std::nullopt)}), account("B", {win(100, std::nullopt)})},
        kBestToolNow);
    ASSERT_TRUE(line.has_value());
    // std::get throws if the line is of another kind, so this also checks that the all-capped one
    // was chosen.
    EXPECT_EQ(std::get<BestToolNowLine::AllCapped>(line->kind).backIn, std::nullopt);
}

} // namespace
} // namespace quillmere::insights
