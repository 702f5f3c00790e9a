/*
 * Builds accounts from hand-picked windows and checks how they are reduced to the figures of one
 * pool, all against one constant instant. An account first becomes a member, which picks its
 * windows, limits its figures and gets a score. The pool then averages its members, recommends one
 * by freshness and score, and grades its pace. The tests follow that path from member to pool,
 * with tables where one rule has several cases.
 */
#include "providers/claude/pool/UsagePoolSummary.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmere::providers::claude {
namespace {

// Ages are subtracted from this instant and it is also passed in as now, so no result depends on
// the real clock.
const base::Instant kUsagePoolSummaryNow = base::Instant::fromSecondsSince1970(1'800'000'000);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// `used` and `elapsed` are percentages and `reset` is the number of seconds still to go; without
// it the window has no known reset.
UsagePoolWindowInput usagePoolSummaryWindow(const char* id, double used, double elapsed,
                                            std::optional<double> reset = {})
{
    return UsagePoolWindowInput{QString::fromLatin1(id), QString::fromLatin1(id), used, elapsed,
                                reset};
}

// The id is the title in lower case, so two accounts with one title also share their id. `age` is
// in seconds: the default of 60 makes the account fresh, and nullopt leaves `lastUpdated` unset,
// as for an account that was never read.
UsagePoolAccountInput account(const char* title, QList<UsagePoolWindowInput> windows,
                              std::optional<double> age = 60.0)
{
    UsagePoolAccountInput input;
    input.id = QString::fromLatin1(title).toLower();
    input.title = QString::fromLatin1(title);
    input.providerName = QStringLiteral("Claude");
    input.isConnected = true;
    if (age) {
        input.lastUpdated = kUsagePoolSummaryNow - *age;
    }
    input.windows = std::move(windows);
    return input;
}

// Works on its own copy. It sets two otherwise identical accounts apart, so that a row can tell
// which of them was recommended.
UsagePoolAccountInput fromProvider(UsagePoolAccountInput input, const char* provider)
{
    input.providerName = QString::fromLatin1(provider);
    return input;
}

struct MemberCase {
    const char* name;
    UsagePoolAccountInput input;
    double used;
    double elapsed;
    // Comes from the pace window, so it need not equal `used` minus `elapsed`. With windows 80/70
    // and 60/10 the primary one gives 80 and 70, while the second is further ahead and gives 60 -
    // 10 = 50.
    double rateDelta;
    std::optional<double> nextReset;
    bool stale;
};

// Limits apply before the difference is taken: 130 and -5 become 100 and 0, so the delta is 100
// and not 135. The next reset is not tied to the primary window either: among the five windows "a"
// has the highest use, but its reset of 0 is ignored and 7200 comes from "c".
const MemberCase kMemberCases[] = {
    {"OutOfRangeIsLimited",
     account("A", {usagePoolSummaryWindow("w", 130, -5)}),
     100,
     0,
     100,
     {},
     false},
    {"NotANumberCountsAsZero",
     account("A", {usagePoolSummaryWindow("w", kNaN, kNaN)}),
     0,
     0,
     0,
     {},
     false},
    // Equal use: the window further ahead of its time is primary.
    {"TiedUseTakesTheOneAhead",
     account("A", {usagePoolSummaryWindow("a", 80, 70), usagePoolSummaryWindow("b", 80, 20)}),
     80,
     20,
     60,
     {},
     false},
    // The pace window may differ from the primary one.
    {"PaceWindowIsFurthestAhead",
     account("A", {usagePoolSummaryWindow("a", 80, 70), usagePoolSummaryWindow("b", 60, 10)}),
     80,
     70,
     50,
     {},
     false},
    {"TiesKeepListOrder",
     account("A",
             {usagePoolSummaryWindow("a", 50, 40, 100), usagePoolSummaryWindow("b", 50, 40, 200)}),
     50, 40, 10, 100, false},
    {"ResetsAtOrBelowZeroIgnored",
     account("A", {usagePoolSummaryWindow("a", 10, 0, 0), usagePoolSummaryWindow("b", 5, 0, -3),
                   usagePoolSummaryWindow("c", 5, 0, 7200), usagePoolSummaryWindow("d", 5, 0, kNaN),
                   usagePoolSummaryWindow("e", 5, 0)}),
     10, 0, 10, 7200, false},
    {"ExactlyHalfAnHourOldIsFresh",
     account("A", {usagePoolSummaryWindow("w", 10, 10)}, 1800),
     10,
     10,
     0,
     {},
     false},
    {"OlderIsStale",
     account("A", {usagePoolSummaryWindow("w", 10, 10)}, 1801),
     10,
     10,
     0,
     {},
     true},
    {"NeverUpdatedIsStale",
     account("A", {usagePoolSummaryWindow("w", 10, 10)}, std::nullopt),
     10,
     10,
     0,
     {},
     true},
};

class UsagePoolMemberTest : public ::quillmere::testing::TableTest<MemberCase> {};

TABLE_TEST_P(UsagePoolMemberTest, PicksWindowsAndLimitsFigures)
{
    const MemberCase& c = GetParam();
    const std::optional<UsagePoolMemberSummary> member =
        UsagePoolMemberSummary::from(c.input, kUsagePoolSummaryNow);
    // The checks below dereference the member, so an empty result has to end the test here.
    ASSERT_TRUE(member);
    EXPECT_EQ(member->usedPercent, c.used);
    EXPECT_EQ(member->elapsedPercent, c.elapsed);
    EXPECT_EQ(member->remainingPercent, 100.0 - c.used);
    EXPECT_EQ(member->rateDelta, c.rateDelta);
    EXPECT_EQ(member->nextReset, c.nextReset);
    EXPECT_EQ(member->isStale, c.stale);
    // Holds for every row, whatever its windows. A NaN score would fail as well, since no
    // comparison with NaN is true.
    EXPECT_LE(member->score, 100.0);
}

INSTANTIATE_TABLE(Cases, UsagePoolMemberTest, kMemberCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UsagePoolMemberScoreTest, WeighsRemainingPaceAndReset)
{
    const std::optional<UsagePoolMemberSummary> onPace = UsagePoolMemberSummary::from(
        account("A", {usagePoolSummaryWindow("w", 40, 40, 86400)}), kUsagePoolSummaryNow);
    ASSERT_TRUE(onPace);
    // Three weighted terms: 60 percent remaining gives 42, being exactly on pace gives half of the
    // pace term, 10, and a reset one day (86400 s) away has decayed from 10 to 10/e, about 3.68.
    EXPECT_NEAR(onPace->score, 0.7 * 60 + 0.2 * 50 + 10 / std::exp(1.0), 1e-9);

    // 60 points ahead floors the pace term at 0; no reset adds nothing.
    const std::optional<UsagePoolMemberSummary> ahead = UsagePoolMemberSummary::from(
        account("A", {usagePoolSummaryWindow("w", 70, 10)}), kUsagePoolSummaryNow);
    ASSERT_TRUE(ahead);
    // 30 percent remaining is all that counts here, 21 points; a pace term below zero would pull
    // the score under that.
    EXPECT_DOUBLE_EQ(ahead->score, 0.7 * 30);

    // Unused and a reset just ahead: the best score there is.
    const std::optional<UsagePoolMemberSummary> fresh = UsagePoolMemberSummary::from(
        account("A", {usagePoolSummaryWindow("w", 0, 100, 1e-9)}), kUsagePoolSummaryNow);
    ASSERT_TRUE(fresh);
    // All three terms are full: 70 + 20 + 10. The reset is 1e-9 s and not 0 because a reset at
    // zero is ignored and would add nothing; the tolerance covers the tiny decay.
    EXPECT_NEAR(fresh->score, 100.0, 1e-9);
}

// Either reason is enough alone: the first account has a window but no connection, the second is
// connected but has no windows.
TEST(UsagePoolMemberTest, DisconnectedOrWindowlessGivesNoMember)
{
    UsagePoolAccountInput disconnected = account("A", {usagePoolSummaryWindow("w", 10, 10)});
    disconnected.isConnected = false;
    EXPECT_FALSE(UsagePoolMemberSummary::from(disconnected, kUsagePoolSummaryNow));
    EXPECT_FALSE(UsagePoolMemberSummary::from(account("A", {}), kUsagePoolSummaryNow));
}

TEST(UsagePoolSummaryTest, NoInputsGiveAnEmptyPool)
{
    const UsagePoolSummary summary = UsagePoolSummary::from({}, kUsagePoolSummaryNow);
    EXPECT_EQ(summary, UsagePoolSummary{});
    // Without combined figures there is no pace to grade, so the level is unset and not Low.
    EXPECT_FALSE(summary.level());
}

TEST(UsagePoolSummaryTest, CountsInputsWithoutMembers)
{
    UsagePoolAccountInput disconnected = account("A", {usagePoolSummaryWindow("w", 10, 10)});
    disconnected.isConnected = false;
    const UsagePoolSummary summary =
        UsagePoolSummary::from({disconnected, account("B", {})}, kUsagePoolSummaryNow);
    // Counts the accounts passed in, not the members made from them.
    EXPECT_EQ(summary.configuredCount, 2);
    EXPECT_TRUE(summary.members.isEmpty());
    // With no members there is nothing to average, and the averages stay unset instead of reading
    // as 0 percent.
    EXPECT_FALSE(summary.combinedUsedPercent);
    EXPECT_FALSE(summary.combinedElapsedPercent);
    EXPECT_FALSE(summary.recommended);
}

// B was never updated and so is stale, yet it weighs as much as A: (20 + 70) / 2 = 45 and (10 +
// 40) / 2 = 25. C has no windows; it raises the configured count to 3 but does not dilute the
// averages.
TEST(UsagePoolSummaryTest, AveragesEveryMemberOnceStaleOnesToo)
{
    const UsagePoolSummary summary = UsagePoolSummary::from(
        {account("A", {usagePoolSummaryWindow("w", 20, 10)}),
         account("B", {usagePoolSummaryWindow("w", 70, 40)}, std::nullopt), account("C", {})},
        kUsagePoolSummaryNow);
    ASSERT_EQ(summary.members.size(), 2);
    EXPECT_EQ(summary.members[0].title, QStringLiteral("A"));
    EXPECT_EQ(summary.members[1].title, QStringLiteral("B"));
    EXPECT_EQ(summary.configuredCount, 3);
    EXPECT_EQ(summary.combinedUsedPercent, 45.0);
    EXPECT_EQ(summary.combinedElapsedPercent, 25.0);
}

struct RecommendCase {
    const char* name;
    QList<UsagePoolAccountInput> accounts;
    qsizetype recommended; // index among the members
};

// Staleness is weighed before score: an unused account read 4000 s ago loses to a fresh one at 80
// percent, and score decides again once all are stale. Equal scores go to the title that sorts
// first, so "Alpha" wins from second place. With equal titles list order decides, not the
// provider: "Codex" is listed before "Claude" and wins.
const RecommendCase kRecommendCases[] = {
    {"HighestScore",
     {account("A", {usagePoolSummaryWindow("w", 80, 50)}),
      account("B", {usagePoolSummaryWindow("w", 20, 50)})},
     1},
    {"FreshBeatsBetterStale",
     {account("A", {usagePoolSummaryWindow("w", 80, 50)}),
      account("B", {usagePoolSummaryWindow("w", 0, 50)}, 4000)},
     0},
    {"BestStaleWhenAllAreStale",
     {account("A", {usagePoolSummaryWindow("w", 80, 50)}, 4000),
      account("B", {usagePoolSummaryWindow("w", 0, 50)}, 4000)},
     1},
    {"EqualScoresTakeTheFirstTitle",
     {account("Beta", {usagePoolSummaryWindow("w", 30, 30)}),
      account("Alpha", {usagePoolSummaryWindow("w", 30, 30)})},
     1},
    {"EqualTitlesTakeTheEarlier",
     {fromProvider(account("Same", {usagePoolSummaryWindow("w", 30, 30)}), "Codex"),
      account("Same", {usagePoolSummaryWindow("w", 30, 30)})},
     0},
};

class UsagePoolRecommendTest : public ::quillmere::testing::TableTest<RecommendCase> {};

TABLE_TEST_P(UsagePoolRecommendTest, RecommendsTheSubscriptionToUseNow)
{
    const RecommendCase& c = GetParam();
    const UsagePoolSummary summary = UsagePoolSummary::from(c.accounts, kUsagePoolSummaryNow);
    // Every account in the table must yield a member; otherwise the index in the row would point
    // at another account or past the end.
    ASSERT_EQ(summary.members.size(), c.accounts.size());
    EXPECT_EQ(summary.recommended, summary.members[c.recommended]);
}

INSTANTIATE_TABLE(Cases, UsagePoolRecommendTest, kRecommendCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct LevelCase {
    const char* name;
    double used;
    double elapsed;
    UsagePoolLevel level;
};

// Rows sit on both sides of each bound of used minus elapsed: 15 is High and 14.9 Middle, 2 is
// Middle and 1.6 Low. As 1.6 would round to 2, the difference must be compared unrounded. Full use
// is High even with a difference of 0.
const LevelCase kLevelCases[] = {
    {"FullEvenOnPace", 100, 100, UsagePoolLevel::High},
    {"FifteenAhead", 65, 50, UsagePoolLevel::High},
    {"JustUnderFifteen", 64.9, 50, UsagePoolLevel::Middle},
    {"TwoAhead", 52, 50, UsagePoolLevel::Middle},
    {"UnderTwoAhead", 51.6, 50, UsagePoolLevel::Low},
    {"Behind", 10, 50, UsagePoolLevel::Low},
};

class UsagePoolLevelTest : public ::quillmere::testing::TableTest<LevelCase> {};

TABLE_TEST_P(UsagePoolLevelTest, GradesThePoolPace)
{
    const LevelCase& c = GetParam();
    // Only the two averages are set, with no members, so the level has to come from them alone.
    UsagePoolSummary summary;
    summary.combinedUsedPercent = c.used;
    summary.combinedElapsedPercent = c.elapsed;
    EXPECT_EQ(summary.level(), c.level);
}

INSTANTIATE_TABLE(Cases, UsagePoolLevelTest, kLevelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers::claude
