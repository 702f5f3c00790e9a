#include "base/Clock.h"
#include "providers/secondary/SecondaryAccountViewModel.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::providers::secondary {
namespace {

using claude::UsageLimits;
using claude::UsageWindow;
using core::MenuBarDangerLevel;

const base::Instant kNow = base::Instant::fromSecondsSince1970(1'800'000'000);
const QColor kOverRate(255, 149, 0);

UsageWindow window(double used, double secondsToReset)
{
    return UsageWindow(used, std::nullopt, (kNow + secondsToReset).toIso8601());
}

UsageLimits limits(std::optional<UsageWindow> session, std::optional<UsageWindow> week)
{
    UsageLimits result;
    result.five_hour = session;
    result.seven_day = week;
    return result;
}

accounts::AppAccount workAccount()
{
    accounts::AppAccount account;
    account.id = QStringLiteral("claude-work-id");
    account.configDir = QStringLiteral("/home/u/.claude-work");
    account.index = 2;
    return account;
}

struct ReadingCase {
    const char* name;
    std::optional<UsageLimits> limits;
    MenuBarDangerLevel danger;
    bool withinPace;
    bool weeklyOverRate;
};

constexpr double kSixDays = 6 * 86400.0;

const ReadingCase kReadingCases[] = {
    {"NoLimits", std::nullopt, MenuBarDangerLevel::Normal, true, false},
    {"OnPace", limits(window(10, 3600), window(10, kSixDays)), MenuBarDangerLevel::Normal, true,
     false},
    {"SessionFull", limits(window(100, 3600), window(10, kSixDays)), MenuBarDangerLevel::Alert,
     false, false},
    {"WeekFull", limits(window(10, 3600), window(100, 3600)), MenuBarDangerLevel::Alert, true,
     true},
    {"SessionAheadOfPace", limits(window(90, 14400), std::nullopt), MenuBarDangerLevel::Caution,
     false, false},
    // Within pace, yet the rest runs out in about a quarter of an hour.
    {"RunsOutSoon", limits(window(95, 720), std::nullopt), MenuBarDangerLevel::Caution, true,
     false},
    {"WeekAheadOfPace", limits(window(10, 3600), window(60, kSixDays)), MenuBarDangerLevel::Normal,
     true, true},
    {"SessionResetPassed", limits(window(100, -60), std::nullopt), MenuBarDangerLevel::Normal, true,
     false},
};

class SecondaryClaudeReadingTest : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(SecondaryClaudeReadingTest, DerivesTheWarningsFromItsLimits)
{
    const ReadingCase& c = GetParam();
    base::ManualClock clock(kNow);
    SecondaryClaudeAccountVM account(workAccount());
    account.setClock(clock);
    if (c.limits) {
        account.applyUsage(*c.limits, kNow);
    }
    const claude::ClaudeUsageDisplayable& shown = account;
    EXPECT_EQ(shown.dangerLevel(), c.danger);
    EXPECT_EQ(shown.isWithinPace(), c.withinPace);
    EXPECT_EQ(shown.weeklyRateColor() == kOverRate, c.weeklyOverRate);
}

INSTANTIATE_TEST_SUITE_P(Readings, SecondaryClaudeReadingTest, ::testing::ValuesIn(kReadingCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SecondaryClaudeAccountVMTest, AnswersAsAnExtraAccountWithWhatItHolds)
{
    SecondaryClaudeAccountVM account(workAccount());
    UsageLimits read = limits(window(20, 3600), std::nullopt);
    read.subscriptionType = QStringLiteral("max");
    account.applyUsage(read, kNow);
    account.setErrorMessage(QStringLiteral("The usage server could not be reached."));

    const claude::ClaudeUsageDisplayable& shown = account;
    EXPECT_FALSE(shown.isPrimary());
    EXPECT_EQ(shown.configDir(), QStringLiteral("/home/u/.claude-work"));
    EXPECT_EQ(shown.accountLabel(), workAccount().defaultName());
    EXPECT_EQ(shown.subscriptionType(), QStringLiteral("max"));
    EXPECT_EQ(shown.usageLimits(), read);
    EXPECT_EQ(shown.lastUpdated(), kNow);
    EXPECT_EQ(shown.effectiveLastUpdated(), kNow);
    EXPECT_EQ(shown.errorMessage(), QStringLiteral("The usage server could not be reached."));
    EXPECT_FALSE(shown.tokenData());
    EXPECT_FALSE(shown.isSetupNeeded());
    EXPECT_FALSE(shown.isLoading());
    EXPECT_FALSE(shown.isLoggingIn());
    EXPECT_FALSE(shown.nextRefreshAt());
    EXPECT_TRUE(shown.sessionHistory().snapshots.isEmpty());
    EXPECT_TRUE(shown.paceHistory().snapshots.isEmpty());
    EXPECT_TRUE(shown.dailyUsageHistory().entries.isEmpty());
    EXPECT_EQ(shown.dataOrigin().kind, sync::DataOrigin::Kind::local);
    EXPECT_FALSE(shown.isMirroringPeer());
}

TEST(SecondaryClaudeAccountVMTest, TellsObserversOfNewReadingsWhileTheyLive)
{
    SecondaryClaudeAccountVM account(workAccount());
    auto context = std::make_unique<QObject>();
    int changes = 0;
    account.observeDisplayChanges(context.get(), [&changes] { ++changes; });

    account.applyUsage(limits(window(20, 3600), std::nullopt), kNow);
    EXPECT_EQ(changes, 1);
    account.setErrorMessage(QStringLiteral("Failed."));
    EXPECT_EQ(changes, 2);
    accounts::AppAccount moved = workAccount();
    moved.configDir = QStringLiteral("/home/u/.claude-other");
    account.setAccount(moved);
    EXPECT_EQ(changes, 3);

    context.reset();
    account.setErrorMessage(std::nullopt);
    EXPECT_EQ(changes, 3);
}

} // namespace
} // namespace quillmere::providers::secondary
