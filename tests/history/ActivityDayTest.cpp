/*
 * Checks how a provider's signal for a day turns into a strength, a weight and an activity flag,
 * and how the weights of a day's providers add up to its intensity. The same intensities then
 * decide which month is the busiest. The formulas are pinned by tables of expected numbers, so a
 * change to a scale or a cap shows up as a named row. The last tests cover the JSON form: a day
 * must survive a round trip, and a record with a missing or mistyped field must be refused whole.
 */
#include "history/ActivityDay.h"

#include "support/TableTest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::activity {
namespace {

using Confidence = ProviderDaySignal::Confidence;

// One row: a signal with what it must yield. The signal's fields are, in order, observed sessions,
// peak window percent, logged sessions and confidence.
struct SignalCase {
    const char* name;
    ProviderDaySignal signal;
    double strength;
    double weight;
    bool active;
};

// Strength is the largest of the scaled fields, not their sum: 2 sessions of 3 give 0.67 and 80
// percent gives 0.8, so WindowBeatsSessions expects 0.8. The weight equals the strength except for
// presence alone, where 10 logged sessions reach strength 1.0 but weigh only 0.4.
const SignalCase kSignalCases[] = {
    {"TinyPercentCounts", {0, 0.5, 0, Confidence::Partial}, 0.005, 0.005, true},
    {"PresenceCappedAtPointFour", {0, 0.0, 10, Confidence::PresenceOnly}, 1.0, 0.4, true},
    {"WindowBeatsSessions", {2, 80.0, 0, Confidence::Strong}, 0.8, 0.8, true},
    {"ThreeSessionsAreFull", {3, 0.0, 0, Confidence::Strong}, 1.0, 1.0, true},
    {"FourLoggedAreFull", {0, 0.0, 4, Confidence::Partial}, 1.0, 1.0, true},
    {"OverHundredPercentClamped", {0, 250.0, 0, Confidence::Strong}, 1.0, 1.0, true},
    {"AllZeroIsInactive", {0, 0.0, 0, Confidence::Strong}, 0.0, 0.0, false},
    {"NegativesCountAsZero", {-3, -10.0, -1, Confidence::Strong}, 0.0, 0.0, false},
};

class ProviderDaySignalStrengthTest : public ::quillmere::testing::TableTest<SignalCase> {};

TABLE_TEST_P(ProviderDaySignalStrengthTest, GivesStrengthWeightAndActivity)
{
    const SignalCase& c = GetParam();
    EXPECT_NEAR(c.signal.strength(), c.strength, 1e-9);
    EXPECT_NEAR(c.signal.weight(), c.weight, 1e-9);
    EXPECT_EQ(c.signal.isActive(), c.active);
}

INSTANTIATE_TABLE(Cases, ProviderDaySignalStrengthTest, kSignalCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Each field is taken separately: sessions max(0, 2) = 2, percent max(0, 40) = 40, logged max(3,
// 0) = 3, and Partial outranks PresenceOnly. Combining a signal with itself must change nothing,
// so merging the same day twice does no harm.
TEST(ProviderDaySignalTest, CombineKeepsTheLargerOfEachFieldInEitherOrder)
{
    const ProviderDaySignal presence{0, 0.0, 3, Confidence::PresenceOnly};
    const ProviderDaySignal partial{2, 40.0, 0, Confidence::Partial};
    const ProviderDaySignal expected{2, 40.0, 3, Confidence::Partial};
    EXPECT_EQ(ProviderDaySignal::combine(presence, partial), expected);
    EXPECT_EQ(ProviderDaySignal::combine(partial, presence), expected);
    EXPECT_EQ(ProviderDaySignal::combine(expected, expected), expected);
}

// The result mixes both sides: 55 percent and the confidence come from the strong signal, the 2
// sessions from the partial one.
TEST(ProviderDaySignalTest, StrongBeatsPartial)
{
    const ProviderDaySignal strong{1, 55.0, 0, Confidence::Strong};
    const ProviderDaySignal partial{2, 30.0, 0, Confidence::Partial};
    EXPECT_EQ(ProviderDaySignal::combine(partial, strong),
              (ProviderDaySignal{2, 55.0, 0, Confidence::Strong}));
}

struct IntensityCase {
    const char* name;
    QList<ProviderDaySignal> signals;
    double intensity;
};

const IntensityCase kIntensityCases[] = {
    {"Empty", {}, 0.0},
    {"QuarterWeight", {{0, 25.0, 0, Confidence::Partial}}, 24.04},
    {"PresenceAlone", {{0, 0.0, 10, Confidence::PresenceOnly}}, 35.60},
    {"OneFull", {{3, 0.0, 0, Confidence::Strong}}, 66.71},
    {"TwoFull", {{3, 0.0, 0, Confidence::Strong}, {0, 100.0, 0, Confidence::Partial}}, 88.92},
    {"ThreeFull",
     {{3, 0.0, 0, Confidence::Strong},
      {0, 100.0, 0, Confidence::Partial},
      {0, 0.0, 4, Confidence::Strong}},
     96.31},
};

class ActivityDayIntensityTest : public ::quillmere::testing::TableTest<IntensityCase> {};

TABLE_TEST_P(ActivityDayIntensityTest, SaturatesWithTheSummedWeights)
{
    const IntensityCase& c = GetParam();
    ActivityDay day{QStringLiteral("2026-03-01"), {}};
    // Each signal needs a key of its own, or a later insert would replace an earlier one. A row
    // can therefore hold at most three signals unless more names are added here.
    const char* tools[] = {"claude", "codex", "gemini"};
    for (qsizetype i = 0; i < c.signals.size(); ++i) {
        day.providers.insert(QString::fromLatin1(tools[i]), c.signals.at(i));
    }
    // The table's numbers are rounded to two decimals, hence the tolerance of half a hundredth.
    EXPECT_NEAR(day.intensity(), c.intensity, 0.005);
    EXPECT_EQ(day.isActive(), c.intensity > 0.0);
}

INSTANTIATE_TABLE(Cases, ActivityDayIntensityTest, kIntensityCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A day with a single strong signal weighs percent / 100, so a test can set the intensity through
// the percent alone.
ActivityDay dayWith(const char* key, double percent)
{
    return ActivityDay{QString::fromLatin1(key),
                       {{QStringLiteral("claude"), {0, percent, 0, Confidence::Strong}}}};
}

TEST(ActivityDayTest, BusiestMonthSumsIntensitiesPerMonth)
{
    // March: 24.04 + 24.04 = 48.08; April: one day of 35.60.
    const QList<ActivityDay> days{dayWith("2026-03-01", 25.0), dayWith("2026-03-09", 25.0),
                                  dayWith("2026-04-02", 40.0)};
    // April has the busiest single day, so this fails if months are compared by their best day
    // instead of their sum.
    EXPECT_EQ(ActivityDay::busiestMonth(days), QStringLiteral("2026-03"));
}

TEST(ActivityDayTest, BusiestMonthKeepsTheDecembersOfTwoYearsApart)
{
    const QList<ActivityDay> days{dayWith("2025-12-01", 30.0), dayWith("2025-12-02", 30.0),
                                  dayWith("2026-12-01", 50.0)};
    // 2025-12: 2 × 28.11 = 56.2; 2026-12: 42.31.
    EXPECT_EQ(ActivityDay::busiestMonth(days), QStringLiteral("2025-12"));
}

// A month whose intensities sum to zero does not win by default; there is no busiest month at all.
TEST(ActivityDayTest, BusiestMonthOfInactiveDaysIsNothing)
{
    const QList<ActivityDay> days{dayWith("2026-03-01", 0.0),
                                  ActivityDay{QStringLiteral("2026-03-02"), {}}};
    EXPECT_EQ(ActivityDay::busiestMonth(days), std::nullopt);
}

// Keys are compared as text. That follows the calendar because the year comes first and each part
// has a fixed width.
TEST(ActivityDayTest, KeysOfYearEndSortInDateOrder)
{
    EXPECT_LT(QStringLiteral("2025-12-31"), QStringLiteral("2026-01-01"));
}

TEST(ActivityDayTest, RoundTripsThroughJson)
{
    const ActivityDay day{QStringLiteral("2026-02-28"),
                          {{QStringLiteral("claude"), {2, 30.5, 1, Confidence::Strong}},
                           {QStringLiteral("gemini"), {0, 0.0, 3, Confidence::PresenceOnly}}}};
    // A refused decode gives an empty optional, which never equals a day, so this one comparison
    // covers both refusal and loss.
    EXPECT_EQ(ActivityDay::fromJson(day.toJson()), day);
}

struct DecodeCase {
    const char* name;
    const char* json;
    bool decodes;
};

// Each refused row departs from a complete record in one respect. One bad provider is enough to
// refuse the whole day, while an empty set of providers is fine.
const DecodeCase kDecodeCases[] = {
    {"Complete",
     R"({"day":"2026-01-02","providers":{"codex":{"observedSessions":1,"peakWindowPercent":12.5,"loggedSessions":0,"confidence":"partial"}}})",
     true},
    {"NoProviders", R"({"day":"2026-01-02","providers":{}})", true},
    {"UnknownConfidence",
     R"({"day":"2026-01-02","providers":{"codex":{"observedSessions":1,"peakWindowPercent":1,"loggedSessions":0,"confidence":"weak"}}})",
     false},
    {"LoggedSessionsMissing",
     R"({"day":"2026-01-02","providers":{"codex":{"observedSessions":1,"peakWindowPercent":1,"confidence":"strong"}}})",
     false},
    {"SessionsFractional",
     R"({"day":"2026-01-02","providers":{"codex":{"observedSessions":1.5,"peakWindowPercent":1,"loggedSessions":0,"confidence":"strong"}}})",
     false},
    {"PercentAsText",
     R"({"day":"2026-01-02","providers":{"codex":{"observedSessions":1,"peakWindowPercent":"1","loggedSessions":0,"confidence":"strong"}}})",
     false},
    {"SignalNotObject", R"({"day":"2026-01-02","providers":{"codex":3}})", false},
    {"DayMissing", R"({"providers":{}})", false},
    {"ProvidersArray", R"({"day":"2026-01-02","providers":[]})", false},
};

class ActivityDayDecodeTest : public ::quillmere::testing::TableTest<DecodeCase> {};

TABLE_TEST_P(ActivityDayDecodeTest, DecodesOrRefuses)
{
    const DecodeCase& c = GetParam();
    // Text that does not parse would become an empty object and be refused for the wrong reason,
    // so the rows must stay valid JSON.
    const QJsonObject json = QJsonDocument::fromJson(c.json).object();
    EXPECT_EQ(ActivityDay::fromJson(json).has_value(), c.decodes);
}

INSTANTIATE_TABLE(Cases, ActivityDayDecodeTest, kDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::activity
