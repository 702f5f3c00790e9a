/*
 * Checks how a Copilot quota reading becomes a dashboard, from the JSON reply to the finished
 * card. The fixture puts canned replies on a loopback host, has the view model refresh from them,
 * then builds the board at a hand-set clock's time. One table varies the quota figures and another
 * the plan name. A last test builds the board with no refresh at all, so a test that needs a
 * reading has to call read() before board().
 */
#include "widgets/publisher/CopilotDashboard.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "widgets/publisher/DashboardTestSupport.h"

#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::widgets::publisher {
namespace {

const std::string kCopilotBoardQuota = "/copilot_internal/user";
const std::string kCopilotBoardBilling = "/users/octocat/settings/billing/premium_request/usage";

// Copilot signed in through the GitHub command line's hosts file, against a loopback API. On
// 16 June 2027, 15 of the month's 30 days have passed: the pace is 50 %.
class CopilotBoardFixture {
protected:
    CopilotBoardFixture()
        : m_model(std::make_unique<providers::copilot::CopilotUsageViewModel>(
              testing::copilotLoopbackEnvironment(m_home, m_host, m_clock, m_preferences,
                                                  m_processClock)))
    {
    }

    // A quota reply on `plan` with `remaining` of `entitlement` left, or unlimited.
    void read(const std::string& plan, int entitlement, int remaining, bool unlimited = false)
    {
        // Both replies have to be in place before the refresh below asks for them. The remaining
        // count goes into the JSON as given, so a negative one stands for use beyond the
        // entitlement.
        m_host.answer(kCopilotBoardQuota,
                      quillmere::testing::replies::json(
                          R"({"copilot_plan":")" + plan +
                          R"(","quota_reset_date_utc":"2027-07-01T00:00:00Z",)"
                          R"("quota_snapshots":{"premium_interactions":{"entitlement":)" +
                          std::to_string(entitlement) + R"(,"remaining":)" +
                          std::to_string(remaining) + R"(,"unlimited":)" +
                          (unlimited ? "true" : "false") + "}}}"));
        m_host.answer(kCopilotBoardBilling,
                      quillmere::testing::replies::json(R"({"usageItems":[]})"));
        // Blocks until the refresh coroutine has finished, so a board built after read() returns
        // sees its result.
        QCoro::waitFor(m_model->refresh());
    }
    WidgetDashboard board() const { return copilotDashboard(*m_model, m_clock.now()); }

    // Declaration order matters: the model's environment keeps pointers to the clocks and
    // preferences and is built from the home and host. With the model last, they are constructed
    // before it and destroyed after it.
    quillmere::testing::TempHome m_home;
    quillmere::testing::ReplyHost m_host;
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    base::ManualClock m_clock{*base::Instant::fromIso8601(QStringLiteral("2027-06-16T00:00:00Z"))};
    base::ManualClock m_processClock;
    std::unique_ptr<providers::copilot::CopilotUsageViewModel> m_model;
};

struct CopilotBoardCase {
    const char* name;
    int entitlement;
    int remaining;
    bool unlimited;
    // Title, icon, percent, reset text, delta, over rate, pace line and level.
    const char* card;
};

// The delta is the percent used less the 50 % pace. With 255 of 300 left, 45 are used: 15 %, so 35
// points under. With -150 left, 450 are used, which is 150 %; the card stops at 100 and the delta
// follows that capped figure, 50 rather than 100.
const CopilotBoardCase kCopilotBoardCases[] = {
    {"WithinPace", 300, 255, false,
     "Premium Requests|calendar|15|15d 0h|▼35%|false|Safe at current pace|-1"},
    // 240 in 15 days leaves 60 for 3 days 18 hours at the same rate.
    {"OverPace", 300, 60, false,
     "Premium Requests|calendar|80|15d 0h|▲30%|true|~3d 18h until limit|-1"},
    {"BeyondTheLimitStopsAtAHundred", 300, -150, false,
     "Premium Requests|calendar|100|15d 0h|▲50%|true|~0m until limit|-1"},
    {"UnlimitedReadsZero", 0, 0, true, "Premium Requests|calendar|0|15d 0h|▼50%|false|-|-1"},
};

class CopilotDashboardTest : public CopilotBoardFixture,
                             public ::quillmere::testing::TableTest<CopilotBoardCase> {};

TABLE_TEST_P(CopilotDashboardTest, TheRequestsCardReadsTheMonth)
{
    read("individual", GetParam().entitlement, GetParam().remaining, GetParam().unlimited);
    ASSERT_TRUE(m_model->hasUsableReading());
    const WidgetDashboard built = board();
    // Stops the test on an empty list, where first() must not be called.
    ASSERT_EQ(built.cards.size(), 1);
    const WidgetUsageCard& card = built.cards.first();
    EXPECT_EQ(testing::dashboardCardLine(card), QString::fromUtf8(GetParam().card));
    EXPECT_FALSE(card.isIdle);
    // The card carries its reset as text alone, such as "15d 0h", with no instant beside it.
    EXPECT_EQ(card.resetAt, std::nullopt);
    // The clock stands still between read() and board(), so the two times match exactly.
    EXPECT_EQ(built.lastUpdated, m_clock.now());
    EXPECT_EQ(built.lastActivityAt, std::nullopt);
    EXPECT_EQ(built.tokens, std::nullopt);
}

INSTANTIATE_TABLE(Rows, CopilotDashboardTest, kCopilotBoardCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CopilotPlanCase {
    const char* name;
    const char* plan;
    const char* shown;
};

// A plan name outside the known ones falls back to "Copilot", the same title a board without a
// reading gets.
const CopilotPlanCase kCopilotPlanCases[] = {
    {"Free", "free", "Free"},
    {"Student", "student", "Student"},
    {"Individual", "individual", "Individual"},
    {"Pro", "pro", "Pro"},
    {"Business", "business", "Business"},
    {"Enterprise", "enterprise", "Enterprise"},
    {"Unknown", "mystery", "Copilot"},
};

class CopilotDashboardPlanTest : public CopilotBoardFixture,
                                 public ::quillmere::testing::TableTest<CopilotPlanCase> {};

TABLE_TEST_P(CopilotDashboardPlanTest, ThePlanNamesTheBoard)
{
    read(GetParam().plan, 300, 255);
    EXPECT_EQ(board().subscriptionType, QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TABLE(Rows, CopilotDashboardPlanTest, kCopilotPlanCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The leading colons are needed: inside this namespace a bare "testing" finds the dashboard
// helpers' namespace, not GoogleTest's.
class CopilotDashboardUnreadTest : public CopilotBoardFixture, public ::testing::Test {};

TEST_F(CopilotDashboardUnreadTest, NoReadingHasNoPaceDelta)
{
    // Without read() the card is still built, but its delta is absent, unlike the unlimited case,
    // where zero use gives ▼50%.
    ASSERT_FALSE(m_model->hasUsableReading());
    const WidgetDashboard built = board();
    ASSERT_EQ(built.cards.size(), 1);
    EXPECT_EQ(built.cards.first().rateDeltaText, std::nullopt);
    EXPECT_EQ(built.subscriptionType, QStringLiteral("Copilot"));
}

} // namespace
} // namespace quillmere::widgets::publisher
