#include "ClaudeUsageViewModelFixture.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/RefreshCompanion.h"
#include "core/UsageCacheFiles.h"
#include "support/TableTest.h"
#include "system/CloudKeyValueStore.h"

#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

using vmtest::ClaudeUsageViewModelTest;
using vmtest::limitsAt;
using vmtest::subscription;

// ---- Tick interval ------------------------------------------------------------------------

struct TickCase {
    const char* name;
    double session;
    double weekly;
    std::optional<double> liveRequestIn; // seconds from now
    double expected;
};

const TickCase kTickCases[] = {
    {"WeeklyAboveSeventy", 65, 72, std::nullopt, 90}, {"ExactlySeventy", 70, 0, std::nullopt, 90},
    {"JustBelowSeventy", 69.9, 0, std::nullopt, 120}, {"LiveRequestAhead", 10, 10, 1.0, 60},
    {"LiveRequestPassed", 80, 0, -1.0, 90},
};

class ClaudeTickIntervalTest : public ClaudeUsageViewModelTest,
                               public ::quillmere::testing::TableRow<TickCase> {};

TABLE_TEST_P(ClaudeTickIntervalTest, FollowsPercentAndLiveRequest)
{
    const TickCase& c = GetParam();
    if (c.liveRequestIn) {
        QDir().mkpath(m_home.file(QStringLiteral("sync")));
        m_cloud.setFolder(m_home.file(QStringLiteral("sync")));
        ASSERT_TRUE(m_cloud.setDouble(QStringLiteral("QM.coord.liveRequestUntil"),
                                      now().secondsSince1970 + *c.liveRequestIn));
    }
    model().setUsageLimits(limitsAt(c.session, c.weekly, now()));
    EXPECT_EQ(model().tickInterval(), c.expected);
}

INSTANTIATE_TABLE(Cases, ClaudeTickIntervalTest, kTickCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Start, loop and request guard --------------------------------------------------------

TEST_F(ClaudeUsageViewModelTest, StartFetchesAtOnceAndThenOnEveryTick)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    m_client.usage = {limitsAt(10, 20, now())};
    model().start(); // nothing suspends: the initial fetch is done on return
    EXPECT_EQ(m_client.usageTokens, QStringList{"own"});
    ASSERT_TRUE(model().nextRefreshAt());
    EXPECT_EQ(*model().nextRefreshAt(), now() + 120);

    m_clock.advance(120);
    EXPECT_EQ(m_client.usageTokens, (QStringList{"own", "own"}));
}

TEST_F(ClaudeUsageViewModelTest, StartWithFreshLastRefreshWaitsForTheFirstTick)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    core::cache::writeLastRefresh(QStringLiteral("claude"), now() - 30);
    model().start();
    EXPECT_TRUE(m_client.usageTokens.isEmpty());
    EXPECT_EQ(model().lastUpdated(), now() - 30);
}

TEST_F(ClaudeUsageViewModelTest, StartWithoutCredentialsNeedsSetupAndStartsNoLoop)
{
    model().start();
    EXPECT_TRUE(model().isSetupNeeded());
    EXPECT_FALSE(model().hasAutoRefreshTask());
    EXPECT_TRUE(m_client.usageTokens.isEmpty());
}

// Hermes Agent's month is read once per refresh request, before its fetches, whatever was
// queued behind it.
TEST_F(ClaudeUsageViewModelTest, RequestsDuringARefreshCauseExactlyOneMore)
{
    QStringList hermesReads;
    struct CompanionReset {
        ~CompanionReset() { core::setRefreshCompanion({}); }
    } reset;
    core::setRefreshCompanion([this, &hermesReads]() -> QCoro::Task<> {
        hermesReads.append(QStringLiteral("after %1 fetches").arg(m_client.usageTokens.size()));
        co_return;
    });
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    m_client.usage = {limitsAt(10, 20, now())};
    m_client.hold = true;
    QCoro::Task<> first = model().requestRefresh();
    for (int i = 0; i < 3; ++i) {
        QCoro::waitFor(model().requestRefresh());
    }
    EXPECT_TRUE(model().fetchQueued());
    m_client.release();
    QCoro::waitFor(first);
    EXPECT_EQ(m_client.usageTokens, (QStringList{"own", "own"}));
    EXPECT_EQ(hermesReads, QStringList{QStringLiteral("after 0 fetches")});
    EXPECT_FALSE(model().fetchInProgress());
    EXPECT_FALSE(model().fetchStartedAt());
}

struct WedgeCase {
    const char* name;
    double age;
    bool proceeds;
};

const WedgeCase kWedgeCases[] = {{"YoungFetchQueues", 119, false},
                                 {"WedgedFetchIsBypassed", 120, true}};

class ClaudeWedgeTest : public ClaudeUsageViewModelTest,
                        public ::quillmere::testing::TableRow<WedgeCase> {};

TABLE_TEST_P(ClaudeWedgeTest, QueuesOrProceedsByAge)
{
    cacheCredentials(subscription("own", "rt", nowSeconds() + 7200));
    m_client.usage = {limitsAt(10, 20, now())};
    m_client.hold = true;
    QCoro::Task<> first = model().requestRefresh();
    m_clock.advance(GetParam().age);
    QCoro::Task<> second = model().requestRefresh();
    EXPECT_EQ(m_client.usageTokens.size(), GetParam().proceeds ? 2 : 1);
    EXPECT_EQ(model().fetchQueued(), !GetParam().proceeds);
    m_client.release();
    QCoro::waitFor(first);
    QCoro::waitFor(second);
}

INSTANTIATE_TABLE(Cases, ClaudeWedgeTest, kWedgeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeFormatSecondsShortTest, ClampsAndTruncates)
{
    EXPECT_EQ(ClaudeUsageViewModel::formatSecondsShort(-5), "0s");
    EXPECT_EQ(ClaudeUsageViewModel::formatSecondsShort(12.9), "12s");
    EXPECT_EQ(ClaudeUsageViewModel::formatSecondsShort(100000), "86400s");
}

} // namespace
} // namespace quillmere::providers::claude
