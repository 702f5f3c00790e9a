#include "providers/cursor/CursorUsageSummary.h"

#include "support/TableTest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::providers::cursor {
namespace {

// 2026-03-01T00:00:00Z, the start of every cycle below; cycles last 30 days.
const base::Instant kCycleStart = base::Instant::fromSecondsSince1970(1772323200);
constexpr double kCycleLength = 30 * 86400.0;

CursorUsageSummary cycleSummary(qint64 spend, qint64 limit, qint64 remaining)
{
    CursorUsageSummary summary;
    summary.billingCycleStart = kCycleStart;
    summary.billingCycleEnd = kCycleStart + kCycleLength;
    summary.planUsage.totalSpend = spend;
    summary.planUsage.limit = limit;
    summary.planUsage.remaining = remaining;
    return summary;
}

struct CursorCountdownCase {
    const char* name;
    double secondsLeft;
    const char* expected;
};

const CursorCountdownCase kCursorCountdownCases[] = {
    {"Passed", -5, "Reset"},
    {"ExactlyAtTheEnd", 0, "Reset"},
    {"UnderAMinute", 59, "0m"},
    {"FortyFiveMinutes", 45 * 60, "45m"},
    {"JustUnderAnHour", 3599.9, "59m"},
    {"OneHour", 3600, "1h 0m"},
    {"HoursAndMinutes", 3 * 3600 + 5 * 60, "3h 5m"},
    {"OneDay", 86400, "1d 0h"},
    {"DayAndHour", 90000, "1d 1h"},
};

class CursorCountdownTest : public ::quillmere::testing::TableTest<CursorCountdownCase> {};

TABLE_TEST_P(CursorCountdownTest, CountsDownToTheCycleEnd)
{
    const CursorCountdownCase& c = GetParam();
    const CursorUsageSummary summary = cycleSummary(0, 0, 0);
    const base::Instant now = summary.billingCycleEnd - c.secondsLeft;
    EXPECT_EQ(summary.resetCountdownText(now).toStdString(), c.expected);
}

INSTANTIATE_TABLE(Cases, CursorCountdownTest, kCursorCountdownCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CursorUsageSummaryTest, UsedPercentPrefersTheReportedShare)
{
    CursorUsageSummary summary = cycleSummary(500, 2000, 1500);
    EXPECT_DOUBLE_EQ(summary.usedPercent(), 25.0);
    summary.planUsage.totalPercentUsed = 40;
    EXPECT_DOUBLE_EQ(summary.usedPercent(), 40.0);
    summary.planUsage.limit = 0;
    summary.planUsage.totalPercentUsed = 0;
    EXPECT_DOUBLE_EQ(summary.usedPercent(), 0.0);
}

TEST(CursorUsageSummaryTest, CycleWithoutDatesIsWithinPaceOnlyUnused)
{
    CursorUsageSummary summary;
    const base::Instant now = kCycleStart;
    EXPECT_DOUBLE_EQ(summary.elapsedPercent(now), 0.0);
    EXPECT_TRUE(summary.isWithinPace(now));
    summary.planUsage.totalPercentUsed = 1;
    EXPECT_FALSE(summary.isWithinPace(now));
}

TEST(CursorUsageSummaryTest, PaceDeltaIsUsedMinusElapsed)
{
    // 6 of 30 days gone (20 %), 25 % used.
    const CursorUsageSummary summary = cycleSummary(500, 2000, 1500);
    const base::Instant now = kCycleStart + 6 * 86400.0;
    EXPECT_DOUBLE_EQ(summary.paceDelta(now), 5.0);
    EXPECT_FALSE(summary.isWithinPace(now));
}

struct CursorPaceCase {
    const char* name;
    qint64 spend;
    qint64 remaining;
    double elapsedSeconds;
    std::optional<std::string> expected;
};

// Limit 2000 cents over 30 days.
const CursorPaceCase kCursorPaceCases[] = {
    {"NothingSpent", 0, 2000, 86400, std::nullopt},
    {"BehindPace", 100, 1900, 15 * 86400.0, "Safe at current pace"},
    {"AheadInTheFirstHour", 500, 1500, 3600, std::nullopt},
    // 1000 cents in 5 days: 200 a day, 1000 left reach the limit in 5 days.
    {"ProjectionBeforeTheEnd", 1000, 1000, 5 * 86400.0, "~5d 0h"},
    // 1000 cents in 10 days (50 % used, a third gone): 100 a day, 5000 left last 50 days.
    {"ProjectionAfterTheEnd", 1000, 5000, 10 * 86400.0, "Safe at current pace"},
    // 1900 cents in 25 days: 76 a day, 100 left last 31 h 34 m, inside the 5 days left.
    {"ProjectionNearTheEnd", 1900, 100, 25 * 86400.0, "~1d 7h"},
};

class CursorPaceTextTest : public ::quillmere::testing::TableTest<CursorPaceCase> {};

TABLE_TEST_P(CursorPaceTextTest, ProjectsTheSpend)
{
    const CursorPaceCase& c = GetParam();
    const CursorUsageSummary summary = cycleSummary(c.spend, 2000, c.remaining);
    const std::optional<QString> text = summary.paceText(kCycleStart + c.elapsedSeconds);
    if (!c.expected) {
        EXPECT_EQ(text, std::nullopt);
        return;
    }
    ASSERT_TRUE(text.has_value());
    const std::string expected =
        *c.expected == "Safe at current pace" ? *c.expected : *c.expected + " until limit";
    EXPECT_EQ(text->toStdString(), expected);
}

INSTANTIATE_TABLE(Cases, CursorPaceTextTest, kCursorPaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CursorPlanNameCase {
    const char* name;
    const char* planType;
    bool student;
    const char* expected;
};

const CursorPlanNameCase kCursorPlanNameCases[] = {
    {"Pro", "pro", false, "Pro"},
    {"ProInCapitals", "PRO", false, "Pro"},
    {"ProPlusSign", "pro+", false, "Pro+"},
    {"ProPlusWord", "pro_plus", false, "Pro+"},
    {"Hobby", "hobby", false, "Free"},
    {"Free", "free", false, "Free"},
    {"Ultra", "ultra", false, "Ultra"},
    {"StudentBusiness", "business", true, "Pro (Student)"},
    {"Unified", "unified_team_plan", false, "Team Plan"},
    {"Unknown", "teams", false, "Teams"},
    {"UnderscoreStaysInTheWord", "pro_trial", false, "Pro_trial"},
    {"Empty", "", false, ""},
};

class CursorPlanNameTest : public ::quillmere::testing::TableTest<CursorPlanNameCase> {};

TABLE_TEST_P(CursorPlanNameTest, LabelsThePlan)
{
    const CursorPlanNameCase& c = GetParam();
    CursorUsageSummary summary;
    summary.planType = QString::fromUtf8(c.planType);
    summary.isStudent = c.student;
    EXPECT_EQ(summary.planDisplayName().toStdString(), c.expected);
}

INSTANTIATE_TABLE(Cases, CursorPlanNameTest, kCursorPlanNameCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CursorUsageSummaryTest, SpendTextShowsWholeDollars)
{
    EXPECT_EQ(cycleSummary(1234, 2000, 766).planUsage.spendText(), QStringLiteral("$12/$20"));
    // "$%.0f" takes a half to the even dollar: $12.50 of $20.50 reads $12/$20, $13.50 $14.
    EXPECT_EQ(cycleSummary(1250, 2050, 800).planUsage.spendText(), QStringLiteral("$12/$20"));
    EXPECT_EQ(cycleSummary(1350, 2150, 800).planUsage.spendText(), QStringLiteral("$14/$22"));
}

TEST(CursorUsageSummaryTest, RoundTripsThroughJson)
{
    CursorUsageSummary summary = cycleSummary(1234, 2000, 766);
    summary.planUsage.autoPercentUsed = 12.5;
    summary.planUsage.isPercentOnly = false;
    summary.displayMessage = QStringLiteral("You've used 62% of your usage");
    summary.planType = QStringLiteral("pro");
    summary.email = QStringLiteral("dev@example.com");
    summary.noUsageBasedAllowed = true;
    const std::optional<QJsonObject> json = summary.toJson();
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(CursorUsageSummary::fromJson(*json), summary);
}

TEST(CursorUsageSummaryTest, CachedFormNeedsEveryFieldButEmailAndPercentOnly)
{
    const CursorUsageSummary summary = cycleSummary(1, 2, 1);
    QJsonObject json = *summary.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("email")));
    EXPECT_FALSE(json.value(QStringLiteral("planUsage"))
                     .toObject()
                     .contains(QStringLiteral("isPercentOnly")));
    EXPECT_EQ(CursorUsageSummary::fromJson(json), summary);
    json.remove(QStringLiteral("displayMessage"));
    EXPECT_EQ(CursorUsageSummary::fromJson(json), std::nullopt);
    json = *summary.toJson();
    json.remove(QStringLiteral("noUsageBasedAllowed"));
    EXPECT_EQ(CursorUsageSummary::fromJson(json), std::nullopt);
}

TEST(CursorDisplayModeTest, ReadsExactlyTheSevenRawValues)
{
    ASSERT_EQ(allCursorDisplayModes().size(), 7);
    for (const CursorDisplayMode mode : allCursorDisplayModes()) {
        EXPECT_EQ(cursorDisplayModeFromRaw(toRaw(mode)), mode);
    }
    EXPECT_EQ(toRaw(allCursorDisplayModes().front()), QStringLiteral("spending"));
    EXPECT_EQ(cursorDisplayModeFromRaw(u"percentageWithReset"),
              CursorDisplayMode::percentageWithReset);
    EXPECT_EQ(cursorDisplayModeFromRaw(u"Spending"), std::nullopt);
    EXPECT_EQ(cursorDisplayModeFromRaw(u"dollars"), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::cursor
