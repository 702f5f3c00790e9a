/*
 * Checks the plan name and the weekly comparison that CodexUsageDisplayable works out from the
 * readings a subclass supplies. FixedCodexDisplay returns its public members through the
 * overrides, so a test changes a member and then calls the method under test. The clock is fixed,
 * and the weekly window and the recorded week end are both placed relative to it.
 */
#include "providers/codex/CodexUsageDisplayable.h"

#include "forecast/SessionCurveHistory.h"
#include "forecast/WeeklyCurveHistory.h"
#include "forecast/WeeklyEndsHistory.h"
#include "history/DailyUsageHistory.h"
#include "providers/codex/CodexRateLimits.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace quillmere::providers::codex {
namespace {

constexpr double kDisplayNow = 1'800'000'000.0;
constexpr double kDisplayWeek = 7 * 86400.0;

// A display over fixed readings, as the Codex view models provide them.
class FixedCodexDisplay final : public CodexUsageDisplayable {
public:
    // The current window resets in 7 - 2 = 5 days, so a seven-day window began two days ago,
    // exactly when the recorded week ended.
    FixedCodexDisplay()
    {
        // A week that ended two days ago at 64 %, seen an hour before its reset.
        m_ends.ends = {forecast::WeeklyEnd{base::Instant{kDisplayNow - 2 * 86400.0}, 64.0,
                                           base::Instant{kDisplayNow - 2 * 86400.0 - 3600.0}}};
        m_limits.secondary.resetsAt = base::Instant{kDisplayNow + kDisplayWeek - 2 * 86400.0};
        m_limits.secondary.rawUsedPercent = 20.0;
    }

    const CodexRateLimits& rateLimits() const override { return m_limits; }
    std::optional<QString> accountPlan() const override { return m_plan; }
    const history::DailyUsageHistory& dailyUsageHistory() const override { return m_daily; }
    const forecast::WeeklyCurveHistory& weeklyCurveHistory() const override { return m_curve; }
    const forecast::WeeklyEndsHistory& weeklyEndsHistory() const override { return m_ends; }
    const forecast::SessionCurveHistory& sessionCurveHistory() const override { return m_session; }
    base::Instant now() const override { return base::Instant{kDisplayNow}; }

    // Members are built in declaration order and destroyed in reverse. The temporary home must
    // stay above the histories, so that it exists before they are built and outlives them.
    testing::TempHome m_home; // the histories look for their files here
    CodexRateLimits m_limits;
    std::optional<QString> m_plan;
    history::DailyUsageHistory m_daily;
    forecast::WeeklyCurveHistory m_curve{QStringLiteral("codex-test"), base::Instant{kDisplayNow}};
    forecast::WeeklyEndsHistory m_ends{QStringLiteral("codex-test")};
    forecast::SessionCurveHistory m_session{QStringLiteral("codex-test"),
                                            base::Instant{kDisplayNow}};
};

TEST(CodexUsageDisplayableTest, PlanNameOnlyWithAPlan)
{
    FixedCodexDisplay display;
    EXPECT_EQ(display.planDisplayName(), std::nullopt);
    display.m_plan = QStringLiteral("pro-lite");
    // The shown name is looked up from the plan id, not made by tidying its letters.
    EXPECT_EQ(display.planDisplayName(), QStringLiteral("Pro $100"));
}

struct DisplayWindowCase {
    const char* name;
    qint64 windowMinutes;
    bool compared;
};

// Two weeks are 2 * 10080 = 20160 minutes, and the comparison stops exactly there: 20159 is still
// compared and 20160 is not. A length of 0 means unknown and is treated like a week.
const DisplayWindowCase kDisplayWindowCases[] = {
    {"UnknownLength", 0, true}, {"Week", 10080, true},   {"JustUnderTwoWeeks", 20159, true},
    {"TwoWeeks", 20160, false}, {"Month", 43200, false},
};

class CodexUsageDisplayableWindowTest : public ::quillmere::testing::TableTest<DisplayWindowCase> {
};

TABLE_TEST_P(CodexUsageDisplayableWindowTest, LongWindowsHaveNoPastWeeks)
{
    FixedCodexDisplay display;
    display.m_limits.secondary.windowMinutes = GetParam().windowMinutes;
    const std::optional<forecast::UsageVsUsual> usual = display.usageVsUsual();
    EXPECT_EQ(usual.has_value(), GetParam().compared);
    if (GetParam().compared) {
        // The optionals and the size are asserted before the first week is read, since reading an
        // empty list would break the test run instead of failing one case.
        ASSERT_TRUE(usual->pastWeeks.has_value());
        ASSERT_EQ(usual->pastWeeks->weeks.size(), 1);
        EXPECT_EQ(usual->pastWeeks->weeks.first().percent, 64.0);
    } else {
        EXPECT_EQ(display.weeklyUsualComparison(), std::nullopt);
    }
}

INSTANTIATE_TABLE(Cases, CodexUsageDisplayableWindowTest, kDisplayWindowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CodexUsageDisplayableTest, NothingToCompareGivesNoBundle)
{
    FixedCodexDisplay display;
    // The recorded week end is the history that the fixture fills in. Without it the current 20
    // percent has nothing to stand against, so both methods return nothing rather than an empty
    // bundle.
    display.m_ends.ends.clear();
    EXPECT_EQ(display.weeklyUsualComparison(), std::nullopt);
    EXPECT_EQ(display.usageVsUsual(), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::codex
