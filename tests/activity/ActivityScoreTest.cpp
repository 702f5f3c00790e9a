/*
 * Checks the activity score, its four weighted components and the choice of qualifying tools
 * against values worked out by hand. Table rows give the counts, a period key and a fixed moment
 * to a single computation, whose score and tool list are compared. Further tests look at the
 * components and at the number of days a period counts for, which is the divisor behind
 * consistency and sustain. The moments are constants, so results do not depend on the day the
 * tests run.
 */
#include "activity/ActivityScore.h"

#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::activity {
namespace {

using Tools = QList<ActivityScore::ProviderStats>;

const base::Instant kTenthOfMarch = base::Instant::fromSecondsSince1970(1773144000); // 12:00 UTC
const base::Instant kTwentiethOfMarch = base::Instant::fromSecondsSince1970(1774008000); // 12:00
const base::Instant kSecondOfApril = base::Instant::fromSecondsSince1970(1775088000);    // 00:00

struct ScoreCase {
    const char* name;
    qint64 activeDays;
    qint64 longestStreak;
    // In ten-thousandths: 3336 is a depth of 0.3336.
    qint64 depthBp;
    // Each entry is a tool's name, its active days and its depth in ten-thousandths. To qualify, a
    // tool needs at least three days and enough quality, with the limit somewhere above 90 and no
    // higher than 150.
    Tools tools;
    const char* period;
    base::Instant now;
    // In thousandths: 0.87346 gives 873.
    qint64 score;
    QStringList qualifying;
};

const ScoreCase kScoreCases[] = {
    {"AllZero", 0, 0, 0, {}, "m:2026-03", kTenthOfMarch, 0, {}},
    // 0.45 × 0.5 + 0.30 × 0.3336 + 0.17 × 0.5 = 0.41008
    {"TenthDayOfMonth",
     5,
     5,
     3336,
     {{"claude", 5, 5000}},
     "m:2026-03",
     kTenthOfMarch,
     410,
     {"claude"}},
    // Qualities 1000, 547 and 234; gemini has two days only. 0.45 + 0.30 × 0.6671 + 0.17 +
    // 0.08 × 2/3 = 0.87346
    {"FullMonthThreeToolsQualify",
     31,
     31,
     6671,
     {{"claude", 31, 10000}, {"codex", 20, 4000}, {"cursor", 10, 1000}, {"gemini", 2, 10000}},
     "m:2026-03",
     kSecondOfApril,
     873,
     {"claude", "codex", "cursor"}},
    // 0.75 × 21/31 + 0.17 = 0.67806
    {"TwentyOneOfThirtyOneDays", 21, 21, 10000, {}, "m:2026-03", kSecondOfApril, 678, {}},
    // E = 20: C = D = 0.15 gives quality 150; with no depth 0.45 × 0.15 / 0.75 gives 90.
    {"ToolAtQuality150Qualifies",
     0,
     0,
     0,
     {{"a", 3, 1500}},
     "m:2026-03",
     kTwentiethOfMarch,
     0,
     {"a"}},
    {"ToolAtQuality90DoesNot", 0, 0, 0, {{"a", 3, 0}}, "m:2026-03", kTwentiethOfMarch, 0, {}},
    {"TwoDaysNeverQualify", 0, 0, 0, {{"a", 2, 10000}}, "m:2026-03", kTenthOfMarch, 0, {}},
    // An unknown key counts three days: three active days are full consistency (0.45).
    {"UnknownKeyCountsThreeDays", 3, 0, 0, {}, "nope", kTenthOfMarch, 450, {}},
    // Depth is capped by consistency: 0.45 × 0.5 + 0.30 × 0.5 = 0.375.
    {"DepthNeverAboveConsistency", 5, 0, 20000, {}, "m:2026-03", kTenthOfMarch, 375, {}},
    {"NegativeInputsGiveZero", -5, -5, -100, {{"a", -3, -1}}, "m:2026-03", kTenthOfMarch, 0, {}},
};

class ActivityScoreComputeTest : public ::quillmere::testing::TableTest<ScoreCase> {};

TABLE_TEST_P(ActivityScoreComputeTest, ScoresAndNamesQualifyingTools)
{
    const ScoreCase& c = GetParam();
    const ActivityScore::Result result = ActivityScore::compute(
        c.activeDays, c.longestStreak, c.depthBp, c.tools, QString::fromLatin1(c.period), c.now);
    EXPECT_EQ(result.score, c.score);
    // List equality includes order, so the tools have to come back in the order the row names
    // them.
    EXPECT_EQ(result.qualifyingProviders, c.qualifying);
}

INSTANTIATE_TABLE(Cases, ActivityScoreComputeTest, kScoreCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// By 10 March ten days count, so five active days give 5/10 and a streak of five also gives 5/10.
// Depth stays at 0.3336 because it lies below consistency. Diversity is zero as one qualifying
// tool adds nothing; it takes more than one.
TEST(ActivityScoreTest, GivesTheFourComponentsOfTheTenthDay)
{
    const ActivityScore::Result result = ActivityScore::compute(
        5, 5, 3336, {{"claude", 5, 5000}}, QStringLiteral("m:2026-03"), kTenthOfMarch);
    EXPECT_DOUBLE_EQ(result.components.consistency, 0.5);
    EXPECT_DOUBLE_EQ(result.components.depth, 0.3336);
    EXPECT_DOUBLE_EQ(result.components.sustain, 0.5);
    EXPECT_DOUBLE_EQ(result.components.diversity, 0.0);
}

// The streak is divided by 21 or by the period's effective days, whichever is smaller: 21/21 for
// the finished month and 7/7 for the week. Active days are zero here, so sustain does not depend
// on them.
TEST(ActivityScoreTest, SustainIsFullAtTwentyOneDaysOrAWholeWeek)
{
    const ActivityScore::Result month =
        ActivityScore::compute(0, 21, 0, {}, QStringLiteral("m:2026-03"), kSecondOfApril);
    EXPECT_DOUBLE_EQ(month.components.sustain, 1.0);
    // Week 11 of 2026 runs 9 to 15 March; the 2nd of April is after it, so E = 7.
    const ActivityScore::Result week =
        ActivityScore::compute(0, 7, 0, {}, QStringLiteral("w:2026-W11"), kSecondOfApril);
    EXPECT_DOUBLE_EQ(week.components.sustain, 1.0);
}

// Today is included: 10 March gives 10. On 2 April only two days have begun, which is raised to 3,
// and an unreadable key gives 3 as well.
TEST(ActivityScoreTest, EffectiveDaysAreAtLeastThree)
{
    EXPECT_EQ(ActivityScore::effectiveDays(u"m:2026-04", kSecondOfApril), 3);
    EXPECT_EQ(ActivityScore::effectiveDays(u"m:2026-03", kTenthOfMarch), 10);
    EXPECT_EQ(ActivityScore::effectiveDays(u"bad", kTenthOfMarch), 3);
}

} // namespace
} // namespace quillmere::activity
