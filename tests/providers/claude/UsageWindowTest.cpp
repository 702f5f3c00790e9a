#include "providers/claude/limits/UsageWindow.h"

#include "providers/claude/limits/ClaudeSpend.h"
#include "providers/claude/limits/ClaudeSpendLimit.h"
#include "providers/claude/limits/UsagePace.h"

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);

UsageWindow window(double used, std::optional<double> precise, std::optional<double> toReset)
{
    std::optional<QString> reset;
    if (toReset) {
        reset = (kNow + *toReset).toIso8601();
    }
    return UsageWindow(used, precise, reset);
}

struct UsedCase {
    const char* name;
    UsageWindow window;
    double used;
};

const UsedCase kUsedCases[] = {
    {"PreciseAgrees", window(42, 41.3, 3600), 41.3},
    {"PreciseAboveFloor", window(42, 42.5, 3600), 42},
    {"PreciseWhole", window(42, 42.0, 3600), 42},
    {"AtLimitIgnoresPrecise", window(100, 99.6, 3600), 100},
    {"NegativePrecise", window(0, -0.2, 3600), 0},
    {"ResetPassed", window(42, 41.3, -1), 0},
    {"NoReset", window(7, std::nullopt, std::nullopt), 7},
};

class UsageWindowUsedTest : public testing::TestWithParam<UsedCase> {};

TEST_P(UsageWindowUsedTest, ShowsTheConsistentPercent)
{
    EXPECT_DOUBLE_EQ(GetParam().window.usedPercent(kNow), GetParam().used);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsageWindowUsedTest, testing::ValuesIn(kUsedCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UsageWindowTest, PassedResetReadsAsEmptyButHasData)
{
    const UsageWindow passed = window(42, 41.3, -1);
    EXPECT_EQ(passed.precisePercent(kNow), 0.0);
    EXPECT_TRUE(passed.hasData());
    EXPECT_EQ(passed.resetCountdownText(kNow), QStringLiteral("\u2014"));
    EXPECT_EQ(passed.sessionPace(kNow), (UsagePace{0, 0, std::nullopt, std::nullopt}));
    EXPECT_FALSE(window(0, std::nullopt, std::nullopt).hasData());
    EXPECT_TRUE(window(3, std::nullopt, std::nullopt).hasData());
}

TEST(UsageWindowTest, SecondsToLimitNeedsAMinuteOrATenthOfTheWeek)
{
    EXPECT_DOUBLE_EQ(*window(1, std::nullopt, 18000 - 61).sessionSecondsToLimit(kNow), 6039);
    EXPECT_FALSE(window(1, std::nullopt, 18000 - 60).sessionSecondsToLimit(kNow));
    EXPECT_DOUBLE_EQ(*window(10, std::nullopt, 604800 - 60480).weeklySecondsToLimit(kNow),
                     9 * 60480.0);
    EXPECT_FALSE(window(10, std::nullopt, 604800 - 60479).weeklySecondsToLimit(kNow));
}

TEST(UsageWindowTest, WeekBeyondItsLengthHasNotStarted)
{
    const UsagePace pace = window(5, std::nullopt, 691200).weeklyPace(kNow);
    EXPECT_EQ(pace.timeUntilReset, 691200);
    EXPECT_EQ(pace.elapsedPercent, 0);
}

TEST(UsageWindowTest, MenuBarDecimalsFollowTheRemainingChoice)
{
    EXPECT_EQ(window(1, 0.4, 3600).menuBarPercent(true, true, kNow), QStringLiteral("99.6%"));
    EXPECT_FALSE(window(0, 0, 3600).menuBarPercent(true, false, kNow));
    EXPECT_FALSE(window(1, 0.4, 3600).menuBarPercent(false, false, kNow));
}

TEST(UsageWindowTest, JitterGuardHoldsSmallDrops)
{
    const UsageWindow current = window(41.7, std::nullopt, 3600);
    EXPECT_DOUBLE_EQ(current.usedPercent(42.6, kNow), 42.6);
    EXPECT_DOUBLE_EQ(window(41.6, std::nullopt, 3600).usedPercent(42.6, kNow), 41.6);
    EXPECT_DOUBLE_EQ(window(41, std::nullopt, 3600).usedPercent(40.0, kNow), 41);
}

TEST(UsageWindowTest, OnTrackLineComparesWithTheElapsedShare)
{
    EXPECT_EQ(window(50, std::nullopt, 7200).onTrackText(18000, kNow), QStringLiteral("On track"));
    EXPECT_EQ(window(80, std::nullopt, 7200).onTrackText(18000, kNow),
              QStringLiteral("~45m until limit"));
    EXPECT_FALSE(window(0, std::nullopt, 7200).onTrackText(18000, kNow));
}

TEST(ClaudeSpendLimitTest, ReadsMoneyInMajorUnits)
{
    ClaudeSpend spend;
    spend.limit = ClaudeMoney{5000, QStringLiteral("EUR"), std::nullopt};
    spend.used = ClaudeMoney{1250, std::nullopt, std::nullopt};
    const base::Instant now = *base::Instant::fromIso8601(u"2026-12-15T10:00:00Z");
    const std::optional<ClaudeSpendLimit> limit = ClaudeSpendLimit::fromSpend(spend, now);
    ASSERT_TRUE(limit);
    EXPECT_EQ(*limit, (ClaudeSpendLimit{12.5, 50, QStringLiteral("EUR"), 25,
                                        base::Instant::fromIso8601(u"2027-01-01T00:00:00Z")}));
    spend.limit->amount_minor = 0;
    spend.cap = ClaudeMoney{100, std::nullopt, std::nullopt};
    EXPECT_FALSE(ClaudeSpendLimit::fromSpend(spend, now));
}

TEST(ClaudeSpendLimitTest, MonthElapsedAndTexts)
{
    const ClaudeSpendLimit limit{1, 2, QStringLiteral("USD"), 37.9,
                                 base::Instant::fromIso8601(u"2027-01-01T00:00:00Z")};
    EXPECT_DOUBLE_EQ(
        *limit.monthElapsedPercent(*base::Instant::fromIso8601(u"2026-12-16T12:00:00Z")), 50);
    EXPECT_EQ(limit.displayPercent(false), QStringLiteral("$: 37%"));
    EXPECT_EQ(formatCurrency(1234, QStringLiteral("USD")), QStringLiteral("$1,234.00"));
    EXPECT_EQ(formatCurrency(12.5, QStringLiteral("USD")), QStringLiteral("$12.50"));
}

} // namespace
} // namespace quillmere::providers::claude
