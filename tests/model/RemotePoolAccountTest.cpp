/*
 * Checks how makeRemotePoolAccount turns an account reported by another computer, plus that
 * computer's dashboard, into a Claude pool account, and how the app's view model puts such
 * accounts into the pool. The helpers build one account and one dashboard around a single fixed
 * instant, so ages and reset times come out the same on every run. The plain tests vary which
 * optional inputs are passed and see which result fields stay empty. The fixture test at the end
 * goes through the view model instead, with two accounts that differ only in their id.
 */
#include "model/RemotePoolAccount.h"

#include "AppViewModelFixture.h"
#include "base/Instant.h"
#include "support/OtherMacCards.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

namespace quillmere::app {
namespace {

using sync::OtherMacAccounts;

const base::Instant kRemotePoolNow = base::Instant::fromSecondsSince1970(1'800'000'000);

// The reset time is given relative to the fixed instant: 3600 means one hour after it.
widgets::WidgetUsageCard limit(const char* id, double used, double secondsToReset)
{
    return quillmere::testing::otherMacUsageCard(id, used, kRemotePoolNow + secondsToReset);
}

// The age is in seconds and is subtracted from the fixed instant, so a larger age gives an older
// measurement. The plan and the plan id differ on purpose ("Pro" and "max"), which lets a test
// tell which of the two the pool account took.
OtherMacAccounts::Account remote(double age, bool connected = true)
{
    OtherMacAccounts::Account account;
    account.id = QStringLiteral("remote:studio:1");
    account.tool.toolID = QStringLiteral("claude");
    account.machineID = QStringLiteral("studio");
    account.macName = QStringLiteral("Studio");
    account.measuredAt = kRemotePoolNow - age;
    account.isConnected = connected;
    account.plan = QStringLiteral("Pro");
    account.planID = QStringLiteral("max");
    account.planTier = QStringLiteral("default_claude_max_5x");
    account.cards = {limit("session", 40, 3600), limit("weekly", 25, 200000)};
    return account;
}

// Fills just the parts that the tests read back: one breakdown row, the rate label and one reset
// group. The row's share of 120 lies above 100, so any capping on the way would show.
widgets::WidgetDashboard dashboard()
{
    widgets::WidgetCardExtras extras;
    extras.breakdown =
        QList<widgets::WidgetBreakdownRow>{{QStringLiteral("Claude Code"), 120.0, std::nullopt}};
    extras.usageRateLabel = QStringLiteral("Weekly");
    widgets::WidgetInfoCard resets;
    resets.id = QStringLiteral("limitReset");
    widgets::WidgetResetGroup group;
    group.id = QStringLiteral("weekly");
    group.title = QStringLiteral("Weekly");
    group.count = 2;
    resets.resetGroups = QList<widgets::WidgetResetGroup>{group};
    extras.infoCards = QList<widgets::WidgetInfoCard>{resets};
    widgets::WidgetDashboard result;
    result.extras = extras;
    return result;
}

struct FreshnessCase {
    const char* name;
    double age;
    bool connected;
    bool stale;
};

// The limit itself counts as stale: 899 seconds is still fresh, 900 is not. The disconnected row
// is only 10 seconds old, so its staleness can come from the lost connection alone.
const FreshnessCase kFreshnessCases[] = {
    {"Fresh", 899, true, false},
    {"AtTheLimit", 900, true, true},
    {"Disconnected", 10, false, true},
};

class RemotePoolAccountFreshnessTest : public ::quillmere::testing::TableTest<FreshnessCase> {};

TABLE_TEST_P(RemotePoolAccountFreshnessTest, AnOldOrDisconnectedReadingIsStaleAndLosesItsShares)
{
    const FreshnessCase& c = GetParam();
    const providers::claude::ClaudePoolAccount account =
        makeRemotePoolAccount(remote(c.age, c.connected), QStringLiteral("CL3"), dashboard(),
                              std::nullopt, std::nullopt, kRemotePoolNow);
    EXPECT_EQ(account.member.isStale, c.stale);
    // Shares of another computer are taken over as they are, not limited.
    EXPECT_EQ(account.breakdown.isEmpty(), c.stale);
    // A stale account has an empty breakdown, and first() must not be called on an empty list.
    if (!c.stale) {
        EXPECT_EQ(account.breakdown.first().share, 120.0);
    }
}

INSTANTIATE_TABLE(Cases, RemotePoolAccountFreshnessTest, kFreshnessCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(RemotePoolAccountTest, ReadsLimitsPlanResetsAndRateKind)
{
    const QMap<QString, double> days = {{QStringLiteral("2027-01-14"), 12.0}};
    const QList<widgets::SparklinePoint> sparkline = {{kRemotePoolNow - 60, 1.5}};
    const providers::claude::ClaudePoolAccount account = makeRemotePoolAccount(
        remote(60), QStringLiteral("CL3"), dashboard(), sparkline, days, kRemotePoolNow);
    EXPECT_EQ(account.member.name, QStringLiteral("CL3"));
    EXPECT_EQ(account.member.plan, QStringLiteral("max"));
    EXPECT_EQ(account.member.tier, QStringLiteral("default_claude_max_5x"));
    // Both optionals are asserted before the dereference below, which would be undefined on an
    // empty one.
    ASSERT_TRUE(account.member.session && account.member.session->used);
    EXPECT_EQ(*account.member.session->used, 40.0);
    ASSERT_EQ(account.resetGroups.size(), 1);
    EXPECT_EQ(account.resetGroups.first().count, 2);
    // Follows from the dashboard's rate label, "Weekly".
    EXPECT_TRUE(account.rateIsWeekly);
    ASSERT_EQ(account.rate.size(), 1);
    EXPECT_EQ(account.days, days);
    EXPECT_FALSE(account.tokens);
}

TEST(RemotePoolAccountTest, WithoutAMirrorOnlyTheRowsCount)
{
    const providers::claude::ClaudePoolAccount account =
        makeRemotePoolAccount(remote(60), QStringLiteral("CL3"), std::nullopt, std::nullopt,
                              std::nullopt, kRemotePoolNow);
    EXPECT_TRUE(account.resetGroups.isEmpty());
    EXPECT_TRUE(account.breakdown.isEmpty());
    EXPECT_TRUE(account.rate.isEmpty());
    EXPECT_FALSE(account.usual);
    EXPECT_TRUE(account.days.isEmpty());
    // The weekly limit comes from the account's own cards, so it is there even without a
    // dashboard.
    EXPECT_TRUE(account.member.week.has_value());
}

class ClaudePoolMembersTest : public testing::AppViewModelFixture {};

TEST_F(ClaudePoolMembersTest, AccountsOfOtherComputersJoinThePool)
{
    OtherMacAccounts::Account second = remote(60);
    second.id = QStringLiteral("remote:studio:2");
    m_otherMacs.setAccounts({remote(60), second}, kRemotePoolNow);
    AppViewModel::RemoteDays days;
    // Days are keyed by account id, and just the second account gets an entry. The checks below
    // thus show that days go to the matching account and that the pool keeps the order in which
    // the accounts were set.
    days.insert(second.id, {{QStringLiteral("2027-01-14"), 7.0}});
    const QList<providers::claude::ClaudePoolAccount> pool =
        model().claudePoolAccounts(kRemotePoolNow, days);
    // The fake Claude view model has no limits, so only the two remote accounts take part.
    ASSERT_EQ(pool.size(), 2);
    // Everything but the id is equal in the two accounts, so the names have to be told apart by
    // the pool itself.
    EXPECT_NE(pool[0].member.name, pool[1].member.name);
    EXPECT_TRUE(pool[0].days.isEmpty());
    EXPECT_EQ(pool[1].days.value(QStringLiteral("2027-01-14")), 7.0);
}

} // namespace
} // namespace quillmere::app
