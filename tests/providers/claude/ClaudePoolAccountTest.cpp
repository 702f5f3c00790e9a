/*
 * Checks how one account's raw Claude readings become a pool member and a ClaudePoolAccount.
 * limits() and poolAccountWindow() build the input with reset times as text, while
 * poolAccountMember() and used() build the expected member with reset times as instants. The clock
 * is passed in and offsets are counted from kPoolAccountNow, so results do not depend on when the
 * tests run. Table cases go through poolMember(); the other tests call poolDays() and
 * makePoolAccount() directly.
 */
#include "providers/claude/pool/ClaudePoolAccount.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

const base::Instant kPoolAccountNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// A negative secondsToReset gives a reset that has already passed; nullopt leaves the window
// without one. Expected instants match only if the code under test parses the ISO 8601 text back
// to the same moment.
UsageWindow poolAccountWindow(double used, std::optional<double> secondsToReset)
{
    return UsageWindow(used, std::nullopt,
                       secondsToReset
                           ? std::optional<QString>((kPoolAccountNow + *secondsToReset).toIso8601())
                           : std::nullopt);
}

struct PoolAccountMemberCase {
    const char* name;
    UsageLimits limits;
    ClaudePool::Member expected;
};

ClaudePool::Member poolAccountMember(std::optional<ClaudePool::Window> session,
                                     std::optional<ClaudePool::Window> week,
                                     std::optional<ClaudePool::Window> sonnet = std::nullopt,
                                     std::optional<ClaudePool::Window> opus = std::nullopt)
{
    ClaudePool::Member result;
    result.name = QStringLiteral("Work");
    result.plan = QStringLiteral("pro");
    result.session = session;
    result.week = week;
    result.sonnet = sonnet;
    result.opus = opus;
    return result;
}

ClaudePool::Window used(double percent, double secondsToReset)
{
    return ClaudePool::Window{percent, kPoolAccountNow + secondsToReset};
}

UsageLimits limits(std::optional<UsageWindow> session, std::optional<UsageWindow> week,
                   std::optional<UsageWindow> sonnet = std::nullopt,
                   std::optional<UsageWindow> opus = std::nullopt)
{
    UsageLimits result;
    result.five_hour = session;
    result.seven_day = week;
    result.seven_day_sonnet = sonnet;
    result.seven_day_opus = opus;
    return result;
}

// A use of 0 without a reset counts as no data, so the opus case expects an empty Window rather
// than a use of 0. In the last case the reset passed 60 seconds ago: the 80 percent becomes 0, but
// the old reset time stays on the member.
const PoolAccountMemberCase kPoolAccountMemberCases[] = {
    {"BothWindowsWithData", limits(poolAccountWindow(40, 3600), poolAccountWindow(20, 86400)),
     poolAccountMember(used(40, 3600), used(20, 86400))},
    {"NoSessionWindowMeansNoFiveHourLimit", limits(std::nullopt, poolAccountWindow(20, 86400)),
     poolAccountMember(std::nullopt, used(20, 86400))},
    // Without data and without a reset, opus still tells the pool it exists; sonnet does not.
    {"OpusWithoutDataKeptSonnetDropped",
     limits(std::nullopt, poolAccountWindow(20, 86400), poolAccountWindow(0, std::nullopt),
            poolAccountWindow(0, std::nullopt)),
     poolAccountMember(std::nullopt, used(20, 86400), std::nullopt, ClaudePool::Window{})},
    {"PassedResetCountsZero", limits(poolAccountWindow(80, -60), std::nullopt),
     poolAccountMember(used(0, -60), std::nullopt)},
};

class PoolMemberTest : public ::quillmere::testing::TableTest<PoolAccountMemberCase> {};

TABLE_TEST_P(PoolMemberTest, DerivesTheWindowsFromTheLimits)
{
    const PoolAccountMemberCase& c = GetParam();
    // Compares the whole member, so fields that poolAccountMember() leaves at their defaults must
    // come out at those defaults too.
    EXPECT_EQ(poolMember(QStringLiteral("Work"), QStringLiteral("pro"), std::nullopt, c.limits,
                         false, kPoolAccountNow),
              c.expected);
}

INSTANTIATE_TABLE(Cases, PoolMemberTest, kPoolAccountMemberCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

history::DailyUsageEntry
day(const char* date, double completed, double peak,
    history::DailyUsageMeasurement measurement = history::DailyUsageMeasurement::QuotaContribution,
    bool reconstructed = false)
{
    history::DailyUsageEntry entry;
    entry.date = QString::fromLatin1(date);
    entry.completedUsage = completed;
    entry.peakPercent = peak;
    entry.measurement = measurement;
    entry.isReconstructedActivity = reconstructed;
    return entry;
}

// For 14 January the totals are 0.4 + 12 = 12.4 and 3 + 20 = 23; the larger is kept, not their
// sum. The 15th is measured by session windows and the 16th is reconstructed, so both are missing
// from the map instead of standing at zero.
TEST(PoolDaysTest, KeepsTheLargestMeasuredQuotaTotalPerDay)
{
    const QList<history::DailyUsageEntry> entries = {
        day("2027-01-14", 0.4, 12),
        day("2027-01-14", 3, 20),
        day("2027-01-15", 0, 50, history::DailyUsageMeasurement::SessionWindows),
        day("2027-01-16", 0, 70, history::DailyUsageMeasurement::QuotaContribution, true),
    };
    const QMap<QString, double> expected = {{QStringLiteral("2027-01-14"), 23.0}};
    EXPECT_EQ(poolDays(entries), expected);
}

TEST(MakePoolAccountTest, AnAccountWithoutLimitsIsLeftOut)
{
    EXPECT_EQ(makePoolAccount(LocalPoolReadings{}, QStringLiteral("CL1"), kPoolAccountNow),
              std::nullopt);
}

TEST(MakePoolAccountTest, FollowsTheWeeklySeriesWhenTheWeekStandsForTheSession)
{
    LocalPoolReadings readings;
    readings.limits = limits(std::nullopt, poolAccountWindow(30, 86400));
    // With no five-hour window the weekly series is followed, so this 5.0 must not reach the rate.
    readings.sessionRate = {{kPoolAccountNow - 60, 5.0}};
    // The NaN point is dropped, not turned into 0, which leaves two points.
    readings.weeklyRate = {
        {kPoolAccountNow - 120, 1.0}, {kPoolAccountNow - 60, qQNaN()}, {kPoolAccountNow - 30, 2.0}};
    const std::optional<ClaudePoolAccount> account =
        makePoolAccount(readings, QStringLiteral("CL1"), kPoolAccountNow);
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->rateIsWeekly);
    const QList<ClaudePool::SeriesPoint> expected = {{kPoolAccountNow - 120, 1.0},
                                                     {kPoolAccountNow - 30, 2.0}};
    EXPECT_EQ(account->rate, expected);
    EXPECT_FALSE(account->member.isStale);
    EXPECT_FALSE(account->tokens);
}

TEST(MakePoolAccountTest, LimitsSharesOfLocalBreakdownRows)
{
    LocalPoolReadings readings;
    readings.limits = limits(poolAccountWindow(30, 3600), poolAccountWindow(30, 86400));
    ClaudeWeeklyBreakdown breakdown;
    breakdown.window_started_at = (kPoolAccountNow - 3600).toIso8601();
    ClaudeWeeklyBreakdown::Row over;
    over.display_name = QStringLiteral("Claude Code");
    // Shares are held within 0 to 100: 130 becomes 100 and -5 becomes 0. The second row sets no
    // percent_of_limit, and that stays absent instead of turning into 0.
    over.percent = 130.0;
    over.percent_of_limit = -5.0;
    ClaudeWeeklyBreakdown::Row other;
    other.display_name = QStringLiteral("Other");
    other.percent = 20.0;
    breakdown.rows = {over, other};
    // limits is an optional, so it has to be filled before -> may reach into it.
    readings.limits->seven_day_breakdown = breakdown;
    const std::optional<ClaudePoolAccount> account =
        makePoolAccount(readings, QStringLiteral("CL1"), kPoolAccountNow);
    ASSERT_TRUE(account);
    const QList<ClaudePool::ShareRow> expected = {
        {QStringLiteral("Claude Code"), 100.0, 0.0},
        {QStringLiteral("Other"), 20.0, std::nullopt},
    };
    EXPECT_EQ(account->breakdown, expected);
}

} // namespace
} // namespace quillmere::providers::claude
