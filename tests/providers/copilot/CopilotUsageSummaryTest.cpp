/*
 * Checks the plain value side of the Copilot provider, with no network and no view model: plan
 * lookup, raw texts, error sentences, the billing window, pace arithmetic and JSON. The instants
 * come from fixed UTC texts, so no result depends on the day the tests run. Table rows feed
 * parameterised tests, while the pace, projection, breakdown and JSON tests start from
 * copilotCycle(), whose June cycle of 30 days keeps the percentages easy to work out by hand. The
 * JSON tests go both ways, then show that one bad part rejects the whole summary.
 */
#include "providers/copilot/CopilotUsageSummary.h"

#include "providers/copilot/CopilotDisplayMode.h"
#include "providers/copilot/CopilotError.h"
#include "support/LocalTimeZone.h"
#include "support/TableTest.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quillmere::providers::copilot {
namespace {

// The parsed optional is dereferenced unchecked, so pass only valid ISO 8601 text.
base::Instant copilotAt(const char* iso)
{
    return *base::Instant::fromIso8601(QString::fromLatin1(iso));
}

struct CopilotPlanCase {
    const char* name;
    const char* plan;
    const char* sku;
    CopilotPlanType expected;
};

// The rows pin the order of the rules. A telling sku wins over the plan: individual with
// copilot_enterprise_seat gives enterprise. Within the plan, Individual_Pro holds both words and
// must give individual, so that rule has to come before the one for pro. Letter case is ignored,
// as free_EDUCATIONAL and ENTERPRISE show, and two empty texts give unknown.
const CopilotPlanCase kCopilotPlanCases[] = {
    {"SkuEnterpriseBeatsIndividualPlan", "individual", "copilot_enterprise_seat",
     CopilotPlanType::enterprise},
    {"SkuEducation", "", "free_EDUCATIONAL", CopilotPlanType::student},
    {"SkuStudent", "pro", "student_pack", CopilotPlanType::student},
    {"SkuBusiness", "", "business_seat", CopilotPlanType::business},
    {"IndividualProIsIndividual", "Individual_Pro", "", CopilotPlanType::individual},
    {"PlanBusiness", "business", "", CopilotPlanType::business},
    {"PlanEnterprise", "ENTERPRISE", "", CopilotPlanType::enterprise},
    {"PlanStudent", "student", "", CopilotPlanType::student},
    {"PlanEducation", "education", "", CopilotPlanType::student},
    {"ProPlusIsPro", "copilot_pro_plus", "", CopilotPlanType::pro},
    {"Free", "free_limited", "", CopilotPlanType::free},
    {"NothingIsUnknown", "", "", CopilotPlanType::unknown},
};

class CopilotPlanResolveTest : public ::quillmere::testing::TableTest<CopilotPlanCase> {};

TABLE_TEST_P(CopilotPlanResolveTest, FirstRuleWins)
{
    const CopilotPlanCase& c = GetParam();
    EXPECT_EQ(resolveCopilotPlan(QString::fromUtf8(c.plan), QString::fromUtf8(c.sku)), c.expected);
}

INSTANTIATE_TABLE(Cases, CopilotPlanResolveTest, kCopilotPlanCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CopilotPlanTypeTest, RawValuesMatchExactly)
{
    EXPECT_EQ(copilotPlanTypeFromRaw(QStringLiteral("copilot_for_students")),
              CopilotPlanType::student);
    // Raw values are matched whole and by case, unlike the loose matching of resolveCopilotPlan():
    // Free gives nullopt here, not unknown.
    EXPECT_EQ(copilotPlanTypeFromRaw(QStringLiteral("Free")), std::nullopt);
    EXPECT_EQ(toRaw(CopilotPlanType::business), QStringLiteral("copilot_for_business"));
}

TEST(CopilotDisplayModeTest, RawValuesAndTitles)
{
    EXPECT_EQ(copilotDisplayModeFromRaw(QStringLiteral("requestCount")),
              CopilotDisplayMode::requestCount);
    EXPECT_EQ(copilotDisplayModeFromRaw(QStringLiteral("tokens")), std::nullopt);
    EXPECT_EQ(copilotDisplayModeTitle(CopilotDisplayMode::percentageWithRate),
              QStringLiteral("Usage % + Pace"));
    EXPECT_EQ(allCopilotDisplayModes().size(), 5);
}

TEST(CopilotErrorTest, SentencesOfTheCases)
{
    EXPECT_EQ(CopilotError::http(429).errorDescription(),
              QStringLiteral("GitHub API error (HTTP 429)"));
    EXPECT_EQ(CopilotError::of(CopilotError::Kind::ghCLINotInstalled).errorDescription(),
              QStringLiteral("GitHub CLI (gh) is not installed"));
    EXPECT_EQ(CopilotError::of(CopilotError::Kind::noToken).errorDescription(),
              QStringLiteral("No GitHub token found. Install GitHub CLI and run 'gh auth login'."));
}

TEST(CopilotUsageSummaryTest, MonthWindowIsTheUtcMonth)
{
    // Half an hour before New Year in UTC, so the end has to roll over both month and year. It is
    // the first instant of the next month, so consecutive windows meet without a gap.
    const auto [start, end] =
        CopilotUsageSummary::currentMonthWindow(copilotAt("2027-12-31T23:30:00Z"));
    EXPECT_EQ(start, copilotAt("2027-12-01T00:00:00Z"));
    EXPECT_EQ(end, copilotAt("2028-01-01T00:00:00Z"));
    // The month's first second already belongs to the new month.
    const auto [nextStart, nextEnd] =
        CopilotUsageSummary::currentMonthWindow(copilotAt("2028-01-01T00:00:00Z"));
    EXPECT_EQ(nextStart, copilotAt("2028-01-01T00:00:00Z"));
    EXPECT_EQ(nextEnd, copilotAt("2028-02-01T00:00:00Z"));
    const CopilotUsageSummary empty = CopilotUsageSummary::empty(copilotAt("2027-02-10T00:00:00Z"));
    EXPECT_EQ(empty.premiumRequestsLimit, 300);
    EXPECT_EQ(empty.billingCycleEnd, copilotAt("2027-03-01T00:00:00Z"));
    EXPECT_EQ(empty.planType, CopilotPlanType::unknown);
}

struct CopilotMonthCase {
    const char* name;
    const char* zone; // the computer's
    const char* now;
    const char* start;
    const char* end;
};

// The window is the UTC month wherever the computer is: each row's local date or month differs
// from UTC's, or its local month holds a change of summer time.
const CopilotMonthCase kCopilotMonthCases[] = {
    {"NewYorkLastHalfHourOfTheYear", "America/New_York", "2027-12-31T23:30:00Z",
     "2027-12-01T00:00:00Z", "2028-01-01T00:00:00Z"},
    {"HonoluluStillInFebruary", "Pacific/Honolulu", "2028-03-01T00:30:00Z", "2028-03-01T00:00:00Z",
     "2028-04-01T00:00:00Z"},
    {"KolkataAlreadyInMarch", "Asia/Kolkata", "2028-02-29T20:00:00Z", "2028-02-01T00:00:00Z",
     "2028-03-01T00:00:00Z"},
    {"AucklandAlreadyInTheNewYear", "Pacific/Auckland", "2027-12-31T23:30:00Z",
     "2027-12-01T00:00:00Z", "2028-01-01T00:00:00Z"},
    // 03:30 EDT, an hour after New York's clocks moved forward.
    {"NewYorkSpringForward", "America/New_York", "2027-03-14T07:30:00Z", "2027-03-01T00:00:00Z",
     "2027-04-01T00:00:00Z"},
    // 03:00 NZST, an hour after Auckland's clocks moved back.
    {"AucklandSummerTimeEnds", "Pacific/Auckland", "2027-04-03T15:00:00Z", "2027-04-01T00:00:00Z",
     "2027-05-01T00:00:00Z"},
};

class CopilotMonthWindowTest : public ::quillmere::testing::TableTest<CopilotMonthCase> {};

TABLE_TEST_P(CopilotMonthWindowTest, IsTheUtcMonthInEveryZone)
{
    const CopilotMonthCase& c = GetParam();
    // Must come before the window is computed and stay a named local, so that the zone is in force
    // for the calls below. Kolkata shows what is at stake: 20:00 UTC on 29 February is 01:30 on 1
    // March there, and local time would give the March window.
    const quillmere::testing::LocalTimeZone zone(c.zone);
    const auto [start, end] = CopilotUsageSummary::currentMonthWindow(copilotAt(c.now));
    EXPECT_EQ(start, copilotAt(c.start));
    EXPECT_EQ(end, copilotAt(c.end));
    EXPECT_EQ(CopilotUsageSummary::empty(copilotAt(c.now)).billingCycleStart, copilotAt(c.start));
}

INSTANTIATE_TABLE(Cases, CopilotMonthWindowTest, kCopilotMonthCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CopilotCountdownCase {
    const char* name;
    double secondsLeft;
    const char* expected;
};

// Times are cut off, never rounded up, and at most two units show: 3599 s is 59m, not 1h 0m, and 2
// days, 5 hours and 59 s is 2d 5h. Zero and negative times both read Reset, while 59 s is still 0m
// because the end has not come yet.
const CopilotCountdownCase kCopilotCountdownCases[] = {
    {"EndNow", 0, "Reset"},     {"EndPast", -50, "Reset"},
    {"UnderAMinute", 59, "0m"}, {"LastMinuteOfHour", 3599, "59m"},
    {"OneHour", 3600, "1h 0m"}, {"HoursAndMinutes", 3 * 3600 + 12 * 60 + 5, "3h 12m"},
    {"OneDay", 86400, "1d 0h"}, {"DaysAndHours", 2 * 86400 + 5 * 3600 + 59, "2d 5h"},
};

class CopilotCountdownTest : public ::quillmere::testing::TableTest<CopilotCountdownCase> {};

TABLE_TEST_P(CopilotCountdownTest, Text)
{
    const base::Instant now = copilotAt("2027-06-10T00:00:00Z");
    CopilotUsageSummary summary;
    summary.billingCycleEnd = now + GetParam().secondsLeft;
    EXPECT_EQ(summary.resetCountdownText(now), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TABLE(Cases, CopilotCountdownTest, kCopilotCountdownCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A 30-day cycle starting at the epoch of these tests.
CopilotUsageSummary copilotCycle(qint64 used, qint64 limit)
{
    CopilotUsageSummary summary;
    summary.premiumRequestsUsed = used;
    summary.premiumRequestsLimit = limit;
    summary.billingCycleStart = copilotAt("2027-06-01T00:00:00Z");
    summary.billingCycleEnd = copilotAt("2027-07-01T00:00:00Z");
    return summary;
}

TEST(CopilotUsageSummaryTest, PaceAgainstTheElapsedShare)
{
    // Half of June has passed at noon on the 16th... 15.5 of 30 days: 51.666…%.
    const base::Instant now = copilotAt("2027-06-16T12:00:00Z");
    EXPECT_TRUE(copilotCycle(150, 300).isWithinPace(now));
    // 50 % used less 51.67 % elapsed is about -1.67: a negative delta means that use runs slower
    // than time. The expected value is itself rounded, hence the tolerance.
    EXPECT_NEAR(copilotCycle(150, 300).paceDelta(now), 50.0 - 51.6666667, 1e-6);
    EXPECT_FALSE(copilotCycle(160, 300).isWithinPace(now));
    // No limit: 0 % used, so always within pace.
    EXPECT_TRUE(copilotCycle(5000, 0).isWithinPace(now));
    EXPECT_EQ(copilotCycle(5000, 0).paceText(now), QStringLiteral("Safe at current pace"));
    // Over the limit counts as 100 %.
    EXPECT_EQ(copilotCycle(350, 300).usedPercent(), 100.0);
}

TEST(CopilotUsageSummaryTest, CycleWithoutLengthHasNothingElapsed)
{
    CopilotUsageSummary summary = copilotCycle(0, 300);
    summary.billingCycleEnd = summary.billingCycleStart;
    EXPECT_EQ(summary.elapsedPercent(copilotAt("2027-06-20T00:00:00Z")), 0.0);
    // 0 % used against 0 % elapsed counts as within pace, so the comparison includes equality. One
    // request, 0.33 %, is enough to leave it.
    EXPECT_TRUE(summary.isWithinPace(copilotAt("2027-06-20T00:00:00Z")));
    summary.premiumRequestsUsed = 1;
    EXPECT_FALSE(summary.isWithinPace(copilotAt("2027-06-20T00:00:00Z")));
}

TEST(CopilotUsageSummaryTest, ProjectedLimitDate)
{
    // 59 minutes in: too early to project.
    EXPECT_EQ(copilotCycle(100, 300).projectedLimitDate(copilotAt("2027-06-01T00:59:00Z")),
              std::nullopt);
    // 2 days in with 100 used: 50 a day, 200 left → 4 more days.
    const base::Instant now = copilotAt("2027-06-03T00:00:00Z");
    // The rate is use so far over time so far: 100 in 172,800 s. The 200 left need 345,600 s at
    // that rate, which lands on 7 June, inside the cycle, so a date is returned.
    EXPECT_EQ(copilotCycle(100, 300).projectedLimitDate(now), copilotAt("2027-06-07T00:00:00Z"));
    EXPECT_EQ(copilotCycle(100, 300).paceText(now), QStringLiteral("~4d 0h until limit"));
    // 10 used in 2 days: 290 left takes 58 days, after the cycle's end.
    EXPECT_EQ(copilotCycle(10, 300).projectedLimitDate(now), std::nullopt);
    // Used up already: the limit is now.
    EXPECT_EQ(copilotCycle(320, 300).projectedLimitDate(now), now);
    // Without any use there is no rate to project from, and the pace text is left out altogether
    // instead of saying Safe.
    EXPECT_EQ(copilotCycle(0, 300).paceText(now), std::nullopt);
}

TEST(CopilotUsageSummaryTest, ModelBreakdownDropsEmptyLinesAndKeepsTies)
{
    CopilotUsageSummary summary = copilotCycle(0, 300);
    const auto line = [](const char* model, qint64 requests, double cost) {
        CopilotUsageItem item;
        item.model = QString::fromUtf8(model);
        item.grossQuantity = requests;
        item.netAmount = cost;
        return item;
    };
    // Two lines are dropped: b, which has a cost but no requests, and the second a, with -2
    // requests. Had the -2 been added to the first a, that model would stand at 38 and sort behind
    // d.
    summary.usageItems = {line("a", 40, 0), line("b", 0, 3), line("c", 90, 1.5), line("d", 40, 0),
                          line("a", -2, 0)};
    const QList<CopilotModelUsage> breakdown = summary.modelBreakdown();
    ASSERT_EQ(breakdown.size(), 3);
    EXPECT_EQ(breakdown[0], (CopilotModelUsage{QStringLiteral("c"), 90, 1.5}));
    // a and d tie at 40 requests, and ties must keep the order of the input.
    EXPECT_EQ(breakdown[1].model, QStringLiteral("a"));
    EXPECT_EQ(breakdown[2].model, QStringLiteral("d"));
}

TEST(CopilotUsageSummaryTest, RoundTripsThroughJson)
{
    CopilotUsageSummary summary = copilotCycle(42, 300);
    summary.totalCost = 1.5;
    summary.planType = CopilotPlanType::pro;
    // Filled by position, so the order of the fields in CopilotUsageItem matters here. The values
    // all differ, so two fields mixed up in one direction of the conversion show in the
    // comparison.
    CopilotUsageItem item{QStringLiteral("Copilot"),
                          QStringLiteral("premium"),
                          QStringLiteral("gpt-5"),
                          QStringLiteral("requests"),
                          0.04,
                          42,
                          1.68,
                          40,
                          1.5};
    summary.usageItems = {item};
    const std::optional<QJsonObject> json = summary.toJson();
    ASSERT_TRUE(json);
    // One key for each field set above: the two request counts, the two ends of the cycle,
    // totalCost, planType and usageItems.
    EXPECT_EQ(json->size(), 7);
    // Instants are seconds since 2001: 2027-06-01 is 833,500,800 s after it (9,647 days).
    EXPECT_EQ(json->value(QStringLiteral("billingCycleStart")).toDouble(), 833500800.0);
    EXPECT_EQ(CopilotUsageSummary::fromJson(*json), summary);
}

TEST(CopilotUsageSummaryTest, MissingKeyRefusesTheWhole)
{
    // Each case starts from a fresh, complete JSON and breaks one thing, so the refusal comes from
    // that change.
    QJsonObject json = *copilotCycle(42, 300).toJson();
    // No default fills in for a lost key: the reader gives up the whole summary instead of
    // assuming a cost of 0.
    json.remove(QStringLiteral("totalCost"));
    EXPECT_EQ(CopilotUsageSummary::fromJson(json), std::nullopt);
    QJsonObject badPlan = *copilotCycle(42, 300).toJson();
    badPlan.insert(QStringLiteral("planType"), QStringLiteral("Pro"));
    EXPECT_EQ(CopilotUsageSummary::fromJson(badPlan), std::nullopt);
    QJsonObject badItem = *copilotCycle(42, 300).toJson();
    badItem.insert(QStringLiteral("usageItems"), QJsonArray{QJsonObject{{"model", "x"}}});
    EXPECT_EQ(CopilotUsageSummary::fromJson(badItem), std::nullopt);
}

} // namespace
} // namespace quillmere::providers::copilot
